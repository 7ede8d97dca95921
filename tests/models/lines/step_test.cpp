// The line step and the line-end currents: they allocate nothing (every operator
// new of the test program is counted while one of the two runs), and the offsets of
// packed blocks of fitted functions.
#include <gtest/gtest.h>

#include "linecase.hpp"
#include "models/lines/lines.hpp"
#include "run/run.hpp"
#include "run/upcalls.hpp"
#include "support/countnew.hpp"
#include "support/frontend.hpp"

namespace kesta::test {
namespace {

Int g_calls = 0;
void counted_step() {
    g_counting = true;
    TLINE_STEP();
    g_counting = false;
    ++g_calls;
}
void counted_endi() {
    g_counting = true;
    TLINE_ENDI();
    g_counting = false;
}

TEST(LineStep, AllocatesNothing) {
    LineCase c;
    c.nodes = 3;
    std::string page = "BRANCHES:\n 0 1 RE 100.0 1.0\n 2 0 R 100.0\n 3 0 R 100.0\nTLINES:\n";
    for (int k = 0; k < 3; ++k)
        page += " 3 0 1 2 60.0 60.0 100.0 1e-9 1e-9\n 1 4 0.75 450.0 0.1 1 0 0 0\n 2 5 0.52 250.0 0.1 1 0 0 0\n"
                " 3 6 0.5 250.0 0.1 1 0 0 0\n";
    // A frequency-dependent line with poles in both of its fits.
    page += "FRE-DEP 1 0 1 2\n 1 4 0.4\n 1 1 300.0\n 700\n 500\n 0 2 1.0\n 2000 9000\n 0 0 1.0\n";
    // A phase-domain line with a pole in each fit, its delay between two samples.
    page += header_entry("p1", 1, " 1 1 /", " 2 4 /");
    c.file("p1.tlo", "FRE-PHASE\nAdmittance\nYc\n 1\nPoles\n 1\n -500\n 0\n 0.0008\n 0\n 0.0033\nPropagation\n"
                     "Function\n 1\nDelays\n 4.2e-4\nPoles\n 1\n -2000\n 0\nResidues\n 2000\n 0\n");
    // An MFDTD line of two conductors and two poles.
    c.file("m1.tlo", "MFDTD  2  2\n 2e8\n 80e3\n 1e-4\n 1e-5\n 1e-4\n 1.5e-6\n 3e-7\n 1.5e-6\n 0\n 0\n 0\n"
                     " 1.6e-11\n -1e-12\n 1.6e-11\n 2\n (-1000, 0)\n (-0.1, 0)\n (0, 0)\n (-0.1, 0)\n"
                     " (-2000, 500)\n (-0.05, 0.01)\n (0, 0)\n (-0.05, 0.01)\n");
    page += header_entry("m1", 2, " 1 1 2 /", " 2 4 5 /");
    g_news = 0;
    g_calls = 0;
    LINE_DYN = [] {
        if (!TIMEZERO) return;
        UPCALLS.TLINE_STEP = counted_step;
        UPCALLS.TLINE_ENDI = counted_endi;
    };
    const ModelRun r = c.run(page, 100);
    ASSERT_FALSE(r.stopped) << r.out;
    EXPECT_EQ(g_calls, 101);
    EXPECT_EQ(g_news, 0);
}

// A KOB end's two records a step, built in its link's buffers: nothing allocated
// after the first step, at either end (the other end a build/kesta process).
TEST(LineStep, KobEndsAllocateNothingAfterTheFirstStep) {
    const std::string server = "BRANCHES:\n 0 1 RE 100.0 1.0\nTLINES:\n" + header_entry("l1", 1, " 1 1 1 1 1 1", "", 1);
    const std::string client = "BRANCHES:\n 1 0 R 900.0\nTLINES:\n" + header_entry("l1", 1, " 1 1 1 1 1 1", "", 2);
    for (const bool here_server : {true, false}) {
        SCOPED_TRACE(here_server ? "server here" : "client here");
        const int port = free_port();
        LineCase here, there;
        here.subsystems = there.subsystems = 1;
        (here_server ? here : there).file("l1.tlo", bergeron_block(1, "60.0 60.0 100.0 1e-9 1e-9", {"0.4 300.0 0.0 0.0 1.0"}));
        write_process_case(there, here_server ? client : server, 100, 1);
        EngineProcess peer(EngineProcess::Alone{answers(1, {port})}, there.dir.path().string());
        ConsoleAnswers console(std::to_string(port) + "\n");
        g_news = 0;
        g_calls = 0;
        LINE_DYN = [] {
            if (NSTEP != 1) return;
            UPCALLS.TLINE_STEP = counted_step;
            UPCALLS.TLINE_ENDI = counted_endi;
        };
        const ModelRun r = here.run(here_server ? server : client, 100);
        ASSERT_FALSE(r.stopped) << r.out;
        EXPECT_EQ(peer.wait(30000), 0) << peer.output();
        EXPECT_EQ(g_calls, 100);
        EXPECT_EQ(g_news, 0);
    }
}

// Blocks of a 2 x 2 matrix of fitted functions after 3 other terms, holding 1, 2, 3
// and 4 terms (block (i, j) at 3 + 2(i - 1) + j), then 3, 0, 2 and 5 terms.
TEST(LineStep, PackedBlockOffsets) {
    LineCase c;
    c.dims = " TRANSFORMS = 7\n";
    std::array<Int, 7> got{};
    std::array<Int, 3> got2{};
    LINE_DYN = [&] {
        for (Int k = 1; k <= 4; ++k) TLTERMCNT(3 + k) = k;
        const Int n = 2, base = 3, zero = 0, one = 1, two = 2, three = 3;
        got = {TLBLKOFF(n, base, one, one), TLBLKOFF(n, base, two, one), TLBLKOFF(n, base, one, two),
               TLBLKOFF(n, base, two, two), TLBLKOFF(n, base, three, one), TLBLKOFF(zero, base, one, one),
               TLBLKOFF(n, base, zero, one)};
        for (Int k = 1; k <= 4; ++k) TLTERMCNT(3 + k) = std::array{3, 0, 2, 5}[k - 1];
        got2 = {TLBLKOFF(n, base, one, two), TLBLKOFF(n, base, three, three), TLBLKOFF(zero, base, one, two)};
    };
    const ModelRun r = c.run("BRANCHES:\n 0 1 RE 100.0 1.0\n 2 0 R 900.0\n", 1);
    ASSERT_FALSE(r.stopped) << r.out;
    EXPECT_EQ(got, (std::array<Int, 7>{3, 4, 6, 9, 13, 3, 13}));
    EXPECT_EQ(got2, (std::array<Int, 3>{3 + 3, 3 + 10, 3}));
}

}  // namespace
}  // namespace kesta::test
