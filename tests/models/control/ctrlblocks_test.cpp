// The parameterised control blocks: set-up parts in the begin routines, run parts
// in the passes, as a case's modules call them.
#include <gtest/gtest.h>

#include <cmath>

#include "models/control/ctrlblocks.hpp"
#include "run/messages.hpp"
#include "ctrlcase.hpp"

namespace kesta::test {
namespace {

// Steps 0 to nsteps are all passed, so a run of 40 gives 41 samples. The checks are EXPECTs, so a
// failed run still returns and the caller must not assume its vectors are full.
ModelRun run_case(ModelCase& c, Int nsteps) {
    const ModelRun r = c.run(nsteps);
    EXPECT_FALSE(r.stopped) << r.out;
    // Looked for apart from the stop flag, so a run that finishes but writes this word fails too.
    EXPECT_EQ(r.out.find("Corrupt"), std::string::npos) << r.out;
    return r;
}

// The corners of SURGE below: 0 to 1, up to 3 at 2, flat to 4, down to 0 at 6.
Real trapezoid(Real x) {
    if (x <= 1 || x > 6) return 0;
    if (x <= 2) return 3 * (x - 1);
    if (x <= 4) return 3;
    // The fall takes 2 units from height 3, a slope of -3/2: x = 5 gives 1.5, and x = 6 gives 0,
    // which meets the zero branch.
    return 3 * (6 - x) / 2;
}

// Several blocks are set up side by side with different constants, so a run part that picked up
// another block's terms would leave its expected curve.
TEST(ControlBlocks, SetUpsThenRunPartsInTheSameOrderFindTheirConstants) {
    // Set-ups of the dynamics side, then of the output side; the run parts of the
    // dynamics pass, then of the output pass, over inputs that cross every segment.
    ModelCase c(no_network());
    c.begin([] {
         COUNTER(-2, 3, 1);
         RAMP(1.0, 3.0, -1.0, 5.0);
         SURGE(1.0, 2.0, 4.0, 6.0, 3.0);
     })
        .out_begin([] {
            TXFER_FUNC(-1.0, -2.0, 2.0, 4.0, 0.5, 3.0);
            SAWTOOTH(2.0, 1.0);
        });
    std::vector<Int> count;
    std::vector<Real> ramp, surge, txfer;
    // Steps of 0.25 are exact in binary, so the corners are hit exactly: n = 12 gives x = 1.
    const auto x_of = [](Int n) { return -2.0 + 0.25 * n; };  // -2 .. 8
    c.dynamics([&] {
        // Starts at 0 on each pass, so the rising count must come from what the block keeps
        // between steps, not from this variable.
        Int k = 0;
        COUNTER_RUN(1, 0, 0, k);
        count.push_back(k);
        Real y = 0;
        RAMP_RUN(x_of(NSTEP), y);
        ramp.push_back(y);
        SURGE_RUN(x_of(NSTEP), y);
        surge.push_back(y);
    });
    c.output([&] {
        Real y = 0;
        TXFER_RUN(x_of(NSTEP), y);
        txfer.push_back(y);
        // Just the range is checked here; the shape of the wave has its own test below.
        SAWTOOTH_RUN(50.0, y);
        EXPECT_GE(y, 1.0);
        EXPECT_LE(y, 2.0);
    });
    run_case(c, 40);
    ASSERT_EQ(count.size(), 41u);
    for (Int n = 0; n <= 40; ++n) {
        const Real x = x_of(n);
        // The range -2 to 3 holds six values, hence the remainder by 6; adding 2 moves it to 0 to
        // 5 first. At n = 3, 6 % 6 - 2 = -2.
        EXPECT_EQ(count[n], (n + 1 + 2) % 6 - 2) << n;  // 1, 2, 3, -2, ... from INIT = 0
        EXPECT_NEAR(ramp[n], x <= 1 ? -1.0 : x <= 3 ? -1.0 + 3.0 * (x - 1) : 5.0, 1e-12) << x;
        EXPECT_NEAR(surge[n], trapezoid(x), 1e-12) << x;
        // The middle line joins (-1, -2) to (2, 4), slope 6/3 = 2. Outside it the slopes are 0.5
        // and 3: x = -2 gives -2.5 and x = 8 gives 22.
        EXPECT_NEAR(txfer[n], x <= -1 ? -2.0 - 0.5 * (-1 - x) : x >= 2 ? 4.0 + 3.0 * (x - 2) : -2.0 + 2.0 * (x + 1),
                    1e-12)
            << x;
    }
}

TEST(ControlBlocks, EachSetUpErrorWritesItsTextsThenStopsOnce) {
    struct Row {
        const char* block;
        std::function<void()> setup;
        std::vector<std::string> messages;
    };
    // The SURGE rows expect several texts from one call, so the checks must all run before the
    // stop. In the second, X1 = X4 = 1 is already an error, while neighbouring corners may be
    // equal, as the edge test below shows.
    const Row rows[] = {
        {"COUNTER", [] { COUNTER(4, 4, 0); }, {"Lower value must be less than upper value."}},
        {"RAMP", [] { RAMP(2.0, 2.0, 0.0, 1.0); }, {"Start of ramp should be less than saturating input"}},
        {"SURGE", [] { SURGE(2.0, 1.0, 3.0, 2.5, 1.0); }, {"X1 Cannot be greater than X2", "X3 Cannot be greater than X4"}},
        {"SURGE", [] { SURGE(1.0, 3.0, 2.0, 1.0, 1.0); }, {"X2 Cannot be greater than X3", "X3 Cannot be greater than X4",
                                                          "X1 must be less than X4"}},
        {"SAWTOOTH", [] { SAWTOOTH(1.0, 1.0); }, {"Maximum must be greater than minimum"}},
        {"TXFER_FUNC", [] { TXFER_FUNC(2.0, 0.0, 1.0, 1.0, 0.0, 0.0); },
         {"Upper threshold cannot be less than lower threshold."}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.block);
        expect_setup_stops(r.setup, r.messages, r.block);
    }
}

TEST(ControlBlocks, RampWithEqualEndsWarnsAndRuns) {
    ModelCase c(no_network());
    c.begin([] { RAMP(0.0, 1.0, 2.0, 2.0); });
    std::vector<Real> y;
    c.dynamics([&] {
        Real v = 0;
        RAMP_RUN(0.5 * NSTEP, v);
        y.push_back(v);
    });
    const ModelRun r = run_case(c, 4);
    EXPECT_NE(r.out.find(" ***WARN*** Outputs at the begining and at the end of ramp are the same.\n"), std::string::npos)
        << r.out;
    for (Real v : y) EXPECT_EQ(v, 2.0);
}

TEST(ControlBlocks, SawtoothAtFiftyHertzTurnsExactlyAtItsLimits) {
    ModelCase c(no_network());
    c.begin([] { SAWTOOTH(1.0, -1.0); });
    std::vector<Real> y;
    c.dynamics([&] {
        Real v = 0;
        SAWTOOTH_RUN(50.0, v);
        y.push_back(v);
    });
    run_case(c, 1000);
    // The triangle 0 -> 1 at 5 ms -> -1 at 15 ms -> 0 at 20 ms, period 20 ms (400 steps).
    const auto tri = [](Int n) {
        // The wave starts midway between its limits and climbs 1 in 100 steps. At n = 1000, two
        // and a half periods, k = 200 and the value is back to 0.
        const Int k = n % 400;
        return k <= 100 ? 0.01 * k : k <= 300 ? 1.0 - 0.01 * (k - 100) : -1.0 + 0.01 * (k - 300);
    };
    EXPECT_EQ(y[0], 0.0);
    EXPECT_NEAR(y[100], 1.0, 1e-12);
    EXPECT_NEAR(y[300], -1.0, 1e-12);
    // ASSERT ends the loop at the first wrong step instead of reporting up to a thousand.
    for (Int n = 0; n <= 1000; ++n) ASSERT_NEAR(y[n], tri(n), 1e-12) << n;
}

TEST(ControlBlocks, CounterWrapsOrHoldsAtItsEndsAndResetClampsInit) {
    struct Row {
        Int wrap, dir, reset, init;
        std::vector<Int> want;  // steps 0 .. 4
    };
    // The first pass already counts: INIT = 2 going up gives 3 at step 0. With reset held on, the
    // direction is ignored and the clamped INIT is repeated, 9 becoming 3 and -4 becoming 0.
    const Row rows[] = {
        {1, 1, 0, 2, {3, 0, 1, 2, 3}},     // up from INIT, round from HI to LO
        {0, 1, 0, 2, {3, 3, 3, 3, 3}},     // held at HI
        {1, -1, 0, 1, {0, 3, 2, 1, 0}},    // down, round from LO to HI
        {0, -1, 0, 1, {0, 0, 0, 0, 0}},    // held at LO
        {1, 1, 1, 9, {3, 3, 3, 3, 3}},     // reset to INIT within [LO, HI]
        {1, 1, 1, -4, {0, 0, 0, 0, 0}},
        {1, 0, 0, 2, {2, 2, 2, 2, 2}},     // no direction, no change
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.wrap << " " << r.dir << " " << r.reset << " " << r.init);
        ModelCase c(no_network());
        c.begin([&] { COUNTER(0, 3, r.wrap); });
        std::vector<Int> got;
        c.dynamics([&] {
            // A value outside 0 to 3, so a pass that failed to write its result would show.
            Int k = -99;
            COUNTER_RUN(r.dir, r.reset, r.init, k);
            got.push_back(k);
        });
        run_case(c, 4);
        EXPECT_EQ(got, r.want);
    }
}

TEST(ControlBlocks, RampSurgeAndTransferEdges) {
    ModelCase c(no_network());
    c.begin([] {
        RAMP(1.0, 2.0, 10.0, 20.0);
        SURGE(1.0, 1.0, 2.0, 3.0, 4.0);  // vertical front
        // With no middle segment, x = 1 belongs to the lower line and gives 1; just above it the
        // upper line starts from 5.
        TXFER_FUNC(1.0, 1.0, 1.0, 5.0, 2.0, 3.0);  // XL = XU: the two outer lines
    });
    struct Row {
        Real x, ramp, surge, txfer;
    };
    // Each jump is sampled at x = 1 and just past it. At x = 2.5 the surge is 4 * (3 - 2.5) = 2
    // and the transfer 5 + 3 * 1.5 = 9.5.
    const std::vector<Row> rows = {{1.0, 10.0, 0.0, 1.0}, {1.0 + 1e-9, 10.0 + 1e-8, 4.0, 5.0 + 3e-9},
                                   {2.0, 20.0, 4.0, 8.0}, {0.0, 10.0, 0.0, -1.0},
                                   {2.5, 20.0, 2.0, 9.5}, {3.5, 20.0, 0.0, 12.5}};
    std::vector<Row> got;
    c.dynamics([&] {
        // The step number picks the row, so the run length below must be one less than the number
        // of rows.
        const Real x = rows[static_cast<std::size_t>(NSTEP)].x;
        Row g{x, 0, 0, 0};
        RAMP_RUN(x, g.ramp);
        SURGE_RUN(x, g.surge);
        TXFER_RUN(x, g.txfer);
        got.push_back(g);
    });
    run_case(c, static_cast<Int>(rows.size()) - 1);
    ASSERT_EQ(got.size(), rows.size());
    for (std::size_t k = 0; k < rows.size(); ++k) {
        SCOPED_TRACE(rows[k].x);
        EXPECT_NEAR(got[k].ramp, rows[k].ramp, 1e-12);
        EXPECT_NEAR(got[k].surge, rows[k].surge, 1e-12);
        EXPECT_NEAR(got[k].txfer, rows[k].txfer, 1e-12);
    }
}

TEST(ControlBlocks, CompareGivesTheIntegerOneWhenItsRelationHolds) {
    struct Row {
        Int mode;
        Real a, b;
        Int want;
    };
    // Modes 1 to 4 are <, <=, > and >=, each tried once true and once false, with a tie to
    // separate the strict from the inclusive. Other modes give 0.
    for (const Row r : {Row{1, 1, 2, 1}, Row{1, 2, 2, 0}, Row{2, 2, 2, 1}, Row{2, 3, 2, 0}, Row{3, 3, 2, 1},
                        Row{3, 2, 2, 0}, Row{4, 2, 2, 1}, Row{4, 1, 2, 0}, Row{0, 1, 2, 0}, Row{5, 3, 2, 0},
                        Row{-1, 1, 2, 0}}) {
        // Neither 0 nor 1, so the unknown modes must really write their 0.
        Int out = -7;
        COMPARE(r.mode, r.a, r.b, out);
        EXPECT_EQ(out, r.want) << r.mode << " " << r.a << " " << r.b;
    }
}

}  // namespace
}  // namespace kesta::test
