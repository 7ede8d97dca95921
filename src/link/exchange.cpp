/*
 * Exchanges binary messages with a peer over one TCP socket. A frame is a 4-byte length, which
 * counts itself, followed by untagged integers, reals and NUL-ended texts, so both ends must put
 * and get items in the same order. The accepting end sends a greeting in its own byte order; the
 * connecting end reads it first and from then on does any byte swapping for both directions. Put
 * calls collect a message that Send completes and writes out; Receive gathers bytes through
 * FrameReader until a frame is whole, and Get calls then take its items. A failure marks the link
 * broken until a new connection is opened.
 */
#include "link/exchange.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

#include "run/stops.hpp"

namespace kesta {

// ---- ExchangeBuffer ------------------------------------------------------

void ExchangeBuffer::Init() {
    data_.assign(kExchangeInitialCapacity, 0);
    position = 0;
}

// clear() alone would keep the storage; shrink_to_fit asks for its release.
void ExchangeBuffer::Free() {
    data_.clear();
    data_.shrink_to_fit();
    position = 0;
}

// Makes room for n bytes after position and never shrinks the buffer. The 16 spare bytes save a
// resize on each small item: with position 100, n 8 and size 104, the need is 108 and the new size
// 124.
void ExchangeBuffer::Reserve(Int n) {
    const std::size_t need = static_cast<std::size_t>(position) + static_cast<std::size_t>(n);
    if (need > data_.size()) data_.resize(need + 16);
}

void ExchangeBuffer::Put(const void* bytes, Int n, bool reverse) {
    Reserve(n);
    const auto* src = static_cast<const unsigned char*>(bytes);
    // Taken after Reserve, because a resize may move the storage.
    unsigned char* dst = data_.data() + position;
    if (reverse) {
        for (Int k = 0; k < n; ++k) dst[k] = src[n - 1 - k];
    } else {
        std::memcpy(dst, src, static_cast<std::size_t>(n));
    }
    position += n;
}

// Makes no bounds check of its own. Take checks items against the frame, and the reads of the
// length word and greeting rely on Absorb having counted those bytes in.
void ExchangeBuffer::Get(void* bytes, Int n, bool reverse) {
    auto* dst = static_cast<unsigned char*>(bytes);
    const unsigned char* src = data_.data() + position;
    if (reverse) {
        for (Int k = 0; k < n; ++k) dst[n - 1 - k] = src[k];
    } else {
        std::memcpy(dst, src, static_cast<std::size_t>(n));
    }
    position += n;
}

// ---- FrameReader ---------------------------------------------------------

FrameReader::FrameReader() {
    buf_.Init();
    ExpectFrames();
}

// State of the connecting end: the first unit is the greeting, which settles swap_ before any
// length word is read.
void FrameReader::ExpectGreeting() {
    failure_.clear();
    swap_ = false;
    greeted_ = false;
    received_ = 0;
    expected_ = ExchangeGreeting::Size;
    frame_len_ = 0;
}

// State of an end that waits for no greeting: the first unit is a length word in this machine's
// byte order.
void FrameReader::ExpectFrames() {
    failure_.clear();
    swap_ = false;
    greeted_ = true;
    received_ = 0;
    expected_ = 4;
    frame_len_ = 0;
}

// Counts in n bytes the caller has just stored in the buffer and moves on when the current unit is
// complete. For a 20-byte frame, expected_ is 4 until the length word is in, then 20, with the 4
// bytes already received still counted; at 20 the result is Frame.
FrameReader::Step FrameReader::Absorb(Int n) {
    if (failed()) return Step::Failed;
    frame_len_ = 0;  // the buffer now holds part of the next unit
    received_ += n;
    if (received_ < expected_) return Step::More;

    if (!greeted_) {
        received_ = 0;
        expected_ = 4;
        return CheckGreeting() ? Step::More : Step::Failed;
    }
    // The value 4 doubles as the mark of the length stage, which works only while accepted frame
    // lengths differ from 4.
    if (expected_ == 4) {
        // The length word of a frame.
        buf_.position = 0;
        Int len = 0;
        buf_.Get(&len, 4, swap_);
        // Checked before Reserve, so that a nonsense length cannot set the size of the buffer.
        if (len < ExchangeFrame::MinLength || len > ExchangeFrame::MaxLength) {
            Fail("Bad frame length received.");
            return Step::Failed;
        }
        expected_ = len;
        // Reserve counts from position, so position has to stand at the end of what has arrived:
        // for a length of 100 it is 4, and 96 more bytes are reserved.
        buf_.position = received_;
        buf_.Reserve(expected_ - received_);
        return Step::More;
    }
    // A whole frame.
    frame_len_ = expected_;
    // Skips the length word, so the first Get finds the first item. The counters below are set up
    // for the next unit while the frame's bytes stay in place to be read.
    buf_.position = 4;
    received_ = 0;
    expected_ = 4;
    return Step::Frame;
}

bool FrameReader::CheckGreeting() {
    buf_.position = 0;
    Int key = 0;
    // Read without swapping, so the value shows how the sender's byte order differs from this
    // machine's.
    buf_.Get(&key, 4, false);
    if (key == ExchangeGreeting::Key) {
        swap_ = false;
    } else if (key == static_cast<Int>(0x78563412)) {
        // Put and Get reverse whole items, which undoes this order. They cannot undo the two
        // orders below, so those are refused.
        swap_ = true;
    } else if (key == static_cast<Int>(0x56781234)) {
        Fail("Word reversal not supported");
        return false;
    } else if (key == static_cast<Int>(0x34127856)) {
        Fail("Word-byte reversal not supported");
        return false;
    } else {
        Fail("Bad key value received.");
        return false;
    }
    greeted_ = true;
    Real pi = 0.0;
    buf_.Get(&pi, 8, swap_);
    // Written as a negated <= so that nan, for which every such comparison is false, is refused
    // too.
    if (!(std::fabs(pi - ExchangeGreeting::Pi) <= 1e-11)) {
        Fail("Bad floating point format");
        return false;
    }
    return true;
}

// Copies one item if it lies wholly inside the frame, and otherwise fails and gives zero bytes.
// With frame_len_ 16 and position 12, a 4-byte integer fits (12 > 12 is false) but an 8-byte real
// does not (12 > 8).
bool FrameReader::Take(void* out, Int n, bool reverse) {
    if (failed() || frame_len_ == 0 || buf_.position > frame_len_ - n) {
        Fail("Item read past the end of the frame.");
        std::memset(out, 0, static_cast<std::size_t>(n));
        return false;
    }
    buf_.Get(out, n, reverse);
    return true;
}

Int FrameReader::GetInt() {
    Int v = 0;
    Take(&v, 4, swap_);
    return v;
}

Real FrameReader::GetDouble() {
    Real v = 0.0;
    Take(&v, 8, swap_);
    return v;
}

std::string_view FrameReader::GetString() {
    if (failed() || frame_len_ == 0 || buf_.position >= frame_len_) {
        Fail("Item read past the end of the frame.");
        return {};
    }
    const auto* start = buf_.data() + buf_.position;
    // The search stops at the frame's end, so a text without its NUL cannot run on into older
    // bytes of the buffer.
    const auto* nul = static_cast<const unsigned char*>(
        std::memchr(start, 0, static_cast<std::size_t>(frame_len_ - buf_.position)));
    if (!nul) {
        Fail("Text item without its end in the frame.");
        return {};
    }
    // Steps over the NUL as well: "ab" moves position by 3. The view returned points into the
    // buffer and holds only until more bytes are received.
    buf_.position += static_cast<Int>(nul - start) + 1;
    return std::string_view(reinterpret_cast<const char*>(start), static_cast<std::size_t>(nul - start));
}

// ---- Exchange ------------------------------------------------------------

namespace {

// connect() on s, waiting at most timeout_ms when that is 0 or more: 0 on
// success, else the error code (ETIMEDOUT when the time ran out).
long connect_bounded(int s, const sockaddr_in& addr, int timeout_ms) {
    // The old flags are kept so that they can be put back at the end.
    const int flags = ::fcntl(s, F_GETFL, 0);
    if (timeout_ms >= 0) ::fcntl(s, F_SETFL, flags | O_NONBLOCK);
    int rc;
    do {
        rc = ::connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    } while (rc < 0 && errno == EINTR && timeout_ms < 0);
    long code = rc < 0 ? errno : 0;
    // With a time limit, both codes mean that the attempt goes on by itself; the socket turns
    // writable when it has ended.
    if (rc < 0 && timeout_ms >= 0 && (code == EINPROGRESS || code == EINTR)) {
        pollfd p{s, POLLOUT, 0};
        int n;
        do {
            n = ::poll(&p, 1, timeout_ms);
        } while (n < 0 && errno == EINTR);
        if (n == 0) {
            code = ETIMEDOUT;
        } else {
            int err = 0;
            socklen_t len = sizeof err;
            // Writable does not mean connected: SO_ERROR holds the outcome, 0 for success or the
            // reason for the failure.
            code = n < 0 ? errno : ::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) < 0 ? errno : err;
        }
    }
    // Later transfers need a blocking socket, since SendAll treats a full send buffer on a
    // non-blocking one as a broken link.
    if (timeout_ms >= 0) ::fcntl(s, F_SETFL, flags);
    return code;
}

}  // namespace

Exchange::Exchange() {
    // Sockets need no library start on this platform.
    ++ExchangeCount;
    out_.Init();
    // The first 4 bytes stay free for the length word that Send fills in.
    out_.position = 4;
}

Exchange::~Exchange() {
    CloseSocket();
    --ExchangeCount;
    out_.Free();
}

void Exchange::CloseSocket() {
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
}

void Exchange::Error(std::string_view text) {
    std::fprintf(stderr, "Exchange Error: %.*s", static_cast<int>(text.size()), text.data());
}

// Prints each cause but keeps only the first, which Send and ReceiveUntil repeat when they refuse
// to work on a broken link. The socket itself stays open.
void Exchange::Fail(std::string_view why) {
    Error(why);
    if (!broken_) broken_why_ = std::string(why);
    broken_ = true;
}

// Called once a new socket is in place. Resetting position drops a message half built for the
// previous link.
void Exchange::Opened() {
    out_.position = 4;
    broken_ = false;
    broken_why_.clear();
}

// Resolves host, connects and replaces the present socket only on success, so a failed attempt
// leaves an existing link as it was. The peer's byte order is unknown until its greeting has been
// received, so numbers should not be put before that.
bool Exchange::Connect(std::string_view host, Int port, int timeout_ms, bool quiet) {
    const std::string name(host.substr(0, host.find('\0')));
    addrinfo hints{};
    hints.ai_family = AF_INET;  // the front end listens on IPv4
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    connect_error_.clear();
    const int gai = ::getaddrinfo(name.c_str(), nullptr, &hints, &res);
    if (gai != 0 || !res) {
        // The resolver's reason: errno says nothing here (unless it is a system error).
        connect_error_ = gai == EAI_SYSTEM ? std::strerror(errno) : gai != 0 ? ::gai_strerror(gai) : "no address";
        if (!quiet) std::fprintf(stderr, "Exchange::Connect: Cannot resolve address '%s'\n", name.c_str());
        return false;
    }
    sockaddr_in addr{};
    // The AF_INET hint makes each result a sockaddr_in; the first one is used.
    std::memcpy(&addr, res->ai_addr, sizeof addr);
    ::freeaddrinfo(res);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));

    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        connect_error_ = std::strerror(errno);
        return false;
    }
    // Small frames go out at once and do not wait for earlier data to be acknowledged.
    const int one = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ++ConnectCalls;
    long code = connect_bounded(s, addr, timeout_ms);
    if (code != 0) {
        connect_error_ = std::strerror(static_cast<int>(code));
        if (!quiet) {
            std::printf("connect function failed with error: %ld\n", code);
            if (code == ETIMEDOUT) std::printf("Exchange::Connect:Connection Timed Out: %ld\n", code);
            if (code == ECONNREFUSED) std::printf("Exchange::Connect:Connection Refused: %ld\n", code);
        }
        ::close(s);
        return false;
    }
    CloseSocket();
    socket_ = s;
    Opened();
    ExpectGreeting();
    return true;
}

// Binds a new socket on all local addresses and returns the port. Port 0 lets the system choose,
// which is why the number is read back with getsockname. Returns -1 when the socket cannot be made
// or bound.
Int Exchange::ExchangeBind(Int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    // A rerun binds again while the last run's connection is in TIME_WAIT.
    const int one = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    socklen_t len = sizeof addr;
    if (::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) < 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) < 0) {
        ::close(s);
        return -1;
    }
    const Int bound = ntohs(addr.sin_port);
    if (bound == 0) {
        ::close(s);
        std::perror("ExchangeBind");
        return 0;
    }
    CloseSocket();
    socket_ = s;
    return bound;
}

Int Exchange::Listen(Int backlog) { return socket_ < 0 ? -1 : ::listen(socket_, backlog); }

// Waits a random 10 to 999 ms for a caller and gives false when none came, so it is meant to be
// called repeatedly. A generator value of 1995 gives 1995 % 990 + 10 = 25 ms.
bool Exchange::Accept() {
    if (socket_ < 0) return false;
    std::minstd_rand gen(static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
    const int ms = static_cast<int>(gen() % 990 + 10);
    pollfd p{socket_, POLLIN, 0};
    const int rc = ::poll(&p, 1, ms);
    if (rc < 0) {
        std::printf("Socket Select Error\n");
        return false;
    }
    if (rc == 0) return false;
    const int c = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return false;
    // The line ends exchange small records every step: no Nagle delay here either.
    const int one = 1;
    ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // This closes the listening socket: the object now carries the one connection, and accepting
    // another needs ExchangeBind and Listen again.
    CloseSocket();
    socket_ = c;
    Opened();
    SendGreeting();
    return true;
}

// Sends key and real as raw bytes in this machine's order, without a length word and without
// touching out_. The peer adapts to that order, so swap_ stays false at this end.
void Exchange::SendGreeting() {
    swap_ = false;
    in_.ExpectFrames();
    const Int key = ExchangeGreeting::Key;
    const Real pi = ExchangeGreeting::Pi;
    unsigned char k[4], r[8];
    std::memcpy(k, &key, 4);
    std::memcpy(r, &pi, 8);
    if (!SendAll(k, 4) || !SendAll(r, 8)) return;
}

void Exchange::ExpectGreeting() {
    swap_ = false;
    in_.ExpectGreeting();
}

void Exchange::PutInt(Int value) { out_.Put(&value, 4, swap_); }
void Exchange::PutDouble(Real value) { out_.Put(&value, 8, swap_); }

// Cuts the text at its first NUL, where the reader would stop anyway: "ab" goes out as 3 bytes.
// Characters have no byte order, so they are not reversed.
void Exchange::PutString(std::string_view text) {
    const std::string_view t = text.substr(0, text.find('\0'));
    const char nul = '\0';
    out_.Put(t.data(), static_cast<Int>(t.size()), false);
    out_.Put(&nul, 1, false);
}

bool Exchange::Transferred(long r) {
    if (r < 0) Fail("Unexpected error at transport mechanism.");
    // A recv of 0 bytes means that the peer has closed its side.
    if (r == 0) Fail("Unexpected closure of transport mechanism.");
    return r > 0;
}

bool Exchange::SendAll(const unsigned char* p, std::size_t n) {
    while (n > 0) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error code where SIGPIPE would end the process.
        const ssize_t r = ::send(socket_, p, n, MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR) continue;
        if (!Transferred(r)) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

// Writes the length word in front of the collected items and sends the frame; an integer and a
// real make 4 + 4 + 8 = 16 bytes. Returns that total, or 0 when the frame was not sent in full.
Int Exchange::Send() {
    const Int total = out_.position;
    out_.position = 0;
    out_.Put(&total, 4, swap_);
    // Reset before the checks, so a message that cannot be sent is dropped and does not run into
    // the next one. The bytes themselves stay in the buffer for SendAll.
    out_.position = 4;
    if (socket_ < 0) return 0;
    if (broken_) {
        Error(broken_why_);
        return 0;
    }
    // A peer refuses a frame above the bound, so none is sent.
    if (total > ExchangeFrame::MaxLength) {
        Error("Message too long for one frame.");
        return 0;
    }
    return SendAll(out_.data(), static_cast<std::size_t>(total)) ? total : 0;
}

bool Exchange::Receive(bool wait) { return ReceiveUntil(wait, false); }

// Does not wait: false may just mean that the greeting is still incomplete, and a later call
// carries on from the bytes already received.
bool Exchange::ReceiveGreeting() { return ReceiveUntil(false, true); }

// Reads one unit after another until a frame, or with greeting_only the greeting, is complete.
// Without wait it stops as soon as the socket has nothing more to give.
bool Exchange::ReceiveUntil(bool wait, bool greeting_only) {
    if (broken_) {
        Error(broken_why_);
        return false;
    }
    if (socket_ < 0) return false;
    // Output is flushed before a wait that may last long, so that it does not sit in the buffers
    // meanwhile.
    if (wait && Available() == 0) {
        std::fflush(stdout);
        std::fflush(stderr);
    }
    for (;;) {
        if (greeting_only && in_.greeted()) return true;
        pollfd p{socket_, POLLIN, 0};
        const int rc = ::poll(&p, 1, wait ? -1 : 0);
        // A noted interrupt ends the wait; the caller ends the run.
        if (rc < 0 && errno == EINTR && interrupt_signal()) return false;
        if (rc < 0 && errno == EINTR) continue;
        if (rc < 0) {
            std::printf("Socket Select Error\n");
            return false;
        }
        if (rc == 0) return greeting_only && in_.greeted();  // nothing waiting; a partial frame stays
        // Absorb starts its count afresh after each unit, so a read must not run past the unit's
        // end; Want() sets that limit.
        const ssize_t r = ::recv(socket_, in_.Tail(), static_cast<std::size_t>(in_.Want()), 0);
        if (r < 0 && errno == EINTR) continue;
        if (!Transferred(r)) return false;
        switch (in_.Absorb(static_cast<Int>(r))) {
            case FrameReader::Step::Frame:
                return true;
            case FrameReader::Step::Failed:
                Fail(in_.Failure());
                return false;
            case FrameReader::Step::More:
                // The reader learns the byte order from the greeting; copying it here makes the
                // Put calls and Send use it too.
                swap_ = in_.swap();
                break;
        }
    }
}

// Gives 0 after a failed read. The reader's failure is passed to Fail once, as broken_ keeps later
// reads from reporting it again.
Int Exchange::GetInt() {
    const Int v = in_.GetInt();
    if (in_.failed() && !broken_) Fail(in_.Failure());
    return v;
}

Real Exchange::GetDouble() {
    const Real v = in_.GetDouble();
    if (in_.failed() && !broken_) Fail(in_.Failure());
    return v;
}

std::string_view Exchange::GetString() {
    const std::string_view s = in_.GetString();
    if (in_.failed() && !broken_) Fail(in_.Failure());
    return s;
}

// Copies at most n - 1 characters and ends them with a NUL: with n = 8, a text of 10 characters
// keeps 7. With n = 0 it returns before the read, so the item stays in the frame.
void Exchange::GetString(char* dest, std::size_t n) {
    if (n == 0) return;
    const std::string_view s = GetString();
    const std::size_t k = std::min(s.size(), n - 1);
    if (k > 0) std::memcpy(dest, s.data(), k);  // a failed read gives no bytes at all
    dest[k] = '\0';
}

// True means that a read would not block, which is also the case when the peer has closed; it does
// not promise a whole frame.
bool Exchange::Poll() {
    if (socket_ < 0) return false;
    pollfd p{socket_, POLLIN, 0};
    int rc;
    do {
        rc = ::poll(&p, 1, 0);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        std::printf("Socket Select Error\n");
        return false;
    }
    return rc > 0;
}

// The number of bytes waiting in the socket, or -1 without a socket or on an error. Bytes already
// taken into the reader's buffer are not counted.
Int Exchange::Available() {
    int n = 0;
    if (socket_ < 0 || ::ioctl(socket_, FIONREAD, &n) < 0) {
        Error("Unable to check read buffer.");
        return -1;
    }
    return n;
}

}  // namespace kesta
