// The console dialog of the engine's executable: invalid answers and the end
// of standard input both end the process, never a loop.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdlib>
#include <string>

#include "link/linktest.hpp"
#include "link/protocol.hpp"
#include "support/frontend.hpp"
#include "support/testsupport.hpp"

namespace kesta::test {
namespace {

struct Result {
    int status = -1;
    std::string out;
};

// Runs the engine stand-alone with the given standard input, for at most 20 s.
Result run_alone(const std::string& input) {
    TempDir dir;
    const auto in = dir.write("stdin", input);
    const auto out = dir.path() / "stdout";
    const std::string cmd = "cd '" + dir.path().string() + "' && timeout 20 '" + kesta_bin() +
                            "' -startup:alone <'" + in.string() + "' >'" + out.string() + "' 2>&1";
    const int rc = std::system(cmd.c_str());
    Result r;
    if (rc != -1 && WIFEXITED(rc)) r.status = WEXITSTATUS(rc);
    r.out = read_file(out);
    return r;
}

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(StandAloneDialog, FourInvalidAnswersStopTheProcess) {
    const Result r = run_alone("x\nx\nx\nx\n");
    EXPECT_NE(r.out.find("KESTA(tm)"), std::string::npos) << r.out;
    EXPECT_EQ(count(r.out, " **** NON-VALID RESPONSE ****"), 4) << r.out;
    EXPECT_EQ(count(r.out, " **** THIS IS YOUR LAST CHANCE! ****"), 1);
    EXPECT_EQ(count(r.out, " **** SORRY, MAXIMUM OF FOUR ATTEMPTS ALLOWED ****"), 1);
    EXPECT_NE(r.out.find(" ERROR: Abnormal termination of KESTA by OUTMSG"), std::string::npos);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.status, 124);  // ended by itself, not by the time limit
}

TEST(StandAloneDialog, EndOfInputTerminates) {
    for (const char* input : {"", "0\n", "0\n0\n"}) {
        const Result r = run_alone(input);
        EXPECT_NE(r.status, 124) << "still waiting at the time limit: " << input;
        EXPECT_NE(r.status, 0) << input;
        EXPECT_NE(r.out.find(" ERROR: Abnormal termination of KESTA by OUTMSG"), std::string::npos) << r.out;
    }
}

// Starts the engine connected to the front end's port; its output is dropped.
pid_t start_connected(int port) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        const std::string bin = kesta_bin(), p = std::to_string(port);
        ::execl(bin.c_str(), bin.c_str(), "-v4", "127.0.0.1", p.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// The exit status within the time, or -1 (the process is then killed).
int exit_within(pid_t pid, int ms) {
    int status = 0;
    if (!within_ms(ms, [&] { return waitpid(pid, &status, WNOHANG) == pid; })) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ConnectedStart, FrontEndGoneDuringStartUpEndsWithStatusOne) {
    for (bool send_some : {false, true}) {
        FrontEnd fe;
        const pid_t pid = start_connected(fe.port());
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(fe.accept());
        fe.greet(send_some);
        if (send_some) fe.send(fe.frame().put_int(ST_OUTFILE).put_text("out"));
        fe.close();
        EXPECT_EQ(exit_within(pid, 10000), 1) << send_some;
    }
}

}  // namespace
}  // namespace kesta::test
