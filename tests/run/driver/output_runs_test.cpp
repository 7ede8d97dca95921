// The output files over whole runs: a stand-alone series of three runs with and
// without a channel selection, and a run that stops in the middle.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "driver_fixture.hpp"
#include "input/input.hpp"
#include "output/output.hpp"
#include "run/messages.hpp"
#include "run/stops.hpp"
#include "run/storage_model.hpp"
#include "support/testsupport.hpp"

namespace kesta::test {
namespace {

namespace fs = std::filesystem;

Int SELECTED = 0;   // channels selected for the runs before the last
Int STOP_AT = -1;   // step of the last run at which the case stops it; -1 never

void series_settings() {
    STARTMODE = "DATA";
    NRUNS = 3;
    MRUNMODE = true;
    OUTREQ = true;
    OUTFNAME = "case";
    PLOTREQ = false;
}

// The case as the map reader leaves it: three channels, 1 ms steps to 5 ms,
// printed every 2 ms.
void load_case() {
    if (!OCN.allocated()) {
        NDUSE(13) = 3;
        Int status = -1;
        DYNALLOC(status);
        ASSERT_EQ(status, 0);
    }
    RESETSTATE();
    NOCN = 3;
    OCNNAME(1) = "Time           [s]";
    OCNNAME(2) = "Run            [-]";
    OCNNAME(3) = "Minus time     [-s]";
    NMOCN = SELECTED;
    MOCNS(1) = 3;
    MOCNS(2) = 1;
    NSUBSYS = 0;
    DELT = 1e-3;
    FINTIM = 5e-3;
    PRINT = 2e-3;
    TITLE = "Series";
}

void channels_out() {
    if (LASTRUN && NSTEP == STOP_AT) {
        COMPMSG(0, 0, 2, 1, "Stopped by the test case");
        ABORTRUN(Text12("TESTCASE"), 0);
    }
    OCN(1) = TIME;
    OCN(2) = NRUN;
    OCN(3) = -TIME;
}

void nothing() {}

class OutputRuns : public ::testing::Test {
protected:
    TempDir dir;
    void SetUp() override {
        fs::current_path(dir.path());
        register_case({nothing, nothing, nothing, channels_out});
        DRIVERSERVICES.settings_alone = series_settings;
        DRIVERSERVICES.load_data = load_case;
    }
    void TearDown() override { fs::current_path(fs::temp_directory_path()); }

    std::string simulate() {
        return captured([] { SIMULATE(false, false, HostName, HostPort); });
    }
    std::set<std::string> files() const {
        std::set<std::string> s;
        for (const auto& e : fs::directory_iterator(dir.path())) s.insert(e.path().filename().string());
        return s;
    }
    std::vector<std::string> lines(const std::string& name) const {
        return lines_of(read_file(dir.path() / name));
    }
    static std::vector<std::string> listed(const std::string& out) {
        std::vector<std::string> r;
        for (std::string l : lines_of(out)) {
            if (l.rfind("        Output file: ", 0) != 0) continue;
            l.erase(l.find_last_not_of(' ') + 1);
            r.push_back(l.substr(21));
        }
        return r;
    }
};

const std::string TITLE72 = "Series" + std::string(66, ' ');

// Print steps 0, 2 and 4 ms; the values of run r.
std::vector<std::string> records(const std::string& title, bool selected, int run) {
    const char* times[] = {"    0.0000000000000    ", "   0.20000000000000E-02", "   0.40000000000000E-02"};
    const char* minus[] = {"    0.0000000000000    ", "  -0.20000000000000E-02", "  -0.40000000000000E-02"};
    const std::string r = "    " + std::to_string(run) + ".0000000000000    ";
    std::vector<std::string> v{title};
    for (int i = 0; i < 3; ++i) {
        v.push_back(selected ? std::string(times[i]) + " " + minus[i] + " " + times[i]
                             : std::string(times[i]) + " " + times[i] + " " + r + " " + minus[i]);
    }
    return v;
}

TEST_F(OutputRuns, SeriesWithASelectionWritesEveryRun) {
    SELECTED = 2;
    const std::string out = simulate();
    EXPECT_EQ(files(), (std::set<std::string>{"case_r00001.inf", "case_r00001_01.out", "case_r00002.inf",
                                              "case_r00002_01.out", "case_r00003.inf", "case_r00003_01.out"}));
    for (int run : {1, 2}) {
        const std::string stem = "case_r0000" + std::to_string(run);
        EXPECT_EQ(lines(stem + ".inf"), (std::vector<std::string>{"Time           [-s]", "Run            [s]"}));
        EXPECT_EQ(lines(stem + "_01.out"), records(TITLE72, true, run));
    }
    EXPECT_EQ(lines("case_r00003.inf"), (std::vector<std::string>{"Time           [s]", "Run            [-]", "Minus time     [-s]"}));
    EXPECT_EQ(lines("case_r00003_01.out"), records(TITLE72, false, 3));
    EXPECT_EQ(listed(out), (std::vector<std::string>{"case_r00001_01.out", "case_r00002_01.out",
                                                     "case_r00003_01.out"}));
}

TEST_F(OutputRuns, SeriesWithoutASelectionWritesTheLastRunOnly) {
    SELECTED = 0;
    const std::string out = simulate();
    EXPECT_EQ(files(), (std::set<std::string>{"case.inf", "case_01.out"}));
    EXPECT_EQ(lines("case_01.out"), records(TITLE72, false, 3));
    EXPECT_EQ(listed(out), (std::vector<std::string>{"case_01.out"}));
}

// A stop in the middle of the last run: closing the files as the process entry
// takes the stop leaves every record written before it on disk.
TEST_F(OutputRuns, StopInTheMiddleKeepsTheRecordsWritten) {
    SELECTED = 0;
    STOP_AT = 3;
    const std::string out = captured([] {
        try {
            SIMULATE(false, false, HostName, HostPort);
            ADD_FAILURE() << "the run did not stop";
        } catch (const StandaloneStop&) {
            EXPECT_TRUE(OUTCLOSEALL());
        }
    });
    EXPECT_NE(out.find("Stopped by the test case"), std::string::npos) << out;
    const std::vector<std::string> all = records(TITLE72, false, 3);
    EXPECT_EQ(lines("case_01.out"), std::vector<std::string>(all.begin(), all.begin() + 3));
}

}  // namespace
}  // namespace kesta::test
