// The map-file reader: section order, pages, the case-wide sections and the
// stops of the dispatcher.
#include <string>

#include "input_fixture.hpp"
#include "network/gmstore.hpp"
#include "run/upcalls.hpp"

namespace kesta::test {
namespace {

// Common start of most cases. The limits matter to the tests below: with SUBSYSPAGE = 3 and OCNS =
// 3, the number 4 is the first one out of range for a local subsystem or an output channel.
const std::string HEAD =
    "DIMENSIONS:\n NODES = 5\n SUBSYS = 2\n SUBSYSPAGE = 3\n NNODES = 20\n OCNS = 3\n BRANCHES = 4\n"
    " TX = 3\n TXRX = 2\n STOI = 2\n CX = 2\n"
    "PARAMETERS:\n TIME_STEP = 5e-5\n PRINT_STEP = 5e-5\n FINISH_TIME = 0.01\n";

class MapReader : public InputTest {
protected:
    std::string load(const std::string& map) { return load_case(map); }
    std::string fails(const std::string& map) { return case_fails(map); }
};

TEST_F(MapReader, LoadsPagesAndCaseWideSections) {
    // Node 0 does not exist, so its voltage must be reported and ignored while the load goes on.
    // The DATADSD: section is skipped without a message.
    write("p1.dta", "VOLTAGES:\n 1 10.0\n 0 5\nDATADSD:\n 7 8\nENDPAGE\n");
    write("p2.dta", "IGNORE:\n x\nVOLTAGES:\n 1 0.5\nINCLUDE inc.dta\nENDPAGE\n");
    write("inc.dta", "VOLTAGES:\n 2, -4.5\nENDPAGE\n");
    // Page 1 puts its three nodes, 3, 4 and 5, in subsystem 2. Page 2 starts with 0 instead, so
    // its nodes have no common subsystem: the first record gives node numbers 1 and 2, and the
    // second the subsystem of each, 1 and 2.
    const std::string out = load(HEAD +
                                 "SUBSYSDIM:\n 2 5 5\nSUBS:\n 2 1 2\nMOCNS:\n 2 1 2\n 3 3 2 1\n"
                                 "RADIOLINKS:\n 2 3 1\nSTOI:\n 2 -7\nCX:\n 1 0.5\n"
                                 "OCNList:\nfirst\nC second, taken as it stands\n third\n"
                                 "MAP: 'p1.dta'\n 2 3 3 4 5\n 0 0\nDATADSD:\n 1 2 3\n"
                                 "MAP: \"p2.dta\"\n 0 2 1 2\n 0 2 1 2\n 0 0\nENDCASE:\n");
    // The rejected line is shown as one leading blank and a field of 50 characters: the four of "
    // 0 5" and 46 blanks.
    const std::string want =
        " ***WARN*** RDVOLTS: Invalid node #\n"
        " WARNING: RDVOLTS: Invalid node # on data line:\n"
        "  0 5" + std::string(46, ' ') + "\n"
        " in data file p1.dta      ...Data ignored\n";  // the INCLUDE line is known: no message
    EXPECT_EQ(out, want);
    EXPECT_EQ(CURUNIT, REST_UNIT);
    EXPECT_EQ(DELT, 5e-5);
    EXPECT_EQ(PRINT, 5e-5);
    EXPECT_EQ(FINTIM, 0.01);
    // Each page takes two leading entries, the first holding its subsystem, and then one entry per
    // node. Page 1 fills 1 to 5 and page 2 fills 6 to 9, which gives NNODE = 9.
    const Int pagenode[] = {2, 0, 3, 4, 5, 0, 0, 1, 2};
    for (Int k = 1; k <= 9; ++k) EXPECT_EQ(PAGENODE(k), pagenode[k - 1]) << k;
    EXPECT_EQ(NNODE, 9);
    EXPECT_EQ(NSUBS, 2);
    EXPECT_EQ(MAPNUMBERING, "NEW");
    // These are the subsystems from the second node record of page 2. Page 1 adds none, as its
    // nodes share one subsystem.
    EXPECT_EQ(PAGENDSS(1), 1);
    EXPECT_EQ(PAGENDSS(2), 2);
    EXPECT_EQ(PAGESUBS(1), 1);
    EXPECT_EQ(PAGESUBS(2), 2);
    // MOCNS: held two records, "2 1 2" and "3 3 2 1". The later one replaces the earlier, so there
    // are three channels and not five.
    EXPECT_EQ(NMOCN, 3);
    EXPECT_EQ(MOCNS(1), 3);
    EXPECT_EQ(MOCNS(3), 1);
    EXPECT_EQ(OCNNAME(1).trimmed(), "first");
    EXPECT_EQ(OCNNAME(2).trimmed(), "C second, taken as it stands");
    EXPECT_EQ(OCNNAME(3).trimmed(), " third");
    EXPECT_EQ(VNODE(3, 2), 10.0);    // page 1 node 1: local node 3 of subsystem 2
    EXPECT_EQ(VNODE(2, 2), -4.5);    // page 2 node 2: local node 2 of subsystem 2
    EXPECT_EQ(VNODE(1, 1), 0.5);
    EXPECT_EQ(NBUS(2), 3);
    EXPECT_EQ(SSDIM(1), 5);
    EXPECT_TRUE(GMSTORE_READY());
    EXPECT_EQ(TXRX(1), 3);
    EXPECT_EQ(TXRX(2), 1);
    EXPECT_EQ(STOI(2), -7);
    EXPECT_EQ(CX(1), 0.5);

    // A second run reads the same file into the allocated arrays.
    NRUN = 2;
    // The voltage message for node 0 appears again in this run, so the output is not compared as a
    // whole. NNODE starts afresh: two leading entries and one node make 3.
    EXPECT_EQ(load(HEAD + "MAP: 'p1.dta'\n 1 1 2\n 0 0\nENDCASE:\n").find("Unknown"), std::string::npos);
    EXPECT_EQ(CURUNIT, REST_UNIT);
    EXPECT_EQ(NNODE, 3);
}

TEST_F(MapReader, MisplacedAndMalformedSectionsStop) {
    write("endcase.dta", "ENDCASE:\n");
    write("after.dta", "ENDPAGE\n");
    write("loop.dta", "MAP: loop.dta\n 1 0\n 0 0\nENDPAGE\n");
    write("p.dta", "ENDPAGE\n");
    write("bare.dta", "VOLTAGES:\nINCLUDE bare.inc\nENDPAGE\n");
    write("bare.inc", "! no header\n 1 5.0\nENDPAGE\n");
    write("cut.dta", "ENDFILE:\nVOLTAGES:\n 2\n");
    // A map and one line that its output must hold. A map that prints several messages is listed
    // once for each, because an error such as a bad number in SUBS: is reported first and the stop
    // follows at the end of the section.
    struct Case {
        std::string map;
        std::string line;
    };
    const Case cases[] = {
        {HEAD + "MAP: endcase.dta\n 1 0\n 0 0\n", " Missplaced ENDCASE: keyword in data file"},
        {HEAD + "MAP: after.dta\n 1 0\n 0 0\n 1 2\nENDCASE:\n",
         " Data line after ENDPAGE where a section keyword is expected"},
        {"DIMENSIONS:\n NODES = 2\nPARAMETERS:\n TIME_STEP = 1e-5\nENDCASE:\n",
         " If you have electrical nodes you must have"},
        {HEAD + "MAP: loop.dta\n 1 0\n 0 0\nENDCASE:\n", " MAP: names a file that is already open: loop.dta"},
        {HEAD + "SUBS:\n 3 1 4 3\nENDCASE:\n", " Invalid local subsystem number:            4"},
        {HEAD + "SUBS:\n 3 1 4 3\nENDCASE:\n", " Errors occurred in SUBS section of map file"},
        {HEAD + "SUBS:\n 4 1 1 1 1\nENDCASE:\n", " Invalid # of local subsystems:            4"},
        {HEAD + "SUBS:\nMOCNS:\nENDCASE:\n", " Unexpected end of subsystem mapping"},
        {HEAD + "SUBS:\n 2 1\nENDCASE:\n", " Error reading Subsystem information in map file"},
        {HEAD + "MOCNS:\n 11 1 2 3 4 5 6 7 8 9 10 11\nENDCASE:\n",
         " Invalid number of selected output channels in MOCNS:           11"},
        // The output files index the channels by these numbers: 0 and OCNS + 1 exist nowhere.
        {HEAD + "MOCNS:\n 3 1 0 4\nENDCASE:\n", " Invalid output channel number in MOCNS:            0"},
        {HEAD + "MOCNS:\n 3 1 0 4\nENDCASE:\n", " Invalid output channel number in MOCNS:            4"},
        {HEAD + "MOCNS:\n 3 1 0 4\nENDCASE:\n", " Errors occurred in MOCNS section of map file"},
        {"DIMENSIONS:\nPARAMETERS:\n TIME_STEP = 1e-5\nOCNList:\n name\nENDCASE:\n",
         " OCNList: holds channel descriptions but the case has no output channels (OCNS)"},
        {HEAD + "OCNList:\n a\nENDCASE:\n", " Unexpected End_Of_File"},
        // The pre-scan leaves a page at ENDFILE:, the reading skips that keyword and
        // reads on: a record cut off at the end of the file is met there.
        {HEAD + "MAP: cut.dta\n 1 2 1 2\n 0 0\nENDCASE:\n", " READDATA: Unknown data file section: ENDFILE:"},
        {HEAD + "MAP: cut.dta\n 1 2 1 2\n 0 0\nENDCASE:\n", " Unexpected End_Of_File"},
        // One description too few: the MAP: line is taken as the third, its node map is left.
        {HEAD + "OCNList:\na\nb\nMAP: p.dta\n 1 1 1\n 0 0\nENDCASE:\n",
         " OCNList: does not hold OCNS =           3 descriptions: a data line follows them:  1 1 1"},
        {HEAD + "OCNList:\na\nb\nc\nd\nENDCASE:\n",
         " OCNList: does not hold OCNS =           3 descriptions: a data line follows them: d"},
        {HEAD + "MAP: bare.dta\n 1 0\n 0 0\nENDCASE:\n",
         " Data line before any section header in the included file bare.inc"},
        {HEAD + "MAP: bare.dta\n 1 0\n 0 0\nENDCASE:\n", "    1 5.0"},
        {HEAD + "BRANCHES:\n 1 0 R 1\nENDCASE:\n", " BRANCHES: section found before the first MAP: line"},
        {HEAD + "VOLTAGES:\n 1 1\nENDCASE:\n", " VOLTAGES: section found before the first MAP: line"},
        {HEAD + "MAP: nosuch.dta\n 1 0\n 0 0\n", " ***WARN*** KESTA: Error while opening file for read: nosuch.dta"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.map);
        CURUNIT = REST_UNIT;
        const std::string out = fails(c.map);
        EXPECT_TRUE(has_line(out, c.line)) << out;
    }
    // READDATA is called directly here, without case_fails, so the unit and the start file must be
    // set by hand. The last case stopped with its files still open.
    CURUNIT = REST_UNIT;
    STARTFILE = "nosuch.map";
    const std::string out = stops([] { READDATA(); });
    EXPECT_TRUE(has_line(out, " ***WARN*** KESTA: Error while opening file for read: nosuch.map")) << out;
}

TEST_F(MapReader, SectionsOfOtherSubsystemsNeedTheirReaders) {
    write("tr.dta", "TRANSFORMERS:\n 1\nENDPAGE\n");
    write("tl.dta", "TLINES:\n 1\nENDPAGE\n");
    const char* files[] = {"tr.dta", "tl.dta"};
    const char* lines[] = {" TRANSFORMERS: sections cannot be read: transformers are not part of this build",
                           " TLINES: sections cannot be read: transmission lines are not part of this build"};
    // This hook reads nothing and just moves on to the next keyword. DSMINT has not been set by
    // this test yet, so the TRANSFORMERS: section has to stop the run.
    UPCALLS.DSLINTDIM = [] { NEXTKEY(); };
    for (int i = 0; i < 2; ++i) {
        CURUNIT = REST_UNIT;
        const std::string out = fails(HEAD + "MAP: " + files[i] + "\n 1 0\n 0 0\nENDCASE:\n");
        EXPECT_TRUE(has_line(out, lines[i])) << out;
    }
    // Installed readers get the page context of the MAP: line.
    static Int seen_base = -1;
    UPCALLS.DSMINT = [](Int& pagebase) {
        seen_base = pagebase;
        NEXTKEY();
    };
    CURUNIT = REST_UNIT;
    load(HEAD + "MAP: tr.dta\n 1 0\n 0 0\nMAP: tr.dta\n 1 1 1\n 0 0\nENDCASE:\n");
    // The hook runs once per page and the last value stays. The first page has no nodes and takes
    // entries 1 and 2; the leading entries of the second are 3 and 4. The base is thus 4, and node
    // n of that page is at PAGENODE(4 + n).
    EXPECT_EQ(seen_base, 4);
}

// After the first, descriptions are records as they stand, keyword-like or not;
// the count check looks only at the line after them.
TEST_F(MapReader, OcnListDescriptionsAreTakenAsTheyStand) {
    // OCNS = 3, so exactly three records are taken, even "Main:Ia" and " 1 2". The comment after
    // them is passed over and ENDCASE: follows, so the count check finds no data line and nothing
    // is printed.
    EXPECT_EQ(load(HEAD + "OCNList:\nIa\nMain:Ia\n 1 2\n! a comment after them\nENDCASE:\n"), "");
    EXPECT_EQ(OCNNAME(1).trimmed(), "Ia");
    EXPECT_EQ(OCNNAME(2).trimmed(), "Main:Ia");
    EXPECT_EQ(OCNNAME(3).trimmed(), " 1 2");
}

// NODES is not given, so the stop for a case that has nodes but lacks other dimensions does not
// apply, and no MAP: line is needed.
TEST_F(MapReader, EmptyCaseLoadsWithoutNodes) {
    EXPECT_EQ(load("DIMENSIONS:\nPARAMETERS:\n TIME_STEP = 1e-5\n PRINT_STEP = 1e-5\n FINISH_TIME = 1\nENDCASE:\n"), "");
    EXPECT_EQ(CURUNIT, REST_UNIT);
    EXPECT_EQ(NSUBSYS, 0);
    EXPECT_EQ(NNODE, 0);
}

// The whole output is compared, which also shows that DATADSO: is a known section skipped in
// silence. The data lines under BRANCH: must be passed over without messages of their own.
TEST_F(MapReader, UnknownSectionsAreReportedAndSkipped) {
    const std::string out = load(HEAD + "BRANCH:\n 1 2\n 3 4\nDATADSO:\n 5\nMAINPAGE:\nENDCASE:\n");
    EXPECT_EQ(out,
              " READDATA: Unknown data file section: BRANCH:\n"
              " READDATA: Unknown data file section: MAINPAGE:\n");
    EXPECT_EQ(CURUNIT, REST_UNIT);
}

}  // namespace
}  // namespace kesta::test
