// Converter firing and event timing: angles against their degree values, firing
// one step after each crossing, the measured angle of two shifted sines, and the
// sample-and-hold against the exact samples of a ramp.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>

#include "models/control/firing.hpp"
#include "models/control/switching.hpp"
#include "ctrlcase.hpp"

namespace kesta::test {
namespace {

constexpr Real kPi = std::numbers::pi;

TEST(Sixang, SixAnglesSixtyDegreesApartWithinOneTurn) {
    const Real want[] = {30, 330, 270, 210, 150, 90};
    std::array<Real, 6> deg{kPi / 6};
    SIXANG(1, deg);
    std::array<Real, 6> rad{kPi / 6};
    SIXANG(0, rad);
    for (int k = 0; k < 6; ++k) {
        EXPECT_NEAR(deg[k], want[k], 1e-12) << k;
        EXPECT_NEAR(rad[k], want[k] * kPi / 180, 1e-12) << k;
    }
}

TEST(Fire6, EachValveFiresTheStepAfterItsCrossingAndTwoAtOnceChangeNothing) {
    // Ramps X(k) - P rising through zero at step c(k) + 1; valves 5 and 6 together.
    // e(k) = E(k) 360 F = 2^(k-1), so SUM names the conducting valves.
    const Int c[] = {10, 17, 24, 31, 38, 38};
    constexpr Real F = 50.0;
    std::array<Real, 6> E{};
    for (int k = 0; k < 6; ++k) E[k] = std::ldexp(1.0, k) / (360.0 * F);
    struct Step {
        Real sum, avg, min;
    };
    std::vector<Step> got;
    ModelCase c6(no_network());
    c6.dynamics([&] {
        std::array<Real, 6> x{};
        for (int k = 0; k < 6; ++k) x[k] = NSTEP - c[k] - 0.5 + 2.0;  // P = 2
        Step s{};
        FIRE6(x, E, 2.0, F, s.sum, s.avg, s.min);
        got.push_back(s);
    });
    ASSERT_FALSE(c6.run(50).stopped);
    for (Int n = 0; n <= 50; ++n) {
        SCOPED_TRACE(n);
        Real want = 0;
        for (int k = 0; k < 4; ++k) {
            if (n >= c[k] + 2) want = std::ldexp(1.0, k);  // the last valve that fired alone
        }
        if (n >= c[4] + 2) want = 0;  // 5 and 6 together: their flags unchanged, the others off
        EXPECT_EQ(got[n].sum, want);
        EXPECT_NEAR(got[n].avg, 63.0 / 6, 1e-12);
        EXPECT_NEAR(got[n].min, 1.0, 1e-15);
    }
}

TEST(Fire6, ValvesFiringTogetherKeepTheirConduction) {
    // Valve 1 rises at 2 (fires alone at 3), falls at 5 and rises again at 8 with
    // valve 2 (both fire at 9: valve 1 stays conducting, valve 2 does not start);
    // valve 3 rises at 12 and fires alone at 13.
    const auto up = [](Int n, Int at) { return n >= at ? 1.0 : -1.0; };
    std::vector<Real> sum;
    ModelCase c(no_network());
    c.dynamics([&] {
        const Int n = NSTEP;
        const std::array<Real, 6> x{n >= 2 && n < 5 ? 1.0 : up(n, 8), up(n, 8), up(n, 12), -1.0, -1.0, -1.0};
        const std::array<Real, 6> e{1.0, 2.0, 4.0, 8.0, 16.0, 32.0};
        Real s = 0, avg = 0, least = 0;
        FIRE6(x, e, 0.0, 1.0 / 360, s, avg, least);
        sum.push_back(s);
    });
    ASSERT_FALSE(c.run(15).stopped);
    const std::vector<Real> want = {0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 4, 4, 4};
    EXPECT_EQ(sum, want);
}

TEST(Fpulse, TriggerStartsAPulseAndIsIgnoredWhileItRuns) {
    // A on from step 2 with D < C: a pulse of 3.5 steps (steps 2 .. 5); it ends on
    // step 6, which still sees it running, so the trigger comes again at 7. B on with
    // D > 0 from step 20: -1.
    struct Step {
        Int t, t2, out2, state2;
        Real edge;
    };
    std::vector<Step> got;
    ModelCase c(no_network());
    c.begin([] { FPULSE2_SET(3); });
    c.dynamics([&] {
        const Int a = NSTEP >= 2 && NSTEP < 20 ? 1 : 0, b = NSTEP >= 20 ? 1 : 0, d = 2;
        Step s{};
        s.t = FPULSE(a, b, 3, d, 3.5 * kDelt);
        s.edge = EDGE_RES(1);
        s.state2 = FPULSE2(a, b, d, s.out2, 3.5 * kDelt);
        // A count at its limit gives no trigger.
        EXPECT_EQ(FPULSE(a, 0, 2, d, 3.5 * kDelt), 0);
        got.push_back(s);
    });
    ASSERT_FALSE(c.run(30).stopped);
    for (Int n = 0; n <= 30; ++n) {
        SCOPED_TRACE(n);
        // Pulses start at 2, 7, 12, 17 (A), then 22, 27 (B); a trigger only while
        // none runs.
        const bool start = n >= 2 && (n - 2) % 5 == 0;
        const Int t = start ? (n < 20 ? 1 : -1) : 0;
        EXPECT_EQ(got[n].t, t);
        EXPECT_EQ(got[n].out2, t);
        EXPECT_EQ(got[n].state2, n >= 2 && (n - 1) % 5 != 0 ? 1 : 0);
        EXPECT_EQ(got[n].edge, start ? 1.0 : n >= 3 && (n - 3) % 5 == 0 ? -1.0 : 0.0);
    }
}

TEST(Zcangle, ThirtyDegreesBetweenShiftedSinesOnceForEachArming) {
    // X1 = sin wt falls at 180 degrees; X2 = -sin(wt - 30 deg) rises at 210 (started by
    // X1, +30) or, with +30 deg, at 150 (started by X2, -30).
    const Real w = 2 * kPi * 50;
    struct Row {
        Real shift;
        int start;  // 0 never, 1 held, 2 on the time-zero step only
        Real angle;
        Int valid;  // steps with VALID = 1 in 0.1 s
    };
    for (const Row r : {Row{-kPi / 6, 1, 30.0, 5}, Row{kPi / 6, 1, -30.0, 5}, Row{-kPi / 6, 2, 30.0, 1},
                        Row{-kPi / 6, 0, 0.0, 0}}) {
        SCOPED_TRACE(testing::Message() << r.shift << " " << r.start);
        Int valid = 0, by_x2_steps = 0;
        Real last = 0;
        ModelCase c(no_network());
        c.dynamics([&] {
            const Real t = NSTEP * kDelt;
            const Int start = r.start == 1 || (r.start == 2 && TIMEZERO) ? 1 : 0;
            Real angle = -99;
            Int v = -1;
            const Int by_x2 = ZCANGLE(std::sin(w * t), -std::sin(w * t + r.shift), angle, start, 50.0, v);
            by_x2_steps += by_x2;
            valid += v;
            if (v == 1) {
                EXPECT_NEAR(angle, r.angle, 0.9);
            } else {
                EXPECT_EQ(angle, last);  // the last angle repeated
            }
            last = angle;
        });
        ASSERT_FALSE(c.run(2000).stopped);
        EXPECT_EQ(valid, r.valid);
        EXPECT_EQ(by_x2_steps > 0, r.angle < 0);
    }
}

TEST(Zcangle, ArmedOnTheStepOfTheStartingCrossingMeasuresAtOnce) {
    // START only on the step that sees X1 fall: the arming and the start in one call.
    const Real w = 2 * kPi * 50;
    Int valid = 0, armed_at = -1, valid_at = -1;
    Real prev = 0, angle = 0;
    ModelCase c(no_network());
    c.dynamics([&] {
        const Real t = NSTEP * kDelt, x1 = std::sin(w * t);
        const Int start = !TIMEZERO && prev > 0 && x1 <= 0 && armed_at < 0 ? 1 : 0;
        if (start) armed_at = NSTEP;
        prev = x1;
        Real a = 0;
        Int v = 0;
        ZCANGLE(x1, -std::sin(w * t - kPi / 6), a, start, 50.0, v);
        valid += v;
        if (v == 1) {
            angle = a;
            valid_at = NSTEP;
        }
    });
    ASSERT_FALSE(c.run(2000).stopped);
    EXPECT_GT(armed_at, 0);
    EXPECT_EQ(valid, 1);
    EXPECT_EQ(valid_at - armed_at, 33);  // 30 degrees at 50 Hz: 33.3 steps, in this cycle
    EXPECT_NEAR(angle, 30.0, 0.9);
}

TEST(Samphold, FreeRunningSamplesOfARampOnTheExactGrid) {
    const Real interval = 7.0 / 3000;
    const std::vector<Real> y = series([](Int n) { return SAMPHOLD(n * kDelt, 3000.0 / 7, 0, 0.0, 0); }, 2000);
    EXPECT_EQ(y[0], 0.0);  // no sample at time zero: the held value is X
    Int samples = 0;
    for (Int n = 1; n <= 2000; ++n) {
        SCOPED_TRACE(n);
        const Real k = std::round(y[n] / interval);
        ASSERT_NEAR(y[n], k * interval, 1e-12);
        // The count of sample instants up to this step (either way where one falls on it).
        const Real due = n * kDelt / interval;
        ASSERT_TRUE(k == std::floor(due + 1e-9) || k == std::floor(due - 1e-9)) << k << " " << due;
        samples += y[n] != y[n - 1];
    }
    EXPECT_EQ(samples, static_cast<Int>(2000 * kDelt / interval));
}

TEST(Samphold, TriggeredSampleAndTheSlowAndChangedRates) {
    // Triggered: the ramp's value TOFF before the end of the step; TOFF out of
    // [0, DELT) takes nothing.
    const std::vector<Real> y = series(
        [](Int n) {
            return SAMPHOLD(n * kDelt, 0.0, n == 5 || n == 9 || n == 12, n == 9 ? kDelt : n == 12 ? -0.1 * kDelt : 0.3 * kDelt, 1);
        },
        14);
    for (Int n = 0; n <= 14; ++n) EXPECT_NEAR(y[n], n < 5 ? 0.0 : (5 - 0.3) * kDelt, 1e-15) << n;
    // F below 1e-10 never samples; a changed rate takes X itself when a sample falls due.
    const std::vector<Real> z = series([](Int n) { return SAMPHOLD(1.0 + n, 0.0, 0, 0.0, 0); }, 50);
    for (Real v : z) EXPECT_EQ(v, 1.0);
    const std::vector<Real> u =
        series([](Int n) { return SAMPHOLD(n * 0.5, n < 10 ? 0.0 : 1 / (4 * kDelt), 0, 0.0, 0); }, 14);
    EXPECT_EQ(u[9], 0.0);
    EXPECT_EQ(u[10], 5.0);   // 10 DELT >= 0 + 4 DELT: due, and the rate changed: X
    // The next instants (4 and 8 DELT, then 12) fall due one a step, each
    // interpolated along the ramp.
    EXPECT_NEAR(u[11], 4.0, 1e-9);
    EXPECT_NEAR(u[14], 6.0, 1e-9);
}

}  // namespace
}  // namespace kesta::test
