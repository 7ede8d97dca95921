// The case-to-case socket lists: a server end and a client end in two processes
// exchange line records; entries are filed under their ports.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>

#include "link/linktest.hpp"
#include "link/socklists.hpp"
#include "support/countnew.hpp"

namespace kesta::test {
namespace {

constexpr Int kRecG = 'G';
constexpr Int kRecJ = 'J';

// Receives on the client or server end until a record of the code arrives,
// skipping others; bounded in time.
template <class Receive, class GetInt>
bool await_record(Receive receive, GetInt get_int, Int code, int ms = 5000) {
    return within_ms(ms, [&] {
        if (!receive()) return false;
        Int c = 0;
        get_int(c);
        return c == code;
    });
}

// The child process: a client end that connects (retrying, as the line ends do
// in passes), sends a 'G' record and answers the server's 'J' record with its sum.
[[noreturn]] void client_process(Int port) {
    bool connected = false;
    for (int pass = 0; pass < 200 && !connected; ++pass) {
        connected = ClientConnect("localhost", port);
        if (!connected) usleep(20000);
    }
    if (!connected || ClientList.size() != 1) _exit(10);
    ClientPutInt(0, kRecG, port);
    ClientPutInt(0, 3, port);
    ClientPutReal(0, 1.25, port);
    ClientPutReal(0, -7.5, port);
    ClientSend(0, port);
    if (!await_record([&] { return bool(ClientReceive(0, false, port)); },
                      [&](Int& c) { ClientGetInt(0, c, port); }, kRecJ))
        _exit(11);
    Real a = 0, b = 0;
    ClientGetReal(0, a, port);
    ClientGetReal(0, b, port);
    ClientPutInt(0, kRecG, port);
    ClientPutInt(0, 4, port);
    ClientPutReal(0, a + b, port);
    ClientPutReal(0, a * b, port);
    ClientSend(0, port);
    _exit(0);
}

TEST(SocketLists, TwoProcessesExchangeLineRecords) {
    Int port = 0;
    ServerBind(port, "localhost");
    ASSERT_GT(port, 0);
    ASSERT_EQ(ServerList.size(), 1u);
    EXPECT_EQ(ServerList[0].port, port);  // filed under the bound port
    ServerListen(1, port, 0);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) client_process(port);

    bool accepted = false;
    for (int pass = 0; pass < 20 && !accepted; ++pass) accepted = ServerAccept(port, 0);
    ASSERT_TRUE(accepted);

    auto srv_receive = [&] { return bool(ServerReceive(0, false, port)); };
    auto srv_get = [&](Int& c) { ServerGetInt(0, c, port); };
    ASSERT_TRUE(await_record(srv_receive, srv_get, kRecG));
    Int n = 0;
    Real a = 0, b = 0;
    ServerGetInt(0, n, port);
    ServerGetReal(0, a, port);
    ServerGetReal(0, b, port);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(a, 1.25);
    EXPECT_EQ(b, -7.5);

    ServerPutInt(0, kRecJ, port);
    ServerPutReal(0, 0.5, port);
    ServerPutReal(0, 4.0, port);
    ServerSend(0, port);
    ASSERT_TRUE(await_record(srv_receive, srv_get, kRecG));
    ServerGetInt(0, n, port);
    ServerGetReal(0, a, port);
    ServerGetReal(0, b, port);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(a, 4.5);
    EXPECT_EQ(b, 2.0);

    int status = -1;
    const bool ended = within_ms(5000, [&] { return waitpid(child, &status, WNOHANG) == child; });
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    ASSERT_TRUE(ended);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(SocketLists, PortsSelectEntriesAndMissingEntriesDoNothing) {
    // A client whose server is not listening gets false and no entry.
    Int free_port;
    {
        FrontEnd probe;
        free_port = probe.port();
    }
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(ClientConnect("127.0.0.1", free_port));
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ClientList.empty());
    Int untouched = 5;
    ClientGetInt(0, untouched, free_port);
    EXPECT_EQ(untouched, 5);
    EXPECT_FALSE(ClientReceive(0, false, free_port));
    EXPECT_FALSE(ServerAccept(free_port, 0));
    EXPECT_EQ(ClientLink(free_port), nullptr);
    EXPECT_EQ(ServerLink(free_port), nullptr);

    // Two server ends on different ports are served independently.
    Int p1 = 0, p2 = 0;
    ServerBind(p1, "localhost");
    ServerBind(p2, "localhost");
    ASSERT_NE(p1, p2);
    ServerListen(1, p1, 0);
    ServerListen(1, p2, 0);
    ASSERT_TRUE(ClientConnect("127.0.0.1", p1));
    ASSERT_TRUE(ClientConnect("127.0.0.1", p2));
    ASSERT_EQ(ClientList.size(), 2u);
    ASSERT_TRUE(within_ms(5000, [&] { return bool(ServerAccept(p1, 0)); }));
    ASSERT_TRUE(within_ms(5000, [&] { return bool(ServerAccept(p2, 0)); }));

    ServerPutInt(0, 111, p1);
    ServerSend(0, p1);
    ServerPutInt(0, 222, p2);
    ServerSend(0, p2);
    Int got1 = 0, got2 = 0;
    ASSERT_TRUE(within_ms(3000, [&] { return bool(ClientReceive(0, false, p2)); }));
    ClientGetInt(0, got2, p2);
    ASSERT_TRUE(within_ms(3000, [&] { return bool(ClientReceive(0, false, p1)); }));
    ClientGetInt(0, got1, p1);
    EXPECT_EQ(got1, 111);
    EXPECT_EQ(got2, 222);
    EXPECT_FALSE(ClientReceive(0, false, p1));  // nothing else arrived there

    // Handles other than 0 select nothing.
    ServerPutInt(1, 9, p1);
    ServerPutInt(0, 333, p1);
    ServerSend(0, p1);
    ASSERT_TRUE(within_ms(3000, [&] { return bool(ClientReceive(0, false, p1)); }));
    ClientGetInt(0, got1, p1);
    EXPECT_EQ(got1, 333);
    EXPECT_EQ(ClientList[0].link->Reader().FrameLength(), 8);

    // The same on the client ends: a record to the server of p2 only, its handle-1 items left out.
    ClientPutInt(1, 9, p2);
    ClientPutReal(1, 9.0, p2);
    ClientPutInt(0, 444, p2);
    ClientPutReal(0, -0.375, p2);
    ClientSend(1, p2);
    ClientSend(0, p2);
    ASSERT_TRUE(within_ms(3000, [&] { return bool(ServerReceive(0, false, p2)); }));
    Real real = 0.0;
    ServerGetInt(0, got2, p2);
    ServerGetReal(0, real, p2);
    EXPECT_EQ(got2, 444);
    EXPECT_EQ(real, -0.375);
    EXPECT_EQ(ServerLink(p2)->Reader().FrameLength(), 16);
    EXPECT_FALSE(ServerReceive(0, false, p1));
    ServerPutReal(0, 2.25, p2);
    ServerSend(0, p2);
    ASSERT_TRUE(within_ms(3000, [&] { return bool(ClientReceive(0, false, p2)); }));
    real = 0.0;
    ClientGetReal(1, real, p2);
    EXPECT_EQ(real, 0.0);
    ClientGetReal(0, real, p2);
    EXPECT_EQ(real, 2.25);
}

// A wait over filed links allocates nothing, even when it is the first wait of
// the process (a line end whose records all came early waits first in a later step).
TEST(SocketLists, TheFirstWaitOverFiledLinksAllocatesNothing) {
    Int port = 0;
    ServerBind(port, "localhost");
    ASSERT_TRUE(ServerListen(1, port, 0));
    ASSERT_TRUE(ClientConnect("127.0.0.1", port));
    ASSERT_TRUE(within_ms(5000, [&] { return bool(ServerAccept(port, 0)); }));
    const std::array<Exchange*, 2> links{ClientLink(port), ServerLink(port)};
    g_news = 0;
    g_counting = true;
    const bool woke = WaitLinks(links, 50);  // the server's greeting wakes it
    g_counting = false;
    EXPECT_TRUE(woke);
    EXPECT_EQ(g_news, 0);
}

}  // namespace
}  // namespace kesta::test
