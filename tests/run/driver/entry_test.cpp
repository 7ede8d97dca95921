// The command line and the process entry, run as the executable.
#include <gtest/gtest.h>

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "run/driver/case_table.hpp"
#include "run/driver/driver.hpp"
#include "run/driver/entry.hpp"
#include "run/messages.hpp"
#include "support/frontend.hpp"
#include "support/testsupport.hpp"

namespace kesta::test {
namespace {

// A loopback port with nothing listening on it.
int closed_port() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(s);
    return ntohs(a.sin_port);
}

// The connection's own failure message stands between the locale lines and the status line.
void expect_failed_start(const RunResult& r, const std::string& head, int code) {
    const std::string tail = kesta_bin() + " exiting.  Status code = " + std::to_string(code) + "\n";
    EXPECT_EQ(r.out.substr(0, head.size()), head) << r.out;
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;
    EXPECT_EQ(r.out.find("locale", head.size()), std::string::npos) << r.out;
}

std::string status_line(int code) { return kesta_bin() + " exiting.  Status code = " + std::to_string(code) + "\n"; }

TEST(CommandLine, OptionsAtTheirPositionsDecideWhatRuns) {
    const std::string incompatible = kesta_bin() + " exiting. Incompatible KESTA library. ";
    struct Case {
        std::string args, out;
        int status;
    };
    const Case cases[] = {
        {"", "", 0},
        // Port 0 counts as missing: nothing runs; -v4 gives the status line.
        {"-v4 host 0", status_line(0), 0},
        {"-V4 host 0", status_line(0), 0},
        {"-v4 host abc", status_line(0), 0},
        // -v4 only in the first position: here it is the host, "host" the port (0).
        {"-v3 -v4 host 5000", "", 0},
        {"-v4 -v2 host 5000", incompatible, 0},
        {"-v4 -V3 host 5000", incompatible, 0},
        {"-startup:alone host 5000", incompatible, 0},
        {"host 5000", incompatible, 0},
        {"-v2 host 5000", incompatible, 0},
        {"justone", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const RunResult r = run_kesta(c.args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, "");
    }
}

TEST(CommandLine, FailedConnectionReportsTheHostAndPortAndExitsWithOne) {
    const int port = closed_port();
    struct Case {
        std::string port_arg;
        int port;
    };
    // The port's leading digits after blanks and a sign, reduced to 16 bits.
    const Case cases[] = {{std::to_string(port), port},
                          {std::to_string(port) + "xyz", port},
                          {"' +" + std::to_string(port) + "'", port},
                          {std::to_string(port + 65536), port},
                          {"70000", 4464}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port_arg);
        const RunResult r = run_kesta("-v4 -startup:alone 127.0.0.1 " + c.port_arg);
        EXPECT_EQ(r.status, 1);
        expect_failed_start(r, "Current locale = C\n", 1);
        EXPECT_NE(r.err.find(kesta_bin() + ": "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Failed to connect to 127.0.0.1:" + std::to_string(c.port) + "\n"), std::string::npos)
            << r.err;
    }
}

TEST(CommandLine, LocaleArgumentIsAppliedBeforeTheConnection) {
    const std::string port = std::to_string(closed_port());
    RunResult r = run_kesta("-v4 127.0.0.1 " + port + " locale=C.UTF-8");
    expect_failed_start(r, "Current locale = C\nRequested locale = C.UTF-8\nCurrent locale = C.UTF-8\n", 1);
    EXPECT_NE(r.err.find("Failed to connect to 127.0.0.1:" + port), std::string::npos);

    r = run_kesta("-v4 127.0.0.1 " + port + " locale=No_Such_Locale");
    expect_failed_start(r, "Current locale = C\nRequested locale = No_Such_Locale\n", 1);
    EXPECT_NE(r.err.find("Warning: Unable to change the locale.\n"), std::string::npos);

    // An empty name changes nothing.
    r = run_kesta("-v4 127.0.0.1 " + port + " locale=");
    expect_failed_start(r, "Current locale = C\n", 1);
}

TEST(CommandLine, HostThatDoesNotResolveGivesTheResolversReason) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    const int rc = getaddrinfo("nosuch.invalid", nullptr, &hints, &res);
    if (res) freeaddrinfo(res);
    ASSERT_NE(rc, 0) << "the name resolves on this machine";
    const RunResult r = run_kesta("-v4 nosuch.invalid 5000");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(kesta_bin() + ": " + gai_strerror(rc) + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Success"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Failed to connect to nosuch.invalid:5000\n"), std::string::npos) << r.err;
}

TEST(CommandLine, OverlongHostIsRefusedNotCut) {
    const RunResult r = run_kesta("-v4 " + std::string(200, 'h') + " 5000");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("host name longer than 127 characters"), std::string::npos) << r.err;
}

TEST(ExitStatus, NonZeroCodesNeverLookLikeSuccess) {
    EXPECT_EQ(exit_status(0), 0);
    EXPECT_EQ(exit_status(1), 1);
    EXPECT_EQ(exit_status(2000), 2000);  // seen as 208
    EXPECT_EQ(exit_status(2048), 255);
    EXPECT_EQ(exit_status(256), 255);
}

TEST(StandAlone, AbnormalStopExitsNonZeroAfterTheBanner) {
    TempDir dir;
    const RunResult r = run_kesta("-v4 -startup:alone", "", dir.path());
    EXPECT_EQ(r.status, 2000 & 0xFF);
    EXPECT_NE(r.out.find("KESTA(tm)  Version 4.60"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" ERROR: Abnormal termination of KESTA by "), std::string::npos) << r.out;
    const std::string tail = status_line(2000);
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
}

// A run that stops abnormally keeps every output record written before the stop.
TEST(StandAlone, AbnormalStopKeepsTheOutputRecordsWritten) {
    TempDir dir;
    dir.write("case.map",
              "DIMENSIONS:\n OCNS = 1\nPARAMETERS:\n TIME_STEP = 5e-5\n PRINT_STEP = 5e-5\n"
              " FINISH_TIME = 0.001\nENDCASE:\n");
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    DRIVERSERVICES.settings_alone = [] {
        STARTMODE = "DATA";
        STARTFILE = "case.map";
        NRUNS = 1;
        OUTREQ = true;
        OUTFNAME = "res";
    };
    register_case({[] {}, [] {}, [] {}, [] {
                       OCN(1) = NSTEP;
                       if (NSTEP == 5) ABORTRUN(Text12("TESTCASE"), 0);
                   }});
    char prog[] = "kesta";
    char alone[] = "-startup:alone";
    char* argv[] = {prog, alone, nullptr};
    StdoutCapture cap;
    cap.start();
    const int status = PROCESS_ENTRY(2, argv);
    const std::string out = cap.stop();
    std::filesystem::current_path(old);
    EXPECT_EQ(status, 2000);
    EXPECT_NE(out.find("Abnormal termination of KESTA by TESTCASE"), std::string::npos) << out;
    // Still in the process: what is in the file was flushed by the entry, not by the exit.
    const std::string values = read_file(dir.path() / "res_01.out");
    std::size_t lines = 0;
    for (char c : values) lines += c == '\n';
    EXPECT_EQ(lines, 6u) << values;  // the title line and steps 0 to 4
}

// The connected start against the test front end: the run ends abnormally (no
// case data to load), the engine closes with -999 and waits for the echo.
struct ConnectedRun {
    FrontEnd fe;
    RunResult result;
    std::thread engine;
    explicit ConnectedRun(const std::string& extra = "") {
        engine = std::thread([this, extra] {
            TempDir dir;
            result = run_kesta("-v4 127.0.0.1 " + std::to_string(fe.port()) + extra, "", dir.path());
        });
        EXPECT_TRUE(fe.accept());
        fe.greet(false);
        fe.send_code(19);  // the start-up settings end at once: the defaults
    }
    ~ConnectedRun() {
        fe.close();
        if (engine.joinable()) engine.join();
    }
    RunResult finish() {
        engine.join();
        return result;
    }
};

TEST(ClosingExchange, OtherMessagesAreDroppedUntilTheEcho) {
    ConnectedRun run;
    ASSERT_TRUE(run.fe.receive_code(-999, 20000).has_value());
    run.fe.send(run.fe.frame().put_int(7).put_int(1));
    run.fe.send_code(3);
    run.fe.send_code(-999);
    EXPECT_TRUE(run.fe.closed_by_peer(5000));
    const RunResult r = run.finish();
    EXPECT_EQ(r.status, 2000 & 0xFF);
    EXPECT_NE(r.out.find(status_line(2000)), std::string::npos) << r.out;
}

TEST(ClosingExchange, EndsWhenTheFrontEndClosesBeforeTheEcho) {
    ConnectedRun run;
    ASSERT_TRUE(run.fe.receive_code(-999, 20000).has_value());
    const auto t0 = std::chrono::steady_clock::now();
    run.fe.close();
    const RunResult r = run.finish();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    EXPECT_EQ(r.status, 2000 & 0xFF);
}

TEST(ClosingExchange, AFrontEndStallingInsideAFrameCannotHoldTheProcess) {
    // In the process, with the wait shortened from its 30 s: the run ends abnormally
    // (no case data in the folder), then the front end begins a frame and stalls.
    LINK_CLOSE_WAIT_MS = 200;
    TempDir dir;
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    FrontEnd fe;
    int status = -1;
    StdoutCapture cap;
    cap.start();
    std::thread engine([&] {
        char prog[] = "kesta", v4[] = "-v4", host[] = "127.0.0.1";
        std::string port = std::to_string(fe.port());
        char* argv[] = {prog, v4, host, port.data(), nullptr};
        status = PROCESS_ENTRY(4, argv);
    });
    std::chrono::steady_clock::duration waited{};
    if (fe.accept()) {
        fe.greet(false);
        fe.send_code(19);  // the start-up settings end at once: the defaults
        EXPECT_TRUE(fe.receive_code(-999, 20000).has_value());
        const auto t0 = std::chrono::steady_clock::now();
        fe.send_raw(std::string("\x40\0\0\0\x01", 5));  // a frame of 64 bytes begun, never finished
        engine.join();
        waited = std::chrono::steady_clock::now() - t0;
    } else {
        ADD_FAILURE() << "the engine did not connect";
        engine.join();
    }
    const std::string out = cap.stop();
    std::filesystem::current_path(old);
    EXPECT_LT(waited, std::chrono::milliseconds(LINK_CLOSE_WAIT_MS + 2000)) << out;
    EXPECT_EQ(status, 2000) << out;
}

}  // namespace
}  // namespace kesta::test
