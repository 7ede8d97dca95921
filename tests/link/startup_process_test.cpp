// The console dialog of the engine's executable: invalid answers and the end
// of standard input both end the process, never a loop.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "link/protocol.hpp"
#include "support/frontend.hpp"
#include "support/testsupport.hpp"

namespace kesta::test {
namespace {

// Runs the engine as a separate process and judges it by its exit status and by what it prints or
// sends. The stand-alone cases feed a prepared input file through the shell and search the
// captured text. The connected cases play the front end over a socket: accept, greet, send
// settings, then either drop the link or go on to the closing exchange.
struct Result {
    int status = -1;
    std::string out;
};

// Runs the engine stand-alone with the given standard input, for at most 20 s.
Result run_alone(const std::string& input) {
    TempDir dir;
    const auto in = dir.write("stdin", input);
    const auto out = dir.path() / "stdout";
    // The shell hands on the exit status of timeout, which is the engine's own, or 124 when the 20
    // s run out. Error output joins the same file, so searches cover both streams.
    const std::string cmd = "cd '" + dir.path().string() + "' && timeout 20 '" + kesta_bin() +
                            "' -startup:alone <'" + in.string() + "' >'" + out.string() + "' 2>&1";
    const int rc = std::system(cmd.c_str());
    Result r;
    // The status stays -1 if the shell could not be started or was ended by a signal.
    if (rc != -1 && WIFEXITED(rc)) r.status = WEXITSTATUS(rc);
    r.out = read_file(out);
    return r;
}

int count(const std::string& text, const std::string& what) {
    int n = 0;
    // The search resumes one character after each hit, so overlapping occurrences count too.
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
    // An exit status keeps only the low eight bits: 2000 = 7 * 256 + 208.
    EXPECT_EQ(r.status, 2000 & 0xFF);  // a failed stand-alone run ends with 2000, seen as 208
}

TEST(StandAloneDialog, EndOfInputTerminates) {
    // Input ends before the first answer, after one answer and after two.
    for (const char* input : {"", "0\n", "0\n0\n"}) {
        const Result r = run_alone(input);
        EXPECT_NE(r.status, 124) << "still waiting at the time limit: " << input;
        EXPECT_EQ(r.status, 2000 & 0xFF) << input;
        EXPECT_NE(r.out.find(" ERROR: Abnormal termination of KESTA by OUTMSG"), std::string::npos) << r.out;
    }
}

TEST(ConnectedStart, FrontEndGoneDuringStartUpEndsWithStatusOne) {
    // ST_END is not sent in either round, so the link drops while settings are still expected. The
    // flag also varies the greeting.
    for (bool send_some : {false, true}) {
        TempDir dir;
        FrontEnd fe;
        EngineProcess engine(fe.port(), dir.path().string());
        ASSERT_TRUE(fe.accept());
        fe.greet(send_some);
        if (send_some) fe.send(fe.frame().put_int(ST_OUTFILE).put_text("out"));
        fe.close();
        EXPECT_EQ(engine.wait(), 1) << send_some << "\n" << engine.output();
    }
}

TEST(ConnectedStart, SettingsThenBannerAndTheClosingEcho) {
    for (bool big : {false, true}) {
        TempDir dir;
        FrontEnd fe;
        EngineProcess engine(fe.port(), dir.path().string());
        ASSERT_TRUE(fe.accept());
        fe.greet(big);
        fe.send(fe.frame().put_int(ST_OUTFILE).put_text("out"));
        fe.send_code(ST_END);
        auto banner = fe.receive();
        ASSERT_TRUE(banner);
        // The fields are read in the order they lie in the record, three integers and then a real.
        EXPECT_EQ(banner->get_int(), RP_CATALOG);
        EXPECT_EQ(banner->get_int(), 1);
        EXPECT_EQ(banner->get_int(), 2);
        EXPECT_NEAR(banner->get_real(), 4.6, 1e-12);
        // The case's map file is missing: the run ends, then the closing message.
        ASSERT_TRUE(fe.receive_code(LINK_CLOSE));
        // The engine has sent its closing message and gets the same code back; only then is its
        // exit awaited.
        fe.send_code(LINK_CLOSE);
        const int status = engine.wait();
        EXPECT_NE(status, -1) << "the engine did not end after the echo\n" << engine.output();
        EXPECT_TRUE(fe.closed_by_peer());
    }
}

}  // namespace
}  // namespace kesta::test
