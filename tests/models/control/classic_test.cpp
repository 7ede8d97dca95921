// The classic control functions against closed-form responses of their
// discretisations and of the continuous blocks they stand for.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "models/control/classic.hpp"
#include "run/messages.hpp"
#include "ctrlcase.hpp"

namespace kesta::test {
namespace {

constexpr Real kPi = std::numbers::pi;

// A unit step after time zero.
Real step_input(Int n) { return n >= 1 ? 1.0 : 0.0; }

// Trapezoidal lag of a unit step after time zero: e1 = 1/(1 + h), then
// e_n = e_(n-1) (1 - h)/(1 + h) with y = 1 - e.
Real trapezoidal_step(Real T, Int n) {
    const Real h = 0.5 * kDelt / T;
    return n == 0 ? 0.0 : 1.0 - std::pow((1.0 - h) / (1.0 + h), n - 1) / (1.0 + h);
}

TEST(Realpole, TrapezoidalStepResponseAboveFiveSteps) {
    const std::vector<Real> y = series([](Int n) { return REALPOLE(1.0, 0.01, step_input(n)); }, 400);
    EXPECT_NEAR(y[1], 0.002493765586035, 1e-15);
    EXPECT_NEAR(y[200], 0.631199323555, 1e-12);
    for (Int n = 0; n <= 400; ++n) ASSERT_NEAR(y[n], trapezoidal_step(0.01, n), 1e-13) << n;
}

TEST(Realpole, ExactUpToFiveStepsAndTrapezoidalJustAbove) {
    struct Row {
        Real T;
        bool exact;
    };
    for (const Row r : {Row{2 * kDelt, true}, Row{5 * kDelt, true}, Row{5 * kDelt * (1 + 1e-12), false}}) {
        SCOPED_TRACE(r.T);
        const std::vector<Real> y = series([&](Int n) { return REALPOLE(3.0, r.T, step_input(n)); }, 40);
        for (Int n = 0; n <= 40; ++n) {
            const Real want = r.exact ? 1.0 - std::exp(-n * kDelt / r.T) : trapezoidal_step(r.T, n);
            ASSERT_NEAR(y[n], 3.0 * want, 1e-13) << n;
        }
    }
}

TEST(Realpole, ZeroTimeConstantPassesTheInputAndTheFirstOutputIsTheInput) {
    const std::vector<Real> y0 = series([](Int n) { return REALPOLE(2.0, 0.0, std::sin(0.1 * n)); }, 20);
    for (Int n = 0; n <= 20; ++n) EXPECT_EQ(y0[n], 2.0 * std::sin(0.1 * n));
    // Started on a constant input, the lag holds it.
    const std::vector<Real> y = series([](Int) { return REALPOLE(2.0, 0.01, 0.75); }, 50);
    for (Real v : y) EXPECT_EQ(v, 1.5);
}

TEST(Washout, StepResponseDecaysByTheLagRule) {
    for (const Real T : {2 * kDelt, 0.01}) {
        SCOPED_TRACE(T);
        const std::vector<Real> y = series([&](Int n) { return WASHOUT(T, step_input(n)); }, 200);
        for (Int n = 0; n <= 200; ++n) {
            const Real want = n == 0 ? 0.0 : T <= 5 * kDelt ? std::exp(-n * kDelt / T) : 1.0 - trapezoidal_step(T, n);
            ASSERT_NEAR(y[n], want, 1e-13) << n;
        }
    }
    // 0 on the time-zero step whatever the input.
    EXPECT_EQ(series([](Int) { return WASHOUT(0.01, 4.0); }, 1)[0], 0.0);
}

// A negative time constant is kept: at -DELT/2 the exponential rule applies and the
// lag grows by e^2 a step, finite and unstable by its data.
TEST(Realpole, NegativeTimeConstantKeptAsGiven) {
    const std::vector<Real> y = series([](Int n) { return REALPOLE(1.0, -0.5 * kDelt, step_input(n)); }, 5);
    for (Int n = 1; n <= 5; ++n) EXPECT_NEAR(y[n], 1.0 - std::exp(2.0 * n), 1e-9 * std::exp(2.0 * n)) << n;
    const std::vector<Real> w = series([](Int n) { return WASHOUT(-0.5 * kDelt, step_input(n)); }, 5);
    for (Int n = 1; n <= 5; ++n) EXPECT_NEAR(w[n], std::exp(2.0 * n), 1e-9 * std::exp(2.0 * n)) << n;
}

TEST(Leadlag, StepJumpsByTheLeadRatioAndSettlesAtTheGain) {
    // G (1 + s T1)/(1 + s T2): y(0+) = G T1/T2, y(t) = G (1 + (T1/T2 - 1) e^(-t/T2)). The
    // explicit update of the lag state decays about DELT/(2 T2) slower in rate: within
    // 0.3 % of the jump of 4.
    const std::vector<Real> y = series([](Int n) { return LEADLAG(0.05, 0.01, 1.0, step_input(n)); }, 4000);
    EXPECT_EQ(y[0], 0.0);
    EXPECT_NEAR(y[1], 5.0, 1e-12);
    for (Int n = 1; n <= 4000; ++n) ASSERT_NEAR(y[n], 1.0 + 4.0 * std::exp(-(n - 1) * kDelt / 0.01), 0.012) << n;
    EXPECT_NEAR(y[4000], 1.0, 1e-7);
}

TEST(Leadlag, ZeroAndEqualTimeConstantsAndTheExactMiddleRange) {
    // T2 = 0: G X plus T1 times its backward difference.
    const std::vector<Real> d = series([](Int n) { return LEADLAG(1e-3, 0.0, 2.0, 0.5 * n * n); }, 10);
    for (Int n = 1; n <= 10; ++n) {
        const Real u = n * n, up = (n - 1) * (n - 1);
        EXPECT_NEAR(d[n], u + 1e-3 * (u - up) / kDelt, 1e-9) << n;
    }
    // T1 = T2: the gain alone, at once.
    const std::vector<Real> e = series([](Int n) { return LEADLAG(0.02, 0.02, 3.0, std::cos(0.2 * n)); }, 30);
    for (Int n = 0; n <= 30; ++n) EXPECT_NEAR(e[n], 3.0 * std::cos(0.2 * n), 1e-12) << n;
    // T2 within 5 DELT and T1 = 0: the exact lag of a held input.
    const std::vector<Real> g = series([](Int n) { return LEADLAG(0.0, 2 * kDelt, 1.0, step_input(n)); }, 20);
    for (Int n = 0; n <= 20; ++n) EXPECT_NEAR(g[n], 1.0 - std::exp(-0.5 * n), 1e-13) << n;
}

TEST(Secord, StartedOnAConstantInputHoldsGTimesXOverTenThousandSteps) {
    const Real w = 2 * kPi * 50;
    for (const Real z : {0.3, 4.0}) {
        SCOPED_TRACE(z);
        const std::vector<Real> y = series([&](Int) { return SECORD(1, 2.0, z, w, 1.5); }, 10000);
        for (Real v : y) ASSERT_NEAR(v, 3.0, 3.0 * 1e-12);
    }
}

TEST(Secord, StepResponseFollowsTheSecondOrderSystemWithItsStepDamping) {
    // x2 = G (1 - e^(-zeta W t) (cos(Wd t) + zeta W/Wd sin(Wd t))), Wd = W sqrt(1 - zeta^2).
    // The DELT |W| added to the damping offsets the explicit scheme's own negative
    // damping, so the output is that of the block with the given zeta, two steps late
    // (the output comes from the states before their update): within 0.5 % of G.
    const Real w = 2 * kPi * 50, zeta = 0.3, wd = w * std::sqrt(1 - zeta * zeta);
    const std::vector<Real> y = series([&](Int n) { return SECORD(1, 2.0, 0.3, w, step_input(n)); }, 3000);
    Real worst = 0;
    for (Int n = 2; n <= 3000; ++n) {
        const Real t = (n - 2) * kDelt;
        const Real want = 2.0 * (1 - std::exp(-zeta * w * t) * (std::cos(wd * t) + zeta * w / wd * std::sin(wd * t)));
        worst = std::max(worst, std::fabs(y[n] - want));
    }
    EXPECT_LT(worst, 0.01);
    EXPECT_NEAR(y[3000], 2.0, 1e-3);
}

TEST(Secord, DampingTermAndOutputSelection) {
    // Two steps into a unit step: x1 = 2/3 DELT W (the first r is 1), x2 = 0, and
    // r = 1 - 2 zeta' x1, so zeta' = (1 - r)/(2 x1).
    const Real w = 1000.0;
    struct Row {
        Real Z, zeta;
    };
    for (const Row r : {Row{0.5, 0.5}, Row{4.0, 0.125}, Row{-0.5, -0.5}, Row{1.0, 1.0}}) {
        SCOPED_TRACE(r.Z);
        Real x1 = 0, rr = 0;
        series(
            [&](Int n) {
                const Real a = SECORD(2, 1.0, r.Z, w, step_input(n)), b = SECORD(3, 1.0, r.Z, w, step_input(n));
                if (n == 2) x1 = a, rr = b;
                return a;
            },
            2);
        EXPECT_NEAR(x1, 0.6666667 * kDelt * w, 1e-15);
        EXPECT_NEAR((1 - rr) / (2 * x1), r.zeta + kDelt * w, 1e-9);
    }
    // Each KIND from the same states: 1 x2, 2 x1, 3 r, then the sums and differences;
    // any other KIND is x2.
    std::vector<std::vector<Real>> out(12);
    series(
        [&](Int n) {
            const Real x = n >= 1 ? 1.0 : 0.0;
            for (Int k = 0; k <= 11; ++k) out[k].push_back(SECORD(k, 1.5, 0.4, 2000.0, x));
            return 0.0;
        },
        30);
    for (Int n = 0; n <= 30; ++n) {
        const Real x2 = out[1][n], x1 = out[2][n], r = out[3][n];
        const Real want[12] = {x2, x2, x1, r, x1 + x2, x2 + r, x1 + r, x2 - x1, x2 - r, x1 - r, x2, x2};
        for (Int k = 0; k <= 11; ++k) EXPECT_EQ(out[k][n], want[k]) << "KIND " << k << " step " << n;
    }
    EXPECT_GT(out[2][30], 0.0);  // the rate state moves
}

TEST(Deriv, RampGivesItsSlopeAndTheFirstResultIsZero) {
    const std::vector<Real> y = series([](Int n) { return DERIV(2.0, 3.0 * n * kDelt); }, 20);
    EXPECT_EQ(y[0], 0.0);
    for (Int n = 1; n <= 20; ++n) EXPECT_NEAR(y[n], 6.0, 1e-9) << n;
}

TEST(Integl, RisesToItsLimitAndLeavesItAtOnceWhenTheInputTurns) {
    const std::vector<Real> y =
        series([](Int n) { return INTEGL(0.0, -1.0, 0.5, 5e-3, n < 60 ? 1.0 : -1.0); }, 62);
    for (Int n = 0; n < 60; ++n) ASSERT_NEAR(y[n], std::min(0.01 * n, 0.5), 1e-12) << n;
    EXPECT_NEAR(y[60], 0.5, 1e-12);
    EXPECT_NEAR(y[61], 0.49, 1e-12);
    EXPECT_NEAR(y[62], 0.48, 1e-12);
}

TEST(Integl, ZeroTimeIntegratesWithOneAndCrossedLimitsGiveLo) {
    const std::vector<Real> y = series([](Int) { return INTEGL(0.25, -1.0, 1.0, 0.0, 2.0); }, 10);
    for (Int n = 0; n <= 10; ++n) EXPECT_NEAR(y[n], 0.25 + 2.0 * n * kDelt, 1e-15) << n;
    for (Real v : series([](Int n) { return INTEGL(0.0, 1.0, -1.0, 1e-3, n % 2 ? 5.0 : -5.0); }, 6)) EXPECT_EQ(v, 1.0);
}

TEST(Pictrl, ProportionalPlusIntegralWithTheIntegralHeldAtTheLimits) {
    // i = 0.5 + 0.005 n up to 3 (step 500), y = 2 X + i within [-1, 3]. When X turns to
    // -1 the integral goes on from 3, not from its unlimited value.
    const std::vector<Real> y =
        series([](Int n) { return PICTRL(2.0, 0.01, -1.0, 3.0, 0.5, n < 600 ? 1.0 : -1.0); }, 603);
    for (Int n = 0; n < 600; ++n) ASSERT_NEAR(y[n], std::min(2.5 + 0.005 * n, 3.0), 1e-12) << n;
    EXPECT_NEAR(y[600], 1.0, 1e-12);
    EXPECT_NEAR(y[601], 0.995, 1e-12);
    // T = 0 integrates with T = 1; the output is HARDLIM'd.
    const std::vector<Real> z = series([](Int) { return PICTRL(1.0, 0.0, -10.0, 10.0, 0.0, 4.0); }, 5);
    for (Int n = 0; n <= 5; ++n) EXPECT_NEAR(z[n], 4.0 + 4.0 * n * kDelt, 1e-13) << n;
    EXPECT_EQ(series([](Int) { return PICTRL(100.0, 1.0, -10.0, 10.0, 0.0, 1.0); }, 1)[1], 10.0);
}

TEST(Laglim, TrapezoidalLagFromZeroHeldAtItsLimit) {
    // From the reset's zero: e_0 = T/(T + h), e_n = e_(n-1) (T - h)/(T + h), y = 1 - e.
    const Real T = 0.01, h = 0.5 * kDelt;
    const std::vector<Real> y = series([&](Int) { return LAGLIM(1.0, T, -5.0, 5.0); }, 300);
    for (Int n = 0; n <= 300; ++n)
        ASSERT_NEAR(y[n], 1.0 - T / (T + h) * std::pow((T - h) / (T + h), n), 1e-13) << n;
    // Held at HI, and the fall starts from HI at once.
    const std::vector<Real> c = series([&](Int n) { return LAGLIM(n < 300 ? 1.0 : 0.0, T, -5.0, 0.5); }, 301);
    EXPECT_EQ(c[299], 0.5);
    EXPECT_NEAR(c[300], (1.0 * h + (T - h) * 0.5) / (h + T), 1e-15);
    EXPECT_LT(c[301], c[300]);
}

TEST(Laglim, TimeConstantOfMinusHalfAStepIsTakenAsZeroWithAWarning) {
    // T = 0: y = X' + X - y', finite; T = -DELT/2 gives the same, and warns once.
    auto run = [](Real T, std::string& out) {
        std::vector<Real> y;
        ModelCase c({.subsystems = 0, .dimensions = kControlDims});
        c.dynamics([&] {
            SETCOMPID(3, 7);
            y.push_back(LAGLIM(std::sin(0.3 * NSTEP), T, -10.0, 10.0));
        });
        const ModelRun r = c.run(12);
        EXPECT_FALSE(r.stopped) << r.out;
        out = r.out;
        return y;
    };
    std::string out0, outm;
    const std::vector<Real> y0 = run(0.0, out0), ym = run(-0.5 * kDelt, outm);
    ASSERT_EQ(ym.size(), 13u);
    Real xp = 0, yp = 0;
    for (Int n = 0; n <= 12; ++n) {
        const Real x = std::sin(0.3 * n);
        EXPECT_TRUE(std::isfinite(ym[n]));
        EXPECT_EQ(ym[n], y0[n]) << n;
        EXPECT_NEAR(y0[n], xp + x - yp, 1e-15) << n;
        xp = x, yp = y0[n];
    }
    const std::string warn =
        " ***WARN*** LAGLIM: time constant T = -2.50000E-05 s makes DELT/2 + T zero; T = 0 is used.[           3:           7]";
    EXPECT_NE(outm.find(warn), std::string::npos) << outm;
    EXPECT_EQ(outm.find("WARN"), outm.rfind("WARN")) << outm;
    EXPECT_EQ(out0.find("WARN"), std::string::npos) << out0;
}

TEST(Ratelim, RiseAndFallLimitedPerStepAndAStepAtTheLimitPasses) {
    const Real up = 100.0 * kDelt, down = 50.0 * kDelt;
    const auto x = [&](Int n) { return n == 0 ? 0.0 : n == 1 ? up : n < 300 ? 1.0 : 0.0; };
    const std::vector<Real> y = series([&](Int n) { return RATELIM(100.0, 50.0, x(n)); }, 800);
    EXPECT_EQ(y[1], up);  // a change equal to the limit passes unchanged
    // The step limits are taken at time zero: later rates change nothing.
    EXPECT_EQ(series([&](Int n) { return RATELIM(n == 0 ? 100.0 : 1e9, n == 0 ? 50.0 : 0.0, x(n)); }, 800), y);
    for (Int n = 1; n < 300; ++n) ASSERT_NEAR(y[n], std::min(n * up, 1.0), 1e-12) << n;
    for (Int n = 300; n <= 700; ++n) ASSERT_NEAR(y[n], std::max(1.0 - (n - 299) * down, 0.0), 1e-12) << n;
    EXPECT_EQ(y[800], 0.0);
    // RATELIMF takes the rates by magnitude.
    const std::vector<Real> f = series(
        [&](Int n) {
            Real out = 0;
            RATELIMF(-100.0, -50.0, x(n), out);
            return out;
        },
        800);
    for (Int n = 0; n <= 800; ++n) ASSERT_NEAR(f[n], y[n], 1e-12) << n;
}

TEST(Hardlim, UpperLimitTestedFirst) {
    struct Row {
        Real lo, hi, x, want;
    };
    for (const Row r : {Row{-1, 1, 0.5, 0.5}, Row{-1, 1, 2, 1}, Row{-1, 1, -2, -1}, Row{1, 0, 0.5, 0}, Row{1, 0, 2, 0},
                        Row{1, 0, -2, 1}})
        EXPECT_EQ(HARDLIM(r.lo, r.hi, r.x), r.want) << r.lo << " " << r.hi << " " << r.x;
}

TEST(Linramp, LineBetweenTwoPointsHeldOutside) {
    struct Row {
        Real x, x1, y1, x2, y2, want;
    };
    for (const Row r : {Row{0.5, 0, 1, 1, 3, 2}, Row{0, 0, 1, 1, 3, 1}, Row{-4, 0, 1, 1, 3, 1}, Row{1, 0, 1, 1, 3, 3},
                        Row{7, 0, 1, 1, 3, 3}, Row{2, 2, 5, 2, 9, 5}, Row{2.1, 2, 5, 2, 9, 9}})
        EXPECT_EQ(LINRAMP(r.x, r.x1, r.y1, r.x2, r.y2), r.want) << r.x << " " << r.x1 << " " << r.x2;
}

TEST(Rot3ph, BalancedSetAdvancesByTheRotationPerCall) {
    // A balanced set M cos(theta - k 120 deg) comes out as g M cos(theta + d - k 120 deg),
    // d = atan2(c, 1 - c^2), g = sqrt((1 - c^2)^2 + c^2), c = 2 pi F DELT.
    const Real c = 2 * kPi * 50 * kDelt, d = std::atan2(c, 1 - c * c), g = std::hypot(1 - c * c, c);
    EXPECT_NEAR(d, 0.0157105473155676, 1e-15);
    EXPECT_NEAR(g, 0.999876652778059, 1e-15);
    const Real M = 2.0, sh = 2 * kPi / 3;
    series(
        [&](Int n) {
            const Real th = 0.3 + 0.01 * n;
            Real a = M * std::cos(th), b = M * std::cos(th - sh), cc = M * std::cos(th + sh);
            Real a2, b2, c2;
            ROT3PH(a, b, cc, a2, b2, c2, 50.0);
            EXPECT_NEAR(a2, g * M * std::cos(th + d), 1e-13);
            EXPECT_NEAR(b2, g * M * std::cos(th + d - sh), 1e-13);
            EXPECT_NEAR(c2, g * M * std::cos(th + d + sh), 1e-13);
            // In place: the same values.
            ROT3PH(a, b, cc, a, b, cc, 50.0);
            EXPECT_EQ(a, a2);
            EXPECT_EQ(b, b2);
            EXPECT_EQ(cc, c2);
            // F = 0 copies.
            Real a0, b0, c0;
            ROT3PH(a2, b2, c2, a0, b0, c0, 0.0);
            EXPECT_EQ(a0, a2);
            EXPECT_EQ(b0, b2);
            EXPECT_EQ(c0, c2);
            return 0.0;
        },
        5);
}

}  // namespace
}  // namespace kesta::test
