// The interpolated switching functions: crossing direction and the time from the
// crossing to the end of the step against the linear interpolation of the two
// samples, pulses and latches at their steps, the flip-flop's truth table and the
// sign of the phase detector.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>

#include "models/control/firing.hpp"
#include "models/control/switching.hpp"
#include "run/storage_model.hpp"
#include "ctrlcase.hpp"

namespace kesta::test {
namespace {

// Counts of a text in the console output.
Int occurrences(const std::string& out, const std::string& s) {
    Int n = 0;
    for (std::size_t p = out.find(s); p != std::string::npos; p = out.find(s, p + 1)) ++n;
    return n;
}

TEST(ZeroCrossing, DirectionAndTimeToTheStepEndByLinearInterpolation) {
    // Two samples p (time zero) and q (step 1); the crossing of the line through them
    // lies q/(q - p) of a step before the end of step 1.
    struct Row {
        Real p, q;
        Int dir;
        Real time;  // in steps
    };
    const Row rows[] = {
        {-1.0, 3.0, 1, 0.75},      {2.0, -2.0, -1, 0.5},   {-3.0, 1.0, 1, 0.25},
        {4.0, -1.0, -1, 0.2},      {-1.0, 0.0, 1, 0.0},    {1.0, 0.0, -1, 0.0},
        {-1e-31, 1e-32, 1, 0.5},   {1e-31, -1e-31, -1, 0.5},  // |q - p| <= 1e-30: half a step
        {0.0, 1.0, 0, 0.0},        {0.0, -1.0, 0, 0.0},    {0.0, 0.0, 0, 0.0},
        {1.0, 2.0, 0, 0.0},        {-1.0, -2.0, 0, 0.0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.p << " -> " << r.q);
        std::vector<std::array<Real, 6>> got;
        ModelCase c(no_network());
        c.dynamics([&] {
            const Real x = NSTEP == 0 ? r.p : r.q;
            std::array<Real, 2> out{};
            KESTA_ZCD(x, out);
            Real tout = -1;
            const Int i = IZCD1(x, tout);
            const Int z = ZCDF(x);
            got.push_back({out[0], out[1], Real(i), tout, Real(z), ZCDF_RES(2)});
            EXPECT_EQ(IZCD1_RES(1), i);
            EXPECT_EQ(IZCD1_RES(2), tout);
            EXPECT_EQ(ZCDF_RES(1), z);
        });
        const ModelRun run = c.run(1);
        ASSERT_FALSE(run.stopped) << run.out;
        ASSERT_EQ(got.size(), 2u);
        for (Real v : got[0]) EXPECT_EQ(v, 0.0);  // nothing on the time-zero step
        const Real t = r.time * kDelt;
        for (const std::array<Real, 6>& g : {got[1]}) {
            EXPECT_EQ(g[0], r.dir);
            EXPECT_EQ(g[2], r.dir);
            EXPECT_EQ(g[4], r.dir);
            EXPECT_NEAR(g[1], t, 1e-12 * kDelt);
            EXPECT_NEAR(g[3], t, 1e-12 * kDelt);
            EXPECT_NEAR(g[5], t, 1e-12 * kDelt);
        }
        // The obsolete form writes its notice on every call.
        EXPECT_EQ(occurrences(run.out, " Obsolete Function: IZCD1\n   Use Subroutine KESTA_ZCD instead.\n"), 2);
    }
}

TEST(ZeroCrossing, NothingOnTheTimeZeroStepWhateverTheSlotHeld) {
    // A slot left negative (as by the last step of an earlier run) and a positive
    // value at time zero: no crossing there, but the value is kept for step 1.
    std::vector<Real> dir;
    ModelCase c(no_network());
    c.dynamics([&] {
        if (TIMEZERO) STOR(NEXC + 1) = -5.0;
        std::array<Real, 2> out{};
        KESTA_ZCD(NSTEP == 0 ? 1.0 : -1.0, out);
        dir.push_back(out[0]);
    });
    ASSERT_FALSE(c.run(2).stopped);
    EXPECT_EQ(dir, (std::vector<Real>{0.0, -1.0, 0.0}));
}

// x(n) as a step list: the value from each listed step on.
Real piecewise(Int n, std::initializer_list<std::pair<Int, Real>> at) {
    Real v = 0;
    for (const auto& [k, x] : at) {
        if (n >= k) v = x;
    }
    return v;
}

TEST(Sonon, PulseOfWidthTenStepsIsOnElevenStepsAndRestartsOnASecondCrossing) {
    struct Step {
        Real s, t, s3, t3;
    };
    std::vector<Step> got;
    ModelCase c(no_network());
    c.dynamics([&] {
        // Up at step 5 (from -0.5 to 1.5: time DELT 1.5/2), down at 8, up again at 10
        // (to exactly 0: the turn-on floor), then down for good at 12.
        const Real x = piecewise(NSTEP, {{0, -0.5}, {5, 1.5}, {8, -1.0}, {10, 0.0}, {12, -2.0}});
        std::array<Real, 2> out{};
        KESTA_SONON(x + 3.0, 3.0, 10 * kDelt, 1, out);
        Real tout = -1;
        const Real s3 = SONON3(x, 10 * kDelt, 1, tout);
        EXPECT_EQ(SONON3_RES(1), s3);
        EXPECT_EQ(SONON3_RES(2), tout);
        got.push_back({out[0], out[1], s3, tout});
    });
    const ModelRun r = c.run(30);
    ASSERT_FALSE(r.stopped) << r.out;
    for (Int n = 0; n <= 30; ++n) {
        SCOPED_TRACE(n);
        const Real on = n >= 5 && n <= 20 ? 1.0 : 0.0;  // 5..15 restarted at 10 to 20
        const Real t = n == 5 ? 0.75 * kDelt : n == 10 ? 1e-5 * kDelt : 0.0;
        EXPECT_EQ(got[n].s, on);
        EXPECT_NEAR(got[n].t, t, 1e-12 * kDelt);
        EXPECT_EQ(got[n].s3, on);
        EXPECT_NEAR(got[n].t3, t, 1e-12 * kDelt);
    }
    EXPECT_EQ(occurrences(r.out, " Obsolete Function: SONON3\n   Use Subroutine KESTA_SONON instead.\n"), 31);
}

TEST(Sonon, SingleCrossingGivesElevenOnStepsAndEnableBlocksOnlyNewPulses) {
    struct Row {
        Int enab_from;  // ENAB = 1 from this step, 0 before; -1: enabled, disabled at 7
        Int on;         // on-steps counted
    };
    for (const Row r : {Row{0, 11}, Row{6, 0}, Row{-1, 11}}) {
        SCOPED_TRACE(r.enab_from);
        const std::vector<Real> s = series(
            [&](Int n) {
                const Int enab = r.enab_from < 0 ? (n < 7 ? 1 : 0) : (n >= r.enab_from ? 1 : 0);
                std::array<Real, 2> out{};
                KESTA_SONON(n >= 5 ? 1.0 : -1.0, 0.0, 10 * kDelt, enab, out);
                return out[0];
            },
            40);
        Int on = 0;
        for (Real v : s) on += v == 1.0;
        EXPECT_EQ(on, r.on);
        if (r.on) {
            EXPECT_EQ(s[5], 1.0);
            EXPECT_EQ(s[15], 1.0);
        }
        EXPECT_EQ(s[16], 0.0);
    }
}

TEST(Binon, OnAndOffCrossingsWithTheOffCrossingWinningInOneStep) {
    struct Step {
        Real s, t;
        std::array<Real, 4> zc;
        Real s3;
    };
    std::vector<Step> got;
    ModelCase c(no_network());
    c.dynamics([&] {
        // On-signal: up at 3 (-1 -> 1), down at 6, up at 9 (-1 -> 3).
        // Off-signal: up at 5 (-2 -> 2), down at 7, up at 9 (-1 -> 1). ENAB off at 12..13.
        const Real on = piecewise(NSTEP, {{0, -1.0}, {3, 1.0}, {6, -1.0}, {9, 3.0}, {14, -1.0}, {15, 1.0}});
        const Real off = piecewise(NSTEP, {{0, -2.0}, {5, 2.0}, {7, -1.0}, {9, 1.0}, {10, -1.0}});
        const Int enab = NSTEP == 12 || NSTEP == 13 ? 0 : 1;
        std::array<Real, 2> out{};
        KESTA_BINON(on + 1.0, 1.0, off - 2.0, -2.0, enab, out);
        const std::array<Real, 4> zc{BINON_ZC(1), BINON_ZC(2), BINON_ZC(3), BINON_ZC(4)};
        Real tout = 0;
        const Real s3 = BINON3(on, off, enab, tout);
        EXPECT_EQ(BINON3_RES(1), s3);
        EXPECT_EQ(BINON3_RES(2), tout);
        EXPECT_EQ(tout, out[1]);
        got.push_back({out[0], out[1], zc, s3});
    });
    const ModelRun r = c.run(16);
    ASSERT_FALSE(r.stopped) << r.out;
    const Real want[] = {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1};
    for (Int n = 0; n <= 16; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(got[n].s, want[n]);
        EXPECT_EQ(got[n].s3, want[n]);
    }
    EXPECT_NEAR(got[3].t, 0.5 * kDelt, 1e-12 * kDelt);
    EXPECT_NEAR(got[5].t, 0.5 * kDelt, 1e-12 * kDelt);
    EXPECT_NEAR(got[9].t, 0.5 * kDelt, 1e-12 * kDelt);  // the off-crossing's time
    EXPECT_EQ(got[4].t, 0.0);
    // Both crossings recorded: on up at 3/4 of a step, off up at 1/2.
    EXPECT_EQ(got[9].zc, (std::array<Real, 4>{1.0, 0.75 * kDelt, 1.0, 0.5 * kDelt}));
    EXPECT_EQ(got[6].zc[0], -1.0);
    EXPECT_EQ(occurrences(r.out, " Obsolete Function: BINON3\n   Use Subroutine KESTA_BINON instead.\n"), 17);
}

TEST(Edgemono, RisingEdgeStartsAPulseReadFromTheReturnedBlock) {
    struct Step {
        Real state, dir;
    };
    std::vector<Step> got;
    ModelCase c(no_network());
    c.dynamics([&] {
        // Edges at 3 and 6 (restart); 4.5 steps wide; a 1 at time zero is no edge.
        const Int n = NSTEP == 0 || (NSTEP >= 3 && NSTEP <= 4) || NSTEP >= 6 ? 1 : 0;
        const Blocks b = EDGEMONO(n, 4.5 * kDelt);
        got.push_back({STOR(b.STOR + kEdgemonoState), EDGE_RES(1)});
        EXPECT_EQ(EDGE_RES(2), EDGE_RES(1) != 0 ? 0.5 * kDelt : 0.0);
    });
    ASSERT_FALSE(c.run(14).stopped);
    for (Int n = 0; n <= 14; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(got[n].state, n >= 3 && n <= 10 ? 1.0 : 0.0);
        EXPECT_EQ(got[n].dir, n == 3 || n == 6 ? 1.0 : n == 1 || n == 5 ? -1.0 : 0.0);
    }
}

TEST(Flipflop, FullTruthTable) {
    // Every start state, J, K, S, R and clock (edge, held low, held high): step 0
    // sets the start state through S or R with the clock as on step 1 minus its edge.
    struct Site {
        Int m0, J, K, S, R, clock;  // clock 0 edge, 1 low, 2 high
        Int Q = -1, QB = -1;
    };
    std::vector<Site> sites;
    for (Int m0 = 0; m0 <= 1; ++m0)
        for (Int J = 0; J <= 1; ++J)
            for (Int K = 0; K <= 1; ++K)
                for (Int S = 0; S <= 1; ++S)
                    for (Int R = 0; R <= 1; ++R)
                        for (Int clock = 0; clock <= 2; ++clock) sites.push_back({m0, J, K, S, R, clock});
    ModelCase c(no_network());
    c.dynamics([&] {
        for (Site& s : sites) {
            Int q = 0, qb = 0;
            if (NSTEP == 0) {
                FLIPFLOP(0, 0, s.m0, 1 - s.m0, s.clock == 2 ? 1 : 0, q, qb);
                EXPECT_EQ(q, s.m0);
            } else {
                FLIPFLOP(s.J, s.K, s.S, s.R, s.clock == 1 ? 0 : 1, s.Q, s.QB);
                EXPECT_EQ(FLIPFLOP_RES, s.clock == 0 ? 1.0 : 0.0);
            }
        }
    });
    ASSERT_FALSE(c.run(1).stopped);
    for (const Site& s : sites) {
        SCOPED_TRACE(testing::Message() << "m0 " << s.m0 << " J " << s.J << " K " << s.K << " S " << s.S << " R "
                                        << s.R << " clock " << s.clock);
        Int want = s.m0;
        if (s.S && s.R) {
            want = s.m0;  // both direct inputs: held, whatever J, K and the clock do
        } else if (s.S) {
            want = 1;
        } else if (s.R) {
            want = 0;
        } else if (s.clock == 0 && s.J != s.K) {
            want = s.J;  // J = K keeps the state
        }
        EXPECT_EQ(s.Q, want);
        EXPECT_EQ(s.QB, 1 - want);
    }
}

TEST(Phasedet, SignOfTheLeadWhileTheSquareSignalsDifferAndZeroWhileTheyAgree) {
    const Real w = 2 * std::numbers::pi * 50, lag = std::numbers::pi / 6, ph = 0.1;
    for (const Real lead : {1.0, -1.0}) {
        SCOPED_TRACE(lead);
        // A = sin(wt + ph), B = sin(wt + ph - 30 deg lead), so A leads when lead = +1.
        const auto a = [&](Int n) { return std::sin(w * n * kDelt + ph); };
        const auto b = [&](Int n) { return std::sin(w * n * kDelt + ph - lead * lag); };
        const std::vector<Real> y = series(
            [&](Int n) {
                Real out = 7;
                PHASEDET(a(n), b(n), out);
                return out;
            },
            1200);
        for (Int n = 400; n <= 1200; ++n) {
            const bool differ = (a(n) > 0) != (b(n) > 0);
            ASSERT_EQ(y[n], differ ? lead : 0.0) << n;
        }
    }
}

TEST(ResultRecords, BackToTheirProcessStartValues) {
    SONON3_RES(2) = 1;
    BINON3_RES(1) = 1;
    BINON_ZC(4) = 1;
    ZCDF_RES(1) = 1;
    IZCD1_RES(2) = 1;
    EDGE_RES(1) = 1;
    FLIPFLOP_RES = 1;
    PHASEDET_RES(2) = 1;
    ZCANG_RES(1) = 1;
    RESTORE_START();
    for (Real v : {SONON3_RES(2), BINON3_RES(1), BINON_ZC(4), ZCDF_RES(1), IZCD1_RES(2), EDGE_RES(1), FLIPFLOP_RES,
                   PHASEDET_RES(2), ZCANG_RES(1)}) {
        EXPECT_EQ(v, 0.0);
    }
}

}  // namespace
}  // namespace kesta::test
