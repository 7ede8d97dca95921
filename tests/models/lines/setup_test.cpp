// The line set-up's reports: every stop of an entry and of a Bergeron data block
// with its exact texts, the time-step report of short lines, the keyword and
// option table.
#include <gtest/gtest.h>

#include <algorithm>

#include "linecase.hpp"
#include "models/lines/entries.hpp"
#include "network/network.hpp"
#include "run/run.hpp"

namespace kesta::test {
namespace {

// The circuit around the line under test: a source of 1.0 behind 100 ohms at page node 1, and a
// load of 900 ohms at page node 2. The expected voltage in ShortTravelTimesWarnAndCloseOrStop is
// worked out from these values, so changing them changes that number.
const std::string kBranches = "BRANCHES:\n 0 1 RE 100.0 1.0\n 2 0 R 900.0\n";
// The first two numbers are the low and high frequency points. Equal points are accepted, whereas
// the "frequency points" case puts 600.0 before 60.0 and is stopped.
const std::string kHead = "60.0 60.0 100.0 1e-9 1e-9";
// One mode of 0.4 ms and 300 ohms. At the step of 50 us used here that is 8 whole steps, the
// figure that "ONLY    8 HAVE BEEN DIMENSIONED!" quotes further down.
const std::string kMode = "0.4 300.0 0.0 0.0 1.0";

// Builds a TLINES: section with the single entry l1, whose data are looked for in l1.tlo. An end
// record gives the subsystem, then one node per conductor, and the slash ends it early. Without
// the slash come four more numbers: start and count of the signals sent, then start and count of
// those received.
std::string entry(const std::string& end1 = " 1 1 /", const std::string& end2 = " 2 2 /", Int n = 1, Int kob = 0) {
    return "TLINES:\n" + header_entry("l1", n, end1, end2, kob);
}

// One way to stop the run. The texts in lines must appear in the given order, and stopper is the
// routine named in the termination message. An empty tlo writes no l1.tlo, which serves both the
// inline entries and the case of the missing file.
struct StopCase {
    const char* what;
    std::string page;
    std::string tlo;  // l1.tlo, when given
    std::vector<std::string> lines;
    const char* stopper;
    std::string dims = "";
    std::function<void(LineCase&)> arrange = nullptr;  // the case's own map, when it differs
};

// The cases go through the whole program run, not single routines, so a case also fixes which
// check comes first. Input for a new case has to be valid up to the point it tests, or an earlier
// stop reports instead.
TEST(LineSetup, EveryStopWritesItsReportAndEndsTheRun) {
    const std::string box39 =
        " DSLINT: ERROR!\n Invalid Node Numbers at terminations of a\n Transmission Line or Cable!\n";
    // Node numbers under TLINES: are page nodes, but under GLOBAL_TLINES: they count within the
    // subsystem, so the same far end is " 2 2 /" in the first and " 2 1 /" in the second. In the
    // CSCS row, two signals starting at 4 end at 5, one beyond the 4 allocated. In the row of the
    // modal conductance, an impedance of 0.0 makes the reciprocal infinite.
    const std::vector<StopCase> cases = {
        {"zero subsystem in TLINES:", kBranches + entry(" 0 1 /"), bergeron_block(1, kHead, {kMode}),
         {" ERROR: DSLINT: Zero subsystem number in TLine data"}, "DSLINTSSN"},
        {"zero subsystem after an entry with its own file",
         kBranches + entry() + " 1 0 0 2 " + kHead + "\n 1 2 " + kMode + "\n", bergeron_block(1, kHead, {kMode}),
         {" ERROR: DSLINT: Zero subsystem number in TLine data",
          " Data file name: case.dta" + std::string(26, ' ') + "..."},
         "DSLINTSSN"},
        // Page subsystem 7 on a page that takes 2 entries of a 2-entry SUBS: table.
        {"page subsystem beyond the SUBS: table", kBranches + entry(" 7 1 /"), bergeron_block(1, kHead, {kMode}),
         {" ERROR: DSLINT: Page subsystem number in TLine data beyond the SUBS: table:           7"}, "DSLINTSSN"},
        {"negative subsystem in TLINES:", kBranches + entry(" -1 1 /"), bergeron_block(1, kHead, {kMode}),
         {" Negative subsystem # encountered"}, "CHECKSSN"},
        {"negative end-2 subsystem in TLINES:", kBranches + entry(" 1 1 /", " -1 1 /"),
         bergeron_block(1, kHead, {kMode}), {" Negative subsystem # encountered"}, "CHECKSSN"},
        // A page of lines only (a branch would stop first).
        {"no SUBSYSDIM: section", entry(), bergeron_block(1, kHead, {kMode}),
         {" Line 'l1' in SS            1 needs the network matrices, but no SUBSYSDIM: section has created them"},
         "DSLINT", "", [](LineCase& c) { c.subsysdim = ""; }},
        // Page node 4 is node 2 of subsystem 2, whose matrix holds one node.
        {"node above the matrix of its subsystem",
         "BRANCHES:\n 0 1 RE 100.0 1.0\n 3 0 R 900.0\n" + entry(" 1 1 /", " 2 4 /"), bergeron_block(1, kHead, {kMode}),
         {" Node            2 of line 'l1' is above the matrix size of SS            2:           1"}, "DSLINT", "",
         [](LineCase& c) {
             // With two nodes per subsystem, page nodes 3 and 4 are nodes 1 and 2 of subsystem 2.
             // The 900 ohm branch sits at page node 3 and still fits a matrix of one node, so it
             // is the line's end at page node 4 that causes the stop.
             c.nodes = 2;
             c.params += " USE_SUBSYSDIM = YES\n";
             // The last number is the matrix size of subsystem 2, the 1 that the expected report
             // ends with.
             c.subsysdim = "2 2 1";
         }},
        {"end-1 subsystem beyond SUBSYS", kBranches + "GLOBAL_TLINES:\n" + header_entry("l1", 1, " 3 1 /", " 2 1 /"),
         bergeron_block(1, kHead, {kMode}),
         {" Line/Cable Name: 'l1'", " **** INVALID SUBSYSTEM NUMBER ON SENDING END OF LINE #    0! ****",
          " **** THE OFFENDING LINE IN THE DATA FILE IS: ****"},
         "OUTMSG"},
        {"end-2 subsystem 0 in GLOBAL_TLINES:", kBranches + "GLOBAL_TLINES:\n" + header_entry("l1", 1, " 1 1 /", " 0 1 /"),
         bergeron_block(1, kHead, {kMode}),
         {" Line/Cable Name: 'l1'", " **** INVALID SUBSYSTEM NUMBER ON RECEIVING END OF LINE #    0! ****"},
         "OUTMSG"},
        {"node above the subsystem's nodes", kBranches + "GLOBAL_TLINES:\n" + header_entry("l1", 1, " 1 2 /", " 2 1 /"),
         bergeron_block(1, kHead, {kMode}),
         {" Line/Cable Name: 'l1'", " **** YOU HAVE REFERENCED NODE    2 IN YOUR TRANSMISSION LINE DATA! ****",
          "      THE FIRST CARD FOR SUBSYSTEM   1 SAYS YOU HAVE ONLY    1 NODES!"},
         "OUTMSG", " NODES = 2\n"},
        {"grounded conductor", kBranches + entry(" 1 1 /", " 2 0 /"), bergeron_block(1, kHead, {kMode}),
         {" Line/Cable Name: 'l1'", " DSLINT: ERROR!", " Invalid Node Numbers at terminations of a",
          " Transmission Line or Cable!", " If you want a line or cable connection to",
          " be grounded, use a small resistance (do not", " connect a line/cable directly to ground)!",
          " **** INVALID NODE NUMBERS FOR LINE #    1! ****"},
         "OUTMSG"},
        {"grounded conductor, inline", kBranches + "TLINES:\n 1 0 1 2 " + kHead + "\n 1 0 " + kMode + "\n", "",
         {" DSLINT: ERROR!", " be grounded, use a small resistance (do", " not connect a line/cable directly",
          " to ground)!", " **** INVALID NODE NUMBERS FOR LINE #    1! ****"},
         "OUTMSG"},
        {"grounded conductor, inline FRE-DEP",
         kBranches + "TLINES:\nFRE-DEP 1 0 1 2\n 1 0 0.4\n 0 0 300.0\n 0 0 1.0\n 0 0 1.0\n", "",
         {" DSLINT: ERROR!", " be grounded, use a small resistance (do", " not connect a line/cable directly",
          " to ground)!", " **** INVALID NODE NUMBERS FOR LINE #    1! ****"},
         "OUTMSG"},
        {"frequency points", kBranches + entry(), bergeron_block(1, "600.0 60.0 100.0 1e-9 1e-9", {kMode}),
         {" Line Name: 'l1'", " **** THE FREQUENCY POINTS FOR LINE   1 ARE NOT CORRECT! ****",
          "Check the Line/Cable Constants Sub-Page for the Line",
          "Model Options (Bergeron, Fre-Dep Phase, Fre-Dep Mode)!", "Ensure Fhigh is > Flow!"},
         "OUTMSG"},
        {"no high frequency point", kBranches + entry(), " 1 0 0 0 60.0 /\n 0 0 " + kMode + "\n",
         {" Line/Cable Name: 'l1'", " **** INVALID DATA LINE ****",
          "      CHECK DISTRIBUTED TRANSMISSION LINE DATA. ", " **** THE OFFENDING LINE IN THE DATA FILE IS: ****"},
         "OUTMSG"},
        {"connection count", kBranches + entry(), bergeron_block(2, kHead, {kMode, kMode}),
         {" ***********************************", " ERROR: DSLINT Transmission Line Data",
          " The number of electrical connections", "   circuit is also eliminated.", " Line/Cable Name: 'l1'",
          " ***********************************", " Line/Cable Name: 'l1'", " **** INVALID DATA LINE ****"},
         "OUTMSG"},
        // The pre-scan reads the records first and reports with the file's name.
        {"end of file at a mode record", kBranches + entry(), bergeron_block(1, kHead, {}),
         {" TLine Name:l1.tlo", " **** END OF FILE REACHED! **** "}, "OUTMSG"},
        {"end of file at record 1", kBranches + entry(), " 1 0 0 0\n",
         {" TLine Name:l1.tlo", " **** END OF FILE REACHED! **** "}, "OUTMSG"},
        {"mode record that does not read", kBranches + entry(), bergeron_block(1, kHead, {"0.4 Zc 0.0 0.0 1.0"}),
         {" TLine Name:l1.tlo", " **** INVALID DATA LINE ****"}, "OUTMSG"},
        {"modal conductance not finite", kBranches + entry(), bergeron_block(1, kHead, {"0.4 0.0 0.0 0.0 1.0"}),
         {" Line/Cable Name: 'l1'", " **** INVALID DATA LINE ****"}, "OUTMSG"},
        {"KOB kind 3", kBranches + "TLINES:\nVORIK Line Constants\n 1 3\n", "",
         {" **** INVALID DATA LINE ****"}, "OUTMSG"},
        {"negative conductor count", kBranches + entry(" 1 /", " 2 /", -1), bergeron_block(1, kHead, {kMode}),
         {" Line Name:l1.tlo", " **** THERE ARE MORE THAN    0 PHASES ON LINE #    0! ****",
          " **** DIMENSIONING EXCEEDED! ****"},
         "OUTMSG"},
        {"control signals beyond CSCS", kBranches + entry(" 1 1 4 2 1 0", " 2 2 1 0 1 2"),
         bergeron_block(1, kHead, {kMode}),
         {" Line/Cable Name: 'l1'", " ERROR: DSLINT: line data exceed dimension CSCS:            5 needed,"
                                   "            4 allocated"},
         "DSLINT"},
        {"missing line-constants file", kBranches + entry(), "",
         {" ***WARN*** KESTA: Error while opening file for read: l1.tlo"}, "OPENFILE1"},
        // FRE-PHASE: every value on its own record.
        {"FRE-PHASE end of file", kBranches + entry(), "FRE-PHASE\nAdmittance\nYc\n 1\n",
         {" TLine Name:l1.tlo", " **** END OF FILE REACHED! **** "}, "OUTMSG"},
        {"FRE-PHASE connection count", kBranches + entry(),
         "FRE-PHASE\nAdmittance\nYc\n 2\nPoles\n 0\n 0\n 1\n 0\n 0\n 1\nPropagation\nFunction\n 0\nDelays\nPoles\n"
         "Residues\n",
         {" ERROR: DSLINT Transmission Line Data", " Line/Cable Name: 'l1'", " ***********************************",
          " Line/Cable Name: 'l1'", " **** INVALID DATA LINE ****"},
         "OUTMSG"},
        {"FRE-PHASE inline", kBranches + "TLINES:\nFRE-PHASE\nAdmittance\nYc\n 1\nPoles\n 0\n 0.0033\nPropagation\n"
                                           "Function\n 0\nDelays\nPoles\nResidues\n", "",
         {" ERROR: DSLINT Transmission Line Data", " ***********************************", " **** INVALID DATA LINE ****"},
         "OUTMSG"},
        {"FRE-PHASE pole at zero", kBranches + entry(),
         "FRE-PHASE\nAdmittance\nYc\n 1\nPoles\n 1\n 0.0\n 0.0\n 1.0\n 0.0\n 0.0033\nPropagation\nFunction\n 0\n"
         "Delays\nPoles\nResidues\n",
         {" Line/Cable Name: 'l1'", " **** INVALID DATA LINE ****", " **** THE OFFENDING LINE IN THE DATA FILE IS: ****",
          " 0.0" + std::string(68, ' ')},
         "OUTMSG"},
    };
    // A fresh LineCase per row keeps files, dimensions and parameters of one case out of the next.
    for (const StopCase& cs : cases) {
        SCOPED_TRACE(cs.what);
        LineCase c;
        c.dims = cs.dims;
        // The case's own changes must be made before run, which builds its input from these
        // members.
        if (cs.arrange) cs.arrange(c);
        if (!cs.tlo.empty()) c.file("l1.tlo", cs.tlo);
        // Two time steps are asked for, but a stopping case ends earlier. The stop comes back as a
        // flag in the result, so the loop can go on to the next case.
        const ModelRun r = c.run(cs.page, 2);
        EXPECT_TRUE(r.stopped) << r.out;
        expect_lines_in_order(r.out, cs.lines);
        // The name is searched for without its end, because the message pads it with blanks, as
        // the full text "by DSLINT      " in the short travel time test shows.
        const std::string by = std::string(" ERROR: Abnormal termination of KESTA by ") + cs.stopper;
        EXPECT_NE(r.out.find(by), std::string::npos) << r.out;
    }
}

// A later run has no pre-scan: data that grew since the first run stop the set-up
// before it writes beyond a dimension.
TEST(LineSetup, DataGrownAfterTheFirstRunStopBeforeWriting) {
    // dims raises chosen dimensions above what the first run's data need, so that the second run
    // gets past those checks and meets the next one. The other members describe the second run and
    // its stop.
    struct Case {
        const char* what;
        std::string dims;
        std::string page2;  // the page of the second run
        std::string tlo2;
        std::vector<std::string> lines;
        const char* stopper;
    };
    // Two lines in parallel between the same nodes. Against a first run with one line this
    // exceeds, in order, the number of lines, TLINES-TOTAL and NUMMODES. The first three cases
    // reach them by raising none, one or two of the dimensions.
    const std::string two = kBranches + entry() + header_entry("l2", 1, " 1 1 /", " 2 2 /");
    const std::vector<Case> cases = {
        {"a second row", " TLINES = 2\n", two, bergeron_block(1, kHead, {kMode}),
         {" Line/Cable Name: 'l2'",
          " ERROR: DSLINT: line data exceed dimension TLINES-TOTAL:            2 needed,            1 allocated"},
         "DSLINT"},
        {"a second line's modes", " TLINES = 2\n TLINES-TOTAL = 2\n", two, bergeron_block(1, kHead, {kMode}),
         {" Line/Cable Name: 'l2'",
          " ERROR: DSLINT: line data exceed dimension NUMMODES:            2 needed,            1 allocated"},
         "DSLINT"},
        {"a second line", "", two, bergeron_block(1, kHead, {kMode}),
         {" Line Name: 'l2'", " **** YOU HAVE OVER    1 DISTRIBUTED TRANSMISSION LINES:( ****"}, "OUTMSG"},
        {"a longer line", "", kBranches + entry(), bergeron_block(1, kHead, {"0.8 300.0 0.0 0.0 1.0"}),
         {" Line/Cable Name: 'l1'", " ****    16 TIME STEPS ARE REQUIRED FOR LINE   1! ****",
          "       ONLY    8 HAVE BEEN DIMENSIONED!"},
         "OUTMSG"},
    };
    // In the last case the number of lines stays the same and the travel time doubles: 0.8 ms at
    // 50 us is 16 steps, against the 8 that the first run's 0.4 ms had dimensioned.
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.what);
        LineCase c;
        c.dims = cs.dims;
        c.file("l1.tlo", bergeron_block(1, kHead, {kMode}));
        c.file("l2.tlo", bergeron_block(1, kHead, {kMode}));
        // The input is exchanged at the last step of the first run. Any earlier and the first run
        // might still depend on the old files; any later and the second run would already have
        // read them. The page is written straight to case.dta here, so it needs its own ENDPAGE.
        LINE_STEP_SEEN = [&] {
            if (NRUN != 1 || !LASTSTEP) return;
            c.file("case.dta", cs.page2 + "ENDPAGE\n");
            c.file("l1.tlo", cs.tlo2);
        };
        // The first run uses the small page and must succeed, since it sets the dimensions. The
        // arguments after the page are the number of steps, the text of a second page (none here)
        // and the number of runs.
        const ModelRun r = c.run(kBranches + entry(), 2, "", 2);
        EXPECT_TRUE(r.stopped) << r.out;
        expect_lines_in_order(r.out, cs.lines);
        EXPECT_NE(r.out.find(std::string(" ERROR: Abnormal termination of KESTA by ") + cs.stopper), std::string::npos)
            << r.out;
    }
}

// Modes shorter than one step: a warning pair each, then after the last one the
// closing message, which ends the run when one is shorter than 0.8 steps.
TEST(LineSetup, ShortTravelTimesWarnAndCloseOrStop) {
    // The limit in the report is the travel time in microseconds, printed with all its digits.
    // 0.042 ms therefore appears as 42.00000000000001, and the comparison is with that exact text.
    const std::vector<std::string> lx = {" ***WARN*** Time step is too large for the tline/cable 'lx'. ",
                                         " ***WARN*** Reduce the time step to 42.00000000000001 [us] or less, or Use "
                                         "pi section models."};
    auto page = [](bool both) {
        std::string p = kBranches + "TLINES:\n" + header_entry("lx", 1, " 1 1 /", " 2 2 /");
        if (both) p += header_entry("ly", 1, " 1 1 /", " 2 2 /");
        return p;
    };
    {
        // 0.042 ms is 0.84 steps and would be allowed to continue, but 0.035 ms is 0.7 steps. One
        // line below 0.8 is enough to end the run, and the closing message quotes the shortest
        // time of both lines, not that of the first.
        SCOPED_TRACE("lx and ly");
        LineCase c;
        c.file("lx.tlo", bergeron_block(1, kHead, {"0.042 300.0 0.0 0.0 1.0"}));
        c.file("ly.tlo", bergeron_block(1, kHead, {"0.035 300.0 0.0 0.0 1.0"}));
        const ModelRun r = c.run(page(true), 2);
        EXPECT_TRUE(r.stopped);
        // The warnings come in the order of the entries, so the pair for lx stands before the pair
        // for ly, and the closing message follows both.
        std::vector<std::string> want = lx;
        for (const char* s : {" ***WARN*** Time step is too large for the tline/cable 'ly'. ",
                              " ***WARN*** Reduce the time step to 35.00000000000001 [us] or less, or Use pi section "
                              "models.",
                              " ***INFO*** For better accuracy, make time step less than",
                              " ***INFO***  1/10th of the shortest travel time which is 35.00000000000001 [us].",
                              " ***INFO***  Aborting due to time step being too large.",
                              " ERROR: Abnormal termination of KESTA by DSLINT      "})
            want.push_back(s);
        expect_lines_in_order(r.out, want);
    }
    {
        SCOPED_TRACE("lx alone");
        LineCase c;
        c.file("lx.tlo", bergeron_block(1, kHead, {"0.042 300.0 0.0 0.0 1.0"}));
        Int delay = 0;
        std::vector<Real> v2;
        // Called at time zero as well as after each step, so the 3 steps asked for below leave 4
        // voltages. VNODE(1, 2) is node 1 of subsystem 2, which is page node 2, the far end.
        LINE_STEP_SEEN = [&] {
            delay = TLDELAY(1);
            v2.push_back(VNODE(1, 2));
        };
        const ModelRun r = c.run(page(false), 3);
        EXPECT_FALSE(r.stopped) << r.out;
        std::vector<std::string> want = lx;
        want.push_back(" ***ERROR** For better accuracy, make time step less than");
        want.push_back(" ***ERROR**  1/10th of the shortest travel time which is 42.00000000000001 [us].");
        want.push_back(" ***ERROR**  Continuing with travel time(s) adjusted to one time step.");
        expect_lines_in_order(r.out, want);
        // The delay of 0.84 steps is raised to one, as a wave cannot arrive within the step that
        // sent it.
        EXPECT_EQ(delay, 1);
        // The source of 1.0 behind 100 ohms sends 1.0 x 300 / 400 = 0.75 into the line. At the far
        // end this acts as 1.5 behind 300 ohms on a load of 900, giving 1.5 x 900 / 1200 = 1.125.
        // The size is asserted first because the next lines index the vector.
        ASSERT_EQ(v2.size(), 4u);
        EXPECT_EQ(v2[0], 0.0);
        EXPECT_NEAR(v2[1], 1.125, 1e-12);  // one step: the far end's first arrival
    }
}

// End 1 sends 2 signals and end 2 receives 1. Both ranges lie within their dimensions, so the
// difference is reported as a warning and the run is carried on.
TEST(LineSetup, ControlSignalMismatchWarnsAndGoesOn) {
    LineCase c;
    c.file("l1.tlo", bergeron_block(1, kHead, {kMode}));
    const ModelRun r = c.run(kBranches + entry(" 1 1 1 2 1 0", " 2 2 1 0 1 1"), 2);
    EXPECT_FALSE(r.stopped) << r.out;
    expect_lines_in_order(r.out, {" ***WARN*** Control Signal Transfer Dimension mismatch in line/cable l1"});
}

// The largest signal start, moved on by a second page's offsets, is beyond CSCS or
// CSCR like any start beyond them, not a number that wraps round.
TEST(LineSetup, SignalStartsOfALaterPageStopBeyondTheirDimension) {
    // The start is the largest 32-bit integer and the second page's offset adds 1, which would
    // wrap to a negative number and pass a plain upper limit check. The report is expected to show
    // 2147483647, so the sum is held at the maximum. The signal count is 0 in both rows: the start
    // alone is enough to stop.
    for (const auto& [end1, key] : {std::pair{" 1 1 2147483647 0 1 0", "CSCS"}, std::pair{" 1 1 1 0 2147483647 0", "CSCR"}}) {
        SCOPED_TRACE(key);
        LineCase c;
        c.pages = 2;
        c.offsets2 = "1 1";
        c.file("l1.tlo", bergeron_block(1, kHead, {kMode}));
        // The line stands on the second page, because the offsets in offsets2 apply there. The
        // first page holds branches alone.
        const ModelRun r = c.run(kBranches, 2, "TLINES:\n" + header_entry("l1", 1, end1, " 2 2 /"));
        EXPECT_TRUE(r.stopped);
        expect_lines_in_order(r.out, {" Line/Cable Name: 'l1'",
                                      std::string(" ERROR: DSLINT: line data exceed dimension ") + key +
                                          ":   2147483647 needed,            4 allocated"});
        EXPECT_NE(r.out.find(" ERROR: Abnormal termination of KESTA by DSLINT"), std::string::npos) << r.out;
    }
}

// Checks the keyword functions directly first, then the options through whole runs, where their
// effect on the delay can be seen.
TEST(LineEntries, KeywordAndOptionTable) {
    using namespace lines;
    struct Kw {
        const char* rec;
        ModelKind kind;
    };
    // A keyword has to start in the first column, and text after it is ignored. FRE-DEP and
    // FRE-PHASE are known in capitals, in lower case and with capital initials, MFDTD in capitals
    // or lower case. Other spellings, such as "FRE-dep" or "Mfdtd", are no error here: the record
    // is taken as the start of Bergeron data.
    for (const Kw& k : {Kw{"FRE-DEP", kFreDep}, {"Fre-Dep 3 0 0 0", kFreDep}, {"fre-depX", kFreDep},
                        {"FRE-PHASE", kFrePhase}, {"Fre-Phase", kFrePhase}, {"fre-phase", kFrePhase},
                        {"MFDTD  3  4", kMfdtd}, {"mfdtd", kMfdtd}, {"Mfdtd", kBergeron}, {" FRE-DEP", kBergeron},
                        {"FRE-dep", kBergeron}, {" 3 0 0 0 60 60", kBergeron}})
        EXPECT_EQ(keyword_model(k.rec), k.kind) << k.rec;
    EXPECT_TRUE(header_marker("VORIK Line Constants and more"));
    EXPECT_FALSE(header_marker(" VORIK Line Constants"));

    // Options after record 1, in any order; the first other record ends them.
    struct Opt {
        const char* records;
        bool noint, inflength;
    };
    // Options are matched by their beginning too, as "NoIntX" shows, and repeating one changes
    // nothing. "INFLength" is none of the known spellings, so it ends the options.
    for (const Opt& o : {Opt{"", false, false}, {"NOINT\n", true, false}, {"NoIntX\nInflength\n", true, true},
                         {"Noint\nnoint\n", true, false}, {"inflength\n", false, true}, {"INFLength\n", false, false},
                         {"InfLength\nINFLENGTH\n", false, true}}) {
        SCOPED_TRACE(o.records);
        LineCase c;
        // 0.175 ms is 3.5 steps of 50 us. The half step is chosen so that rounding up and
        // interpolating give different delays.
        c.file("l1.tlo", bergeron_block(1, kHead, {"0.175 300.0 0.0 0.0 1.0"}, o.records));
        std::array<Int, 3> seen{};
        // The third value is the buffer size raised by the pre-scan. With a single mode it must
        // equal the delay, which shows that the pre-scan applies the options in the same way as
        // the set-up does.
        LINE_STEP_SEEN = [&] { seen = {TLDELAY(1), TLINFLEN(1) ? 1 : 0, NDUSE(ND_TRAVWAVES)}; };
        const ModelRun r = c.run(kBranches + entry(), 1);
        if (std::string(o.records) == "INFLength\n") {
            // Not an option: read as the mode record, which it is not.
            EXPECT_TRUE(r.stopped);
            continue;
        }
        // An infinite length takes precedence over NOINT: the row with both options expects a
        // delay of 1, not 4.
        ASSERT_FALSE(r.stopped) << r.out;
        // 3.5 steps: 3 interpolated, 4 under NOINT, 1 for an infinite length.
        const Int delay = o.inflength ? 1 : o.noint ? 4 : 3;
        EXPECT_EQ(seen, (std::array<Int, 3>{delay, o.inflength ? 1 : 0, delay}));
    }
}

}  // namespace
}  // namespace kesta::test

namespace kesta::test {
namespace {

// The constants of a Bergeron line from its data, against the formulas: the band
// split at the geometric mean of the frequency points, the smoothing factors of the
// time constants, the delay in whole steps and its fraction, the band weights.
TEST(BergeronSetup, ConstantsFromTheData) {
    // The expected values are written as formulas of the inputs, not as copied results. The first
    // row covers zero data and equal frequency points, the second has a different value for each
    // constant.
    struct Case {
        const char* head;
        const char* mode;
        Real filt, smooth1, smooth2;
        Int delay;
        Real frac, gmode, bwt1, awt1;
    };
    // dt repeats the default step of LineCase and has to change with it.
    const Real dt = 50e-6, pi = 3.14159265358979323846;
    // Equal points give a filter of 1.0. In row two the split is 20 Hz, the root of 1 x 400, so a
    // low point of 0 counts as 1. A first time constant of 0 counts as 1 ms, a second one of 0
    // gives a factor of 1.0. The delay is 0.12 / 0.05 = 2.4 steps, hence 2 and 0.4. The resistance
    // enters as a quarter: 400 + 0.4 x 100 / 4 = 410, and 400 / (400 + 4.0 x 100 / 4) = 0.8.
    const Case cases[] = {
        {"60.0 60.0 100.0 0.0 0.0", "0.12 400.0 0.0 0.0", 1.0, 1 - std::exp(-1000 * dt), 1.0, 2, 0.4, 1.0 / 400, 1.0,
         1.0},
        {"0.0 400.0 100.0 0.2 0.3", "0.12 400.0 0.4 4.0", 1 - std::exp(-2 * pi * dt * 20.0),
         1 - std::exp(-1000 * dt / 0.2), 1 - std::exp(-1000 * dt / 0.3), 2, 0.4, 1.0 / 410, 400.0 / 410,
         0.8},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.head);
        LineCase c;
        // Two conductors with equal modes. The transformation entries are all 0, which does not
        // matter because the constants checked here do not depend on them.
        c.file("l1.tlo", bergeron_block(2, cs.head, {std::string(cs.mode) + " 0 0", std::string(cs.mode) + " 0 0"}));
        std::array<Real, 8> got{};
        LINE_DYN = [&] {
            // The per-mode values are read for mode 2, which would show a set-up that fills mode 1
            // alone. The filter and smoothing factors belong to the line and are read at index 1.
            got = {TLBFILT(1), TLBSMOOTH(1, 1), TLBSMOOTH(2, 1), Real(TLDELAY(2)), TLFRAC(2), TLGMODE(2), TLBWT(2, 1),
                   TLAWT(2, 1)};
        };
        const ModelRun r = c.run(kBranches + "TLINES:\n" + header_entry("l1", 2, " 1 1 1 /", " 2 2 2 /"), 1);
        ASSERT_FALSE(r.stopped) << r.out;
        const Real want[8] = {cs.filt, cs.smooth1, cs.smooth2, Real(cs.delay), cs.frac, cs.gmode, cs.bwt1, cs.awt1};
        // k names the failing constant, in the order of got and want, which must be kept the same.
        for (int k = 0; k < 8; ++k) EXPECT_NEAR(got[k], want[k], 1e-14) << k;
    }
}

// A section that is only a header, and a header-form entry of no conductors whose
// data follow in the page (record 6 names no file): nothing to stamp, yet the entry
// is a row and a line of its family.
TEST(LineSetup, EmptySectionAndLineOfNoConductors) {
    LineCase c;
    // The start value of -1 is none of the expected counts, so the test also fails if the hook is
    // not called.
    std::array<Int, 3> seen{-1, -1, -1};
    LINE_STEP_SEEN = [&] { seen = {TLINECNT, NTLMODAL, NTLMODES}; };
    // GLOBAL_TLINES: is followed directly by the next section. The entry has 0 conductors, so its
    // end records hold just a subsystem and no mode records follow its data. The branches come
    // last, so the line is read before them.
    const ModelRun r = c.run("GLOBAL_TLINES:\nTLINES:\nVORIK Line Constants\n 0 0\n 1 /\n 2 /\n"
                             "TLINE-INPUT-DATA  l0.tli\n 0 0 0 0 60.0 60.0 100.0 0.0 0.0\n" + kBranches,
                             2);
    ASSERT_FALSE(r.stopped) << r.out;
    // One line and one modal line, but no modes: the entry is counted although it adds nothing to
    // solve.
    EXPECT_EQ(seen, (std::array<Int, 3>{1, 1, 0}));
}

// A later run meets the short mode again: its warning pair, but the closing message
// only once (the count of short modes is used up).
TEST(LineSetup, SecondRunWarnsWithoutTheClosingMessage) {
    LineCase c;
    c.file("lx.tlo", bergeron_block(1, kHead, {"0.042 300.0 0.0 0.0 1.0"}));
    // 0.042 ms is 0.84 steps, above the limit of 0.8, so the first run continues and a second one
    // can take place.
    const ModelRun r = c.run(kBranches + "TLINES:\n" + header_entry("lx", 1, " 1 1 /", " 2 2 /"), 2, "", 2);
    ASSERT_FALSE(r.stopped) << r.out;
    // Counts the places where a text occurs in the whole output, since expect_lines_in_order shows
    // that a line is present but not how often.
    auto count = [&](const std::string& s) {
        Int n = 0;
        for (std::size_t p = r.out.find(s); p != std::string::npos; p = r.out.find(s, p + 1)) ++n;
        return n;
    };
    // One warning for each of the two runs, as the set-up examines the line again.
    EXPECT_EQ(count("Time step is too large for the tline/cable 'lx'. "), 2);
    EXPECT_EQ(count("Continuing with travel time(s) adjusted to one time step."), 1);
}

}  // namespace
}  // namespace kesta::test
