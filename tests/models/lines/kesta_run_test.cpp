// The engine with the stand-in case runs line cases stand-alone: no line key in
// DIMENSIONS:, the line sections of the pages, and the output file the stand-in
// writes (the node voltages of subsystem 1).
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/testsupport.hpp"

namespace kesta {
namespace {

namespace fs = std::filesystem;

// 1 V behind 100 ohm, 900 ohm at the far end, a 300 ohm line of 0.4 ms in three
// pieces in series: in TLINES: one from its ".tlo" file and one inline, then in
// GLOBAL_TLINES: the middle one from a ".clo" file, in global numbers.
const char* const kMap =
    "DIMENSIONS:\n NODES = 1\n SUBSYS = 4\n SUBSYSPAGE = 4\n NNODES = 8\n NPAGES = 1\n BRANCHES = 2\n OCNS = 1\n"
    "PARAMETERS:\n TITLE = 'Line in three pieces'\n TIME_STEP = 50e-6\n PRINT_STEP = 50e-6\n FINISH_TIME = 3e-3\n"
    " INTERPOLATE = NO\n REMOVE_CHATTER = NO\n"
    "SUBSYSDIM:\n 4 1 1 1 1\nSUBS:\n 4 1 2 3 4\nOCNList:\nV1             sending end, V\n"
    "MAP: case.dta\n 0 4 1 1 1 1\n 0 4 1 2 3 4\n 0 0\nENDCASE:\n";
const char* const kPage =
    "BRANCHES:\n 0 1 RE 100.0 1.0\n 4 0 R 900.0\n"
    "TLINES:\n"
    "VORIK Line Constants\n 1 0\n 1 1 /\n 2 2 /\nTLINE-INPUT-DATA  a.tli\nTLINE-OUTPUT-DATA a.tlo\n"
    "C the last piece inline: one conductor from page node 3 to page node 4\n"
    " 1 0 3 4 60.0 60.0 100.0 1e-9 1e-9\n 3 4 0.2 300.0 0.0 0.0 1.0\n"
    "GLOBAL_TLINES:\n"
    "VORIK Line Constants\n 1 0\n 2 1 /\n 3 1 /\nTLINE-INPUT-DATA  b.cli\nTLINE-OUTPUT-DATA b.clo\n"
    "ENDPAGE\n";
const char* const kPiece = " 1 0 0 0 60.0 60.0 100.0 1e-9 1e-9\n 0 0 0.1 300.0 0.0 0.0 1.0\n";
// The same pieces as frequency-dependent lines without poles (surge impedance 300
// ohm, no attenuation), from a file and inline.
const char* const kFreDepPiece = "FRE-DEP 1 0 0 0\n 0 0 0.1\n 0 300.0 0.0\n 0 1.0 0.0\n 0 1.0 0.0\n";
const char* const kFreDepInline = "FRE-DEP 1 0 3 4\n 3 4 0.2\n 0 0 300.0\n 0 0 1.0\n 0 0 1.0\n";
// A piece whose propagation function has a pole, for the states a snapshot keeps.
const char* const kFreDepPole =
    "FRE-DEP 1 0 0 0\n 0 0 0.1\n 0 300.0 0.0\n 1 0.0 0.0\n -20000\n 0\n 20000\n 0\n 0 1.0 0.0\n";

// A phase-domain piece of 0.1 ms with a pole in Yc and one in its delay group.
const char* const kFrePhasePoles =
    "FRE-PHASE\nAdmittance\nYc\n 1\nPoles\n 1\n -500\n 0\n 1e-4\n 0\n 0.0033333333333333335\nPropagation\n"
    "Function\n 1\nDelays\n 1e-4\nPoles\n 1\n -20000\n 0\nResidues\n 20000\n 0\n";

// An MFDTD piece of 0.1 ms (two segments at the Courant limit) with a pole, whose
// states and factors a snapshot start must carry on.
const char* const kMfdtdPole =
    "MFDTD  1  1\n 2e8\n 20e3\n 2e-4\n 1.5e-6\n 0\n 1.6666666666666667e-11\n 1\n (-1000, 0)\n (-0.1, 0)\n";

std::string fredep_page() {
    std::string page = kPage;
    const std::string inline_piece = " 1 0 3 4 60.0 60.0 100.0 1e-9 1e-9\n 3 4 0.2 300.0 0.0 0.0 1.0\n";
    page.replace(page.find(inline_piece), inline_piece.size(), kFreDepInline);
    return page;
}

// The case's map file, its page and the two line-constants files.
void write_case(const test::TempDir& dir, const std::string& page = kPage, const char* a = kPiece) {
    dir.write("case.map", kMap);
    dir.write("case.dta", page);
    dir.write("a.tlo", a);
    dir.write("b.clo", kPiece);
}

// The case of Bergeron pieces, or with the inline piece and a.tlo frequency-dependent.
void write_pieces(const test::TempDir& dir, bool fredep, const char* a) {
    if (fredep) {
        write_case(dir, fredep_page(), a);
    } else {
        write_case(dir);
    }
}

// The lattice of the whole line at its sending end: 0.75 until the echo of the far
// end returns after 16 steps, then 0.75 (1 - 0.5 x 0.5) + 0.5 x 0.75 for 16 steps,
// and so on. Written with 14 significant digits: 1e-12.
void expect_sending_end_lattice(const fs::path& file) {
    ASSERT_TRUE(fs::exists(file)) << file;
    const std::vector<std::string> out = test::lines_of(test::read_file(file));
    ASSERT_EQ(out.size(), 62u);
    for (int k = 0; k <= 60; ++k) {
        double t = 0, v = 0;
        std::istringstream fields(out[static_cast<std::size_t>(k) + 1]);
        ASSERT_TRUE(fields >> t >> v) << out[static_cast<std::size_t>(k) + 1];
        const double want = k < 16 ? 0.75 : k < 32 ? 0.9375 : k < 48 ? 0.890625 : 0.90234375;
        EXPECT_NEAR(v, want, 1e-12) << "step " << k;
    }
}

TEST(KestaLines, StandAloneRunWritesTheLineSendingEnd) {
    for (bool fredep : {false, true}) {
        SCOPED_TRACE(fredep ? "frequency-dependent pieces" : "Bergeron pieces");
        test::TempDir dir;
        write_pieces(dir, fredep, kFreDepPiece);
        const test::RunResult r = test::run_kesta("-startup:alone", "0\n0\ncase.map\n1\n1\nline\n0\n", dir.path());
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out.find("***ERROR**"), std::string::npos) << r.out;
        expect_sending_end_lattice(dir.path() / "line_01.out");
    }
}

// The first piece a lossless phase-domain line (D 1/300, one 0.1 ms group whose
// only pole is infinite) beside the two Bergeron pieces: every run of a multiple
// run is the lattice, and the second repeats the first.
TEST(KestaLines, PhaseDomainPieceInEveryRunOfAMultipleRun) {
    const char* const phase_piece =
        "FRE-PHASE\nAdmittance\nYc\n 1\nPoles\n 0\n 0.0033333333333333335\nPropagation\nFunction\n 1\nDelays\n"
        " 1e-4\nPoles\n 1\n -1e15\n 0\nResidues\n 1e15\n 0\n";
    test::TempDir dir;
    write_case(dir, kPage, phase_piece);
    std::string map = kMap;  // the channel selected, so that each run writes its own file
    map.insert(map.find("MAP:"), "MOCNS:\n 1 1\n");
    dir.write("case.map", map);
    const test::RunResult r = test::run_kesta("-startup:alone", "0\n0\ncase.map\n2\n1\nline\n0\n", dir.path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("***ERROR**"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("***WARN"), std::string::npos) << r.out;
    for (const char* f : {"line_r00001_01.out", "line_r00002_01.out"}) {
        SCOPED_TRACE(f);
        expect_sending_end_lattice(dir.path() / f);
    }
    EXPECT_EQ(test::read_file(dir.path() / "line_r00002_01.out"), test::read_file(dir.path() / "line_r00001_01.out"));
}

// A map file whose line keys are short of what the lines need (the first run's
// pre-scan raises them): the second run of a multiple run is the lattice too, and
// the snapshots it writes read back.
TEST(KestaLines, ShortLineKeysHoldInEveryRunOfAMultipleRun) {
    test::TempDir dir;
    write_case(dir);
    std::string map = kMap;
    map.insert(map.find(" NODES"), " TRAVWAVES = 1\n TLINES-TOTAL = 0\n");
    map.insert(map.find("MAP:"), "MOCNS:\n 1 1\n");
    dir.write("case.map", map);
    test::RunResult r = test::run_kesta("-startup:alone", "0\n-2\n1e-3\nsnap\ncase.map\n2\n1\nline\n0\n", dir.path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    for (const char* f : {"line_r00001_01.out", "line_r00002_01.out"}) {
        SCOPED_TRACE(f);
        expect_sending_end_lattice(dir.path() / f);
    }
    r = test::run_kesta("-startup:alone", "1\n1\n1e-3\ncont\n0\n1\n1\nagain\n0\nsnap_01\n1e-3\n", dir.path());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("***ERROR**"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Value out of range"), std::string::npos) << r.out;
}

// A run started from the snapshot at 1 ms goes on with the lines' travelling waves:
// at 2 ms it writes the snapshot the whole run wrote there, and the same sending-end
// records from 1 ms on (the echoes at 16 and 32 steps included). A map file whose
// TLINES leaves room for more lines than the case has gives a snapshot that holds
// the lines the case has, and reads back.
TEST(KestaLines, SnapshotStartContinuesTheLines) {
    for (const char* pieces : {"Bergeron", "frequency-dependent", "phase-domain", "MFDTD", "Bergeron, TLINES = 5"}) {
        SCOPED_TRACE(pieces);
        test::TempDir dir;
        if (pieces[0] == 'p') {
            write_case(dir, kPage, kFrePhasePoles);
        } else if (pieces[0] == 'M') {
            write_case(dir, kPage, kMfdtdPole);
        } else {
            write_pieces(dir, pieces[0] == 'f', kFreDepPole);
        }
        const bool room = std::string_view(pieces).ends_with("TLINES = 5");
        if (room) {
            std::string map = kMap;
            map.insert(map.find(" NODES"), " TLINES = 5\n");
            dir.write("case.map", map);
        }
        test::RunResult r = test::run_kesta("-startup:alone", "0\n-2\n1e-3\nsnap\ncase.map\n1\n1\nline\n0\n", dir.path());
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        r = test::run_kesta("-startup:alone", "1\n1\n1e-3\ncont\n0\n1\n1\nagain\n0\nsnap_01\n2e-3\n", dir.path());
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out.find("***ERROR**"), std::string::npos) << r.out;
        ASSERT_TRUE(fs::exists(dir.path() / "cont.snp")) << r.out;
        // The continued run's room for modal lines is the snapshot's count: only the
        // "Available" column of TLINES differs.
        std::string held = test::read_file(dir.path() / "snap_02.snp");
        if (room) held = test::replaced_once(held, " TLINES                =       3               5\n",
                                             " TLINES                =       3               3\n");
        EXPECT_EQ(test::read_file(dir.path() / "cont.snp"), held);
        const std::vector<std::string> whole = test::lines_of(test::read_file(dir.path() / "line_01.out"));
        const std::vector<std::string> cont = test::lines_of(test::read_file(dir.path() / "again_01.out"));
        ASSERT_EQ(whole.size(), 62u);
        ASSERT_EQ(cont.size(), 41u);  // the title, then 1.05 to 3 ms
        EXPECT_EQ(std::vector<std::string>(cont.begin() + 1, cont.end()),
                  std::vector<std::string>(whole.begin() + 22, whole.end()));
    }
}

// A snapshot whose line state was changed refuses the start with the reader's
// message: the line step indexes rings, node columns and the line table with these
// values and has no check of its own. Each case changes one value of the Bergeron
// pieces' snapshot at 1 ms (subsystems 1 3 2 and 2 4 3 of the three pieces, one
// conductor each, delays 2 4 2 with ring positions 2, rows 0 1 0 ..., 0 2 1 ...).
TEST(KestaLines, DamagedLineStateStopsTheSnapshotStart) {
    test::TempDir dir;
    write_case(dir);
    test::RunResult r = test::run_kesta("-startup:alone", "0\n-2\n1e-3\nsnap\ncase.map\n1\n1\nline\n0\n", dir.path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string good = test::read_file(dir.path() / "snap_01.snp");
    const std::string ss = "\n          1           3           2\n          2           4           3\n";
    const std::string conductors = "\n          1           1           1\n          0           0           0\n  F F F";
    const std::string modes = "\n          2           4           2\n          2           2           2\n";
    const std::string nodes = "\n          1           1           1\n          1           1           1\n";
    const std::string row2 = "\n          0           2           1           0           0           1           0";
    struct Case {
        std::string from, to, message;
        std::string from2 = {}, to2 = {};  // a second edit, where one is needed
    };
    const Case cases[] = {
        {ss, "\n          999999           3           2\n          2           4           3\n", "line subsystem = 999999"},
        {ss, "\n          1           3           2\n          2           5           3\n", "line subsystem = 5"},
        {conductors, "\n          1           7           1\n          0           0           0\n  F F F",
         "modal line conductors = 7"},
        {modes, "\n          2           4           2\n          2           900000           2\n", "ring position = 900000"},
        {modes, "\n          2           400000           2\n          2           2           2\n", "mode delay = 400000"},
        {modes, "\n          2           7           2\n          2           2           2\n", "mode delays = 11"},
        {nodes, "\n          1           1           1\n          1           99999999           1\n",
         "line node = 99999999"},
        {row2, "\n          0           77777777           1           0           0           1           0",
         "line entry = 77777777"},
        {row2, "\n          0           2           3           0           0           1           0",
         "line conductor offset = 3"},
        {row2, "\n          0           2           1           1           0           1           0", "KOB server rows = 1"},
        {row2, "\n         -1           2           1           0           0           1           0",
         "KOB kind of a row without a line model = 0"},
        {row2, "\n          0           2           1           2           0           1           0",
         "line model of a KOB client row = 0"},
        {row2, "\n          0           2           1           0           0           9           0",
         "line signal start = 9"},
        // End 1 receives four values, with room for them, from end 2's send slots, of
        // which there are none.
        {row2 + "           1           0", row2 + "           1           4", "line signal count = 4",
         " CSCR                  =       0", " CSCR                  =       4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::string bad = test::replaced_once(good, c.from, c.to);
        if (!c.from2.empty()) bad = test::replaced_once(bad, c.from2, c.to2);
        dir.write("bad.snp", bad);
        r = test::run_kesta("-startup:alone", "1\n1\n1e-3\ncont\n0\n1\n1\nagain\n0\nbad\n1e-3\n", dir.path());
        EXPECT_NE(r.out.find("KESTA: Value out of range in snap file: " + c.message), std::string::npos)
            << r.status << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find("Abnormal termination of KESTA by READSNP"), std::string::npos) << r.out;
    }
}

// The same of a phase-domain and of an MFDTD first piece: one value of the line's
// integers after its name (phase-domain: conductors 1, subsystems 1 and 2, one
// conductor, ring position 3, one group, longest delay 2, nodes, then the group's
// read position and delay; MFDTD: conductors 1, subsystems 1 and 2, one conductor,
// nodes 1 1, then 1 pole and 2 segments).
TEST(KestaLines, DamagedPhaseDomainAndMfdtdStateStopsTheSnapshotStart) {
    struct Case {
        const char* family;
        int field;
        const char* value;
        const char* message;
    };
    const std::vector<std::string> phase = {"          1", "          1", "          2", "          1", "          3",
                                            "          1", "          2", "  F",         "          1", "          1",
                                            " !*** Data for Line:            1", " !*** NG Parameters", "          2",
                                            "          2"};
    const std::vector<std::string> mfdtd = {"          1", "          1", "          2", "          1",
                                            " !Node Numbers (All MFDTD Lines):", "          1           1", "  F",
                                            " !*** Static Data for Line:           1", "          1", "          2"};
    const Case cases[] = {
        {"phase", 1, "          999999", "line subsystem = 999999"},
        {"phase", 2, "          77", "line subsystem = 77"},
        {"phase", 4, "          -5", "ring position = -5"},
        {"phase", 6, "          999999", "phase-domain longest delay = 999999"},
        {"phase", 8, "          999999", "line node = 999999"},
        {"phase", 9, "          0", "line node = 0"},
        {"phase", 12, "          999999", "ring position = 999999"},
        {"phase", 13, "          999999", "phase-domain delay = 999999"},
        {"mfdtd", 1, "          999999", "line subsystem = 999999"},
        {"mfdtd", 3, "          5", "MFDTD conductors of a line = 5"},
        {"mfdtd", 5, "          1           999999", "line node = 999999"},
        {"mfdtd", 8, "          9", "MFDTD poles = 9"},
        {"mfdtd", 9, "          999999", "MFDTD segments = 999999"},
    };
    for (const char* family : {"phase", "mfdtd"}) {
        test::TempDir dir;
        const bool ph = family[0] == 'p';
        write_case(dir, kPage, ph ? kFrePhasePoles : kMfdtdPole);
        test::RunResult r = test::run_kesta("-startup:alone", "0\n-2\n1e-3\nsnap\ncase.map\n1\n1\nline\n0\n", dir.path());
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const std::string good = test::read_file(dir.path() / "snap_01.snp");
        const std::vector<std::string>& fields = ph ? phase : mfdtd;
        auto joined = [](const std::vector<std::string>& f) {
            std::string s;
            for (const std::string& l : f) s += "\n" + l;
            return s + "\n";
        };
        for (const Case& c : cases) {
            if (std::string_view(c.family) != family) continue;
            SCOPED_TRACE(std::string(family) + ": " + c.message);
            std::vector<std::string> bad = fields;
            bad[static_cast<std::size_t>(c.field)] = c.value;
            dir.write("bad.snp", test::replaced_once(good, joined(fields), joined(bad)));
            r = test::run_kesta("-startup:alone", "1\n1\n1e-3\ncont\n0\n1\n1\nagain\n0\nbad\n1e-3\n", dir.path());
            EXPECT_NE(r.out.find("KESTA: Value out of range in snap file: " + std::string(c.message)), std::string::npos)
                << r.status << "\n" << r.out << r.err;
            EXPECT_NE(r.out.find("Abnormal termination of KESTA by READSNP"), std::string::npos) << r.out;
        }
    }
}

// KOB ends: stand-alone, each asks for its port on the console; an answer that is
// no number leaves port 0, which stops the run before its first solution.
TEST(KestaLines, KobEndsStopTheRun) {
    test::TempDir dir;
    std::string page = kPage;
    page.insert(page.find("ENDPAGE"), "TLINES:\nVORIK Line Constants\n 1 2\n 1 1 /\nTLINE-INPUT-DATA  k.tli\n"
                                      "TLINE-OUTPUT-DATA k.tlo\n");
    write_case(dir, page);
    const test::RunResult r = test::run_kesta("-startup:alone", "0\n0\ncase.map\n1\n1\nline\n0\nnone\n", dir.path());
    EXPECT_NE(r.out.find(" Enter port number for KOB client k"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" KOB line 'k': port 0 is not a port number from 1 to 65535."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" ERROR: Abnormal termination of KESTA by KOB_INIT"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace kesta
