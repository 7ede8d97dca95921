// Snapshots in process: the layout of the parameter and network sections, the round
// trip of a state that fills every section, the refusals of damaged files, the map
// update over a series of runs, and the file names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "input/input.hpp"
#include "network/gmstore.hpp"
#include "network/network.hpp"
#include "output/output.hpp"
#include "output/snapfields.hpp"
#include "run/run.hpp"
#include "run/snapfiles.hpp"
#include "run/storage_rows.hpp"
#include "support/testsupport.hpp"

using namespace kesta;
namespace fs = std::filesystem;
using kesta::test::captured;
using kesta::test::capture_stop;
using kesta::test::lines_of;
using kesta::test::read_file;

namespace {

// A real of random sign, mantissa and exponent, never subnormal, infinite or NaN.
Real random_real(std::mt19937_64& rng) {
    for (;;) {
        const std::uint64_t bits = rng();
        const std::uint64_t exponent = (bits >> 52) & 0x7FF;
        if (exponent != 0 && exponent != 0x7FF) return std::bit_cast<Real>(bits);
    }
}

// Every storage array filled with varied values: reals of random bits, integers 0
// or 1 (a valid node and index everywhere), random logicals, texts without blanks.
void fill_everything(std::mt19937_64& rng) {
    for_each_row([&](auto& a, Group, auto, auto&&) {
        using T = std::remove_cvref_t<decltype(a.all()[0])>;
        for (T& v : a.all()) {
            if constexpr (std::is_same_v<T, Real>) v = random_real(rng);
            else if constexpr (std::is_same_v<T, Complex>) v = Complex(random_real(rng), random_real(rng));
            else if constexpr (std::is_same_v<T, Int>) v = static_cast<Int>(rng() % 2);
            else if constexpr (std::is_same_v<T, Logical>) v = (rng() % 2) == 0;
            else v = "w" + std::to_string(rng() % 1000);
        }
    });
}

class Snapshot : public ::testing::Test {
protected:
    kesta::test::TempDir dir;

    void SetUp() override {
        RESTORE_START();
        fs::current_path(dir.path());
        start();
    }
    void TearDown() override {
        fs::current_path("/");
        RESTORE_START();
    }
    // What a process and a first run set before a case is loaded.
    static void start() {
        VERSION = 4.6;
        CURUNIT = REST_UNIT;
        NRUN = 1;
        NRUNS = 1;
        STARTMODE = "SNAP";
        FINTIM = 10.0;
        DELT = 5e-5;
        PRINT = 1e-4;
        MAPFNAME = "none.map";
    }
    // The storage of the amounts in NDUSE, as the first run allocates it.
    static void allocate(const std::vector<Int>& ssdim = {}) {
        NDUSE(9) = 5;
        Int status = 0;
        DYNALLOC(status);
        ASSERT_EQ(status, 0);
        ALLOCSSDIM(ND(2), status);
        for (std::size_t k = 0; k < ssdim.size(); ++k) SSDIM(static_cast<Int>(k + 1)) = ssdim[k];
        ALLOCGM(ND(2), SSDIM, status);
        ASSERT_EQ(status, 0);
        NSUBSYS = NDUSE(2);
        NOCN = NDUSE(13);
        RESETSTATE();
    }
    // Writes a snapshot at the end of the present step and gives its text.
    static std::string write(const char* name) {
        SNAPFNAME = name;
        SNAPNEWF = false;
        captured([] { WRITESNP(); });
        return read_file(snap_single_name(Text34(name)));
    }
    // Loads a snapshot into a fresh process state.
    static void load(const char* name) {
        RESTORE_START();
        start();
        STARTFILE = name;
        captured([] { READSNP(); });
        NSTEP = IIISNP;
    }
};

// The parameter section: the lines the reader keys on, the resistance form of the
// short-circuit conductance, and the step of a snapshot the front end asks for.
TEST_F(Snapshot, ParameterSectionLines) {
    NDUSE(2) = 1;
    allocate();
    TITLE = "Test case";
    NSTEP = 2000;
    DATAFNAME = "parm.txt";
    OPENFILE1(3);
    WRITEPARM(CURUNIT);
    CLOSEFILE();
    const std::vector<std::string> lines = lines_of(read_file("parm.txt"));
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[2], "  TITLE          = 'Test case" + std::string(41, ' ') + "'");
    EXPECT_EQ(lines[7], "  SNAP_IIISNP    = " + std::string(8, ' ') + "2000");

    struct Case {
        Int nsubsys;
        Real conductance;
        bool rtsnap;
        const char* title;
        std::vector<std::string> want;    // lines that must be there
        std::vector<std::string> absent;  // keys that must not
    };
    const std::string longtitle(70, 'x');
    const Case cases[] = {
        {1, 0.0, false, "t", {" SHORT_CIRCUIT  =  0.10000000000000001E-04"}, {}},
        {1, 1e4, false, "t", {" SHORT_CIRCUIT  =  0.10000000000000000E-03"}, {}},
        {1, 1e8, true, "t", {"  SNAP_IIISNP    =         1999"}, {}},
        {1, 1e8, false, longtitle.c_str(), {"  TITLE          = '" + std::string(50, 'x') + "'"}, {}},
        {0, 1e8, false, "t", {"  USE_SUBSYSDIM   = 'NO'", " END:"},
         {"CHATTER_LEVEL", "SHORT_CIRCUIT", "SOLUTION", "DETECT_CHATTER", "REMOVE_CHATTER", "INTERPOLATE",
          "EXTRAPOLATE"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want.front());
        NSUBSYS = c.nsubsys;
        SHORT_CIRCUIT(1) = c.conductance;
        RTSNAP = c.rtsnap;
        TITLE = c.title;
        DATAFNAME = "parm.txt";
        OPENFILE1(3);
        WRITEPARM(CURUNIT);
        CLOSEFILE();
        const std::string text = read_file("parm.txt");
        for (const std::string& w : c.want) EXPECT_NE(text.find(w + "\n"), std::string::npos) << text;
        for (const std::string& a : c.absent) EXPECT_EQ(text.find(a), std::string::npos) << text;
    }
}

// PRINT_PARAMETERS = YES echoes the section on the console through the service
// the output installs.
TEST_F(Snapshot, ParametersEchoedOnTheConsole) {
    install_snapshots();
    std::ofstream("echo.map") << "PARAMETERS:\n TITLE = 'Echo'\n TIME_STEP = 1e-4\n PRINT_PARAMETERS = YES\nEND:\n";
    DATAFNAME = "echo.map";
    OPENFILE();
    RDCMNT();
    const std::string out = captured([] { RDPARM(); });
    CLOSEFILE();
    EXPECT_NE(out.find("\n PARAMETERS:\n  TITLE          = 'Echo "), std::string::npos) << out;
    EXPECT_NE(out.find("\n TIME_STEP      =  0.10000000000000000E-03\n"), std::string::npos) << out;
}

// 17 significant digits give every 8-byte real back unchanged through the
// free-form reader, in both the general and the exponent field, which keep their
// 24 columns.
TEST_F(Snapshot, RealFieldsReadBackBitForBit) {
    std::mt19937_64 rng(7);
    std::vector<Real> values = {0.0, -0.0, 0.1, 1.0 / 3.0, 1e16, 9.999999999999999e16, 1e17, 1e-300, -1e300,
                                5e-324, 2.2250738585072014e-308, 4.6};
    for (int k = 0; k < 20000; ++k) values.push_back(random_real(rng));
    for (Real v : values) {
        for (int form = 0; form < 2; ++form) {
            std::string field;
            if (form == 0) snap::put_real(field, v);
            else snap::put_exp(field, v);
            ASSERT_EQ(field.size(), 24u) << field;
            Real back = 1.0;
            ListRead rd{std::string_view(field)};
            rd >> back;
            ASSERT_TRUE(rd.ok()) << field;
            ASSERT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(v)) << field;
        }
    }
    std::string tiny;
    snap::put_real(tiny, 1e-300);
    EXPECT_EQ(tiny, " 0.10000000000000000-299");
}

// A state that fills every section (three subsystems, one of 300 buses and one
// without any, two transformers, the three line families, the line table with a KOB
// client end, the interfaced-component table, and channel names that look like a
// comment and a header) is written,
// loaded into a fresh process state and written again: the two files are the same.
TEST_F(Snapshot, WriteReadWriteGivesTheSameFile) {
    const std::pair<int, Int> amounts[] = {
        {1, 300}, {2, 3}, {3, 3}, {4, 2}, {5, 2}, {6, 1}, {7, 2}, {10, 17}, {13, 3}, {14, 2}, {15, 3}, {16, 2},
        {17, 1}, {20, 1}, {23, 3}, {24, 2}, {25, 20}, {26, 2}, {27, 81}, {28, 16}, {29, 9}, {30, 1}, {31, 3},
        {32, 4}, {33, 1}, {34, 1}, {35, 1}, {36, 2}, {37, 1}, {41, 1}, {42, 2}, {43, 2}, {44, 4}, {45, 4},
        {46, 4}, {47, 2}, {48, 2}, {49, 1}, {51, 1}, {52, 1}, {53, 1}, {54, 2}, {55, 2}, {56, 1}, {57, 1},
        {58, 3}, {59, 1}, {60, 1}, {61, 2}, {62, 2}, {63, 2}, {64, 2}, {69, 1}, {70, 1},
    };
    for (auto [k, v] : amounts) NDUSE(k) = v;
    NDUSE(19) = 2000;
    allocate();
    std::mt19937_64 rng(11);
    fill_everything(rng);

    TITLE = "Round trip";
    DELT = 5e-5;
    PRINT = 1e-4;
    NSTEP = 123;
    TIME = NSTEP * DELT;
    NOCN = 3;
    OCNNAME(1) = "Current Ia";
    OCNNAME(2) = "Main:Ia";
    OCNNAME(3) = "";
    NMOCN = 2;
    NTRFTOT = 2;
    NTLMODAL = 1;
    NTRAVWAVES = 3, NTRANSFORMS = 4, NTRANSPOLES = 1, NSURGEPOLES = 1, NATTPOLES = 1, NTLMODES = 2;
    NTLPHASE = 1, NTLPCOND = 2, TLPNCOND(1) = 2, TLPNG(1) = 1, TLPMAXD(1) = 1;
    TLPNHP(1, 1) = 1, TLPNYP(1, 1) = 1, TLPNYP(2, 1) = 0;
    NTLMFDTD = 1, NTLFCOND = 2;
    NKOBSERV = 1, NKOBCLNT = 1;
    TLINETAB(1, 4) = 0, TLINETAB(2, 4) = 1, TLINETAB(3, 4) = 2, TLINETAB(3, 5) = 2;
    TLINENAME(2) = "north", TLINENAME(3) = "south";
    // A line state the line step can take: the modal line's ends and its two modes'
    // rings and poles, and rows of a Bergeron line, a FRE-DEP server end and a
    // client end, their signal ranges from slot 1.
    TLSS1(1) = TLSS2(1) = 1, TLNCOND(1) = 2;
    for (Int m = 1; m <= 2; ++m) {
        TLNODE1(m) = TLNODE2(m) = 1, TLDELAY(m) = m, TLBUFPTR(m) = 1;
        TLNATTP(m) = TLNSURP(m) = m == 1 ? 1 : 0;
    }
    for (Int r = 1; r <= 3; ++r) {
        TLINETAB(r, 1) = r - 1 < 2 ? r - 1 : -1, TLINETAB(r, 2) = 1, TLINETAB(r, 3) = 0;
        for (Int c = 6; c <= 12; c += 2) TLINETAB(r, c) = 1;
    }
    KOBCSS(1) = 1, KOBCNODE(1, 1) = KOBCNODE(2, 1) = 1;
    TLPSS1(1) = TLPSS2(1) = 1, TLPBUFPTR(1) = 1, TLPRDPOS(1, 1) = TLPDELAY(1, 1) = 1;
    TLFSS1(1) = TLFSS2(1) = 1, TLFNSEG(1) = 0;
    for (Int c = 1; c <= 2; ++c) TLPNODE1(c) = TLPNODE2(c) = TLFNODE1(c) = TLFNODE2(c) = 1;
    NIFC = 3;
    CHATTER_LEVEL(1) = 0.002;
    SHORT_CIRCUIT(1) = 1e8;

    // Subsystem 1: four buses, ten set entries, a Norton bus and a switch.
    const Int nbus[] = {4, 0, 300};
    for (Int j = 1; j <= 3; ++j) {
        NBUS(j) = nbus[j - 1];
        NNORTON(j) = NBRANCH(j) = NSWITCH(j) = NTRAFO(j) = 0;
        for (Int i = 1; i <= NBUS(j); ++i) FRFIRST(i, j) = BSFIRST(i, j) = 1, FRLAST(i, j) = BSLAST(i, j) = 2;
    }
    NNORTON(1) = 1, NORTONBUS(1, 1) = 3;
    NBRANCH(1) = 3, NSWITCH(1) = 1, ISWBR(1, 1) = 2, SWITCH(2, 1) = true, NTRAFO(1) = 2;
    NBRANCH(3) = 2;
    TRNWDG(1) = 3, TRSS(1) = -1, TRNWDG(2) = 0, TRSS(2) = 1;
    SpView sp;
    GETGMSP(1, sp);
    const std::pair<Int, Int> set[] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {1, 2}, {2, 1}, {2, 3}, {3, 2}, {3, 4}, {4, 3}};
    for (auto [k, i] : set) sp(k, i) = true;
    GETGMSP(3, sp);
    for (Int k = 1; k <= 300; ++k)
        for (Int i = std::max(1, k - 1); i <= std::min(300, k + 1); ++i) sp(k, i) = true;

    const std::string first = write("one");
    const std::vector<std::string> lines = lines_of(first);

    // The layout: subsystem 1's ten matrix values, subsystem 3's rows of 255 and 45 digits.
    auto at = [&](const std::string& label, std::size_t from = 0) {
        for (std::size_t k = from; k < lines.size(); ++k)
            if (lines[k] == label) return k;
        ADD_FAILURE() << "no line " << label;
        return lines.size();
    };
    const std::size_t ss1 = at(" !*** SUBSYSTEM:   1");
    const std::size_t gm1 = at(" !*** Node conductances [GM]", ss1);
    EXPECT_EQ(lines.at(at(" !*** Sparsity matrix", ss1) + 1), "1100");
    EXPECT_EQ(lines.at(gm1 + 11), " !*** Branch data");
    const std::size_t rows3 = at(" !*** Sparsity matrix", at(" !*** SUBSYSTEM:   3"));
    EXPECT_EQ(lines.at(rows3 + 1), "11" + std::string(253, '0'));
    EXPECT_EQ(lines.at(rows3 + 2), std::string(45, '0'));
    EXPECT_EQ(lines.at(rows3 + 600), std::string(43, '0') + "11");
    EXPECT_EQ(lines.at(at(" ! OCNNAME:            3") + 1), "Current Ia");
    EXPECT_EQ(lines.back(), " ! End of Snap-shot");

    // Stand-alone, the ports of the two KOB ends are asked in table order.
    std::istringstream ports("4001\n4002\n");
    std::streambuf* console = std::cin.rdbuf(ports.rdbuf());
    RESTORE_START();
    start();
    STARTFILE = "one.snp";
    const std::string out = captured([] { READSNP(); });
    std::cin.rdbuf(console);
    NSTEP = IIISNP;
    EXPECT_NE(out.find(" Enter port number for KOB server north\n Enter port number for KOB client south\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(KOBSPORT(1), 4001);
    EXPECT_EQ(KOBCPORT(1), 4002);
    EXPECT_EQ(KOBHOST(1).trimmed(), "localhost");
    EXPECT_EQ(KOBHOST(2).trimmed(), "localhost");

    EXPECT_EQ(OCNNAME(2).trimmed(), "Main:Ia");
    EXPECT_EQ(NORTONBUS(1, 1), 3);
    EXPECT_TRUE(SWITCH(2, 1));
    EXPECT_EQ(NSTORL, 82);
    EXPECT_EQ(NEXC, 17);
    const std::string second = write("two");
    EXPECT_EQ(first, second);

    // A console that answers for the server end only stops the start at the client's.
    std::istringstream one_port("4001\n");
    console = std::cin.rdbuf(one_port.rdbuf());
    RESTORE_START();
    start();
    STARTFILE = "one.snp";
    const auto o = capture_stop([] { READSNP(); });
    std::cin.rdbuf(console);
    EXPECT_TRUE(o.stopped);
    EXPECT_NE(o.out.find("KESTA: No port number read for the KOB line end"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("READSNP"), std::string::npos) << o.out;
}

// A phase-domain line whose delay group and mode have no poles: their pole blocks
// are absent, not written as empty arrays, so the line's data after the MODEPH
// parameters is only the group's two history arrays; the file still reads back.
TEST_F(Snapshot, PhaseDomainPoleBlocksOfNoPolesAreAbsent) {
    const std::pair<int, Int> amounts[] = {{1, 1},  {2, 1},  {13, 1}, {41, 1}, {42, 2}, {43, 2},
                                           {44, 4}, {45, 4}, {46, 4}, {47, 2}, {48, 2}, {49, 1}};
    for (auto [k, v] : amounts) NDUSE(k) = v;
    allocate();
    NTLPHASE = 1, NTLPCOND = 1, TLPNCOND(1) = 1, TLPNG(1) = 1, TLPMAXD(1) = 0;
    TLPNHP(1, 1) = 0, TLPNYP(1, 1) = 0;
    TLPSS1(1) = TLPSS2(1) = 1, TLPNODE1(1) = TLPNODE2(1) = 1, TLPDELAY(1, 1) = TLPRDPOS(1, 1) = 1;
    TLPX1OLD(1, 1, 1) = 0.25, TLPX2OLD(1, 1, 1) = 0.5;

    const std::string first = write("nopoles");
    const std::vector<std::string> lines = lines_of(first);
    auto at = [&](const std::string& label) {
        for (std::size_t k = 0; k < lines.size(); ++k)
            if (lines[k] == label) return k;
        ADD_FAILURE() << "no line " << label;
        return lines.size();
    };
    const std::size_t modeph = at(" !*** MODEPH Parameters"), sparse = at(" !*** Sparse Stored Parameters");
    ASSERT_LT(modeph, sparse);
    // TLPMNP, TLPMR1..4, TLPMMAT, then TLPNGV1 and TLPNGV2 of the group.
    EXPECT_EQ(sparse - modeph, 9u) << first;
    EXPECT_NE(lines.at(sparse - 2).find("0.25"), std::string::npos) << first;
    EXPECT_NE(lines.at(sparse - 1).find("0.5"), std::string::npos) << first;

    load("nopoles.snp");
    EXPECT_EQ(TLPX1OLD(1, 1, 1), 0.25);
    EXPECT_EQ(TLPX2OLD(1, 1, 1), 0.5);
    EXPECT_EQ(write("again"), first);
}

// A case without subsystems ends right after the map file's name.
TEST_F(Snapshot, NoSubsystemsEndsAfterTheMapUpdate) {
    NDUSE(13) = 1;
    allocate();
    const std::vector<std::string> lines = lines_of(write("empty"));
    ASSERT_GE(lines.size(), 4u);
    const std::size_t n = lines.size();
    EXPECT_EQ(lines[n - 4], " MAP_UPDATE:");
    EXPECT_EQ(lines[n - 3], " none.map" + std::string(26, ' '));
    EXPECT_EQ(lines[n - 2], "!" + std::string(55, '='));
    EXPECT_EQ(lines[n - 1], " ! End of Snap-shot");
}

// A case whose storage families and channel list are all empty (a network without
// models or output channels), with and without subsystems: its snapshot reads back
// and is written again the same.
TEST_F(Snapshot, CaseWithoutStorageOrChannelsReadsBack) {
    for (const Int subsystems : {0, 1}) {
        RESTORE_START();
        start();
        NDUSE(1) = 1, NDUSE(2) = subsystems;
        allocate();
        if (subsystems > 0) NBUS(1) = 0;
        const std::string first = write("bare");
        const std::vector<std::string> lines = lines_of(first);
        ASSERT_GT(lines.size(), 2u);
        EXPECT_EQ(lines[1].size(), 3u * 24 + 2) << lines[1];  // version, time, step: H24 fields, a blank between
        // The description label stands without channels too, with its count.
        EXPECT_NE(first.find("\n ! OCNNAME:            0\n"), std::string::npos) << first;
        RESTORE_START();
        start();
        STARTFILE = "bare.snp";
        const auto o = capture_stop([] { READSNP(); });
        ASSERT_FALSE(o.stopped) << subsystems << " subsystems\n" << o.out;
        NSTEP = IIISNP;
        EXPECT_EQ(NOCN, 0);
        EXPECT_EQ(NMOCN, 0);
        EXPECT_EQ(write("again"), first) << subsystems << " subsystems";
    }
}

// A saturating transformer keeps two fluxes a winding in its branch table of 23:
// a snapshot of one with 12 windings is refused, one of 11 read.
TEST_F(Snapshot, SaturatingTransformerOfMoreWindingsThanItsCoreHoldsIsRefused) {
    for (const Int windings : {11, 12}) {
        SCOPED_TRACE(windings);
        RESTORE_START();
        start();
        NDUSE(ND_NODES) = 1, NDUSE(ND_SUBSYS) = 1, NDUSE(ND_WINDINGS) = 12, NDUSE(ND_TRAFOS) = 1;
        allocate();
        NBUS(1) = 1, NTRAFO(1) = 1, NTRFTOT = 1;
        TRNWDG(1) = windings, TRSS(1) = 1, TRSATTYP(1) = 1;
        write("core");
        RESTORE_START();
        start();
        STARTFILE = "core.snp";
        const auto o = capture_stop([] { READSNP(); });
        EXPECT_EQ(o.stopped, windings == 12) << o.out;
        EXPECT_EQ(o.out.find("KESTA: Value out of range in snap file: windings of a magnetic core = 12") !=
                      std::string::npos,
                  windings == 12)
            << o.out;
    }
}

// The front end's start values in a snapshot are passed over, so the arrays after
// them are read in their place.
TEST_F(Snapshot, FrontEndValuesArePassedOver) {
    NDUSE(10) = 2;
    NDUSE(18) = 9;
    allocate();
    STOR(1) = 1.5, STOR(2) = -2.5;
    for (Int k = 1; k <= 9; ++k) DX_ARRAY(k) = k;
    ASSERT_NE(write("dx").find(" !DX_ARRAY:           9\n"), std::string::npos);
    load("dx.snp");
    EXPECT_EQ(STOR(1), 1.5);
    EXPECT_EQ(STOR(2), -2.5);
}

// A push button pressed in the step of a snapshot holds its pressed value for that
// step only; the run started from the snapshot has no press to release, so the
// file keeps the released value (the value before the first press of a control
// pressed twice). The step's own values stay as they were.
TEST_F(Snapshot, PushButtonsOfTheStepAreReleasedInTheFile) {
    NDUSE(16) = 3;
    allocate();
    CX(1) = 5.0, CX(2) = 7.0, CX(3) = 9.0;
    const auto press = [](Int i, Real v) {
        ++NBUTTON;
        BUTTONIX(NBUTTON) = i;
        BUTTONSAV(NBUTTON) = CX(i);
        CX(i) = v;
    };
    press(1, 1.0);
    press(3, 2.0);
    press(3, 4.0);
    write("button");
    EXPECT_EQ(CX(1), 1.0);
    EXPECT_EQ(CX(2), 7.0);
    EXPECT_EQ(CX(3), 4.0);
    load("button.snp");
    EXPECT_EQ(CX(1), 5.0);
    EXPECT_EQ(CX(2), 7.0);
    EXPECT_EQ(CX(3), 9.0);
}

// A front-end request before the first step of a data start is done is refused:
// such a snapshot would hold step -1.
TEST_F(Snapshot, RequestBeforeTheFirstStepIsRefused) {
    allocate();
    RTSNAP = true;
    NSTEP = 0;
    RTSNAPFNAME = "early";
    const std::string out = captured([] { WRITESNP(); });
    EXPECT_NE(out.find("Snapshot not written"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists("early.snp"));
    EXPECT_EQ(NRTSNAP, 0);
}

// A write that fails keeps the previous snapshot and removes the temporary file.
TEST_F(Snapshot, FailedWriteKeepsThePreviousSnapshot) {
    allocate();
    const std::string before = write("keep");
    fs::create_symlink("/dev/full", "keep.snp.tmp");
    SNAPFNAME = "keep";
    const Int unit = CURUNIT;
    const auto o = capture_stop([] { WRITESNP(); });
    EXPECT_TRUE(o.stopped);
    EXPECT_EQ(CURUNIT, unit);  // the temporary file's unit is closed
    EXPECT_NE(o.out.find("Error occurred while writing"), std::string::npos) << o.out;
    EXPECT_EQ(read_file("keep.snp"), before);
    EXPECT_FALSE(fs::exists(fs::symlink_status("keep.snp.tmp")));
}

// A whole file that cannot take the snapshot's name (a folder has it) fails alike.
TEST_F(Snapshot, SnapshotThatCannotTakeItsNameStops) {
    allocate();
    fs::create_directory("taken.snp");
    SNAPFNAME = "taken";
    const auto t = capture_stop([] { WRITESNP(); });
    EXPECT_TRUE(t.stopped);
    EXPECT_NE(t.out.find(" ***INFO*** Error occurred while writing snap file\n"), std::string::npos) << t.out;
    EXPECT_NE(t.out.find("WRITESNP"), std::string::npos) << t.out;
    EXPECT_TRUE(fs::is_directory("taken.snp"));
    EXPECT_FALSE(fs::exists("taken.snp.tmp"));
}

// The map update over a series of three runs from one snapshot: more channels,
// fewer, more again; the snapshot the last run writes reads back.
TEST_F(Snapshot, MapUpdateOverThreeRuns) {
    NDUSE(13) = 2;
    allocate();
    MAPFNAME = "case.map";
    OCNNAME(1) = "a", OCNNAME(2) = "b";
    write("base");
    auto map = [](int channels) {
        std::string t = "DIMENSIONS:\n OCNS = " + std::to_string(channels) + "\n STOR = 99\nPARAMETERS:\n PRINT_STEP = 0.5\nMOCNS:\n 1 " +
                        std::to_string(channels) + "\nOCNList:\n";
        for (int k = 1; k <= channels; ++k) t += "Current " + std::to_string(k) + "\n";
        std::ofstream("case.map") << t;
    };
    const int series[] = {14, 1, 23};
    STARTFILE = "base";
    for (int run = 1; run <= 3; ++run) {
        map(series[run - 1]);
        NRUN = run;
        CURUNIT = REST_UNIT;
        captured([] { READSNP(); });
        const Int n = series[run - 1];
        ASSERT_EQ(NOCN, n);
        EXPECT_EQ(NOCNOLD, 2);
        EXPECT_EQ(PRINT, 0.5);
        EXPECT_EQ(NMOCN, 1);
        EXPECT_EQ(MOCNS(1), n);
        EXPECT_EQ(OCNNAME(n).trimmed(), "Current " + std::to_string(n));
        for (Int k = 1; k <= n; ++k) OCN(k) = k;
    }
    NSTEP = IIISNP;
    write("last");
    load("last.snp");
    EXPECT_EQ(NOCN, 23);
    EXPECT_EQ(OCN(23), 23.0);
    EXPECT_EQ(OCNNAME(23).trimmed(), "Current 23");
}

// The map's parameters: a print step below the time step is the time step, a blank
// one keeps the snapshot's; only YES asks for the dimension report.
TEST_F(Snapshot, MapUpdateParameters) {
    allocate();
    MAPFNAME = "case.map";
    write("base");
    struct Row {
        const char* parameters;
        Real print;
        bool dimensions;
    };
    const Row rows[] = {
        {" PRINT_STEP = 1e-6\n PRINT_DIMENSIONS = YES\n", 5e-5, true},
        {" PRINT_STEP = \n PRINT_DIMENSIONS = NO\n", 1e-4, false},
        {" PRINT_STEP = 2e-3\n PRINT_DIMENSIONS = maybe\n", 2e-3, false},
    };
    for (const Row& r : rows) {
        std::ofstream("case.map") << "DIMENSIONS:\n OCNS = 0\nPARAMETERS:\n" << r.parameters << "ENDCASE:\n";
        RESTORE_START();
        start();
        STARTFILE = "base";
        const auto o = capture_stop([] { READSNP(); });
        EXPECT_FALSE(o.stopped) << r.parameters << o.out;
        EXPECT_EQ(PRINT, r.print) << r.parameters;
        EXPECT_EQ(bool(PRINT_DIMENSIONS), r.dimensions) << r.parameters;
    }
}

// A map file that differs in the network, or selects a channel it does not have,
// stops the start; one that is gone leaves the snapshot's own channels.
TEST_F(Snapshot, MapUpdateRefusals) {
    NDUSE(1) = 2, NDUSE(2) = 1, NDUSE(13) = 1;
    allocate();
    MAPFNAME = "case.map";
    write("base");
    std::ofstream("case.map") << "DIMENSIONS:\n NODES = 3\n OCNS = 1\nENDCASE:\n";
    STARTFILE = "base";
    CURUNIT = REST_UNIT;
    auto o = capture_stop([] { READSNP(); });
    EXPECT_TRUE(o.stopped);
    EXPECT_NE(o.out.find("Snapshot file is incompatible."), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("UPDATE_MAP"), std::string::npos) << o.out;

    // A later start from the same snapshot with the map file given.
    const auto start_with = [&](const std::string& map) {
        std::ofstream("case.map") << map;
        RESTORE_START();
        start();
        STARTFILE = "base";
        return capture_stop([] { READSNP(); });
    };

    // A selected channel beyond the map's channels (later runs' files index by it).
    o = start_with("DIMENSIONS:\n OCNS = 2\nPARAMETERS:\n PRINT_STEP = 0.5\nMOCNS:\n 2 2 3\nOCNList:\nI 1\nI 2\n");
    EXPECT_TRUE(o.stopped);
    EXPECT_NE(o.out.find("Invalid output channel number in MOCNS: 3"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("Invalid output channel number in MOCNS: 2"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("UPDATE_MAP"), std::string::npos) << o.out;

    // Reads the map file cannot finish: each stops with its one message. The map has
    // no PARAMETERS: section, so the channel sections follow the dimensions at once.
    struct Bad {
        const char* map;
        const char* message;
    };
    const Bad bad[] = {
        {"DIMENSIONS:\n OCNS = \n", "Unexpected End_Of_File"},
        {"DIMENSIONS:\n OCNS = two\n", "Error while reading data from line:"},
        {"DIMENSIONS:\n OCNS = -1\n", "Error while reading data from line:"},
        {"DIMENSIONS:\n OCNS = 1\nMOCNS:\n 2 1\n", "Unexpected End_Of_File"},
        {"DIMENSIONS:\n OCNS = 1\nMOCNS:\n 1 x\nOCNList:\nI 1\n", "Error while reading data from line:"},
        {"DIMENSIONS:\n OCNS = 2\nOCNList:\nI 1\n", "Unexpected End_Of_File"},
        // More channels than the channel arrays of one channel hold (10).
        {"DIMENSIONS:\n OCNS = 1\nMOCNS:\n 11\nOCNList:\nI 1\n",
         "Invalid number of selected output channels in MOCNS: 11"},
    };
    for (const Bad& b : bad) {
        o = start_with(b.map);
        EXPECT_TRUE(o.stopped) << b.map;
        // The message stands alone on its line: no component is named.
        EXPECT_NE(o.out.find(std::string(b.message) + "\n"), std::string::npos) << b.map << o.out;
        EXPECT_NE(o.out.find("UPDATE_MAP"), std::string::npos) << b.map << o.out;
    }
    // Without PARAMETERS: the selection and the names are read all the same.
    o = start_with("DIMENSIONS:\n OCNS = 2\nMOCNS:\n 1 2\nOCNList:\nI one\nI two\nENDCASE:\n");
    EXPECT_FALSE(o.stopped) << o.out;
    EXPECT_EQ(NMOCN, 1);
    EXPECT_EQ(MOCNS(1), 2);
    EXPECT_EQ(OCNNAME(1).trimmed(), "I one");
    EXPECT_EQ(OCNNAME(2).trimmed(), "I two");

    fs::remove("case.map");
    RESTORE_START();
    start();
    STARTFILE = "base";
    o = capture_stop([] { READSNP(); });
    EXPECT_FALSE(o.stopped) << o.out;
    EXPECT_NE(o.out.find("Specified Mapfile not found: case.map"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find(". Continuing with original parameters."), std::string::npos) << o.out;
    EXPECT_EQ(NOCN, 1);
}

// Numbered snapshots: 01 to 10, then 01 and 02 again after the recycling notice;
// the listing runs from the oldest kept to the newest; requested ones number apart.
TEST_F(Snapshot, NumberedNames) {
    SNAPNEWF = true;
    SNAPFNAME = "snap";
    std::vector<std::string> names;
    std::string notices;
    for (int k = 1; k <= 12; ++k) {
        const std::string out = captured([&] { names.push_back(snap_write_name()); });
        if (!out.empty()) notices += std::to_string(k) + ":" + out;
    }
    EXPECT_EQ(names.front(), "snap_01.snp");
    EXPECT_EQ(names[9], "snap_10.snp");
    EXPECT_EQ(names[10], "snap_01.snp");
    EXPECT_EQ(names[11], "snap_02.snp");
    EXPECT_EQ(notices,
              "11: Maximum # of incremental snapshot files reached.\n Snapshot file names will be recycled.\n");
    EXPECT_EQ(MAXSNAPF, 10);

    RTSNAP = true;
    RTSNAPFNAME = "runtime.snp";
    EXPECT_EQ(captured([&] { names.push_back(snap_write_name()); }), "");
    EXPECT_EQ(names.back(), "runtime_01.snp");
    RTSNAP = false;

    const std::vector<std::string> listing = lines_of(captured([] { SNAPNAME(0); }));
    ASSERT_EQ(listing.size(), 22u);
    EXPECT_EQ(listing[1], "            Snapshot: snap_03.snp         ");
    EXPECT_EQ(listing[19], "            Snapshot: snap_02.snp         ");
    EXPECT_EQ(listing[21], "  Manual snapshot(s): Taken");
    NSNAP = NRTSNAP = 0;
    EXPECT_EQ(captured([] { SNAPNAME(0); }), "");
}

// The names a snapshot is opened under.
TEST_F(Snapshot, FileNames) {
    struct Case {
        const char* setting;
        const char* start;     // the snapshot a run starts from
        const char* numbered;  // number 7 of a numbered series
    };
    const Case cases[] = {
        {"case", "case.snp", "case_07.snp"},
        {"case.snp", "case.snp", "case_07.snp"},
        {"input_snap", "input_snap", "input_snap_07.snp"},
        {"two words", "two.snp", "two_07.snp"},
        {"../run.1/case", "../run.1/case.snp", "../run.1/case_07.snp"},
        {"abcdefghijklmnopqrstuvwxyz12345", "abcdefghijklmnopqrstuvwxyz12.snp", "abcdefghijklmnopqrstuvwxyz12_07.snp"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(snap_start_name(Text34(c.setting)), c.start) << c.setting;
        EXPECT_EQ(snap_numbered_name(Text34(c.setting), 7), c.numbered) << c.setting;
    }
    std::ofstream("case.snp") << "x\n";
    STARTFILE = "case";
    SNAPNAME(1);
    EXPECT_EQ(DATAFNAME.trimmed(), "case.snp");
    CLOSEFILE();
}

}  // namespace
