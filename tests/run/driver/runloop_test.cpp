// The time-step loop over a test case: order of the calls, print steps, flags,
// the pointer resets, and the time-zero diagonal completion.
#include <gtest/gtest.h>

#include <cmath>

#include "driver_fixture.hpp"
#include "network/gmstore.hpp"
#include "run/stops.hpp"
#include "run/upcalls.hpp"
#include "support/testsupport.hpp"

namespace kesta::test {
namespace {

TEST(RunLoop, DataStartRunsEveryStepWithItsFlagsAndResets) {
    prepare_run(25, 10);
    // No subsystems: the network solution (which ends with the line-end currents) is not called.
    static int solutions;
    solutions = 0;
    UPCALLS.TLINE_ENDI = [] { ++solutions; };
    RUNLOOP();
    EXPECT_EQ(solutions, 0);

    // The begin routines run once, at time zero, before the dynamics pass and
    // before TIME is set for the step.
    ASSERT_GE(LOG.size(), 3u);
    EXPECT_EQ(LOG[0].routine, "DYN_BEGIN");
    EXPECT_EQ(LOG[1].routine, "OUT_BEGIN");
    EXPECT_EQ(LOG[2].routine, "STATION_DYN");
    EXPECT_EQ(entries_of("DYN_BEGIN").size(), 1u);
    EXPECT_EQ(entries_of("OUT_BEGIN").size(), 1u);
    // The output begin routine takes its constants behind the dynamics begin routine's.
    EXPECT_EQ(LOG[0].nrtcf, 1);
    EXPECT_EQ(LOG[1].nrtcf, 2);

    const auto dyn = entries_of("STATION_DYN");
    const auto out = entries_of("STATION_OUT");
    ASSERT_EQ(dyn.size(), 26u);
    ASSERT_EQ(out.size(), 26u);
    std::vector<Int> prints;
    for (std::size_t k = 0; k < dyn.size(); ++k) {
        SCOPED_TRACE(k);
        const Seen& d = dyn[k];
        const Seen& o = out[k];
        EXPECT_EQ(d.nstep, static_cast<Int>(k));
        EXPECT_EQ(d.timezero, k == 0);
        EXPECT_EQ(d.firststep, k == 0);
        EXPECT_EQ(d.laststep, k == 25);
        EXPECT_DOUBLE_EQ(d.time, static_cast<Int>(k) * 50e-6);  // NSTEP x DELT, not a running sum
        EXPECT_DOUBLE_EQ(d.tsub, (static_cast<Int>(k) - 1) * 50e-6);  // the start of the step
        if (d.printstep) prints.push_back(d.nstep);
        // The dynamics pass starts every pointer afresh.
        EXPECT_EQ(d.nexc, 0);
        EXPECT_EQ(d.nstorf, 1);
        EXPECT_EQ(d.nrtcf, 1);
        EXPECT_EQ(d.nstxfrf, 1);
        EXPECT_EQ(d.nstof, 0);
        EXPECT_EQ(d.ninst, 1);
        // The output pass goes on behind the dynamics pass, except the transfer
        // pointers, the instance and the channel pointer.
        EXPECT_EQ(o.nexc, 3);
        EXPECT_EQ(o.nstorf, 3);
        EXPECT_EQ(o.nrtcf, 2);
        EXPECT_EQ(o.nstxfrf, 1);
        EXPECT_EQ(o.nstof, 1);
        EXPECT_EQ(o.ninst, 1);
        EXPECT_EQ(o.nocnptr, 0);
    }
    EXPECT_EQ(prints, (std::vector<Int>{0, 10, 20}));
    // The first step stored the amounts in use.
    EXPECT_EQ(NDUSE(10), 4);
    EXPECT_EQ(NDUSE(29), 2);
    EXPECT_EQ(NDUSE(59), 1);
    EXPECT_EQ(NDUSE(63), 2);
    EXPECT_EQ(NDUSE(1), 0);
    EXPECT_EQ(NDUSE(3), 0);
}

TEST(RunLoop, SnapshotStartGoesOnFromTheSnapshotStep) {
    prepare_run(40, 10);
    STARTMODE = "SNAP";
    IIISNP = 1000;
    // The pointers as the snapshot reader leaves them: one full pass of the case.
    NEXC = 4;
    NSTORL = NSTORI = NSTORC = NRTCL = NRTCI = NRTCC = NSTXFRL = NSTXFRI = NSTXFRC = 1;
    NSTORF = 3;
    NSTOF = 1;
    NRTCF = 3;
    NSTXFRF = 2;
    RUNLOOP();

    EXPECT_TRUE(entries_of("DYN_BEGIN").empty());
    EXPECT_TRUE(entries_of("OUT_BEGIN").empty());
    const auto dyn = entries_of("STATION_DYN");
    ASSERT_EQ(dyn.size(), 41u);
    EXPECT_EQ(dyn.front().nstep, 1001);
    EXPECT_EQ(dyn.back().nstep, 1041);
    EXPECT_TRUE(dyn.back().laststep);
    std::vector<Int> prints;
    for (const Seen& d : dyn) {
        EXPECT_FALSE(d.timezero);
        EXPECT_EQ(d.firststep, d.nstep == 1001);
        if (d.printstep) prints.push_back(d.nstep);
    }
    EXPECT_EQ(prints, (std::vector<Int>{1010, 1020, 1030, 1040}));
}

TEST(RunLoop, PrintIntervalOfOneStepAndAChangeInTheMiddle) {
    prepare_run(6, 1);
    RUNLOOP();
    for (const Seen& d : entries_of("STATION_DYN")) EXPECT_TRUE(d.printstep) << d.nstep;

    // Lowering PRINT below the steps already counted makes the very next step a print step.
    prepare_run(30, 10);
    register_case({test_dyn_begin, test_out_begin, test_station_dyn, [] {
                       test_station_out();
                       if (NSTEP == 14) PRINT = 3 * DELT;
                   }});
    RUNLOOP();
    std::vector<Int> prints;
    for (const Seen& d : entries_of("STATION_DYN"))
        if (d.printstep) prints.push_back(d.nstep);
    EXPECT_EQ(prints, (std::vector<Int>{0, 10, 15, 18, 21, 24, 27, 30}));
}

TEST(RunLoop, StepMarkIsSetAfterTheFirstAndTheLastStepUnlessTheLinkIsQuiet) {
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet);
        prepare_run(4, 2);
        FEQUIET = quiet;
        std::vector<bool> marks;  // as the output pass of each step leaves it, seen at the next step
        static std::vector<bool>* seen;
        seen = &marks;
        register_case({test_dyn_begin, test_out_begin,
                       [] {
                           seen->push_back(STEPMARK);
                           test_station_dyn();
                       },
                       test_station_out});
        RUNLOOP();
        // Cleared at the start of every step, so a pass never sees the previous step's mark.
        EXPECT_EQ(marks, std::vector<bool>(5, false));
        EXPECT_EQ(static_cast<bool>(STEPMARK), !quiet);
    }
}

TEST(RunLoop, NprintThatDoesNotFit32BitsIsADataError) {
    prepare_run(5, 1);
    PRINT = 1e6;
    DELT = DELTRUN = 1e-6;
    StdoutCapture cap;
    cap.start();
    EXPECT_THROW(RUNLOOP(), StandaloneStop);
    const std::string out = cap.stop();
    EXPECT_NE(out.find("Print step out of range"), std::string::npos) << out;
    EXPECT_TRUE(LOG.empty());
}

// Two subsystems: the diagonal of each matrix is kept in GMDIAG and replaced by
// its column sum at time zero, before the first solution, and only then.
TEST(RunLoop, TimeZeroCompletesTheDiagonalFromTheColumnSums) {
    prepare_run(3, 1, 3, 2);
    NSUBSYS = 2;
    MXINV(1) = MXINV(2) = 1;
    FArray<Int, 1> sizes("sizes");
    ASSERT_TRUE(sizes.allocate(2));
    sizes(1) = 3;
    sizes(2) = 2;
    Int status = -1;
    ALLOCGM(2, sizes, status);
    ASSERT_EQ(status, 0);
    NBUS(1) = 3;
    NBUS(2) = 2;
    // A Norton bus of subsystem 1: its conductance and current start from 0 in every pass.
    NNORTON(1) = 1;
    NORTONBUS(1, 1) = 2;
    CNORTON(2, 1) = 5.0;
    GNORTON(2, 1) = 7.0;

    // Set-up form: 1 S between nodes 1-2 and 0.5 S between 2-3 off the diagonal,
    // conductances to ground on it; subsystem 2: 4 S between its two nodes, 2 S to ground at node 2.
    register_case({test_dyn_begin, test_out_begin,
                   [] {
                       test_station_dyn();
                       EXPECT_EQ(CNORTON(2, 1), 0.0);
                       EXPECT_EQ(GNORTON(2, 1), 0.0);
                       if (!TIMEZERO) return;
                       GmView a, b;
                       GETGM(1, a);
                       GETGM(2, b);
                       a(1, 2) = a(2, 1) = 1.0;
                       a(2, 3) = a(3, 2) = 0.5;
                       a(1, 1) = 0.25;
                       a(3, 3) = 0.125;
                       b(1, 2) = b(2, 1) = 4.0;
                       b(2, 2) = 2.0;
                   },
                   test_station_out});
    RUNLOOP();
    GmView a, b;
    GETGM(1, a);
    GETGM(2, b);
    EXPECT_EQ(GMDIAG(1, 1), 0.25);
    EXPECT_EQ(GMDIAG(2, 1), 0.0);
    EXPECT_EQ(GMDIAG(3, 1), 0.125);
    EXPECT_EQ(a(1, 1), 1.25);
    EXPECT_EQ(a(2, 2), 1.5);
    EXPECT_EQ(a(3, 3), 0.625);
    EXPECT_EQ(a(1, 2), 1.0);
    EXPECT_EQ(GMDIAG(1, 2), 0.0);
    EXPECT_EQ(GMDIAG(2, 2), 2.0);
    EXPECT_EQ(b(1, 1), 4.0);
    EXPECT_EQ(b(2, 2), 6.0);

    // A snapshot start continues from the completed matrix: nothing is completed again.
    STARTMODE = "SNAP";
    IIISNP = 10;
    NEXC = 4;
    NSTORF = 3;
    NSTOF = 1;
    NRTCF = 3;
    NSTXFRF = 2;
    RUNLOOP();
    EXPECT_EQ(GMDIAG(1, 1), 0.25);
    EXPECT_EQ(a(1, 1), 1.25);
    EXPECT_EQ(b(2, 2), 6.0);
    EXPECT_EQ(entries_of("DYN_BEGIN").size(), 1u);  // the data start's only
}

// The form of GM that the conductance service follows: the branch form until the
// time-zero completion, the completed form after it and all through a snapshot start.
// The resets before a walk: every subsystem's branch count, and exactly the
// Norton entries of each subsystem's list (the second subsystem's in its column).
TEST(RunLoop, ResetsClearBranchCountsAndOnlyTheListedNortonEntries) {
    prepare_run(1, 1, 4, 3);
    NSUBSYS = 3;
    NNORTON(1) = 1;
    NORTONBUS(1, 1) = 4;
    NNORTON(3) = 2;
    NORTONBUS(1, 3) = 2;
    NORTONBUS(2, 3) = 3;
    for (Real& v : CNORTON.all()) v = 5.0;
    for (Real& v : GNORTON.all()) v = 7.0;
    auto counts_set = [] {
        for (Int s = 1; s <= 3; ++s) NBRSS(s) = 10 + s;
    };
    counts_set();
    DYNRESET();
    for (Int s = 1; s <= 3; ++s) EXPECT_EQ(NBRSS(s), 0) << s;
    for (Int s = 1; s <= 3; ++s) {
        for (Int n = 1; n <= 4; ++n) {
            const bool listed = (s == 1 && n == 4) || (s == 3 && (n == 2 || n == 3));
            EXPECT_EQ(CNORTON(n, s), listed ? 0.0 : 5.0) << n << "," << s;
            EXPECT_EQ(GNORTON(n, s), listed ? 0.0 : 7.0) << n << "," << s;
        }
    }
    counts_set();
    OUTRESET();
    for (Int s = 1; s <= 3; ++s) EXPECT_EQ(NBRSS(s), 0) << s;
}

TEST(RunLoopDeathTest, ANortonNodeOutsideItsColumnIsAProgramFault) {
    prepare_run(1, 1, 4, 2);
    NSUBSYS = 2;
    NNORTON(2) = 1;
    NORTONBUS(1, 2) = 5;
    EXPECT_DEATH(DYNRESET(), "CNORTON\\(5,2\\)");
}

TEST(RunLoop, GmIsInTheCompletedFormFromTheFirstSolutionOn) {
    prepare_run(2, 1, 1, 1);
    NSUBSYS = 1;
    MXINV(1) = 1;
    FArray<Int, 1> sizes("sizes");
    ASSERT_TRUE(sizes.allocate(1));
    sizes(1) = 1;
    Int status = -1;
    static std::vector<std::pair<Int, bool>> seen;
    for (const char* mode : {"DATA", "SNAP"}) {
        ALLOCGM(1, sizes, status);
        ASSERT_EQ(status, 0);
        EXPECT_EQ(GMFORM(), GmForm::Branch);
        NBUS(1) = 1;
        STARTMODE = mode;
        IIISNP = mode == std::string_view("SNAP") ? 10 : 0;
        NEXC = 4;
        NSTORF = 3;
        NSTOF = 1;
        NRTCF = 3;
        NSTXFRF = 2;
        GmView gm;
        GETGM(1, gm);
        gm(1, 1) = 1.0;
        seen.clear();
        register_case({test_dyn_begin, test_out_begin,
                       [] {
                           test_station_dyn();
                           seen.emplace_back(NSTEP, GMFORM() == GmForm::Completed);
                       },
                       test_station_out});
        RUNLOOP();
        const Int first = IIISNP > 0 ? IIISNP + 1 : 0;
        ASSERT_EQ(seen.size(), 3u) << mode;
        for (const auto& [step, completed] : seen) EXPECT_EQ(completed, step != 0) << mode << " step " << step;
        EXPECT_EQ(seen.front().first, first) << mode;
        EXPECT_EQ(GMFORM(), GmForm::Completed) << mode;
    }
}

}  // namespace
}  // namespace kesta::test
