// DIMENSIONS: reader with its pre-scan and checks, and the writer read back.
#include <algorithm>
#include <string>
#include <vector>

#include "input_fixture.hpp"
#include "run/upcalls.hpp"

namespace kesta::test {
namespace {

// One row per key of the section: where its amount lands in NDUSE (and in ND, which shares the
// numbering) and how much the reader adds to the amount read when STARTMODE is "DATA". The rows
// leave out the indices 18, 39, 40, 50 and 65 to 68, which the first test checks on their own.
struct KeyIndex {
    const char* key;
    int k;
    Int headroom;
};

// Every key with its NDUSE index and the headroom of a data start.
const std::vector<KeyIndex> KEYS = {
    {"NODES", 1, 0}, {"SUBSYS", 2, 0}, {"WINDINGS", 3, 0}, {"TRAFOS", 4, 0}, {"SUBSYSPAGE", 7, 0},
    {"UMEC", 9, 0}, {"STOR", 10, 10000}, {"VARS", 11, 0}, {"CONS", 12, 0}, {"OCNS", 13, 0},
    {"BRANCHES", 15, 0}, {"SPARSITY", 19, 0}, {"NNODES", 21, 0}, {"NPAGES", 22, 0}, {"STOL", 23, 0},
    {"STOI", 24, 0}, {"STOF", 25, 0}, {"STOC", 26, 0}, {"STORL", 27, 1000}, {"STORI", 28, 1000},
    {"STORF", 29, 1000}, {"STORC", 30, 1000}, {"MAXMODES", 5, 0}, {"TLINES", 6, 0}, {"MAXPOLES", 8, 0},
    {"TRAVWAVES", 31, 0}, {"TRANSFORMS", 32, 0}, {"TRANSPOLES", 33, 0}, {"ATTPOLES", 34, 0},
    {"SURGEPOLES", 35, 0}, {"NUMMODES", 36, 0}, {"TLINES-MFDTD", 53, 0}, {"NUMMODES-MFDTD", 54, 0},
    {"MAXMODES-MFDTD", 55, 0}, {"MAXPOLES-MFDTD", 56, 0}, {"MAXINC-MFDTD", 57, 0}, {"TLINES-TOTAL", 58, 0},
    {"TLINES-PH", 41, 0}, {"NUMMODES-PH", 42, 0}, {"MAXMODES-PH", 43, 0}, {"TRAVWAVES-PH", 44, 0},
    {"PROP-PH", 45, 0}, {"HSERC-PH", 46, 0}, {"YCSERC-PH", 47, 0}, {"XHK-PH", 48, 0}, {"MAXPOLES-PH", 49, 0},
    {"TX", 37, 0}, {"TXRX", 38, 0}, {"CX", 16, 0}, {"CXMAP", 17, 0}, {"RTCL", 61, 1000}, {"RTCI", 62, 1000},
    {"RTCF", 63, 1000}, {"RTCC", 64, 1000}, {"STXFRL", 51, 100}, {"STXFRI", 52, 100}, {"STXFRF", 59, 100},
    {"STXFRC", 60, 100}, {"KOB-SERVERS", 69, 0}, {"KOB-CLIENTS", 70, 0}, {"CSCS", 14, 0}, {"CSCR", 20, 0},
};

// A small, distinct amount for each key.
Int amount(const KeyIndex& d) { return d.k % 7 + 2; }

// Puts a second number, 999, on every line to show that only the first one counts. The order of
// KEYS matters here: a NODES line also sets the sparsity, so SPARSITY has to come later to keep
// its own amount. HARM_N has no row in KEYS, and the reader must take it without a message.
std::string all_keys_section() {
    std::string s = "DIMENSIONS:\n";
    for (const KeyIndex& d : KEYS) s += " " + std::string(d.key) + " = " + std::to_string(amount(d)) + " 999\n";
    return s + " HARM_N = 77\n";
}

// RDDIM looks beyond its own section, so even the smallest map needs a positive time step and an
// ENDCASE: line; without them the read stops.
const std::string PARAMS_AND_END = "PARAMETERS:\n TIME_STEP = 5e-5\nENDCASE:\n";

class Dimensions : public InputTest {
protected:
    // Reads DIMENSIONS: of a map file as a run's first reader does.
    std::string read_map(const std::string& text) {
        write("case.map", text);
        STARTFILE = "case.map";
        MAPSNAPNAME = STARTFILE;
        DATAFNAME = STARTFILE;
        // A finished read leaves CURUNIT on MAP_UNIT, so it is set back before each new start.
        CURUNIT = REST_UNIT;
        OPENFILE();
        return quiet([] { RDDIM(); });
    }
    // Returns what was printed by a read that is expected to stop. Unlike read_map it leaves
    // CURUNIT alone, so a caller that needs a fresh start sets it first.
    std::string stops_on(const std::string& text) {
        write("case.map", text);
        STARTFILE = "case.map";
        MAPSNAPNAME = STARTFILE;
        DATAFNAME = STARTFILE;
        return stops([] {
            OPENFILE();
            RDDIM();
        });
    }
};

// STOR, for example, has k = 10 and so the amount 10 % 7 + 2 = 5: NDUSE(10) must be 10005 on a
// data start and 5 on a snapshot start. The empty output also shows that neither HARM_N nor the
// trailing 999 draws a warning.
TEST_F(Dimensions, EveryKeySetsItsAmountWithTheHeadroomOfADataStart) {
    for (const char* mode : {"DATA", "SNAP"}) {
        SCOPED_TRACE(mode);
        STARTMODE = mode;
        const std::string out = read_map(all_keys_section() + PARAMS_AND_END);
        EXPECT_EQ(out, "");
        const bool data = STARTMODE == "DATA";
        for (const KeyIndex& d : KEYS) EXPECT_EQ(NDUSE(d.k), amount(d) + (data ? d.headroom : 0)) << d.key;
        for (int k : {18, 39, 40, 50, 65, 66, 67, 68}) EXPECT_EQ(NDUSE(k), 0) << k;
        EXPECT_EQ(NSUBSYS, NDUSE(2));
        EXPECT_EQ(NOCN, NDUSE(13));
        // The reader ends on the header of the following section, ready for whoever reads that
        // one.
        EXPECT_EQ(SECTION.trimmed(), "PARAMETERS:");
    }
}

// A NODES line with n nodes sets the sparsity to n(n-1)/2 + 1: 10 nodes give 46, 4 give 7 and a
// single node gives 1. UMEC is 5 unless a line sets it.
TEST_F(Dimensions, NodesSetTheSparsityUnlessALaterLineGivesIt) {
    struct Case {
        const char* lines;
        Int nodes, sparsity, umec;
    };
    // The lines act in the order they stand: SPARSITY = 7 ahead of NODES = 10 is overwritten by
    // 46, but after it the 7 stays. Of two NODES lines the second wins, for the sparsity as well.
    const Case cases[] = {
        {" NODES = 10\n", 10, 46, 5},
        {" NODES = 1\n", 1, 1, 5},
        {" SPARSITY = 7\n NODES = 10\n", 10, 46, 5},
        {" NODES = 10\n SPARSITY = 7\n UMEC = 12\n", 10, 7, 12},
        {" NODES = 3\n NODES = 4\n", 4, 7, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        STARTMODE = "SNAP";
        read_map(std::string("DIMENSIONS:\n") + c.lines + PARAMS_AND_END);
        EXPECT_EQ(NDUSE(1), c.nodes);
        EXPECT_EQ(NDUSE(19), c.sparsity);
        EXPECT_EQ(NDUSE(9), c.umec);
    }
}

TEST_F(Dimensions, BadLinesStopWithTheirMessage) {
    struct Case {
        const char* text;
        const char* line;
    };
    // The two size limits are checked on the resulting amount, not on the number typed. 70000
    // nodes fit an Int, but their sparsity 70000·69999/2 + 1 = 2449965001 does not, and the
    // message still names NODES. STOR fails only once its headroom of 10000 is added, which gives
    // 2147493000.
    const Case cases[] = {
        {"PARAMETERS:\n", " First section in map/snap file must be DIMENSIONS:"},
        {" NODES = 1\nDIMENSIONS:\n", " First section in map/snap file must be DIMENSIONS:"},
        {"DIMENSIONS:\n NODES =\n", " Empty dimension for NODES"},
        {"DIMENSIONS:\n NODES 5\n", " Empty dimension for NODES"},
        {"DIMENSIONS:\n NODES = -1\n", " Negative dimesion           -1 for NODES"},
        {"DIMENSIONS:\n NODES = ten\n", " Error while reading map file case.map"},
        // A stray carriage return is no blank to the value check, but the read finds no number.
        {"DIMENSIONS:\n NODES = \r\r\n", " End_Of_File reached while reading map file"},
        {"DIMENSIONS:\n NODES = 70000\n", " Dimension too large for NODES: 2449965001"},
        {"DIMENSIONS:\n STOR = 2147483000\n", " Dimension too large for STOR: 2147493000"},
        {"DIMENSIONS:\n NODES = 1\n", " End_Of_File while reading data file case.map"},
        {"DIMENSIONS:\n NODES = 1\nPARAMETERS:\n TIME_STEP = 0\nENDCASE:\n",
         " ERROR: Undefined, Zero or Negative time-step"},
        {"DIMENSIONS:\n NODES = 1\nPARAMETERS:\n TIME_STEP = 1e-5\nGLOBAL_TLINES:\nENDCASE:\n",
         " GLOBAL_TLINES: sections cannot be read: transmission lines are not part of this build"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Every case starts from the same unit and from a section name other than DIMENSIONS:, so
        // nothing left by the case before can satisfy the first-section check.
        CURUNIT = REST_UNIT;
        SECTION = "MAINPAGE:";
        const std::string out = stops_on(c.text);
        EXPECT_TRUE(has_line(out, c.line)) << out;
    }
}

TEST_F(Dimensions, UnknownKeysAndTransformerWindingsOnlyWarn) {
    STARTMODE = "SNAP";
    std::string out = read_map("DIMENSIONS:\n FOO = 3\n HARM_N = 4\n TRAFOS = 2\n WINDINGS = 1\n" + PARAMS_AND_END);
    const std::string want =
        " ***WARN*** Unknown Dimension in map/snap file\n"
        " WARNING: Unknown dimension: FOO\n"
        " or in-line data in map file: case.map\n"
        " Continuing reading map file\n"
        " ***WARN*** Detected inconsistency between the number of transformers\n"
        " ***WARN***  and the maximum number of windings per transformer. \n"
        " ***WARN*** The likely cause is an incorrect usage of the script directives\n"
        " ***WARN***  #TRANSFORMERS and #WINDINGS in custom models.\n";
    // An exact comparison, because HARM_N must add no text of its own. The transformer warning
    // needs at least one transformer and fewer than two windings; an absent WINDINGS line counts
    // as too few, as the next read shows.
    EXPECT_EQ(out, want);
    EXPECT_EQ(NDUSE(4), 2);
    out = read_map("DIMENSIONS:\n TRAFOS = 1\n" + PARAMS_AND_END);
    EXPECT_NE(out.find("Detected inconsistency"), std::string::npos) << out;
    out = read_map("DIMENSIONS:\n TRAFOS = 1\n WINDINGS = 2\n" + PARAMS_AND_END);
    EXPECT_EQ(out, "");
}

// A line pre-scan double: counts its calls and reads its section away.
int g_prescans = 0;
// The time step as the double saw it, to show that PARAMETERS: has been read by the time a line
// section is visited.
Real g_prescan_delt = 0.0;
void count_lines() {
    ++g_prescans;
    g_prescan_delt = DELT;
    // Index 6 is TLINES, so each visit adds one to the amount the map gave.
    NDUSE(6) += 1;
    NEXTKEY();
}

TEST_F(Dimensions, PreScanVisitsEveryLineSectionOfTheCase) {
    UPCALLS.DSLINTDIM = count_lines;
    g_prescans = 0;
    // The MAP: line right after a header, a page whose lines follow an INCLUDE,
    // and a GLOBAL_TLINES: section right after the first line section.
    write("page.dta", "INCLUDE inc.dta\nTLINES:\n 1 2 3\nGLOBAL_TLINES:\n 4\nENDPAGE\n");
    write("inc.dta", "TLINES:\n 9\nENDPAGE\n");
    const std::string map =
        "DIMENSIONS:\n NODES = 4\n SUBSYS = 1\n TLINES = 1\n"
        "PARAMETERS:\n TITLE = 'prescan'\n TIME_STEP = 2e-5\n"
        "SUBS:\nMAP: 'page.dta'\n 1 0\n 0 0\nENDCASE:\n";
    read_map(map);
    // The visits are TLINES: in inc.dta, then TLINES: and GLOBAL_TLINES: in page.dta. The ENDPAGE
    // of the included file must not end the page that includes it. With the 1 from the map,
    // NDUSE(6) becomes 1 + 3 = 4.
    EXPECT_EQ(g_prescans, 3);
    EXPECT_EQ(g_prescan_delt, 2e-5);
    EXPECT_EQ(NDUSE(6), 4);
    // The map file is open again, just after its PARAMETERS: header.
    EXPECT_EQ(CURUNIT, MAP_UNIT);
    EXPECT_EQ(SECTION.trimmed(), "PARAMETERS:");
    RDCMNT();
    EXPECT_EQ(CURLINE.trimmed(), " TITLE = 'prescan'");
}

TEST_F(Dimensions, LaterRunsKeepLineAmountsAndCheckAgainstTheFirstAllocation) {
    UPCALLS.DSLINTDIM = count_lines;
    g_prescans = 0;
    const std::string tail = "PARAMETERS:\n TIME_STEP = 5e-5\nTLINES:\n 1\nENDCASE:\n";
    read_map("DIMENSIONS:\n NODES = 4\n TXRX = 2\n" + tail);
    EXPECT_EQ(NDUSE(6), 1);
    EXPECT_EQ(ND(1), 4);

    // From the second run on, the line sections are not scanned again and the amounts are checked
    // against ND, which the first run fixed.
    NRUN = 2;
    CURUNIT = REST_UNIT;
    std::string out = read_map("DIMENSIONS:\n NODES = 3\n TXRX = 1\n" + tail);
    EXPECT_EQ(out, "");
    EXPECT_EQ(g_prescans, 1);
    EXPECT_EQ(NDUSE(6), 1);

    // Every line amount survives into a later run; every other amount is read afresh.
    const std::vector<int> line_amounts = {5, 6, 8, 31, 32, 33, 34, 35, 36, 41, 42, 43, 44, 45, 46,
                                           47, 48, 49, 53, 54, 55, 56, 57, 58, 69, 70};
    // Starts every amount from its allocated value, so that a kept line amount is not zero and can
    // be told from one that was reset.
    for (int k = 1; k <= NDIMS; ++k) NDUSE(k) = ND(k);
    CURUNIT = REST_UNIT;
    EXPECT_EQ(read_map("DIMENSIONS:\n NODES = 3\n" + tail), "");
    for (int k = 1; k <= NDIMS; ++k) {
        const bool line = std::find(line_amounts.begin(), line_amounts.end(), k) != line_amounts.end();
        // NODES as read, UMEC its default, the sparsity lists those of 3 nodes (3·2/2 + 1).
        const Int want = line ? ND(k) : k == ND_NODES ? 3 : k == ND_UMEC ? 5 : k == ND_SPARSITY ? 4 : 0;
        EXPECT_EQ(NDUSE(k), want) << "NDUSE(" << k << ")";
        if (line) {
            EXPECT_NE(want, 0) << "a kept amount must differ from a reset one: " << k;
        }
    }

    CURUNIT = REST_UNIT;
    // Both shortages have to be listed before the stop, so the check cannot end at the first one
    // it finds.
    out = stops_on("DIMENSIONS:\n NODES = 6\n TXRX = 3\n" + tail);
    const std::string want =
        " ERROR: Insufficient # of nodes (ND1):\n"
        " Required:    6;   Available:    4\n"
        " ERROR: Insufficient wireless\n"
        "        transmitters and receivers (ND38):\n"
        " Required:    3;   Available:    2\n"
        " ^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^\n"
        " NDCHECK: Report this problem. \n";
    EXPECT_EQ(out.substr(0, want.size()), want);
}

TEST_F(Dimensions, WriterOutputReadsBackToTheSameAmounts) {
    for (const KeyIndex& d : KEYS) {
        NDUSE(d.k) = amount(d) * 3;
        // Used and available differ by one so that swapped columns would show: NODES is 3·3 = 9
        // used and 10 available. ND must not be smaller than NDUSE, or the later-run check would
        // stop the read below.
        ND(d.k) = NDUSE(d.k) + 1;
    }
    NDUSE(10) = ND(10) = 123456789;  // wider than the 8-column field
    DATAFNAME = "dims.snp";
    OPENFILE1(0);
    WRITEDIM(CURUNIT);
    CLOSEFILE();
    const std::string text = read_file(tmp_.path() / "dims.snp");
    EXPECT_EQ(text.substr(0, 50), "\n DIMENSIONS:                Used       Available\n");
    EXPECT_NE(text.find("\n NODES                 =       9              10\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n STOR                  =123456789        123456789\n"), std::string::npos) << text;
    // A Fortran-style field that is too narrow would be filled with asterisks; the nine digits of
    // STOR must widen it instead.
    EXPECT_EQ(text.find('*'), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 4), "\n  \n");

    // Copied because the read below writes into NDUSE itself.
    FVec<Int, NDIMS> written = NDUSE;
    NRUN = 2;
    // A snapshot start adds no headroom; on a data start STOR would come back 10000 larger.
    STARTMODE = "SNAP";
    // The written text opens with a line break, which is dropped so that the file begins with the
    // DIMENSIONS: header.
    write("dims.snp", text.substr(1) + PARAMS_AND_END);
    MAPSNAPNAME = DATAFNAME = "dims.snp";
    CURUNIT = REST_UNIT;
    OPENFILE();
    EXPECT_EQ(quiet([] { RDDIM(); }), "");
    // SPARSITY was written as 21, while 9 nodes alone would give 37, so this also holds the writer
    // to putting SPARSITY after NODES.
    for (const KeyIndex& d : KEYS) EXPECT_EQ(NDUSE(d.k), written(d.k)) << d.key;
}

}  // namespace
}  // namespace kesta::test
