// The run driver: the number of steps, the per-run bookkeeping of a series of
// runs, the snapshot-count warnings and the run summary.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iostream>

#include "driver_fixture.hpp"
#include "link/link.hpp"
#include "network/gmstore.hpp"
#include "run/stops.hpp"
#include "support/testsupport.hpp"

namespace kesta::test {
namespace {

TEST(RunSteps, DataAndSnapshotStartsCountTheirSteps) {
    struct Case {
        Int iiisnp;
        bool firstrun;
        Real fintim;
        Real fintim_after;
        Int nsteps;
    };
    const Case cases[] = {
        {0, true, 0.1, 0.1, 2000},
        // The snapshot's time lengthens the finish time in the first run only.
        {1000, true, 0.1, 0.15, 1999},
        {1000, false, 0.15, 0.15, 1999},
        // Half a step rounds away from zero.
        {0, true, 0.1000251, 0.1000251, 2001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.iiisnp);
        IIISNP = c.iiisnp;
        FIRSTRUN = c.firstrun;
        FINTIM = c.fintim;
        DELT = 50e-6;
        RUNSTEPS();
        EXPECT_NEAR(FINTIM, c.fintim_after, 1e-12);
        EXPECT_EQ(NSTEPS, c.nsteps);
    }
}

TEST(RunSteps, CountBeyond32BitsIsADataError) {
    for (const Real delt : {1e-9, 0.0}) {
        IIISNP = 0;
        FINTIM = 1e3;
        DELT = delt;
        StdoutCapture cap;
        cap.start();
        EXPECT_THROW(RUNSTEPS(), StandaloneStop);
        EXPECT_NE(cap.stop().find("Number of time steps out of range"), std::string::npos);
    }
}

TEST(Elapsed, BorrowsFieldByFieldAndWrapsAtMidnight) {
    struct Case {
        ClockTime start, stop, elapsed;
    };
    const Case cases[] = {
        {{10, 0, 0}, {10, 0, 59}, {0, 0, 59}},
        {{10, 59, 30}, {11, 0, 10}, {0, 0, 40}},
        {{23, 59, 50}, {0, 0, 5}, {0, 0, 15}},
        {{22, 30, 0}, {1, 15, 0}, {2, 45, 0}},
    };
    for (const Case& c : cases) {
        const ClockTime e = ELAPSED(c.start, c.stop);
        EXPECT_EQ(e.hour, c.elapsed.hour);
        EXPECT_EQ(e.minute, c.elapsed.minute);
        EXPECT_EQ(e.second, c.elapsed.second);
    }
}

// A stand-alone series: what the dialog would set, and a load as the map reader
// leaves it (two subsystems of one node each, a conductance to ground on each).
Int RUNS_LOADED = 0;
Real SNAP_EVERY = 1e6;
const bool restorable = on_restore_start([] {
    RUNS_LOADED = 0;
    SNAP_EVERY = 1e6;
});

void series_settings() {
    STARTMODE = "DATA";
    FINTIM = 10 * 50e-6;
    MRUNMODE = true;
    NRUNS = 3;
    SNAPNEWF = SNAP_EVERY < 1e6;
    SNAPINTV = SNAP_EVERY;
}

void series_load() {
    ++RUNS_LOADED;
    load_case(1, 2);
    DELT = 50e-6;
    PRINT = 5 * DELT;
    NSUBSYS = 2;
    NBUS(1) = NBUS(2) = 1;
    // Counters as a previous run may leave them: each run starts them afresh.
    for (Int s = 1; s <= 2; ++s) {
        NTRIANG(s) = 4;
        CHATVN(1, s) = 3;
        CHATVNREP(1, s) = false;
    }
    if (RUNS_LOADED == 1) {
        FArray<Int, 1> sizes("sizes");
        ASSERT_TRUE(sizes.allocate(2));
        sizes(1) = sizes(2) = 1;
        Int status = -1;
        ALLOCGM(2, sizes, status);
        ASSERT_EQ(status, 0);
    }
    register_case({test_dyn_begin, test_out_begin,
                   [] {
                       test_station_dyn();
                       if (!TIMEZERO) return;
                       for (Int s = 1; s <= 2; ++s) {
                           EXPECT_EQ(NTRIANG(s), 0);
                           EXPECT_EQ(CHATVN(1, s), 0);
                           EXPECT_TRUE(CHATVNREP(1, s));
                           GmView g;
                           GETGM(s, g);
                           g(1, 1) = 1.0;
                       }
                   },
                   test_station_out});
}

std::string run_series() {
    DRIVERSERVICES.settings_alone = series_settings;
    DRIVERSERVICES.load_data = series_load;
    StdoutCapture cap;
    cap.start();
    SIMULATE(false, false, HostName, HostPort);
    return cap.stop();
}

// Position of the n-th (from 1) line that begins with the text; npos when there is none.
std::size_t line_at(const std::string& out, std::string_view head, int n = 1) {
    std::size_t pos = 0;
    for (;;) {
        const std::size_t at = out.compare(pos, head.size(), head) == 0 ? pos : std::string::npos;
        if (at != std::string::npos && --n == 0) return at;
        pos = out.find('\n', pos);
        if (pos == std::string::npos) return pos;
        ++pos;
    }
}

TEST(Simulate, ThreeRunSeriesReportsEachRunThenTheSwitchingCountsThenTheSummary) {
    const std::string out = run_series();
    EXPECT_EQ(RUNS_LOADED, 3);
    EXPECT_EQ(entries_of("STATION_DYN").size(), 11u);  // the last run's log: steps 0 to 10

    std::vector<std::size_t> at;
    for (const char* run : {"    1 of     3", "    2 of     3", "    3 of     3"}) {
        at.push_back(line_at(out, std::string("=> KESTA Run # ") + run + " Started...\n"));
        at.push_back(line_at(out, std::string("=> Completed run # ") + run + "\n"));
    }
    at.push_back(line_at(out, "Number of Matrix Switchings in SS#   1 is: "));
    at.push_back(line_at(out, "Number of Matrix Switchings in SS#   2 is: "));
    at.push_back(line_at(out, "         Input file: datafile"));
    at.push_back(line_at(out, "Multiple run output: mrun"));
    at.push_back(line_at(out, "         Start Date: "));
    at.push_back(line_at(out, "         Start Time: "));
    at.push_back(line_at(out, "          Stop Time: "));
    for (std::size_t k = 0; k < at.size(); ++k) {
        ASSERT_NE(at[k], std::string::npos) << k << "\n" << out;
        if (k > 0) {
            EXPECT_LT(at[k - 1], at[k]) << k << "\n" << out;
        }
    }
    // The switching counts come once, after the last run.
    EXPECT_EQ(line_at(out, "Number of Matrix Switchings in SS#   1 is: ", 2), std::string::npos) << out;
    // The banner.
    EXPECT_NE(line_at(out, " ****\n * KESTA for VORIK 4.6: Build# "), std::string::npos) << out;
    EXPECT_LT(line_at(out, " * KESTA for VORIK 4.6: Build# "), at[0]);
}

TEST(Simulate, ElevenNewSnapshotFilesDrawTheWarningsTenDoNot) {
    // 10 steps of 50 us: intervals of 50 us give 10 files, of 45 us 11.
    SNAP_EVERY = 50e-6;
    std::string out = run_series();
    EXPECT_EQ(line_at(out, " Warning: Too many snapshots"), std::string::npos) << out;
    EXPECT_EQ(out.find("MORE THAN 10 IS CONSIDERED EXCESSIVE"), std::string::npos) << out;

    SNAP_EVERY = 45e-6;
    RUNS_LOADED = 0;
    out = run_series();
    // One line per subsystem, then the boxed warning of a multiple run; first run only.
    const std::size_t first = line_at(out, " Warning: Too many snapshots");
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_NE(line_at(out, " Warning: Too many snapshots", 2), std::string::npos);
    EXPECT_EQ(line_at(out, " Warning: Too many snapshots", 3), std::string::npos);
    EXPECT_NE(out.find("      11 SNAP FILES WILL BE WRITTEN TO DIFFERENT FILES DURING THE LAST MULTIPLE RUN!"),
              std::string::npos)
        << out;
    EXPECT_LT(out.find("MORE THAN 10"), line_at(out, "=> Completed run #     1"));
}

// A data start through the map reader: the steps come from the case's time step
// and finish time, the print steps from its print step.
TEST(Simulate, DataStartThroughTheMapReader) {
    TempDir dir;
    dir.write("case.map",
              "DIMENSIONS:\n OCNS = 3\n STOR = 10\n STORF = 10\n STOF = 10\n RTCF = 10\n STXFRF = 10\n"
              "PARAMETERS:\n TIME_STEP = 5e-5\n PRINT_STEP = 5e-4\n"
              " FINISH_TIME = 0.001\nENDCASE:\n");
    register_case({test_dyn_begin, test_out_begin, test_station_dyn, test_station_out});
    LOG.clear();
    bool stopped = false;
    const std::string out = simulate_case_map(dir, stopped);
    ASSERT_FALSE(stopped) << out;

    EXPECT_EQ(NSTEPS, 20);
    const auto dyn = entries_of("STATION_DYN");
    ASSERT_EQ(dyn.size(), 21u) << out;
    std::vector<Int> prints;
    for (const Seen& d : dyn)
        if (d.printstep) prints.push_back(d.nstep);
    EXPECT_EQ(prints, (std::vector<Int>{0, 10, 20}));
    EXPECT_TRUE(dyn.back().laststep);
    EXPECT_NE(out.find("         Input file: case.map"), std::string::npos) << out;
}

// The console dialog's snapshot at the end of the run (an interval of 0 or less)
// is taken at the finish time the map file gives, not at the dialog's default.
TEST(Simulate, DialogSnapshotAtTheEndIsTakenAtTheCasesFinishTime) {
    TempDir dir;
    dir.write("case.map",
              "DIMENSIONS:\n OCNS = 3\n STOR = 10\n STORF = 10\n STOF = 10\n RTCF = 10\n STXFRF = 10\n"
              "PARAMETERS:\n TIME_STEP = 5e-5\n PRINT_STEP = 5e-4\n"
              " FINISH_TIME = 0.001\nENDCASE:\n");
    // Data start, a single snapshot with the interval -1, one run, no output, no plot.
    const auto answers = dir.write("answers", "0\n1\n-1\nendsnap\ncase.map\n1\n0\n0\n");
    std::cin.clear();
    ASSERT_NE(std::freopen(answers.c_str(), "r", stdin), nullptr);
    register_case({test_dyn_begin, test_out_begin, test_station_dyn, test_station_out});
    DRIVERSERVICES.settings_alone = [] { DIALOG(); };
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    StdoutCapture cap;
    cap.start();
    bool stopped = false;
    try {
        SIMULATE(false, false, HostName, HostPort);
    } catch (const StandaloneStop&) {
        stopped = true;
    }
    const std::string out = cap.stop();
    std::filesystem::current_path(old);
    ASSERT_FALSE(stopped) << out;
    EXPECT_NE(out.find("Snap will be taken at the end of the run"), std::string::npos) << out;
    ASSERT_EQ(NSNAP, 1) << out;
    // The snapshot's first data line: version, time, time step.
    std::ifstream snap(dir.path() / "endsnap.snp");
    ASSERT_TRUE(snap) << out;
    std::string line;
    while (std::getline(snap, line) && (line.empty() || line.find_first_not_of(' ') == std::string::npos ||
                                        line[line.find_first_not_of(' ')] == '!')) {
    }
    double version = 0, time = 0, delt = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%lf %lf %lf", &version, &time, &delt), 3) << line;
    EXPECT_NEAR(time, 0.001, 1e-12);
}

}  // namespace
}  // namespace kesta::test
