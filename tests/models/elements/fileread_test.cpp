// File-driven sources: samples played back by linear interpolation in time, the
// three end-of-file rules, the delayed start, rows over several lines, the unit
// stack left as found, and the refused files.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "elemcase.hpp"
#include "input/units.hpp"
#include "models/elements/fileread.hpp"

namespace kesta::test {
namespace {

constexpr Real kHalfMs = 0.5e-3;
const ModelNet kNet{.subsystems = 0, .delt = kHalfMs};
const std::string kTwoRows = "time value\n0 1\n0.001 2\n";

struct Playback {
    std::vector<Real> out;  // OUT(1) of each step
    bool stack_kept = true;
    ModelRun run;
};

// FILEREAD (or FILEREADT with tstart >= 0) on path, N = 2, FSMODE 0, for nsteps.
Playback play(const std::string& path, const Int eofmode, const Int nsteps, const Real tstart = -1.0,
              const Int holdflag = 0, const ModelNet& net = kNet) {
    Playback p;
    ModelCase c(net);
    Int rest = 0;
    c.dynamics([&] {
        if (NSTEP == 0) rest = CURUNIT;
        Real out[2] = {-9.0, -9.0};
        const int len = static_cast<int>(path.size());
        if (tstart < 0.0)
            FILEREAD(path.c_str(), 1, 2, 0, eofmode, 0.0, out, len);
        else
            FILEREADT(path.c_str(), 1, 2, 0, eofmode, holdflag, 0.0, tstart, out, len);
        p.out.push_back(out[1]);
        if ((NSTEP == 0 || LASTSTEP) && CURUNIT != rest) p.stack_kept = false;
    });
    p.run = c.run(nsteps);
    return p;
}

TEST(FileRead, InterpolatesAndEndsByMode) {
    TempDir dir;
    const std::string one_line = dir.write("s1.txt", kTwoRows).string();
    const std::string two_lines = dir.write("s2.txt", "time value\n0\n 1\n0.001,\n2 99\n").string();
    struct Case {
        Int eofmode;
        std::vector<Real> out;  // at 0, 0.5, 1, 1.5, 2, 2.5 ms
    };
    const std::vector<Case> cases = {
        {0, {1, 1.5, 2, 2, 2, 2}},
        {2, {1, 1.5, 2, 2.5, 3, 3.5}},
        {1, {1, 1.5, 2, 1.5, 1, 1.5}},  // the last row joined to the first over one spacing
    };
    for (const std::string& path : {one_line, two_lines}) {
        for (const Case& k : cases) {
            const Playback p = play(path, k.eofmode, 5);
            ASSERT_FALSE(p.run.stopped) << p.run.out;
            ASSERT_EQ(p.out.size(), k.out.size());
            for (std::size_t i = 0; i < k.out.size(); ++i)
                EXPECT_NEAR(p.out[i], k.out[i], 1e-9) << path << " mode " << k.eofmode << " step " << i;
            EXPECT_TRUE(p.stack_kept);
        }
    }
}

TEST(FileRead, RowsCloserThanTheStep) {
    // A ramp sampled every 0.1 ms, read at 0.5 ms: several rows per step, the outputs on the ramp.
    std::string text = "t v\n";
    for (int k = 0; k <= 40; ++k) text += std::to_string(k * 1e-4) + " " + std::to_string(3.0 * k) + "\n";
    TempDir dir;
    const Playback p = play(dir.write("ramp.txt", text).string(), 0, 6);
    ASSERT_FALSE(p.run.stopped) << p.run.out;
    for (std::size_t n = 0; n < p.out.size(); ++n) EXPECT_NEAR(p.out[n], 15.0 * static_cast<Real>(n), 1e-6) << n;
}

TEST(FileRead, OneRowAndDelayedStart) {
    TempDir dir;
    const Playback one = play(dir.write("one.txt", "h\n0 4\n").string(), 1, 3);
    ASSERT_FALSE(one.run.stopped) << one.run.out;
    EXPECT_EQ(one.out, std::vector<Real>(4, 4.0));
    EXPECT_TRUE(one.stack_kept);

    const std::string path = dir.write("s.txt", kTwoRows).string();
    const ModelNet net{.subsystems = 0, .delt = 0.025};
    for (const Int hold : {0, 1}) {
        const Playback p = play(path, 0, 6, 0.1, hold, net);  // 0 .. 0.15 s
        ASSERT_FALSE(p.run.stopped) << p.run.out;
        for (std::size_t n = 0; n < 4; ++n) EXPECT_EQ(p.out[n], hold ? 1.0 : 0.0) << n;
        EXPECT_NEAR(p.out[4], 1.0, 1e-9);  // the first row at TSTART
        EXPECT_NEAR(p.out[5], 2.0, 1e-9);
    }
}

// A run continued from a snapshot opens the file again, passes over its header and
// the rows the whole run had consumed, and gives the whole run's samples bit for
// bit: rows closer than the step and over two lines, each end-of-file rule (the
// repeat rule wrapping before and after the snapshot), and a delayed start whose
// TSTART lies after the snapshot. The continued run leaves the unit stack as found.
TEST(FileRead, SnapshotStartContinuesThePlayback) {
    TempDir dir;
    const std::string path =
        dir.write("s.txt", "t a b\n0 1 5\n0.00012 2\n 7\n0.0002 -1 2\n0.00025 3 -4\n0.0006,4 4\n").string();
    const ModelNet net{.subsystems = 0, .delt = 5e-5};
    constexpr Int kSteps = 40, kAt = 17;
    struct Case {
        Int eofmode;
        Real tstart;  // below 0: FILEREAD
    };
    for (const Case k : {Case{0, -1}, Case{1, -1}, Case{2, -1}, Case{1, 1.2e-3}}) {
        SCOPED_TRACE("EOFMODE " + std::to_string(k.eofmode) + " TSTART " + std::to_string(k.tstart));
        std::vector<Real> whole, continued;
        Int first_unit = 0;
        bool stack_kept = true;
        ModelCase c(net);
        c.dynamics([&] {
            const bool snap = STARTMODE == "SNAP";
            if (FIRSTSTEP) first_unit = CURUNIT;
            Real out[2] = {-9.0, -9.0};
            const int len = static_cast<int>(path.size());
            if (k.tstart < 0.0)
                FILEREAD(path.c_str(), 1, 2, 0, k.eofmode, 0.0, out, len);
            else
                FILEREADT(path.c_str(), 1, 2, 0, k.eofmode, 1, 0.0, k.tstart, out, len);
            (snap ? continued : whole).push_back(out[0]);
            (snap ? continued : whole).push_back(out[1]);
            if (LASTSTEP && CURUNIT != first_unit) stack_kept = false;
        });
        const ContinuedRuns r = c.run_continued(kSteps, kAt);
        ASSERT_FALSE(r.whole.stopped) << r.whole.out;
        ASSERT_FALSE(r.continued.stopped) << r.continued.out;
        ASSERT_EQ(whole.size(), 2u * (kSteps + 1));
        ASSERT_EQ(continued.size(), 2u * (kSteps - kAt));
        EXPECT_EQ(continued, std::vector<Real>(whole.begin() + 2 * (kAt + 1), whole.end()));
        EXPECT_TRUE(stack_kept);
    }
}

// A row that a slash or a null value ends early keeps, for the values it leaves
// out, what row B held before, as any free-form read leaves its items. A second
// source on another file runs beside it, so that no left-over value can pass for
// the kept one.
TEST(FileRead, RowEndedEarlyKeepsTheValuesItLeavesOut) {
    TempDir dir;
    const std::string short_rows = dir.write("short.txt", "t v w\n0 1 10\n0.001 2 20\n0.002 /\n0.003,,40\n").string();
    const std::string other = dir.write("other.txt", "t v w\n0 -70 -700\n0.0005 -80 -800\n0.001 -90 -900\n").string();
    std::vector<Real> v, w;
    ModelCase c(kNet);
    c.dynamics([&] {
        Real out[3] = {-9.0, -9.0, -9.0}, beside[3] = {-9.0, -9.0, -9.0};
        FILEREAD(other.c_str(), 1, 3, 0, 0, 0.0, beside, static_cast<int>(other.size()));
        FILEREAD(short_rows.c_str(), 1, 3, 0, 0, 0.0, out, static_cast<int>(short_rows.size()));
        v.push_back(out[1]);
        w.push_back(out[2]);
    });
    const ModelRun r = c.run(6);  // 0 .. 3 ms
    ASSERT_FALSE(r.stopped) << r.out;
    // Rows (0, 1, 10), (0.001, 2, 20), (0.002, 2, 20), (0.003, 2, 40).
    const std::vector<Real> ev = {1, 1.5, 2, 2, 2, 2, 2}, ew = {10, 15, 20, 20, 20, 30, 40};
    ASSERT_EQ(v.size(), ev.size());
    for (std::size_t n = 0; n < ev.size(); ++n) {
        EXPECT_NEAR(v[n], ev[n], 1e-9) << n;
        EXPECT_NEAR(w[n], ew[n], 1e-9) << n;
    }
}

TEST(FileRead, BadFilesStop) {
    TempDir dir;
    struct Case {
        const char* text;
        Int fsmode;
        Real fs;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"header only\n", 0, 0.0, "Error reading data from the file: "},
        {"h\n0 1\n0 2\n", 0, 0.0, "Error reading data from the file: "},  // time does not increase
        {"h\n0 1\nx 2\n", 0, 0.0, "Error reading data from the file: "},
        {"h\n0 1\n0.001 2\n", 1, 1e-6, "Sampling Frequency too small"},
        {"h\n0 1\n0.001 2\n", 1, std::numeric_limits<Real>::quiet_NaN(), "Sampling Frequency too small"},
        {"h\n0 1\n0.001 2\n", 1, std::numeric_limits<Real>::infinity(), "Error reading data from the file: "},
    };
    for (const Case& k : cases) {
        const std::string path = dir.write("bad.txt", k.text).string();
        const bool named = std::string(k.message).back() == ' ';
        EXPECT_TRUE(stops_with(
            kNet,
            [&] {
                Real out[2];
                FILEREAD(path.c_str(), 1, 2, k.fsmode, 0, k.fs, out, static_cast<int>(path.size()));
            },
            named ? std::string(k.message) + path : k.message, "FILEREAD"))
            << k.text;
    }
    // A bad row met while the run advances stops too.
    const std::string late = dir.write("late.txt", "h\n0 1\n0.001 2\n0.002 x\n").string();
    const Playback p = play(late, 0, 4);
    EXPECT_TRUE(p.run.stopped);
    EXPECT_NE(p.run.out.find("Error reading data from the file: " + late), std::string::npos) << p.run.out;

    const std::string name(70, 'a');
    EXPECT_TRUE(stops_with(
        kNet,
        [&] {
            Real out[2];
            FILEREAD(name.c_str(), 0, 2, 0, 0, 0.0, out, 70);
        },
        "Name of the file is too long", "FILEREAD"));
    EXPECT_TRUE(stops_with(
        kNet,
        [&] {
            Real out[12];
            FILEREAD(late.c_str(), 1, 12, 0, 0, 0.0, out, static_cast<int>(late.size()));
        },
        "Number of values per row should be from 1 to 11: 12", "FILEREAD"));
}

}  // namespace
}  // namespace kesta::test
