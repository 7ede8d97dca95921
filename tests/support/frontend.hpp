// A small front end of the tests' own: it listens on a loopback port, accepts
// the engine's connection, greets it in either byte order and sends and reads
// length-prefixed frames of untagged items. Written from the wire format alone,
// sharing no code with the engine's link layer. Every wait is bounded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kesta::test {

// One frame's items, in the front end's byte order. Built with put_*, read
// with get_*; bytes() gives the frame with its length word in front.
class WireFrame {
public:
    explicit WireFrame(bool big_endian = false) : big_(big_endian) {}
    WireFrame& put_int(std::int32_t v);
    WireFrame& put_real(double v);
    WireFrame& put_text(std::string_view s);  // the bytes and a NUL
    std::string bytes() const;

    std::int32_t get_int();
    double get_real();
    std::string get_text();
    // True when every byte was read and no read ran past the end.
    bool fully_read() const { return ok_ && pos_ == body_.size(); }
    bool ok() const { return ok_; }
    const std::string& body() const { return body_; }
    void set_body(std::string b) { body_ = std::move(b); pos_ = 0; ok_ = true; }

private:
    void put_word(std::uint64_t v, int n);
    std::uint64_t get_word(int n);
    bool big_;
    std::string body_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

// The byte pattern of a 4-byte integer or an 8-byte real in the given order.
std::string wire_int(std::int32_t v, bool big_endian);
std::string wire_real(double v, bool big_endian);

// A variable address word of the given type and index (types 1 to 8), or of a
// first and second index (types 9 to 11).
std::int32_t var_address(int type, int index, int index2 = 0);

// A loopback port that was free a moment ago.
int free_port();

class FrontEnd {
public:
    FrontEnd();  // listens on 127.0.0.1, a free port
    ~FrontEnd();
    FrontEnd(const FrontEnd&) = delete;
    FrontEnd& operator=(const FrontEnd&) = delete;

    int port() const { return port_; }
    bool big_endian() const { return big_; }
    // Waits up to the time for the engine's connection.
    bool accept(int timeout_ms = 5000);
    // Sends the 12-byte greeting in the chosen byte order; later frames use it.
    void greet(bool big_endian);
    WireFrame frame() const { return WireFrame(big_); }
    // Sends bytes as they are; with a chunk size, in pieces of that many bytes
    // with a short pause between them.
    void send_raw(const std::string& bytes, std::size_t chunk = 0, int pause_ms = 2);
    void send(const WireFrame& f, std::size_t chunk = 0) { send_raw(f.bytes(), chunk); }
    // Sends a frame holding only the code.
    void send_code(std::int32_t code) { send(frame().put_int(code)); }
    // The next whole frame from the engine, or nothing at the time limit or
    // when the engine closed the connection.
    std::optional<WireFrame> receive(int timeout_ms = 5000);
    // Receives frames until one starts with the code; the frames skipped are dropped.
    std::optional<WireFrame> receive_code(std::int32_t code, int timeout_ms = 5000);
    // The peer of an engine's listening line end: connects to 127.0.0.1 at the
    // port, trying again until the time (the engine may not listen yet).
    bool connect_to(int port, int timeout_ms = 5000);
    // Exactly n raw bytes (a greeting), or nothing at the time limit.
    std::optional<std::string> receive_raw(std::size_t n, int timeout_ms = 5000);
    // The byte order of the frames from here on (a greeting read, not sent).
    void set_big_endian(bool big_endian) { big_ = big_endian; }
    // True when the engine closed its end within the time.
    bool closed_by_peer(int timeout_ms = 5000);
    void close();

private:
    bool read_exact(char* p, std::size_t n, int timeout_ms);
    int listen_ = -1;
    int conn_ = -1;
    int port_ = 0;
    bool big_ = false;
};

// The engine with the stand-in case (kesta_bin) started connected to a front
// end's loopback port, running beside the test; its console output goes to a
// file. Killed if still running when the object goes.
class EngineProcess {
public:
    // Starts "kesta -v4 127.0.0.1 <port>" with the extra arguments, in the folder.
    EngineProcess(int port, const std::string& folder, const std::vector<std::string>& extra = {});
    // Starts "kesta -startup:alone" in the folder, its standard input from the answers.
    struct Alone {
        std::string answers;
    };
    EngineProcess(const Alone& alone, const std::string& folder);
    ~EngineProcess();
    EngineProcess(const EngineProcess&) = delete;
    EngineProcess& operator=(const EngineProcess&) = delete;
    // The exit status within the time, or -1 (it is then killed).
    int wait(int timeout_ms = 10000);
    // What the engine wrote on standard output and standard error.
    std::string output() const;
    // The running engine's process id (-1 once it has been waited for).
    int pid() const { return pid_; }

private:
    void start(std::vector<std::string> args, const std::string& folder, const std::string& input);
    int pid_ = -1;
    std::string out_;
};

}  // namespace kesta::test
