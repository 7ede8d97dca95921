// The transport over real loopback sockets: greeting in both byte orders, the
// three item kinds, long and split frames, bad frames from a peer, a peer that
// goes away, and the accepting side.
#include <gtest/gtest.h>

#include <chrono>
#include <bit>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "link/exchange.hpp"
#include "link/linktest.hpp"

namespace kesta::test {
namespace {

using Clock = std::chrono::steady_clock;

class ByteOrder : public ::testing::TestWithParam<bool> {};

TEST_P(ByteOrder, ItemsTravelBothWaysAndLongFramesGrowTheBuffers) {
    const bool big = GetParam();
    FrontEnd fe;
    Exchange x;
    connect_greeted(x, fe, big);

    fe.send(fe.frame().put_int(42).put_real(-1.5e300).put_text("hello world").put_int(-7).put_text("").put_text(
        "overlong"));
    ASSERT_TRUE(receive_within(x));
    EXPECT_EQ(x.Reader().swap(), big != (std::endian::native == std::endian::big));
    EXPECT_EQ(x.GetInt(), 42);
    EXPECT_EQ(x.GetDouble(), -1.5e300);
    EXPECT_EQ(x.GetString(), "hello world");
    EXPECT_EQ(x.GetInt(), -7);
    EXPECT_EQ(x.GetString(), "");
    // Into a fixed field: cut to the field, its end mark inside it, the bytes after it untouched.
    char field[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
    x.GetString(field, 5);
    EXPECT_STREQ(field, "over");
    EXPECT_EQ(std::string(field + 5, 3), "xxx");
    EXPECT_FALSE(x.Broken());

    x.PutInt(17);
    x.PutDouble(0.1);
    x.PutString("abc");
    EXPECT_EQ(x.Send(), 4 + 4 + 8 + 4);
    auto f = fe.receive();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->get_int(), 17);
    EXPECT_EQ(f->get_real(), 0.1);
    EXPECT_EQ(f->get_text(), "abc");
    EXPECT_TRUE(f->fully_read());

    // 3000 integers: 12004 bytes, beyond the 4096 the buffers start with.
    WireFrame big_frame = fe.frame();
    for (int k = 0; k < 3000; ++k) big_frame.put_int(k * 7 - 5000);
    fe.send(big_frame);
    ASSERT_TRUE(receive_within(x));
    EXPECT_EQ(x.Reader().FrameLength(), 12004);
    EXPECT_EQ(x.Reader().Capacity(), 12004 + 16);
    bool all = true;
    for (int k = 0; k < 3000; ++k) all = all && x.GetInt() == k * 7 - 5000;
    EXPECT_TRUE(all);

    for (int k = 0; k < 3000; ++k) x.PutDouble(k * 0.25);
    EXPECT_EQ(x.Send(), 24004);
    EXPECT_GE(x.SendCapacity(), 24004);  // grown item by item, each time to need + 16
    EXPECT_LE(x.SendCapacity(), 24004 + 16);
    f = fe.receive();
    ASSERT_TRUE(f);
    all = true;
    for (int k = 0; k < 3000; ++k) all = all && f->get_real() == k * 0.25;
    EXPECT_TRUE(all && f->fully_read());
}

INSTANTIATE_TEST_SUITE_P(Exchange, ByteOrder, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "BigEndianPeer" : "LittleEndianPeer"; });

TEST(Exchange, FrameSplitIntoSingleBytesIsAssembledWithoutWaiting) {
    for (bool big : {false, true}) {
        FrontEnd fe;
        Exchange x;
        connect_greeted(x, fe, big);
        const std::string bytes = fe.frame().put_int(5).put_real(2.75).put_text("split").bytes();
        EXPECT_FALSE(x.Receive(false));  // only the greeting has come
        for (std::size_t k = 0; k + 1 < bytes.size(); ++k) {
            fe.send_raw(bytes.substr(k, 1));
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            ASSERT_FALSE(x.Receive(false)) << "whole frame reported after " << k + 1 << " bytes";
        }
        fe.send_raw(bytes.substr(bytes.size() - 1));
        ASSERT_TRUE(receive_within(x));
        EXPECT_EQ(x.GetInt(), 5);
        EXPECT_EQ(x.GetDouble(), 2.75);
        EXPECT_EQ(x.GetString(), "split");
    }
}

// A peer's bytes after the greeting, and the error the engine must report.
struct BadInput {
    const char* name;
    std::string greeting;  // empty: a proper one in little-endian order
    std::string frame;
    enum Items { None, TwoInts, IntThenReal, IntThenText } items;  // what the reader takes
    const char* error;
};

std::string le_int(std::int32_t v) { return wire_int(v, false); }

TEST(Exchange, BadFramesAndGreetingsBreakTheLink) {
    const std::string pi = wire_real(3.14159265359, false);
    const BadInput cases[] = {
        {"length below 8", "", le_int(7) + std::string(3, 'x'), BadInput::None, "Bad frame length received."},
        {"length 4", "", le_int(4), BadInput::None, "Bad frame length received."},
        {"negative length", "", le_int(-12) + std::string(8, 'x'), BadInput::None, "Bad frame length received."},
        {"length above 16 MiB", "", le_int((16 << 20) + 1), BadInput::None, "Bad frame length received."},
        {"int past the end", "", le_int(8) + le_int(3), BadInput::TwoInts, "Item read past the end of the frame."},
        {"real past the end", "", le_int(12) + le_int(3) + le_int(9), BadInput::IntThenReal,
         "Item read past the end of the frame."},
        {"text without NUL", "", le_int(11) + le_int(3) + "abc", BadInput::IntThenText,
         "Text item without its end in the frame."},
        {"text past the end", "", le_int(8) + le_int(3), BadInput::IntThenText, "Item read past the end of the frame."},
        {"word-reversed key", le_int(0x56781234) + pi, "", BadInput::None, "Word reversal not supported"},
        {"word-byte-reversed key", le_int(0x34127856) + pi, "", BadInput::None, "Word-byte reversal not supported"},
        {"bad key", le_int(0x11111111) + pi, "", BadInput::None, "Bad key value received."},
        {"4-byte real widened", le_int(0x12345678) + wire_real(static_cast<float>(3.14159265359), false), "",
         BadInput::None, "Bad floating point format"},
    };
    for (const BadInput& c : cases) {
        SCOPED_TRACE(c.name);
        FrontEnd fe;
        Exchange x;
        ASSERT_TRUE(x.Connect("127.0.0.1", fe.port()));
        ASSERT_TRUE(fe.accept());
        fe.send_raw(c.greeting.empty() ? le_int(0x12345678) + pi : c.greeting);
        // A good frame after a refused greeting must never be taken for a greeting.
        fe.send_raw(c.frame.empty() ? fe.frame().put_int(1).put_real(3.14159265359).bytes() : c.frame);

        ::testing::internal::CaptureStderr();
        bool got = false;
        within_ms(3000, [&] { got = x.Receive(false); return got || x.Broken(); });
        if (got) {
            EXPECT_NE(c.items, BadInput::None);
            EXPECT_EQ(x.GetInt(), 3);
            if (c.items == BadInput::TwoInts) {
                EXPECT_EQ(x.GetInt(), 0);
            }
            if (c.items == BadInput::IntThenReal) {
                EXPECT_EQ(x.GetDouble(), 0.0);
            }
            if (c.items == BadInput::IntThenText) {
                char text[16] = "old";  // the fixed-field form the link routines use
                x.GetString(text, sizeof text);
                EXPECT_STREQ(text, "");
            }
        }
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.rfind("Exchange Error: " + std::string(c.error), 0), 0u) << err;
        EXPECT_TRUE(x.Broken());
        const auto t0 = Clock::now();
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(x.Receive(true));  // at once, never waiting on a broken link
        ::testing::internal::GetCapturedStderr();
        EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(500));
    }
}

// A message above the frame bound would be refused by the peer: it is not sent,
// and the link goes on with the next one. A message of exactly the bound goes whole.
TEST(Exchange, MessageAboveTheFrameBoundIsNotSent) {
    FrontEnd fe;
    Exchange x;
    connect_greeted(x, fe, false);
    const Int ints = (ExchangeFrame::MaxLength - 4) / 4;
    for (Int k = 0; k < ints; ++k) x.PutInt(k);
    // The peer reads while the frame goes: it is larger than the socket buffers.
    std::optional<WireFrame> whole;
    std::thread reader([&] { whole = fe.receive(); });
    EXPECT_EQ(x.Send(), ExchangeFrame::MaxLength);
    reader.join();
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->get_int(), 0);
    for (Int k = 1; k < ints - 1; ++k) whole->get_int();
    EXPECT_EQ(whole->get_int(), ints - 1);
    EXPECT_TRUE(whole->fully_read());

    // The length word and 2^21 reals: 4 bytes more than a frame may hold.
    for (Int k = 0; k < ExchangeFrame::MaxLength / 8; ++k) x.PutDouble(1.0);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(x.Send(), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Exchange Error: Message too long for one frame.");
    EXPECT_FALSE(x.Broken());
    x.PutInt(5);
    EXPECT_EQ(x.Send(), 8);
    auto f = fe.receive();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->get_int(), 5);
    EXPECT_TRUE(f->fully_read());
}

TEST(Exchange, PeerClosingEndsAWaitingReceiveAndEveryLaterOne) {
    FrontEnd fe;
    Exchange x;
    connect_greeted(x, fe, false);
    fe.send(fe.frame().put_int(3).put_int(4));  // a partial frame, then the close
    fe.send_raw(fe.frame().put_int(9).put_int(9).bytes().substr(0, 6));
    ASSERT_TRUE(receive_within(x));
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        fe.close();
    });
    ::testing::internal::CaptureStderr();
    const auto t0 = Clock::now();
    const bool got = x.Receive(true);
    const auto waited = Clock::now() - t0;
    closer.join();
    // A loop that waits for the closing echo ends too.
    int tries = 0;
    while (!x.Broken() && tries < 1000) {
        x.Receive(true);
        ++tries;
    }
    EXPECT_FALSE(x.Receive(true));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(got);
    EXPECT_LT(waited, std::chrono::seconds(3));
    EXPECT_TRUE(x.Broken());
    EXPECT_EQ(tries, 0);
    EXPECT_EQ(err.rfind("Exchange Error: Unexpected closure of transport mechanism."
                        "Exchange Error: Unexpected closure of transport mechanism.", 0), 0u) << err;
    // Sending on it gives 0 and does not kill the process with SIGPIPE.
    ::testing::internal::CaptureStderr();
    x.PutInt(1);
    EXPECT_EQ(x.Send(), 0);
    ::testing::internal::GetCapturedStderr();
}

TEST(Exchange, SendingToAVanishedPeerFailsWithoutSignal) {
    FrontEnd fe;
    Exchange x;
    connect_greeted(x, fe, false);
    fe.close();
    ::testing::internal::CaptureStderr();
    Int sent = 1;
    within_ms(3000, [&] {
        for (int k = 0; k < 2000; ++k) x.PutDouble(1.0);
        sent = x.Send();
        return sent == 0;
    });
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(sent, 0);
    EXPECT_TRUE(x.Broken());
    EXPECT_NE(err.find("Exchange Error: Unexpected error at transport mechanism."), std::string::npos) << err;
}

TEST(Exchange, ConnectFailuresReportAndLeaveNoSocket) {
    Exchange x;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(x.Connect("no-such-host.invalid", 5000));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Exchange::Connect: Cannot resolve address 'no-such-host.invalid'\n");

    int free_port;
    {
        FrontEnd probe;  // a port known free once it is closed again
        free_port = probe.port();
    }
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(x.Connect("127.0.0.1", free_port));
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "connect function failed with error: " + std::to_string(ECONNREFUSED) +
                       "\nExchange::Connect:Connection Refused: " + std::to_string(ECONNREFUSED) + "\n");
    EXPECT_FALSE(x.HasSocket());
    EXPECT_FALSE(x.Receive(false));
    // Without a socket nothing can say how many bytes wait.
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(x.Available(), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Exchange Error: Unable to check read buffer.");
}

TEST(Exchange, AcceptingSideTimesOutThenAcceptsAndGreets) {
    Exchange server;
    const Int port = server.ExchangeBind(0);
    ASSERT_GT(port, 0);
    ASSERT_EQ(server.Listen(1), 0);
    const auto t0 = Clock::now();
    EXPECT_FALSE(server.Accept());
    const auto waited = Clock::now() - t0;
    EXPECT_GE(waited, std::chrono::milliseconds(9));
    EXPECT_LT(waited, std::chrono::milliseconds(1500));

    Exchange client;
    ASSERT_TRUE(client.Connect("127.0.0.1", port));
    ASSERT_TRUE(within_ms(5000, [&] { return server.Accept(); }));
    EXPECT_EQ(Exchange::ExchangeCount, 2);
    server.PutInt(-3);
    server.PutString("from the server");
    ASSERT_GT(server.Send(), 0);
    ASSERT_TRUE(receive_within(client));
    EXPECT_TRUE(client.Reader().greeted());
    EXPECT_EQ(client.GetInt(), -3);
    EXPECT_EQ(client.GetString(), "from the server");
    client.PutDouble(6.5);
    client.Send();
    ASSERT_TRUE(receive_within(server));
    EXPECT_EQ(server.GetDouble(), 6.5);
}

}  // namespace
}  // namespace kesta::test
