// One TCP stream connection carrying whole messages between two peers: the
// byte-order greeting, length-prefixed frames of untagged items (4-byte integer,
// 8-byte real, NUL-ended text) and the growable send and receive buffers.
//
// The accepting side writes numbers in its own byte order; the connecting side
// learns from the greeting whether to reverse them, in both directions.
//
// A peer's frames are outside input: every length word is bounded, every item
// is read inside its frame, and a failure marks the link broken, after which
// every receive gives false at once (so no loop can wait on it again).
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "run/types.hpp"

namespace kesta {

inline constexpr Int kExchangeInitialCapacity = 4096;

// The 12 raw bytes the accepting side sends once, right after the connection is
// accepted (not framed), in its own byte order.
struct ExchangeGreeting {
    static constexpr Int Size = 12;
    static constexpr Int Key = 0x12345678;
    static constexpr Real Pi = 3.14159265359;
};

// Every message after the greeting: the total length (these 4 bytes included),
// then the items back to back, untagged.
struct ExchangeFrame {
    static constexpr Int MinLength = 8;         // the length word and one message code
    static constexpr Int MaxLength = 16 << 20;  // no peer of ours sends more
    static constexpr Int TextMax = 511;         // bytes of a text item before its NUL
};

// A growable byte block with a position; grows to need + 16, never shrinks.
class ExchangeBuffer {
public:
    void Init();
    void Free();
    void Reserve(Int n);
    void Put(const void* bytes, Int n, bool reverse);
    void Get(void* bytes, Int n, bool reverse);  // the caller has checked the range

    unsigned char* data() { return data_.data(); }
    const unsigned char* data() const { return data_.data(); }
    Int capacity() const { return static_cast<Int>(data_.size()); }
    Int position = 0;

private:
    std::vector<unsigned char> data_;
};

// The receive side without the socket: bytes are written at tail() and handed
// over with Absorb(). Kept apart so the frame reader can be driven directly.
class FrameReader {
public:
    enum class Step { More, Frame, Failed };

    FrameReader();
    // Starts a connecting side's wait for the greeting, or an accepting side's
    // wait for the first length word.
    void ExpectGreeting();
    void ExpectFrames();

    // Room for the next receive: at most Want() bytes at Tail().
    Int Want() const { return expected_ - received_; }
    unsigned char* Tail() { return buf_.data() + received_; }
    // Takes n received bytes. Frame: a whole frame is ready (read position at its
    // first item). Failed: Failure() names the reason; the reader is then dead.
    Step Absorb(Int n);

    // Items of the present frame. Reading past the frame's end, or a text whose
    // NUL is missing, fails the reader and gives 0 or an empty text.
    Int GetInt();
    Real GetDouble();
    std::string_view GetString();  // valid until the next receive

    bool swap() const { return swap_; }
    bool greeted() const { return greeted_; }
    bool failed() const { return !failure_.empty(); }
    const std::string& Failure() const { return failure_; }
    Int FrameLength() const { return frame_len_; }
    // Bytes of the present frame not yet read.
    Int Remaining() const { return frame_len_ > 0 ? frame_len_ - buf_.position : 0; }
    Int Capacity() const { return buf_.capacity(); }

private:
    bool Take(void* out, Int n, bool reverse);
    void Fail(std::string why) { if (failure_.empty()) failure_ = std::move(why); }
    bool CheckGreeting();

    ExchangeBuffer buf_;
    bool swap_ = false;
    bool greeted_ = false;
    Int received_ = 0;
    Int expected_ = 4;
    Int frame_len_ = 0;  // length of the frame ready to be read, 0 when none
    std::string failure_;
};

class Exchange {
public:
    Exchange();
    ~Exchange();
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    // Connecting side. Host names resolve to IPv4 addresses. After a failure,
    // ConnectError() gives the resolver's or the system's reason.
    // A timeout of 0 or more bounds the connect (milliseconds); quiet leaves the
    // failure texts unprinted.
    bool Connect(std::string_view host, Int port, int timeout_ms = -1, bool quiet = false);
    const std::string& ConnectError() const { return connect_error_; }
    // Accepting side: bind to any local address (0 asks for a free port), listen,
    // then Accept until it gives true (each try waits 10 to 999 ms).
    Int ExchangeBind(Int port);
    Int Listen(Int backlog);
    bool Accept();

    void PutInt(Int value);
    void PutDouble(Real value);
    void PutString(std::string_view text);  // up to the first NUL, then a NUL
    Int Send();

    bool Receive(bool wait);
    // Reads, without waiting, no more than the greeting: true once it is in.
    bool ReceiveGreeting();
    Int GetInt();
    Real GetDouble();
    // Copies the next text item with its NUL into dest (at most n bytes, NUL included).
    void GetString(char* dest, std::size_t n);
    std::string_view GetString();

    bool Poll();
    Int Available();
    static void Error(std::string_view text);

    // A link that failed or that the peer closed; nothing waits on it any more.
    bool Broken() const { return broken_; }
    bool HasSocket() const { return socket_ >= 0; }
    int Fd() const { return socket_; }
    const FrameReader& Reader() const { return in_; }
    Int SendCapacity() const { return out_.capacity(); }

    inline static Int ExchangeCount = 0;
    // connect() calls of the process so far: what paces a retrying caller shows here.
    // Atomic, so that another thread may watch it while a connection phase runs.
    inline static std::atomic<Int> ConnectCalls = 0;

private:
    void SendGreeting();
    void ExpectGreeting();
    void Opened();
    void Fail(std::string_view why);
    bool ReceiveUntil(bool wait, bool greeting_only);
    bool Transferred(long r);  // false, the link failed, for a result of 0 or below
    bool SendAll(const unsigned char* p, std::size_t n);
    void CloseSocket();

    int socket_ = -1;
    ExchangeBuffer out_;
    FrameReader in_;
    bool swap_ = false;  // follows the greeting (connecting side)
    bool broken_ = false;
    std::string broken_why_;
    std::string connect_error_;
};

}  // namespace kesta
