// The console dialog of the engine's executable: invalid answers and the end
// of standard input both end the process, never a loop.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>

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

}  // namespace
}  // namespace kesta::test
