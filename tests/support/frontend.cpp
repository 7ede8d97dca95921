/*
 * Plays the engine's peer on a loopback TCP connection and can also run the engine itself as a
 * child process. Outgoing items are encoded into a WireFrame body, bytes() puts the length word in
 * front, and send_raw writes the result; receive reads the length word, then the body, and returns
 * a WireFrame for the get calls to walk through. The byte order kept in big_ governs the frames in
 * both directions. A test therefore first gets a connection by accept or connect_to, then settles
 * the byte order by greet or set_big_endian, then exchanges frames.
 */
#include "support/frontend.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "support/testsupport.hpp"

namespace kesta::test {

namespace {

// Bytes are taken by shifting, so the result does not depend on the host's own byte order. For v =
// 0x12345678 and n = 4, k = 0 takes 0x78 and puts it at index 3 when big, at index 0 when little.
std::string encode(std::uint64_t v, int n, bool big) {
    std::string s(static_cast<std::size_t>(n), '\0');
    for (int k = 0; k < n; ++k) {
        const auto byte = static_cast<char>((v >> (8 * k)) & 0xff);
        s[static_cast<std::size_t>(big ? n - 1 - k : k)] = byte;
    }
    return s;
}

// Copying the memory yields the bit pattern without breaking the aliasing rules, so encode can
// order a real's bytes like an integer's.
std::uint64_t bits_of(double v) {
    std::uint64_t u;
    std::memcpy(&u, &v, 8);
    return u;
}

using Clock = std::chrono::steady_clock;

// Clamped at zero because poll takes a negative timeout as no limit at all. A remainder under one
// millisecond also counts as zero.
int ms_left(Clock::time_point end) {
    const auto d = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return d < 0 ? 0 : static_cast<int>(d);
}

}  // namespace

std::string wire_int(std::int32_t v, bool big) { return encode(static_cast<std::uint32_t>(v), 4, big); }
std::string wire_real(double v, bool big) { return encode(bits_of(v), 8, big); }

// The type sits in the top byte. Types 9 to 11 split the other 24 bits between the second index (8
// bits) and the first (16 bits): type 9 with indices 5 and 2 gives 0x09020005, while type 3 with
// index 5 gives 0x03000005. Index bits beyond the field are cut off.
std::int32_t var_address(int type, int index, int index2) {
    if (type >= 9 && type <= 11) return (type << 24) | ((index2 & 0xff) << 16) | (index & 0xffff);
    return (type << 24) | (index & 0xffffff);
}

void WireFrame::put_word(std::uint64_t v, int n) { body_ += encode(v, n, big_); }
WireFrame& WireFrame::put_int(std::int32_t v) { put_word(static_cast<std::uint32_t>(v), 4); return *this; }
WireFrame& WireFrame::put_real(double v) { put_word(bits_of(v), 8); return *this; }
WireFrame& WireFrame::put_text(std::string_view s) {
    body_.append(s);
    body_.push_back('\0');
    return *this;
}

// The length word counts its own four bytes, so a body of 8 bytes is announced as 12; receive
// takes the same 4 off again.
std::string WireFrame::bytes() const {
    return wire_int(static_cast<std::int32_t>(body_.size() + 4), big_) + body_;
}

// The first read past the end clears ok_, and from then on reads return zero without moving pos_.
// A test can read all its items and check ok() once at the end. pos_ never exceeds the body's
// size, so the subtraction cannot wrap.
std::uint64_t WireFrame::get_word(int n) {
    if (!ok_ || body_.size() - pos_ < static_cast<std::size_t>(n)) {
        ok_ = false;
        return 0;
    }
    std::uint64_t v = 0;
    for (int k = 0; k < n; ++k) {
        const auto byte = static_cast<unsigned char>(body_[pos_ + static_cast<std::size_t>(big_ ? n - 1 - k : k)]);
        v |= std::uint64_t{byte} << (8 * k);
    }
    pos_ += static_cast<std::size_t>(n);
    return v;
}

std::int32_t WireFrame::get_int() { return static_cast<std::int32_t>(static_cast<std::uint32_t>(get_word(4))); }

double WireFrame::get_real() {
    const std::uint64_t u = get_word(8);
    double v;
    std::memcpy(&v, &u, 8);
    return v;
}

// The terminating NUL is consumed but not returned. A body with no NUL left fails the frame, just
// as a short number does.
std::string WireFrame::get_text() {
    const auto nul = body_.find('\0', pos_);
    if (!ok_ || nul == std::string::npos) {
        ok_ = false;
        return {};
    }
    std::string s = body_.substr(pos_, nul - pos_);
    pos_ = nul + 1;
    return s;
}

FrontEnd::FrontEnd() {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; getsockname then writes the chosen one back into a.
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0 ||
        ::listen(listen_, 1) < 0 || ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) < 0)
        throw std::runtime_error("test front end: cannot listen on the loopback address");
    port_ = ntohs(a.sin_port);
}

FrontEnd::~FrontEnd() {
    // This is the member, which closes the connection; the qualified ::close below is the system
    // call for the listening socket.
    close();
    if (listen_ >= 0) ::close(listen_);
}

bool FrontEnd::accept(int timeout_ms) {
    pollfd p{listen_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return false;
    conn_ = ::accept(listen_, nullptr, nullptr);
    return conn_ >= 0;
}

void FrontEnd::greet(bool big_endian) {
    big_ = big_endian;
    // The greeting goes out bare, with no length word in front, unlike the frames that follow it.
    send_raw(wire_int(0x12345678, big_) + wire_real(3.14159265359, big_));
}

void FrontEnd::send_raw(const std::string& bytes, std::size_t chunk, int pause_ms) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t n = bytes.size() - at;
        if (chunk > 0 && n > chunk) n = chunk;
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
        // SIGPIPE that would end the test program. send may take fewer bytes than offered, so the
        // position advances by its result.
        const ssize_t r = ::send(conn_, bytes.data() + at, n, MSG_NOSIGNAL);
        if (r <= 0) return;
        at += static_cast<std::size_t>(r);
        if (chunk > 0 && at < bytes.size()) std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
    }
}

bool FrontEnd::read_exact(char* p, std::size_t n, int timeout_ms) {
    // One end time covers all the partial reads, so a peer that trickles bytes cannot stretch the
    // wait. A request for zero bytes succeeds at once, as a frame with an empty body needs.
    const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (n > 0) {
        pollfd q{conn_, POLLIN, 0};
        if (::poll(&q, 1, ms_left(end)) <= 0) return false;
        const ssize_t r = ::recv(conn_, p, n, 0);
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

std::optional<WireFrame> FrontEnd::receive(int timeout_ms) {
    if (conn_ < 0) return std::nullopt;
    char len_bytes[4];
    if (!read_exact(len_bytes, 4, timeout_ms)) return std::nullopt;
    WireFrame lw(big_);
    lw.set_body(std::string(len_bytes, 4));
    const std::int32_t len = lw.get_int();
    // A length below 4 could not even cover its own word. The upper limit of 16 MiB stops a
    // misread length from becoming a huge allocation: 12 read in the wrong byte order is
    // 0x0C000000, about 201 million, and is refused.
    if (len < 4 || len > (16 << 20)) return std::nullopt;
    std::string body(static_cast<std::size_t>(len - 4), '\0');
    if (!read_exact(body.data(), body.size(), timeout_ms)) return std::nullopt;
    WireFrame f(big_);
    f.set_body(std::move(body));
    return f;
}

std::optional<WireFrame> FrontEnd::receive_code(std::int32_t code, int timeout_ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        auto f = receive(ms_left(end));
        if (!f) return std::nullopt;
        // The code is read from a copy, so the returned frame still starts at its first item and
        // the caller reads the code again.
        WireFrame probe = *f;
        if (probe.get_int() == code) return f;
    }
}

// Data still queued is read and dropped until the stream ends. A receive error, such as a reset
// connection, counts as closed too; only running out of time gives false.
bool FrontEnd::closed_by_peer(int timeout_ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    char buf[4096];
    for (;;) {
        pollfd q{conn_, POLLIN, 0};
        if (::poll(&q, 1, ms_left(end)) <= 0) return false;
        const ssize_t r = ::recv(conn_, buf, sizeof buf, 0);
        if (r == 0) return true;
        if (r < 0) return true;
    }
}

bool FrontEnd::connect_to(int port, int timeout_ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    for (;;) {
        // Each attempt takes a new socket, since one whose connect has failed cannot portably be
        // used again. The time is checked after the attempt, so at least one is made even with a
        // timeout of zero.
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        if (s >= 0 && ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            // An earlier connection is given up only once the new one stands.
            close();
            conn_ = s;
            return true;
        }
        if (s >= 0) ::close(s);
        if (ms_left(end) == 0) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::optional<std::string> FrontEnd::receive_raw(std::size_t n, int timeout_ms) {
    std::string bytes(n, '\0');
    if (conn_ < 0 || !read_exact(bytes.data(), n, timeout_ms)) return std::nullopt;
    return bytes;
}

int free_port() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) < 0)
        throw std::runtime_error("test: no free loopback port");
    ::close(s);
    return ntohs(a.sin_port);
}

// Resetting conn_ makes a second call harmless and lets receive see that there is no connection.
void FrontEnd::close() {
    if (conn_ >= 0) ::close(conn_);
    conn_ = -1;
}

EngineProcess::EngineProcess(int port, const std::string& folder, const std::vector<std::string>& extra)
    : out_(folder + "/engine-output") {
    std::vector<std::string> args = {kesta_bin(), "-v4", "127.0.0.1", std::to_string(port)};
    args.insert(args.end(), extra.begin(), extra.end());
    // With /dev/null as its input, an engine that reads gets end of file rather than waiting on
    // the test's terminal.
    start(std::move(args), folder, "/dev/null");
}

EngineProcess::EngineProcess(const Alone& alone, const std::string& folder) : out_(folder + "/engine-output") {
    const std::string input = folder + "/engine-input";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the child opens it.
    std::ofstream(input, std::ios::binary) << alone.answers;
    start({kesta_bin(), "-startup:alone"}, folder, input);
}

void EngineProcess::start(std::vector<std::string> args, const std::string& folder, const std::string& input) {
    pid_ = ::fork();
    if (pid_ == 0) {
        // Both files are opened before chdir, because a relative folder name is meant from the
        // test's working folder.
        const int out = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = ::open(input.c_str(), O_RDONLY);
        if (out < 0 || in < 0 || ::chdir(folder.c_str()) != 0) _exit(127);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        // Reached only when execv fails. _exit leaves out the exit handlers and buffered output
        // that the child inherited from the test program.
        _exit(127);
    }
}

EngineProcess::~EngineProcess() {
    // pid_ is positive only while the child has not been collected; waitpid after the kill keeps
    // it from staying behind as a zombie.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

// Polls the child every 2 ms. The result -1 also stands for a child ended by a signal and for no
// child to wait for.
int EngineProcess::wait(int timeout_ms) {
    if (pid_ <= 0) return -1;
    const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) != pid_) {
        if (Clock::now() > end) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Once collected, the process id may be given to another process, so the destructor must not
    // signal it.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads the file afresh on each call, so during a run it returns what has been written so far.
std::string EngineProcess::output() const {
    std::ifstream in(out_, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace kesta::test
