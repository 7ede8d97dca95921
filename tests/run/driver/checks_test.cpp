// The storage-pointer checks: the dimension comparison of the first step and the
// reports of pointers that moved differently from their first recorded values.
#include <gtest/gtest.h>

#include "driver_fixture.hpp"
#include "run/stops.hpp"
#include "support/testsupport.hpp"

namespace kesta::test {
namespace {

// What a check printed before the abnormal-termination banner, and whether it stopped.
struct Outcome {
    // The full output when no banner was printed, so a check that passes quietly leaves this
    // empty.
    std::string report;
    bool stopped = false;
};

template <class F>
Outcome run_check(F f) {
    const StopOutcome r = capture_stop(f);
    Outcome o;
    o.stopped = r.stopped;
    const std::string& out = r.out;
    // When nothing matches, find gives npos and substr keeps the whole text, so output without a
    // stop is still compared. The rows of asterisks in the pointer reports do not match this
    // pattern.
    const auto banner = out.find(" =====");
    o.report = out.substr(0, banner);
    return o;
}

TEST(ChkStor, FamiliesUsedUpToTheirDimensionPass) {
    for (int k = 1; k <= NDIMS; ++k) ND(k) = 10;
    NEXC = 10;
    // These pointers stand at the next free slot: 11 means 10 slots used, exactly the dimension of
    // 10. NEXC is itself the count, so 10 is its limit.
    NSTORL = NSTORI = NSTORF = NSTORC = 11;
    NRTCF = 4;
    NSTXFRI = 3;
    const Outcome o = run_check(CHKSTOR);
    EXPECT_FALSE(o.stopped);
    EXPECT_EQ(o.report, "");
    EXPECT_EQ(NDUSE(10), 10);
    EXPECT_EQ(NDUSE(29), 10);
    EXPECT_EQ(NDUSE(63), 3);  // stored, never compared
    // One less than NSTXFRI, which is 3.
    EXPECT_EQ(NDUSE(52), 2);
}

TEST(ChkStor, EveryOverflowIsReportedBeforeOneStop) {
    for (int k = 1; k <= NDIMS; ++k) ND(k) = 10;
    NEXC = 11;
    // A pointer at 1 means nothing used, so only NEXC and NSTORF can overflow here.
    NSTORL = NSTORI = NSTORC = 1;
    NSTORF = 13;
    const Outcome o = run_check(CHKSTOR);
    EXPECT_TRUE(o.stopped);
    // Both families appear ahead of the single closing text. The required sizes are NEXC itself,
    // 11, and NSTORF less one, 13 - 1 = 12.
    EXPECT_EQ(o.report,
              " KESTA: STOR array dimension exceeded\n"
              " Required Dimension:          11\n"
              " KESTA: STORF array dimension exceeded\n"
              " Required Dimension:          12\n"
              " The storage is set by VORIK by adding up\n"
              " the storage requirements as specified by\n"
              " the #STORAGE: syntax in each component.\n");
}

TEST(ChkNexc, ModelTakingEightSlotsAtTimeZeroAndSixLaterIsReportedInStepOne) {
    prepare_run(5, 1);
    TAKES.zero_storf = 8;
    TAKES.dyn_storf = 6;
    const Outcome o = run_check(RUNLOOP);
    EXPECT_TRUE(o.stopped);
    // The last dynamics pass logged is step 1, so the mismatch stopped the loop before step 2.
    EXPECT_EQ(entries_of("STATION_DYN").back().nstep, 1);
    // NSTORF starts at 1, giving 1 + 8 = 9 at time zero and 1 + 6 = 7 in step one. NEXC agrees at
    // 4 in both columns: 3 from the dynamics routine and 1 from the output routine.
    EXPECT_EQ(o.report,
              " ***************************************************\n"
              " ERROR: Storage Pointers have become Corrupt!\n"
              " This usually occurs when user-written subroutines\n"
              " incorrectly increment NEXCx or NSTORx pointers\n"
              " when using IF/ELSE/ENDIF logic.\n"
              " It also occurs when using invalid snapshot files!\n"
              " \n"
              " User Pointer values:\n"
              " Values At:    TIME=0           0.500000E-04 Sec.\n"
              "  NEXC    =        4       4\n"
              "  NSTORC  =        1       1\n"
              "  NSTORF  =        9       7\n"
              "  NSTORI  =        1       1\n"
              "  NSTORL  =        1       1\n"
              "VORIK Pointer values:\n"
              "  NSTOL   =        0       0\n"
              "  NSTOI   =        0       0\n"
              "  NSTOF   =        1       1\n"
              "  NSTOC   =        0       0\n"
              "  NVAR    =        0       0\n"
              "   NNODE   =            0           0\n"
              "   NSUBS   =            0           0\n"
              "   NTXFR   =            0           0\n"
              " Check user-written models to ensure these pointers\n"
              " are incremented by the same amount each time step.\n"
              "\n");
}

// The records of a process are taken once, so each case runs in a test (a process) of its own.
void expect_pointer_report(const char* line4, const char* first_label) {
    const Outcome o = run_check(RUNLOOP);
    EXPECT_TRUE(o.stopped);
    EXPECT_NE(o.report.find(line4), std::string::npos) << o.report;
    // The leading newline ties the label to the start of a line, and the label carries both
    // values, so the numbers are checked too.
    EXPECT_NE(o.report.find(std::string("\n") + first_label), std::string::npos) << o.report;
    // This heading belongs to the NEXC report, so its absence shows that a different check stopped
    // the run.
    EXPECT_EQ(o.report.find("VORIK Pointer values:"), std::string::npos);
}

TEST(ChkTxfrs, OutputPassTakingMoreTransferSlotsIsReported) {
    prepare_run(5, 1);
    // Counting from 1 in each pass, dynamics ends at 1 + 1 = 2 and output at 1 + 2 = 3. With the
    // default blocks both end at 2.
    TAKES.out_txfr = 2;
    expect_pointer_report(" incorrectly increment NSTXFRx pointers\n", "  NSTXFRF  =        2       3\n");
}

TEST(ChkNrtc, BeginRoutinesStoringFewerConstantsThanReadBackIsReported) {
    prepare_run(5, 1);
    // The begin routines now advance NRTCF from 1 to 2, while the dynamics and output routines
    // still read one constant each and reach 3.
    TAKES.begin_rtcf_out = 0;
    expect_pointer_report(" incorrectly increment NRTCx pointers\n", "  NRTCF  =        2       3\n");
}

TEST(ChkNexc, SecondRunComparesWithTheFirstRunsRecordsAndPasses) {
    for (Int run = 1; run <= 2; ++run) {
        prepare_run(5, 2);
        // Set after prepare_run, which puts both NRUN and NRUNS back to 1.
        NRUN = run;
        NRUNS = 2;
        const Outcome o = run_check(RUNLOOP);
        EXPECT_FALSE(o.stopped) << o.report;
        // Time zero plus five steps. The log is cleared by each prepare_run, so the count covers
        // one run.
        EXPECT_EQ(entries_of("STATION_DYN").size(), 6u);
    }
}

TEST(ChkNexc, RestoreToProcessStartForgetsTheRecords) {
    prepare_run(3, 1);
    EXPECT_FALSE(run_check(RUNLOOP).stopped);
    RESTORE_START();
    // Another case, with other block sizes, is checked against records of its own.
    prepare_run(3, 1);
    // Must follow RESTORE_START, which puts TAKES back to its defaults. NSTORF now reaches 1 + 5 =
    // 6 instead of 1 + 2 = 3, so a record kept from the first case would stop this run.
    TAKES.dyn_storf = 5;
    const Outcome o = run_check(RUNLOOP);
    EXPECT_FALSE(o.stopped) << o.report;
    EXPECT_EQ(entries_of("STATION_DYN").size(), 4u);
}

TEST(ChkNexc, UnusedRoutineOnlyWarns) {
    StdoutCapture cap;
    cap.start();
    CHK_NEXC();
    EXPECT_EQ(cap.stop(), " WARNING: CHK_NEXC is not implemented\n");
}

}  // namespace
}  // namespace kesta::test
