// The line pre-scan: the dimension keys it raises, the short modes it counts, and
// the KOB ends it counts, as the set-up then finds them.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <new>
#include <sstream>

#include "linecase.hpp"
#include "network/network.hpp"
#include "run/run.hpp"

namespace kesta::test {
namespace {

const std::string kBranches = "BRANCHES:\n 0 1 RE 100.0 1.0\n 2 0 R 900.0\n";
const std::string kHead = "60.0 60.0 100.0 1e-9 1e-9";

std::string ms_text(Real t) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", t);
    return buf;
}

// Lines of k steps, k = 1 .. 400: the buffers the pre-scan sized are the ones the
// set-up fills, at every time step.
TEST(LinePrescan, BuffersOfWholeStepLinesFitAtEveryTimeStep) {
    for (Real delt : {50e-6, 20e-6, 10e-6}) {
        SCOPED_TRACE(delt);
        std::string page = kBranches + "TLINES:\n";
        for (Int k = 1; k <= 400; ++k)
            page += " 1 0 1 2 " + kHead + "\n 1 2 " + ms_text(k * delt * 1e3) + " 300.0 0.0 0.0 1.0\n";
        LineCase c;
        c.delt = delt;
        std::array<Int, 4> seen{};
        LINE_DYN = [&] { seen = {NDUSE(ND_TRAVWAVES), NTRAVWAVES, NDUSE(ND_TLINES_TOTAL), TLINECNT}; };
        const ModelRun r = c.run(page, 1);
        EXPECT_FALSE(r.stopped) << r.out;
        EXPECT_EQ(seen[0], seen[1]);
        EXPECT_GE(seen[1], 400 * 399 / 2);
        EXPECT_EQ(seen[2], 400);
        EXPECT_EQ(seen[3], 400);
    }
}

// 0.035 ms is 0.7 steps, below 0.8; 0.042 and 0.04 ms are short only.
TEST(LinePrescan, ShortModesAndTheShortFlag) {
    struct Case {
        const char* t;
        bool shortflg;
    };
    for (const Case& cs : {Case{"0.035", true}, {"0.042", false}, {"0.04", false}}) {
        SCOPED_TRACE(cs.t);
        LineCase c;
        c.file("l1.tlo", bergeron_block(1, kHead, {std::string(cs.t) + " 300.0 0.0 0.0 1.0"}));
        std::array<Int, 2> seen{-1, -1};
        LINE_DYN = [&] { seen = {SHORTFLG ? 1 : 0, NSHORTLN}; };
        const ModelRun r = c.run(kBranches + "TLINES:\n" + header_entry("l1", 1, " 1 1 /", " 2 2 /"), 1);
        EXPECT_EQ(r.stopped, cs.shortflg) << r.out;
        EXPECT_NE(r.out.find(" ***WARN*** Time step is too large for the tline/cable 'l1'. "), std::string::npos);
        if (!cs.shortflg) {
            EXPECT_EQ(seen, (std::array<Int, 2>{0, 0}));
        }
    }
}

// A travel time of 1000 ms (a delay group of 1 s) warns once, naming the line's
// file, or the page for an inline entry; a buffer of more than a million steps
// warns with three lines after it. Neither stops the run.
TEST(LinePrescan, LongTravelTimesAndLargeBuffersWarn) {
    auto phase = [](const std::string& tau) {
        return "FRE-PHASE\nAdmittance\nYc\n 1\nPoles\n 0\n 0.0033333333333333335\nPropagation\nFunction\n 1\n"
               "Delays\n " + tau + "\nPoles\n 1\n -1e15\n 0\nResidues\n 1e15\n 0\n";
    };
    auto modal = [](const std::string& t) { return bergeron_block(1, kHead, {t + " 300.0 0.0 0.0 1.0"}); };
    const std::string header = kBranches + "TLINES:\n" + header_entry("l1", 1, " 1 1 /", " 2 2 /");
    struct Case {
        const char* what;
        Real delt;
        std::string page, tlo, file;  // file: the name the warnings give
        bool travel, buffer;
    };
    const Case cases[] = {
        {"1000 ms", 50e-6, header, modal("1000.0"), "l1.tlo", true, false},
        {"999.9 ms", 50e-6, header, modal("999.9"), "l1.tlo", false, false},
        {"a million steps", 1e-6, header, modal("1000.0"), "l1.tlo", true, false},
        {"two million steps", 0.5e-6, header, modal("1000.0"), "l1.tlo", true, true},
        {"inline", 50e-6, kBranches + "TLINES:\n 1 0 1 2 " + kHead + "\n 1 2 1000.0 300.0 0.0 0.0 1.0\n", "",
         "case.dta", true, false},
        {"group of 1 s", 50e-6, header, phase("1.0"), "l1.tlo", true, false},
        {"group of 0.9999 s", 50e-6, header, phase("0.9999"), "l1.tlo", false, false},
        {"group of two million steps", 0.5e-6, header, phase("1.0"), "l1.tlo", true, true},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.what);
        LineCase c;
        c.delt = cs.delt;
        if (!cs.tlo.empty()) c.file("l1.tlo", cs.tlo);
        const ModelRun r = c.run(cs.page, 1);
        EXPECT_FALSE(r.stopped) << r.out;
        const std::vector<std::string> lines = lines_of(r.out);
        const std::string travel = " ***WARN*** Very large travel time observed in " + cs.file;
        const std::string buffer = " ***WARN*** Very large travelling wave buffer requested by " + cs.file;
        EXPECT_EQ(std::count(lines.begin(), lines.end(), travel), cs.travel ? 1 : 0) << r.out;
        EXPECT_EQ(std::count(lines.begin(), lines.end(), buffer), cs.buffer ? 1 : 0) << r.out;
        if (cs.buffer)  // after the travel time's warning
            expect_lines_in_order(r.out, {travel, buffer,
                                          " ***WARN*** . This can lead to memory allocation problems and can be ",
                                          " ***WARN*** mitigated by increasing the time step"});
    }
}

// A KOB server end is a line of its family, a client end a row only; both are
// counted, stand-alone they ask for their ports (a client port of 0 stops the run
// before its first solution, before any socket).
TEST(LinePrescan, KobEndsAreCountedAndStopTheRun) {
    LineCase c;
    c.file("s1.tlo", bergeron_block(1, kHead, {"0.4 300.0 0.0 0.0 1.0"}));
    const std::string page = kBranches + "TLINES:\n" + header_entry("s1", 1, " 1 1 /", "", 1) +
                             header_entry("c1", 3, " 2 2 2 2 /", "", 2);
    std::istringstream ports("5001\n0\n");
    std::streambuf* old = std::cin.rdbuf(ports.rdbuf());
    std::array<Int, 12> seen{};
    std::string hosts;
    Real gdiag1 = -1;
    LINE_DYN = [&] {
        seen = {NDUSE(ND_KOB_SERVERS), NDUSE(ND_KOB_CLIENTS), NDUSE(ND_TLINES_TOTAL), NDUSE(ND_MAXMODES), NDUSE(ND_TLINES), TLINECNT, KOBSPORT(1), KOBCPORT(1), KOBCSS(1),
                KOBCNODE(3, 1), TLINETAB(2, 1), TLINETAB(2, 4)};
        hosts = std::string(KOBHOST(1).trimmed()) + "," + std::string(KOBHOST(2).trimmed());
        GmView gm;
        GETGM(1, gm);
        gdiag1 = gm(1, 1);
    };
    const ModelRun r = c.run(page, 2);
    std::cin.rdbuf(old);
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(seen, (std::array<Int, 12>{1, 1, 2, 3, 1, 2, 5001, 0, 2, 1, -1, 2}));
    EXPECT_EQ(hosts, "localhost,localhost");
    EXPECT_NEAR(gdiag1, 1.0 / 100 + 1.0 / 300, 1e-15);  // stamped at its own end only
    for (const char* s : {" Enter port number for KOB server s1", " Enter port number for KOB client c1",
                          " KOB line 'c1': port 0 is not a port number from 1 to 65535.", " ERROR: Abnormal termination of KESTA by KOB_INIT"})
        EXPECT_NE(r.out.find(s), std::string::npos) << s << "\n" << r.out;
}

// A FRE-DEP line of the largest conductor count reads its modes' fits until the
// records end, in both forms.
TEST(LinePrescan, TheLargestConductorCountEndsAtTheEndOfTheRecords) {
    struct Case {
        const char* what;
        std::string page, tlo;
    };
    const std::string modes = " 0 0 0.4\n 0 0 0.4\n";
    for (const Case& cs : {Case{"header", kBranches + "TLINES:\n" + header_entry("l1", 2147483647, " 1 1 /", " 2 2 /"),
                                "FRE-DEP 2147483647 0 0 0\n" + modes},
                           Case{"inline", kBranches + "TLINES:\nFRE-DEP 2147483647 0 1 2\n" + modes, ""}}) {
        SCOPED_TRACE(cs.what);
        LineCase c;
        if (!cs.tlo.empty()) c.file("l1.tlo", cs.tlo);
        const ModelRun r = c.run(cs.page, 1);
        EXPECT_TRUE(r.stopped);
        EXPECT_NE(r.out.find(" **** END OF FILE REACHED! **** "), std::string::npos) << r.out;
    }
}

#if !defined(__SANITIZE_ADDRESS__)
// A FRE-PHASE file whose group count is far beyond its records ends at its end of
// file, without taking memory for the groups it does not hold (run in a child whose
// address space may grow by 256 MiB only).
TEST(LinePrescan, AGroupCountBeyondTheFileEndsAtItsEnd) {
    LineCase c;
    c.file("l1.tlo", "FRE-PHASE\nAdmittance\nYc\n 1\nPoles\n 0\n 0.00333\nPropagation\nFunction\n 2000000000\n"
                     "Delays\n 0.0004\n");
    const std::string page = kBranches + "TLINES:\n" + header_entry("l1", 1, " 1 1 /", " 2 2 /");
    std::fflush(stdout);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool limited = limit_address_space(256u << 20);
        try {
            const ModelRun r = c.run(page, 1);
            _exit(limited && r.stopped && r.out.find(" **** END OF FILE REACHED! **** ") != std::string::npos ? 0 : 1);
        } catch (const std::bad_alloc&) {
            _exit(2);
        }
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
#endif

}  // namespace
}  // namespace kesta::test
