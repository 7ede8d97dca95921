// X-Y tables: interpolation and nearer-point lookup against the tabulated
// characteristic, the file window moving forward and restarting, the file's checks,
// and the unit stack left as found.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "elemcase.hpp"
#include "input/units.hpp"
#include "models/elements/xytable.hpp"

namespace kesta::test {
namespace {

const ModelNet kNet{.subsystems = 0, .delt = 1e-3};
const std::string kTable = "! a triangle\n\n0 0\n1, 10\n2 0\n";

struct XyRun {
    std::vector<Real> y;  // Y1 of each step
    std::vector<Real> y2; // Y2 of each step
    bool stack_kept = true;
    ModelRun run;
};

// XYTABLE on the file at path with X = xs[step], NY columns.
XyRun run_xytable(const std::string& path, const std::vector<Real>& xs, const Int mode = 0, const Int ny = 1) {
    XyRun r;
    ModelCase c(kNet);
    Int rest = 0;
    c.dynamics([&] {
        if (NSTEP == 0) rest = CURUNIT;
        Real Y[10] = {};
        Y[9] = 99.0;
        const Real x = xs[static_cast<std::size_t>(NSTEP)];
        XYTABLE(path.c_str(), 1, ny, mode, x, Y, static_cast<int>(path.size()));
        r.y.push_back(Y[0]);
        r.y2.push_back(Y[1]);
        if (Y[9] != 0.0) r.stack_kept = false;  // every call clears all ten
        if ((NSTEP == 0 || LASTSTEP) && CURUNIT != rest) r.stack_kept = false;
    });
    r.run = c.run(static_cast<Int>(xs.size()) - 1);
    return r;
}

TEST(XyTable, FileWindowInterpolatesHoldsAndRestarts) {
    TempDir dir;
    const std::string path = dir.write("tri.xy", kTable).string();
    ASSERT_LE(path.size(), 72u);
    struct Case {
        Int mode;
        std::vector<Real> x, y;
    };
    const std::vector<Case> cases = {
        // 1.5 then 0.5: the input falls below the window, which starts again from the top
        {0, {0.25, 1.5, 3.0, 1.5, 0.5, -1.0, 2.0}, {2.5, 5.0, 0.0, 5.0, 5.0, 0.0, 0.0}},
        {1, {0.4, 0.5, 1.6, 1.0, 0.0}, {0.0, 10.0, 0.0, 10.0, 0.0}},
    };
    for (const Case& k : cases) {
        const XyRun r = run_xytable(path, k.x, k.mode);
        ASSERT_FALSE(r.run.stopped) << r.run.out;
        ASSERT_EQ(r.y.size(), k.y.size());
        for (std::size_t i = 0; i < k.y.size(); ++i)
            EXPECT_NEAR(r.y[i], k.y[i], 1e-12) << "mode " << k.mode << " x " << k.x[i];
        EXPECT_TRUE(r.stack_kept);
    }
    // NaN: not-a-number outputs, and the window goes on from where it was.
    const XyRun r = run_xytable(path, {0.25, std::nan(""), 1.5});
    ASSERT_FALSE(r.run.stopped) << r.run.out;
    EXPECT_TRUE(std::isnan(r.y[1]));
    EXPECT_EQ(r.y2[1], 0.0);  // beyond NY the outputs stay cleared
    EXPECT_NEAR(r.y[2], 5.0, 1e-12);
}

TEST(XyTable, TwoColumnsAndRowsInFile) {
    TempDir dir;
    const std::string path = dir.write("two.xy", "/ x y1 y2\n0 0 1\n1 10 3\n").string();
    const XyRun r = run_xytable(path, {0.5, 2.0}, 0, 2);
    ASSERT_FALSE(r.run.stopped) << r.run.out;
    EXPECT_NEAR(r.y[0], 5.0, 1e-12);
    EXPECT_NEAR(r.y2[0], 2.0, 1e-12);
    EXPECT_NEAR(r.y2[1], 3.0, 1e-12);
}

// A run continued from a snapshot opens the file again and counts its rows again;
// its window starts from the top and moves to the input, so it gives the whole
// run's outputs bit for bit while the input rises and falls over the table. The
// case table's run part reads the table its set-up stored at time zero of the
// data start.
TEST(XyTable, SnapshotStartContinuesTheLookups) {
    TempDir dir;
    const std::string path = dir.write("saw.xy", "! a saw\n0 0\n0.5 4\n1, 1\n1.5 3\n2 -2\n").string();
    Real table[110] = {};
    const Real xs[] = {0.0, 0.7, 2.0}, ys[] = {1.0, -3.0, 5.0};
    for (int i = 0; i < 3; ++i) {
        table[i] = xs[i];
        table[10 + i] = ys[i];
    }
    constexpr Int kSteps = 60, kAt = 23;
    std::vector<Real> whole, continued;
    bool stack_kept = true;
    Int first_unit = 0;
    ModelCase c(kNet);
    c.begin([&] { XY_TABLE_T(3, 1, table); });
    c.dynamics([&] {
        if (FIRSTSTEP) first_unit = CURUNIT;
        const Real x = 1.0 + 1.2 * std::sin(0.37 * NSTEP);  // -0.2 .. 2.2
        Real Y[10] = {}, Z[10] = {};
        XYTABLE(path.c_str(), 1, 1, 0, x, Y, static_cast<int>(path.size()));
        XY_TABLE_RUN(3, 1, 0, x, Z);
        std::vector<Real>& to = STARTMODE == "SNAP" ? continued : whole;
        to.push_back(Y[0]);
        to.push_back(Z[0]);
        if (LASTSTEP && CURUNIT != first_unit) stack_kept = false;
    });
    const ContinuedRuns r = c.run_continued(kSteps, kAt);
    ASSERT_FALSE(r.whole.stopped) << r.whole.out;
    ASSERT_FALSE(r.continued.stopped) << r.continued.out;
    ASSERT_EQ(whole.size(), 2u * (kSteps + 1));
    EXPECT_EQ(continued, std::vector<Real>(whole.begin() + 2 * (kAt + 1), whole.end()));
    EXPECT_TRUE(stack_kept);
}

TEST(XyTable, BadFilesStop) {
    TempDir dir;
    struct Case {
        const char* text;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"0 0\n0 10\n2 0\n", "Data in the file should be in ascending order: "},
        {"! only one\n0 0\n", "Not enough data in the file: "},
        {"! nothing\n\n", "Not enough data in the file: "},
        {"0 0\nx 1\n", "Error reading data from the file: "},
    };
    for (const Case& k : cases) {
        const std::string path = dir.write("bad.xy", k.text).string();
        EXPECT_TRUE(stops_with(
            kNet,
            [&] {
                Real Y[10];
                XYTABLE(path.c_str(), 1, 1, 0, 0.5, Y, static_cast<int>(path.size()));
            },
            std::string(k.message) + path, "XYTABLE"))
            << k.text;
    }
    const std::string path = dir.write("ok.xy", kTable).string();
    EXPECT_TRUE(stops_with(
        kNet,
        [&] {
            Real Y[10];
            XYTABLE(path.c_str(), 1, 11, 0, 0.5, Y, static_cast<int>(path.size()));
        },
        "Number of Y columns should be from 0 to 10: 11", "XYTABLE"));
}

TEST(XyTable, CaseTable) {
    // 10 rows by 11 columns, column after column: X, Y1, Y2.
    Real table[110] = {};
    const Real xs[] = {0.0, 1.0, 2.0}, y1[] = {0.0, 10.0, 0.0}, y2[] = {1.0, 2.0, 4.0};
    for (int i = 0; i < 3; ++i) {
        table[i] = xs[i];
        table[10 + i] = y1[i];
        table[20 + i] = y2[i];
    }
    struct Case {
        Int n, mode;
        Real x, y1, y2;
    };
    const std::vector<Case> cases = {
        {3, 0, 0.25, 2.5, 1.25}, {3, 0, 1.5, 5.0, 3.0}, {3, 0, 3.0, 0.0, 4.0}, {3, 0, -1.0, 0.0, 1.0},
        {3, 1, 0.4, 0.0, 1.0},   {3, 1, 0.5, 10.0, 2.0}, {3, 1, 1.6, 0.0, 4.0},
        {1, 0, -5.0, 0.0, 1.0},  {1, 0, 5.0, 0.0, 1.0},  // one point: its row for every input
    };
    for (const Case& k : cases) {
        ModelCase c(kNet);
        Real Y[10] = {};
        c.begin([&] { XY_TABLE_T(k.n, 2, table); });
        c.dynamics([&] {
            for (Real& v : Y) v = 7.0;
            XY_TABLE_RUN(k.n, 2, k.mode, k.x, Y);
            EXPECT_NEAR(Y[0], k.y1, 1e-12) << k.n << " " << k.mode << " " << k.x;
            EXPECT_NEAR(Y[1], k.y2, 1e-12) << k.n << " " << k.mode << " " << k.x;
            EXPECT_EQ(Y[2], 0.0);
        });
        const ModelRun r = c.run(1);
        EXPECT_FALSE(r.stopped) << r.out;
    }
    table[1] = 0.0;  // X(2) = X(1)
    ModelCase c(kNet);
    c.begin([&] { XY_TABLE_T(3, 2, table); });
    const ModelRun r = c.run(1);
    EXPECT_TRUE(r.stopped);
    EXPECT_NE(r.out.find("Data in the table should be in ascending order"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Abnormal termination of KESTA by XY_TABLE_T"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace kesta::test
