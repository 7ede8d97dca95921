// The console dialog of a stand-alone start, fed from a file on standard input.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "link/link.hpp"
#include "run/messages.hpp"
#include "run/stops.hpp"
#include "support/testsupport.hpp"

namespace kesta::test {
namespace {

// Plays whole console dialogs by putting a file of answers on standard input, calling DIALOG and
// keeping what it prints. run_dialog() returns the console text and whether the dialog ended in a
// stop; the settings themselves are read from globals such as STARTMODE, TSNAP and FINTIM. The
// Dialog fixture supplies a folder with one map file and one snapshot, so the file names in the
// answers resolve. DLGTRIES counts refused answers over a whole dialog, which ends at the fourth.
struct DialogRun {
    bool stopped = false;
    std::string console;
};

// Runs the dialog with the answers on standard input, in the folder.
DialogRun run_dialog(const TempDir& dir, const std::string& answers) {
    const auto in = dir.write("answers", answers);
    // An earlier run may have read to the end of its answers, and std::cin would keep that state
    // and refuse to read the new file.
    std::cin.clear();
    EXPECT_NE(std::freopen(in.c_str(), "r", stdin), nullptr);
    // The counter is global; without the reset, refusals of the last dialog would use up attempts
    // of this one.
    DLGTRIES = 0;
    DialogRun r;
    StdoutCapture out;
    out.start();
    try {
        DIALOG();
    } catch (const StandaloneStop&) {
        r.stopped = true;
    }
    r.console = out.stop();
    return r;
}

// Moves on by one character after a match, so overlapping matches would count as well.
int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class Dialog : public ::testing::Test {
protected:
    void SetUp() override {
        // The dialog opens files by relative name, so the tests work inside the temporary folder.
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
        dir_.write("case.map", "DIMENSIONS:\n");
        // The second line carries the version, the time 2.0 and the time step 5.0E-05, which a
        // snapshot start takes over into TIME and DELT. The answers name it without .snp.
        dir_.write("snapcase.snp", "! a snapshot\n 4.6 2.0 5.0E-05\n");
        // Equal to the version in the snapshot above.
        VERSION = 4.6;
    }
    // Leaves the folder before dir_ is destroyed.
    void TearDown() override { std::filesystem::current_path(old_); }
    TempDir dir_;
    std::filesystem::path old_;
};

TEST_F(Dialog, AnswersGiveTheRunSettings) {
    struct Row {
        const char* name;
        const char* answers;
        const char* start;
        const char* startfile;
        Int runs;
        bool mrun, out, plot, snapreq, newfiles, relabel;
        Real tsnap, intv, fintim;
        // Refused answers expected, each with one notice on the console. More than 3 would end the
        // dialog.
        Int tries;
    } const rows[] = {
        {"data, nothing else", "0\n0\ncase.map\n1\n0\n0\n", "DATA", "case.map", 1, false, false, false, false, false,
         false, 1e6, 1e6, 0.5, 0},
        {"data, .dta name mended", "0\n0\ncase.dta\n1\n0\n0\n", "DATA", "case.map", 1, false, false, false, false,
         false, false, 1e6, 1e6, 0.5, 0},
        {"single snapshot at the end, three runs, output and plot", "0\n1\n-1\nsnapx\ncase.map\n3\n1\nres\n1\n", "DATA",
         "case.map", 3, true, true, true, true, false, false, 0.5, 1e6, 0.5, 0},
        {"incremental snapshots to new files", "0\n-2\n0.01\nsnapy\ncase.map\n1\n0\n0\n", "DATA", "case.map", 1,
         false, false, false, true, true, false, 0.01, 0.01, 0.5, 0},
        {"runs 0 and 10001 refused, 10000 taken", "0\n0\ncase.map\n0\n10001\n10000\n0\n0\n", "DATA", "case.map",
         10000, true, false, false, false, false, false, 1e6, 1e6, 0.5, 2},
        {"snapshot start, re-labelled, a finish time below DELT refused", "1\n0\n1\n1\n0\n0\nsnapcase\n1e-6\n1.5\n",
         "SNAP", "snapcase", 1, false, false, false, false, false, true, 1e6, 1e6, 1.5, 1},
        {"snapshot intervals nan and inf refused", "0\n1\nnan\ninf\n0.01\nsnapq\ncase.map\n1\n0\n0\n", "DATA",
         "case.map", 1, false, false, false, true, false, false, 0.01, 1e6, 0.5, 2},
        {"finish times nan and -inf refused", "1\n0\n0\n1\n0\n0\nsnapcase\nnan\n-inf\n2.5\n", "SNAP",
         "snapcase", 1, false, false, false, false, false, false, 1e6, 1e6, 2.5, 2},
        {"snapshot start with a timed snapshot counted from its start", "1\n1\n0.1\nsnapz\n0\n1\n0\n0\nsnapcase\n3\n",
         "SNAP", "snapcase", 1, false, false, false, true, false, false, 2.1, 1e6, 3.0, 0},
        // A blank line reads as 0: valid where 0 is offered, a refused run count of 0.
        {"blank answers read as 0", "\n\ncase.map\n\n2\n\n\n", "DATA", "case.map", 2, true, false, false, false,
         false, false, 1e6, 1e6, 0.5, 1},
        // A blank snapshot name asks question 3 again from its interval.
        {"incremental snapshots to the same file, a blank name refused",
         "0\n-1\n0.01\n\n0.02\nsnapy\ncase.map\n1\n0\n0\n", "DATA", "case.map", 1, false, false, false, true, false,
         false, 0.02, 0.02, 0.5, 1},
        {"output and plot answers other than 0 and 1 refused", "0\n0\ncase.map\n1\n2\n1\nres\n-1\n1\n", "DATA",
         "case.map", 1, false, true, true, false, false, false, 1e6, 1e6, 0.5, 2},
        {"snapshot start, a re-label answer of 2 and a blank snapshot name refused",
         "1\n0\n2\n1\n1\n0\n0\n\nsnapcase\n1.5\n", "SNAP", "snapcase", 1, false, false, false, false, false, true,
         1e6, 1e6, 1.5, 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const DialogRun run = run_dialog(dir_, r.answers);
        ASSERT_FALSE(run.stopped) << run.console;
        EXPECT_EQ(STARTMODE.view(), r.start);
        EXPECT_EQ(STARTFILE.trimmed(), r.startfile);
        EXPECT_EQ(NRUNS, r.runs);
        // Multiple-run mode is on from two runs upwards.
        EXPECT_EQ(bool(MRUNMODE), r.mrun);
        EXPECT_EQ(bool(OUTREQ), r.out);
        EXPECT_EQ(bool(PLOTREQ), r.plot);
        EXPECT_EQ(bool(SNAPREQ), r.snapreq);
        EXPECT_EQ(bool(SNAPNEWF), r.newfiles);
        EXPECT_EQ(bool(RELABELT), r.relabel);
        // Compared with a small tolerance because a snapshot start adds times: 2.0 + 0.1 must give
        // 2.1. A single snapshot with a negative time goes to the end of the run, 0.5.
        EXPECT_DOUBLE_EQ(TSNAP, r.tsnap);
        EXPECT_DOUBLE_EQ(SNAPINTV, r.intv);
        // Holds the typed number itself; the snapshot's start time is not added to it.
        EXPECT_EQ(FINTIM, r.fintim);
        EXPECT_EQ(DLGTRIES, r.tries);
        EXPECT_EQ(count(run.console, " **** NON-VALID RESPONSE ****"), r.tries);
    }
}

TEST_F(Dialog, PromptsAndNoticesOnTheConsole) {
    // Chosen to raise three notices in one dialog: a negative snapshot time, a .dta name and a
    // screen plot with more than one run.
    DialogRun run = run_dialog(dir_, "0\n1\n-1\nsnapx\ncase.dta\n3\n1\nres\n1\n");
    ASSERT_FALSE(run.stopped);
    const char* expected[] = {
        "\n IS CASE STARTING FROM DATA INPUT OR SNAPSHOT? \n ENTER 0 FOR DATA,  1 FOR SNAPSHOT:\n",
        "\n ENTER INCREMENTAL TIME TO FIRST SNAPSHOT:\n",
        " Warning: Invalid snap time.\n Snap will be taken at the end of the run\n",
        "\n ENTER MAP FILE NAME:\n (case_name.map)\n",
        " Warning: case.dta has been interpreted as\n      >>> case.map <<<\n",
        "\n ONLY THE LAST RUN OF MULTIPLE RUNS CAN PRODUCE A SCREEN PLOT.\n",
        "\n TO WRITE A SCREEN PLOT, ENTER 1,\n ENTER 0 TO PREVENT A SCREEN PLOT: \n",
    };
    for (const char* e : expected) EXPECT_NE(run.console.find(e), std::string::npos) << e << "\n---\n" << run.console;
    EXPECT_EQ(OUTFNAME.trimmed(), "res");
    EXPECT_EQ(SNAPFNAME.trimmed(), "snapx");
    // The mended name is what is kept, not the one typed.
    EXPECT_EQ(MAPFNAME.trimmed(), "case.map");

    run = run_dialog(dir_, "1\n0\n0\n1\n0\n0\nsnapcase\n1\n");
    ASSERT_FALSE(run.stopped);
    EXPECT_NE(run.console.find(" THIS CASE WILL START AT T =   2.00000     SECONDS\n ENTER NEW FINISH TIME:\n"
                               " How long do you want to run the case?\n"),
              std::string::npos)
        << run.console;
    // Both come from the snapshot file and not from an answer.
    EXPECT_EQ(DELT, 5.0e-5);
    EXPECT_EQ(TIME, 2.0);
}

TEST_F(Dialog, TheFourthInvalidAnswerEndsTheProcess) {
    // The final 0 would be a valid answer but comes too late, since the fourth x already ends the
    // dialog.
    const DialogRun run = run_dialog(dir_, "x\nx\nx\nx\n0\n");
    EXPECT_TRUE(run.stopped);
    EXPECT_EQ(count(run.console, " **** NON-VALID RESPONSE ****"), 4);
    // Three refusals lead to another attempt and the fourth does not. The last chance is announced
    // once, after the third.
    EXPECT_EQ(count(run.console, " **** PLEASE TRY AGAIN ****"), 3);
    EXPECT_EQ(count(run.console, " **** THIS IS YOUR LAST CHANCE! ****"), 1);
    EXPECT_EQ(count(run.console, " **** SORRY, MAXIMUM OF FOUR ATTEMPTS ALLOWED ****"), 1);
    EXPECT_NE(run.console.find(" **** EXECUTION TERMINATING  ****"), std::string::npos);
    EXPECT_NE(run.console.find("ERROR: Abnormal termination of KESTA by OUTMSG"), std::string::npos);
    // The last chance restarts at question 1.
    EXPECT_EQ(count(run.console, "IS CASE STARTING FROM DATA INPUT OR SNAPSHOT?"), 4);
}

TEST_F(Dialog, MissingMapFilesCountAsInvalidAnswers) {
    // Two zeros lead to the map file question, where three missing files are refused. The last
    // chance goes back to question 1, so the two zeros have to be given again before the fourth
    // name.
    const DialogRun run = run_dialog(dir_, "0\n0\nnofile\nnofile\nnofile\n0\n0\nnofile\n");
    EXPECT_TRUE(run.stopped);
    EXPECT_EQ(count(run.console, " **** INPUT FILE nofile     DOES NOT EXIST! ****"), 4);
    EXPECT_EQ(count(run.console, " **** THIS IS YOUR LAST CHANCE! ****"), 1);
    EXPECT_EQ(count(run.console, " **** SORRY, MAXIMUM OF FOUR ATTEMPTS ALLOWED ****"), 1);
}

TEST_F(Dialog, EndOfInputEndsTheDialog) {
    // Input runs out at the first question, at the map file name and at the finish time. In each
    // place the dialog has to use up its attempts and stop rather than prompt forever.
    for (const char* answers : {"", "0\n0\n", "1\n0\n1\n1\n0\n0\nsnapcase\n"}) {
        SCOPED_TRACE(answers);
        const DialogRun run = run_dialog(dir_, answers);
        EXPECT_TRUE(run.stopped);
        EXPECT_EQ(count(run.console, " **** SORRY, MAXIMUM OF FOUR ATTEMPTS ALLOWED ****"), 1);
    }
}

// Needs no files, hence no fixture: FIXMAPNAME edits STARTFILE in place.
TEST(FixMapName, DataExtensionsBecomeMap) {
    struct {
        const char* in;
        const char* out;
    } const rows[] = {
        {"case.dta", "case.map"}, {"case.dat", "case.map"}, {"a.dta.dat", "a.map.dat"},
        {"case.DTA", "case.DTA"}, {"case.map", "case.map"}, {"case", "case"},
    };
    for (const auto& r : rows) {
        STARTFILE = r.in;
        StdoutCapture out;
        // Keeps the notice about a changed name off the test's own output.
        out.start();
        FIXMAPNAME();
        out.stop();
        EXPECT_EQ(STARTFILE.trimmed(), r.out) << r.in;
    }
}

}  // namespace
}  // namespace kesta::test
