// End to end: build/kesta, the engine with the generated case, runs the sample of
// samples/station stand-alone from its console answers and writes its channels.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "case/stationcase.hpp"
#include "support/testsupport.hpp"

namespace kesta::test {
namespace {

namespace fs = std::filesystem;

constexpr int kChannels = 18;
constexpr int kPrintSteps = 5;  // 250 us
constexpr int kLastStep = 4000;  // 0.2 s

RunResult run_sample(const StationSample& s, const std::string& answers) {
    const RunResult r = run_engine(case_bin(), "-startup:alone", answers, s.run());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("***ERROR**"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("NON-VALID RESPONSE"), std::string::npos) << r.out;
    return r;
}

// The `count` records of the value files of a run, each as time then its channels.
std::vector<std::vector<double>> records(const fs::path& dir, const std::string& stem, std::size_t count) {
    std::vector<std::vector<double>> rows;
    for (int f = 1; f <= 2; ++f) {
        const std::vector<std::string> lines = lines_of(read_file(dir / (stem + "_0" + std::to_string(f) + ".out")));
        EXPECT_EQ(lines.size(), 1 + count) << stem << ": the title and one record per print step";
        for (std::size_t i = 1; i < lines.size(); ++i) {
            if (f == 1) rows.emplace_back();
            std::istringstream fields(lines[i]);
            double t = 0;
            fields >> t;
            if (f == 1) rows[i - 1].push_back(t);
            for (double v; fields >> v;) rows[i - 1].push_back(v);
        }
    }
    return rows;
}

TEST(SampleStation, StandAloneRunWritesItsEighteenChannelsToTheFinishTime) {
    const StationSample s;
    run_sample(s, s.text("answers.txt"));

    // The descriptions are the map file's OCNList: lines.
    const std::string map = s.text("station.map");
    const std::size_t from = map.find("OCNList:\n") + 9;
    const std::vector<std::string> list = lines_of(map.substr(from));
    const std::vector<std::string> inf = lines_of(read_file(s.run() / "station.inf"));
    ASSERT_EQ(inf.size(), std::size_t(kChannels));
    for (int c = 0; c < kChannels; ++c) EXPECT_EQ(inf[c], list[c]);
    EXPECT_FALSE(fs::exists(s.run() / "station_03.out"));

    // Values as written (14 significant digits: about 1e-11 for the largest here).
    // The DC channels, and phase c of source B behind 1 ohm into 20 ohm.
    const auto rows = records(s.run(), "station", kLastStep / kPrintSteps + 1);
    ASSERT_EQ(rows.size(), std::size_t(kLastStep / kPrintSteps + 1));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].size(), std::size_t(1 + kChannels)) << "record " << i;
        const double t = static_cast<double>(i * kPrintSteps) * kStationDelt;
        EXPECT_NEAR(rows[i][0], t, 1e-15);
        EXPECT_NEAR(rows[i][6], 5.0, 1e-12);
        EXPECT_NEAR(rows[i][10], -3.0, 1e-12);
        EXPECT_NEAR(rows[i][12], 20.0 / 21.0 * ramp(t) * kVm * std::sin(kOmega * t + kThird), 1e-12 * kVm)
            << "t " << t;
    }
}

TEST(SampleStation, TwoRunsWithAllChannelsSelectedWriteTheValuesOfOneRun) {
    const StationSample s;
    run_sample(s, s.text("answers.txt"));
    std::string selection = "MOCNS:\n " + std::to_string(kChannels);
    for (int c = 1; c <= kChannels; ++c) selection += " " + std::to_string(c);
    s.edit("station.map", "MAP: Station.dta", selection + "\nMAP: Station.dta");
    run_sample(s, "0\n0\nstation.map\n2\n1\nstation\n0\n");

    // Run 1 writes the selection, run 2 (the last) every channel: the same values,
    // and those of the single run.
    EXPECT_EQ(read_file(s.run() / "station_r00001.inf"), read_file(s.run() / "station.inf"));
    EXPECT_EQ(read_file(s.run() / "station_r00002.inf"), read_file(s.run() / "station.inf"));
    for (const char* f : {"_01.out", "_02.out"}) {
        const std::string one = read_file(s.run() / (std::string("station") + f));
        EXPECT_EQ(read_file(s.run() / (std::string("station_r00001") + f)), one) << f;
        EXPECT_EQ(read_file(s.run() / (std::string("station_r00002") + f)), one) << f;
    }
}

// A snapshot start opens no data file: with the page files and the R-L-C file gone,
// the run continued from the snapshot at 0.05 s finds Main's signal block through
// PAGEPTR, the source constants in RTCF and the R-L-C section's constants and
// histories in RTCF and STORF, and repeats the whole run's records from 0.05 s to
// 0.1 s exactly. (Chatter removal is off: with it on, the re-triangularisation at
// the start of every run makes the continued run's first step two half steps.)
TEST(SampleStation, RunContinuedFromASnapshotNeedsNoDataFileAndRepeatsTheWholeRun) {
    const StationSample s;
    s.edit("station.map", " FINISH_TIME = 0.2\n", " FINISH_TIME = 0.2\n REMOVE_CHATTER = NO\n");
    run_sample(s, "0\n-2\n0.05\nsnap\nstation.map\n1\n1\nstation\n0\n");
    for (const char* f : {"Station.dta", "Main.dta", "Network.dta", "../RLC_DATA.TXT"}) fs::remove(s.run() / f);
    const RunResult r = run_sample(s, "1\n1\n0.05\ncont\n0\n1\n1\ncont\n0\nsnap_01\n0.05\n");
    EXPECT_TRUE(fs::exists(s.run() / "cont.snp")) << r.out;

    // The whole run from time zero, the continued one from its first step on.
    const auto whole = records(s.run(), "station", kLastStep / kPrintSteps + 1);
    const auto cont = records(s.run(), "cont", 1000 / kPrintSteps);
    constexpr std::size_t kFrom = 1000 / kPrintSteps + 1;  // the record after 0.05 s
    ASSERT_EQ(cont.size(), std::size_t(1000 / kPrintSteps));
    for (std::size_t i = 0; i < cont.size(); ++i) EXPECT_EQ(cont[i], whole[kFrom + i]) << "record " << i;
}

// A snapshot whose transformer is made saturating with more magnetic branches
// than its segment table holds refuses the start with the reader's message.
TEST(SampleStation, SnapshotOfTooManyMagneticBranchesStops) {
    const StationSample s;
    run_sample(s, "0\n-2\n0.05\nsnap\nstation.map\n1\n1\nstation\n0\n");
    // TRSATON, TRCOREPAR, TRNBRANCH, TRCORETYPE and TRSATTYP of the transformer.
    const std::string group = "\n          0           0           0           0           0\n";
    const std::string good = read_file(s.run() / "snap_01.snp");
    const std::size_t at = good.find(group, good.find(" !*** TRANSFORMER DATA"));
    ASSERT_NE(at, std::string::npos);
    std::string bad = good;
    bad.replace(at, group.size(), "\n          0           0          99           0           1\n");
    std::ofstream(s.run() / "bad.snp") << bad;
    const RunResult r = run_engine(case_bin(), "-startup:alone", "1\n1\n0.05\ncont\n0\n1\n1\ncont\n0\nbad\n0.05\n", s.run());
    EXPECT_NE(r.out.find("KESTA: Value out of range in snap file: magnetic branches = 99"), std::string::npos)
        << r.out << r.err;
    EXPECT_NE(r.out.find("Abnormal termination of KESTA by READSNP"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace kesta::test
