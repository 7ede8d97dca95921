/*
 * Drives OUTPUTFILE through a run and compares the files it leaves on disk, byte for byte where
 * the layout matters. Mode 1 opens the description file and the value files, mode 3 writes one
 * record, mode 2 closes and mode 0 lists the value files. The modes share global state: channel
 * values and names, the run counters, the step and OUTUNIT, which is 0 while nothing is open. The
 * fixture resets that state and gives each test an empty current folder. Records stay buffered, so
 * a test closes the files before it reads them.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>
#include <fcntl.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "input/input.hpp"
#include "output/output.hpp"
#include "run/run.hpp"
#include "run/stops.hpp"
#include "support/testsupport.hpp"

using namespace kesta;
namespace fs = std::filesystem;
using kesta::test::captured;
using kesta::test::lines_of;

namespace {

// Runs f, which must stop the run, and gives what it printed.
std::string stopped(const std::function<void()>& f) {
    kesta::test::StdoutCapture cap;
    cap.start();
    bool stop = false;
    try {
        f();
    } catch (const StandaloneStop&) {
        stop = true;
    }
    // The capture ends before the check, so a failure message reaches the console and not the
    // captured text. An exception of another type is not caught here and goes on to the test.
    std::string out = cap.stop();
    EXPECT_TRUE(stop) << "the run did not stop";
    return out;
}

// Fields of a record line, one blank before each after the first.
std::string join(std::initializer_list<std::string> fields) {
    std::string s;
    // The blank depends on s being empty, so the first field gets none. Eleven fields of 23
    // characters make 11 * 23 + 10 = 263.
    for (const std::string& f : fields) s += (s.empty() ? "" : " ") + f;
    return s;
}

std::string rtrim(std::string s) {
    // For a string of blanks the search gives npos, and npos + 1 is 0, so the whole string is
    // erased.
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

std::string field(Real v) {
    std::string s;
    put_out_value(s, v);
    return s;
}

// Output files of a case in a fresh folder, as the driver prepares a run.
class OutputFiles : public ::testing::Test {
protected:
    kesta::test::TempDir dir;

    void SetUp() override {
        // Output names are relative, so the current folder decides where the files go.
        fs::current_path(dir.path());
        // Room for 20 channels; a test that needs more calls channels again before it sets NOCN.
        channels(20);
        CURUNIT = REST_UNIT;
        OUTUNIT = 0;
        NRUN = 1;
        NRUNS = 1;
        // Run 1 of 1 is the last run, which writes all NOCN channels and puts no run number in the
        // file names.
        LASTRUN = true;
        NOCN = 0;
        NMOCN = 0;
        OUTFNAME = "case";
        TITLE = "Output test";
        DELT = 1e-3;
        NSTEP = 0;
        RELABELT = false;
        IIISNP = 0;
    }
    // Leaves the folder while dir still exists, since the fixture's members are destroyed after
    // TearDown.
    void TearDown() override { fs::current_path(fs::temp_directory_path()); }

    static void channels(Int nd) {
        // ASSERT_TRUE needs a function returning void, and a failure leaves this helper only.
        ASSERT_TRUE(OCN.allocate(nd));
        ASSERT_TRUE(OCNNAME.allocate(nd));
        ASSERT_TRUE(MOCNS.allocate(nd));
        OCNNAME.fill(Text200("OCN"));
    }
    std::set<std::string> files() const {
        std::set<std::string> s;
        for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
            // Links are counted by themselves, because is_regular_file follows a link and would
            // pass over one that leads to a device.
            if (e.is_regular_file() || e.is_symlink()) s.insert(fs::relative(e.path(), dir.path()).string());
        }
        return s;
    }
    std::vector<std::string> lines(const std::string& name) const {
        return lines_of(kesta::test::read_file(dir.path() / name));
    }
    // Run nrun of nruns, not the last, with the channels selected.
    static void select(Int nocn, Int nrun, Int nruns, std::initializer_list<Int> mocns) {
        NOCN = nocn;
        NRUN = nrun;
        NRUNS = nruns;
        LASTRUN = false;
        NMOCN = 0;
        // MOCNS counts from 1, hence the increment first: {4, 2, 5} gives MOCNS(1) = 4, MOCNS(2) =
        // 2, MOCNS(3) = 5 and NMOCN = 3.
        for (Int c : mocns) MOCNS(++NMOCN) = c;
    }
    static void record(Int step) {
        // The time column comes from the step: step 10 with DELT = 1e-3 is written as 0.01.
        NSTEP = step;
        OUTPUTFILE(3);
    }
};

// The title line is padded to 72 characters, 11 of text and 61 blanks.
const std::string TITLE72 = "Output test" + std::string(61, ' ');

}  // namespace

// Zero and sizes from 0.1 to below 1e14, as rounded to 14 digits, are written in fixed form with
// four blanks at the end. Other finite values use those four columns for the exponent, so the
// width stays 23.
TEST(OutputValueField, GeneralFieldOf23With14Digits) {
    struct Case {
        Real v;
        const char* expected;
    };
    const Case cases[] = {
        {0.0, "    0.0000000000000    "},
        {1.0, "    1.0000000000000    "},
        {-1.0, "   -1.0000000000000    "},
        {0.5, "   0.50000000000000    "},
        {2.5, "    2.5000000000000    "},
        {0.1, "   0.10000000000000    "},
        {std::nextafter(0.1, 0.0), "   0.10000000000000    "},  // rounds up into the fixed range
        {0.0999999999999, "   0.99999999999900E-01"},
        {1e-5, "   0.10000000000000E-04"},
        {-2.5e-3, "  -0.25000000000000E-02"},
        {12345678901234.0, "    12345678901234.    "},
        {99999999999999.4, "    99999999999999.    "},
        {99999999999999.7, "   0.10000000000000E+15"},  // rounds to 10^14: exponent form
        {9.9999999999999e98, "   0.99999999999999E+99"},
        {-9.9999999999999e98, "  -0.99999999999999E+99"},
        {std::numeric_limits<Real>::quiet_NaN(), "                    NaN"},
        {std::numeric_limits<Real>::infinity(), "                    Inf"},
        {-std::numeric_limits<Real>::infinity(), "                   -Inf"},
    };
    for (const Case& c : cases) EXPECT_EQ(field(c.v), c.expected) << c.v;
}

// Eleven channels that are known functions of the step: two value files, the
// second with one value a line; tiny and huge values cleaned in OCN itself.
TEST_F(OutputFiles, RecordsOfElevenChannels) {
    // A value file takes ten channels, so the eleventh opens a second one.
    NOCN = 11;
    const char* names[] = {"Ramp", "Constant", "Sign change", "Tiny", "Huge", "Minus huge", "", "", "", "", "Last"};
    for (Int k = 1; k <= 11; ++k) OCNNAME(k) = names[k - 1];
    OUTPUTFILE(1);
    EXPECT_EQ(OUTUNIT, REST_UNIT);
    const Real sign[] = {1.5, -0.5, -2.5};
    for (int i = 0; i < 3; ++i) {
        OCN(1) = 0.25 * i;  // ramp
        OCN(2) = 2.5;
        OCN(3) = sign[i];
        // The three extreme values are replaced in OCN when a record is written: the tiny one by
        // 0, the huge ones by 9.9999999999999e98 with their sign. That is 0.99999999999999E+99,
        // the largest 14-digit value with a two-digit exponent.
        OCN(4) = 1e-120;
        OCN(5) = 1e120;
        OCN(6) = -1e120;
        for (Int k = 7; k <= 11; ++k) OCN(k) = k;
        record(10 * i);
    }
    OUTPUTFILE(2);
    EXPECT_EQ(OCN(4), 0.0);
    EXPECT_EQ(OCN(5), 9.9999999999999e98);
    EXPECT_EQ(OCN(6), -9.9999999999999e98);

    EXPECT_EQ(files(), (std::set<std::string>{"case.inf", "case_01.out", "case_02.out"}));
    // A channel without a name still gets its empty line, so the line number remains the channel
    // number.
    EXPECT_EQ(lines("case.inf"), (std::vector<std::string>{"Ramp", "Constant", "Sign change", "Tiny", "Huge",
                                                           "Minus huge", "", "", "", "", "Last"}));

    const std::string zero = "    0.0000000000000    ";
    // Channels 2 to 10 are the same in every record but for channel 3, whose place the word SIGN
    // holds until line replaces it with a full field.
    const std::string rest = join({"    2.5000000000000    ", "SIGN", zero, "   0.99999999999999E+99",
                                   "  -0.99999999999999E+99", "    7.0000000000000    ",
                                   "    8.0000000000000    ", "    9.0000000000000    ",
                                   "    10.000000000000    "});
    const auto line = [&](const std::string& t, const std::string& ramp, const std::string& sgn) {
        std::string r = join({t, ramp, rest});
        return r.replace(r.find("SIGN"), 4, sgn);
    };
    const std::vector<std::string> out1 = lines("case_01.out");
    // Asserted before indexing: the title and three records.
    ASSERT_EQ(out1.size(), 4u);
    EXPECT_EQ(out1[0], TITLE72);
    EXPECT_EQ(out1[1], line(zero, zero, "    1.5000000000000    "));
    EXPECT_EQ(out1[2], line("   0.10000000000000E-01", "   0.25000000000000    ", "  -0.50000000000000    "));
    EXPECT_EQ(out1[3], line("   0.20000000000000E-01", "   0.50000000000000    ", "   -2.5000000000000    "));
    EXPECT_EQ(out1[1].size(), 263u);

    const std::string eleven = "    11.000000000000    ";
    // Each value file repeats the title and the time column, so it can be read without the others.
    EXPECT_EQ(lines("case_02.out"),
              (std::vector<std::string>{TITLE72, join({zero, eleven}),
                                        join({"   0.10000000000000E-01", eleven}),
                                        join({"   0.20000000000000E-01", eleven})}));
}

TEST_F(OutputFiles, FileNames) {
    struct Case {
        const char* outfname;
        Int nrun, nruns, nmocn, nocn;
        bool lastrun;
        std::set<std::string> expected;
    };
    const std::string long40 = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
    // A base name is cut to 33 characters before the suffixes are added.
    const std::string cut33 = long40.substr(0, 33);
    // The name ends at the first dot after the last slash, so run.x.y becomes run while the dot in
    // a.b stays. The run number appears when channels are selected: run 7 of 10 writes its 3
    // selected ones, and the last run, 10, still writes all 11, hence two files.
    const Case cases[] = {
        {"study.dat", 1, 1, 0, 10, true, {"study.inf", "study_01.out"}},
        {long40.c_str(), 1, 1, 0, 3, true, {cut33 + ".inf", cut33 + "_01.out"}},
        {"sub/a.b/run", 1, 1, 0, 3, true, {"sub/a.b/run.inf", "sub/a.b/run_01.out"}},
        {"sub/a.b/run.x.y", 1, 1, 0, 3, true, {"sub/a.b/run.inf", "sub/a.b/run_01.out"}},
        {"case", 7, 10, 3, 5, false, {"case_r00007.inf", "case_r00007_01.out"}},
        {"case", 10, 10, 3, 11, true, {"case_r00010.inf", "case_r00010_01.out", "case_r00010_02.out"}},
        {"case", 3, 3, 0, 11, true, {"case.inf", "case_01.out", "case_02.out"}},
    };
    fs::create_directories(dir.path() / "sub" / "a.b");
    for (const Case& c : cases) {
        // Each case starts from an empty folder. This also removes sub, which has to be made again
        // for the names that lie in it.
        for (const auto& e : fs::directory_iterator(dir.path())) fs::remove_all(e.path());
        fs::create_directories(dir.path() / "sub" / "a.b");
        OUTFNAME = c.outfname;
        NRUN = c.nrun;
        NRUNS = c.nruns;
        NMOCN = c.nmocn;
        NOCN = c.nocn;
        LASTRUN = c.lastrun;
        for (Int k = 1; k <= c.nmocn; ++k) MOCNS(k) = k;
        // The unit numbers go back to their start as well, so no case depends on the one before.
        CURUNIT = REST_UNIT;
        OUTUNIT = 0;
        OUTPUTFILE(1);
        OUTPUTFILE(2);
        EXPECT_EQ(files(), c.expected) << c.outfname << " run " << c.nrun;
    }
}

TEST_F(OutputFiles, TwoAndThreeDigitFileNumbers) {
    channels(1010);
    NOCN = 1000;
    OUTPUTFILE(1);
    OUTPUTFILE(2);
    const std::set<std::string> f = files();
    // 1000 channels at ten a file make 100 value files, and case.inf is one more.
    EXPECT_EQ(f.size(), 101u);
    for (const char* name : {"case_01.out", "case_12.out", "case_99.out", "case_100.out"}) {
        EXPECT_TRUE(f.count(name)) << name;
    }
    // No record was written, so the file has its title only.
    EXPECT_EQ(lines("case_100.out").size(), 1u);
}

// Above 9,990 channels the 999th file carries all the remaining ones, ten a line.
TEST_F(OutputFiles, LastOf999FilesCarriesTheRest) {
    channels(10010);
    // Files 1 to 998 take channels 1 to 9980. The last one gets the 25 from 9981 to 10005, on
    // lines of ten, ten and five.
    NOCN = 10005;
    for (Int k = 1; k <= NOCN; ++k) OCN(k) = k;
    OUTPUTFILE(1);
    record(1);
    OUTPUTFILE(2);
    EXPECT_EQ(files().size(), 1000u);
    const std::vector<std::string> last = lines("case_999.out");
    ASSERT_EQ(last.size(), 4u);
    EXPECT_EQ(last[1].size(), 263u);
    // The first value starts at 24, after the 23 characters of the time and one blank.
    EXPECT_EQ(last[1].substr(24, 23), "    9981.0000000000    ");
    // Continuation lines carry no time and put a blank before each value: 10 * 24 = 240, and 5 *
    // 24 = 120 for the last, where the fifth value starts at 96.
    EXPECT_EQ(last[2].size(), 240u);
    EXPECT_EQ(last[2].substr(0, 24), "     9991.0000000000    ");
    EXPECT_EQ(last[3].size(), 120u);
    EXPECT_EQ(last[3].substr(96), "     10005.000000000    ");
    EXPECT_EQ(lines("case_998.out")[1].size(), 263u);
}

// A run before the last of a multiple run writes the selected channels; each
// description joins the position's first 15 characters to the selected channel's rest.
TEST_F(OutputFiles, SelectedChannelsOfAnEarlierRun) {
    select(5, 7, 10, {4, 2, 5});
    for (Int k = 1; k <= 5; ++k) {
        // "Position 1" and five blanks are exactly 15 characters, so the join falls at the colon.
        OCNNAME(k) = "Position " + std::to_string(k) + "     :channel " + std::to_string(k);
        OCN(k) = 10.0 * k;
    }
    // Channel 5 is selected third. With nothing to add from its own name, the description is that
    // of position 3 without its trailing blanks.
    OCNNAME(5) = "";
    OUTPUTFILE(1);
    record(0);
    OUTPUTFILE(2);
    EXPECT_EQ(lines("case_r00007.inf"),
              (std::vector<std::string>{"Position 1     :channel 4", "Position 2     :channel 2", "Position 3"}));
    // Values follow the order of selection, 4, 2, 5, and not that of the channel numbers.
    EXPECT_EQ(lines("case_r00007_01.out"),
              (std::vector<std::string>{TITLE72, join({"    0.0000000000000    ", "    40.000000000000    ",
                                                       "    20.000000000000    ", "    50.000000000000    "})}));

    // The listing of the run's value files after the last run.
    const std::string listed = captured([] { OUTPUTFILE(0); });
    ASSERT_EQ(lines_of(listed).size(), 1u);
    EXPECT_EQ(rtrim(lines_of(listed)[0]), "        Output file: case_r00007_01.out");
}

TEST_F(OutputFiles, NoChannelsNoFiles) {
    struct Case {
        Int nocn, nmocn;
        bool lastrun;
    };
    // Two ways to have nothing to write: a last run without channels, and an earlier run with five
    // channels of which none is selected.
    for (const Case& c : {Case{0, 0, true}, Case{5, 0, false}}) {
        NOCN = c.nocn;
        NMOCN = c.nmocn;
        LASTRUN = c.lastrun;
        NRUNS = 2;
        const std::string out = captured([] {
            // The modes after the open must also stay silent when the open made no files.
            for (Int mode : {1, 3, 0, 2}) OUTPUTFILE(mode);
        });
        EXPECT_EQ(out, "");
        EXPECT_EQ(OUTUNIT, 0);
        EXPECT_TRUE(files().empty());
    }
}

TEST_F(OutputFiles, TimeRelabelledAfterASnapshotStart) {
    NOCN = 1;
    // The snapshot was at step 1000. With relabelling, step 1001 is written as (1001 - 1000) *
    // 1e-3 = 0.001, without it as 1.001.
    IIISNP = 1000;
    OUTPUTFILE(1);
    RELABELT = true;
    record(1001);
    // The switch is read for each record, so changing it while the files are open takes effect on
    // the next line.
    RELABELT = false;
    record(1001);
    OUTPUTFILE(2);
    const std::vector<std::string> l = lines("case_01.out");
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[1].substr(0, 23), "   0.10000000000000E-02");
    EXPECT_EQ(l[2].substr(0, 23), "    1.0010000000000    ");
}

// The front end can make a run the last while it runs: the open files keep the
// channel set they were opened with until they are closed.
TEST_F(OutputFiles, ChannelSetFixedWhileOpen) {
    select(12, 2, 3, {1, 12});
    OCN(1) = 1.0;
    OCN(12) = 12.0;
    OUTPUTFILE(1);
    // Run 2 becomes the last of 2 after the open. Were the set chosen again here, the record would
    // need all 12 channels and a second file.
    NRUNS = 2;
    LASTRUN = true;
    record(0);
    OUTPUTFILE(2);
    EXPECT_EQ(files(), (std::set<std::string>{"case_r00002.inf", "case_r00002_01.out"}));
    EXPECT_EQ(lines("case_r00002_01.out")[1],
              join({"    0.0000000000000    ", "    1.0000000000000    ", "    12.000000000000    "}));
}

TEST_F(OutputFiles, Refusals) {
    NOCN = 2;
    OUTPUTFILE(1);
    const std::string twice = stopped([] { OUTPUTFILE(1); });
    // rfind with position 0 matches at the start only, so this message must be the first thing
    // printed.
    EXPECT_EQ(twice.rfind(" ***INFO*** Multiple attempts to open output files\n", 0), 0u) << twice;
    EXPECT_NE(twice.find("ERROR: Abnormal termination of KESTA by OUTPUTFILE"), std::string::npos) << twice;
    EXPECT_EQ(twice.find("data line"), std::string::npos) << twice;  // the stop names no data line or file

    // An unknown mode is only warned about and leaves the open files as they are, so they can
    // still be closed below.
    const Int unit = OUTUNIT;
    EXPECT_EQ(captured([] { OUTPUTFILE(5); }), " ***WARN*** OUTPUTFILE:Unknown output file mode!\n");
    EXPECT_EQ(OUTUNIT, unit);
    OUTPUTFILE(2);

    for (const char* name : {"", ".dat", "sub/", "sub/.x"}) {
        // Marked as closed, so that the stop comes from the name and not from a repeated open.
        OUTUNIT = 0;
        CURUNIT = REST_UNIT;
        OUTFNAME = name;
        const std::string out = stopped([] { OUTPUTFILE(1); });
        EXPECT_NE(out.find("Output file name has no base name"), std::string::npos) << name;
    }
    // The refused names left no files behind.
    EXPECT_EQ(files(), (std::set<std::string>{"case.inf", "case_01.out"}));
}

// Swaps the file under a unit for a device that takes no data.
void make_full(Int unit) {
    const int fd = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(fd, 0);
    // The stream keeps its descriptor number, which now leads to the full device: buffered writes
    // still seem to succeed, and the error shows when the buffer is flushed. The extra descriptor
    // can then be closed.
    ASSERT_GE(::dup2(fd, ::fileno(unit_stream(unit))), 0);
    ::close(fd);
}

TEST_F(OutputFiles, FailedWritesStopTheRun) {
    NOCN = 12;
    OUTPUTFILE(1);
    record(0);
    // OUTUNIT + 1 is the unit of the first value file; case_02.out stays on disk and is checked
    // below.
    make_full(OUTUNIT + 1);
    const std::string out = stopped([] {
        // Many steps are needed because a single line fits in the buffer and would not reach the
        // device.
        for (Int step = 1; step <= 100; ++step) record(step);
    });
    EXPECT_EQ(out.rfind(" ***INFO*** Error occurred while writing output file\n", 0), 0u) << out;
    // The other file was flushed and closed before the stop.
    EXPECT_EQ(OUTUNIT, 0);
    const std::vector<std::string> second = lines("case_02.out");
    EXPECT_GE(second.size(), 3u);
    // The last line is whole: the time and channels 11 and 12 make 3 * 23 + 2 = 71 characters.
    EXPECT_EQ(second.back().size(), 71u);
}

TEST_F(OutputFiles, FailedCloseStopsTheRun) {
    NOCN = 1;
    OUTPUTFILE(1);
    record(0);
    make_full(OUTUNIT + 1);
    // One short record is still in the buffer, so the error first shows in the flush at closing.
    const std::string out = stopped([] { OUTPUTFILE(2); });
    EXPECT_EQ(out.rfind(" ***INFO*** Error occurred while writing output file\n", 0), 0u) << out;
}

TEST_F(OutputFiles, TitleThatCannotBeWritten) {
    NOCN = 1;
    // The link makes the first value file the full device from the start, so opening already fails
    // on the title.
    fs::create_symlink("/dev/full", dir.path() / "case_01.out");
    const std::string out = stopped([] { OUTPUTFILE(1); });
    EXPECT_NE(out.find(" **** PROBLEM WRITING TO OUTPUT FILE : case_01.out     ! ****"), std::string::npos) << out;
}

// A stop in the middle of a run: closing the files at the stop puts every record
// written so far on disk.
TEST_F(OutputFiles, AbnormalStopKeepsTheRecords) {
    NOCN = 3;
    OUTPUTFILE(1);
    for (Int step = 0; step < 5; ++step) {
        OCN(1) = step;
        record(step);
    }
    EXPECT_EQ(lines("case_01.out").size(), 1u);  // still in the buffer
    // Closes the files without going through mode 2 and returns true when that succeeds; the title
    // and five records are then on disk.
    EXPECT_TRUE(OUTCLOSEALL());
    EXPECT_EQ(OUTUNIT, 0);
    const std::vector<std::string> l = lines("case_01.out");
    ASSERT_EQ(l.size(), 6u);
    EXPECT_EQ(l[5].substr(24, 23), "    4.0000000000000    ");
    EXPECT_TRUE(OUTCLOSEALL());  // nothing left to close
}
