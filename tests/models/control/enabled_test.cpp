// The first-order blocks with enable and reset against the exact step responses of
// the continuous blocks, and over a disabled gap against the same block left
// enabled.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "models/control/enabled.hpp"
#include "ctrlcase.hpp"

namespace kesta::test {
namespace {

// A unit step after time zero.
Real step_input(Int n) { return n >= 1 ? 1.0 : 0.0; }

// A block as a call of (input, reset, enable).
using Block = std::function<Real(Real x, Int reset, Int enable)>;

struct Named {
    const char* name;
    Block call;
};

// Every block with the constants of the tests below: G 2 (1.5 for the lead-lags),
// T 1 ms (10 ms for the integrators), lead 5 ms; limits wide apart but for the
// integrators, whose HI the step reaches.
std::vector<Named> blocks() {
    return {
        {"LAG_ER", [](Real x, Int r, Int e) { return LAG_ER(2.0, 1e-3, x, 0.7, r, e); }},
        {"WASH_ER", [](Real x, Int r, Int e) { return WASH_ER(0.01, 1e-3, x, 0.7, r, e); }},
        {"LEADLAG_ER", [](Real x, Int r, Int e) { return LEADLAG_ER(5e-3, 1e-3, 1.5, x, 0.7, r, e); }},
        {"INTEG_ER", [](Real x, Int r, Int e) { return INTEG_ER(0.7, -1.0, 0.03, 0.01, x, r, e); }},
        {"PI_ER", [](Real x, Int r, Int e) { return PI_ER(0.5, 0.01, -1.0, 0.6, 0.55, x, r, e); }},
        {"LAG_ERL", [](Real x, Int r, Int e) { return LAG_ERL(r, e, 1, 2.0, 1e-3, x, 0.7, -9.0, 9.0); }},
        {"WASH_ERL", [](Real x, Int r, Int e) { return WASH_ERL(r, e, 1, 2.0, 1e-3, x, 0.7, -9.0, 9.0); }},
        {"LEADLAG_ERL", [](Real x, Int r, Int e) { return LEADLAG_ERL(r, e, 1, 5e-3, 1e-3, 1.5, x, 0.7, -9.0, 9.0); }},
    };
}

TEST(EnabledBlocks, EnabledStepResponsesAreThoseOfTheContinuousBlocks) {
    // A step held over each step is advanced exactly: with c = e^(-k DELT/T) at
    // t = k DELT, the lag G (1 - c), the washouts G/T c and G c, the lead-lags
    // G (1 + (T1/T2 - 1) c). The integrators sum trapezoids from the 0 of time zero,
    // DELT/(2T) (2k - 1), within their limits (PI_ER with 0.5 X before the limit).
    const auto c = [](Int k, Real T) { return std::exp(-k * kDelt / T); };
    const auto ramp = [](Int k) { return k == 0 ? 0.0 : kDelt / 0.02 * (2 * k - 1); };
    const std::function<Real(Int)> want[] = {
        [&](Int k) { return 2.0 * (1 - c(k, 1e-3)); },
        [&](Int k) { return k == 0 ? 0.0 : 0.01 / 1e-3 * c(k, 1e-3); },
        [&](Int k) { return k == 0 ? 0.0 : 1.5 * (1 + 4 * c(k, 1e-3)); },
        [&](Int k) { return std::min(ramp(k), 0.03); },
        [&](Int k) { return std::min(0.5 * step_input(k) + std::min(ramp(k), 0.6), 0.6); },
        [&](Int k) { return 2.0 * (1 - c(k, 1e-3)); },
        [&](Int k) { return k == 0 ? 0.0 : 2.0 * c(k, 1e-3); },
        [&](Int k) { return k == 0 ? 0.0 : 1.5 * (1 + 4 * c(k, 1e-3)); },
    };
    const std::vector<Named> v = blocks();
    for (std::size_t b = 0; b < v.size(); ++b) {
        SCOPED_TRACE(v[b].name);
        const std::vector<Real> y = series([&](Int n) { return v[b].call(step_input(n), 0, 1); }, 300);
        for (Int k = 0; k <= 300; ++k) ASSERT_NEAR(y[k], want[b](k), 1e-12 * (1 + std::fabs(want[b](k)))) << k;
    }
}

TEST(EnabledBlocks, DisabledBlockHoldsThenCatchesUpWithTheBlockLeftEnabled) {
    // Under a constant input the exact step over the gap is the product of the
    // steps it stands for: from step 14 on the gapped block is the enabled one.
    for (const Named& b : blocks()) {
        SCOPED_TRACE(b.name);
        std::vector<Real> on, gapped;
        series(
            [&](Int n) {
                on.push_back(b.call(step_input(n), 0, 1));
                gapped.push_back(b.call(step_input(n), 0, n >= 5 && n <= 13 ? 0 : 1));
                return 0.0;
            },
            60);
        for (Int n = 5; n <= 13; ++n) ASSERT_EQ(gapped[n], gapped[4]) << n;
        for (Int n = 14; n <= 60; ++n) ASSERT_NEAR(gapped[n], on[n], 1e-12 * (1 + std::fabs(on[n]))) << n;
        EXPECT_NE(on[13], on[4]);
    }
}

TEST(EnabledBlocks, LagAfterANineStepGapUsesTheTenStepFactorMadeOnlyInThatCall) {
    // T = 10 ms: e^(-10 DELT/T) = e^(-0.05). Words of the block: s4 the factor, s7 its n.
    constexpr Real kT = 0.01, kOne = 0.995012479192682;  // e^(-0.005)
    std::vector<Real> y, factor, fn;
    series(
        [&](Int n) {
            const Int s = NEXC + 1;
            if (n == 3) STOR(s + 3) = 0.5;  // a factor for T and n = 1 is taken as it is
            y.push_back(LAG_ER(1.0, kT, step_input(n), 0.0, 0, n >= 5 && n <= 13 ? 0 : 1));
            factor.push_back(STOR(s + 3));
            fn.push_back(STOR(s + 6));
            return 0.0;
        },
        16);
    EXPECT_EQ(y[3], 0.5 * y[2] + 0.5);
    for (Int n = 4; n <= 13; ++n) {
        EXPECT_EQ(factor[n], 0.5) << n;
        EXPECT_EQ(fn[n], 1.0) << n;
    }
    EXPECT_NEAR(factor[14], 0.951229424500714, 1e-15);
    EXPECT_EQ(fn[14], 10.0);
    EXPECT_NEAR(y[14], y[4] * 0.951229424500714 + (1 - 0.951229424500714), 1e-15);
    EXPECT_NEAR(factor[15], kOne, 1e-15);
    EXPECT_EQ(fn[15], 1.0);
}

TEST(EnabledBlocks, FlagsCountOnlyAsOneInTheOlderFamilyAndAsAnyNonZeroInTheNewer) {
    struct Row {
        Int reset, enable;
        bool old_reset, old_enabled, new_reset;
    };
    for (const Row r : {Row{2, 1, false, true, true}, Row{1, 2, true, false, true}, Row{-1, 0, false, false, true},
                        Row{0, -1, false, false, false}}) {
        SCOPED_TRACE(testing::Message() << r.reset << " " << r.enable);
        // Step 20 carries the flags; the lag has settled near 2 X = 2 by then.
        std::vector<Real> old_y, new_y;
        series(
            [&](Int n) {
                const Int rs = n == 20 ? r.reset : 0, en = n == 20 ? r.enable : 1;
                old_y.push_back(LAG_ER(2.0, 1e-4, 1.0, 0.7, rs, en));
                new_y.push_back(LAG_ERL(rs, en, 0, 2.0, 1e-4, 1.0, 0.7, 0.0, 0.0));
                return 0.0;
            },
            21);
        const Real settled = 2.0 * (1 - std::exp(-21 * kDelt / 1e-4));  // the old lag starts from 0
        EXPECT_NEAR(old_y[20], r.old_reset ? 0.7 : r.old_enabled ? settled : old_y[19], 1e-12);
        EXPECT_NEAR(new_y[20], r.new_reset ? 0.7 : 2.0, 1e-12);
    }
}

TEST(EnabledBlocks, WashoutStepAndTimeConstantRaisedToAStep) {
    // G = 0.01, T = 10 ms, X 0 -> 100: (G/T) 100 e^(-DELT/T).
    const std::vector<Real> y = series([](Int n) { return WASH_ER(0.01, 0.01, 100.0 * step_input(n), 0.0, 0, 1); }, 2);
    EXPECT_NEAR(y[1], 99.501247919268, 1e-11);
    // T below a step acts as T = DELT: (G/DELT) e^(-1) on the first step.
    for (const Real T : {1e-6, -1e-6, 0.0}) {
        const std::vector<Real> w = series([&](Int n) { return WASH_ER(2.0, T, step_input(n), 0.0, 0, 1); }, 3);
        EXPECT_NEAR(w[1], 2.0 / kDelt * std::exp(-1.0), 1e-9) << T;
        EXPECT_NEAR(w[3], 2.0 / kDelt * std::exp(-3.0), 1e-9) << T;
    }
}

TEST(EnabledBlocks, ResetsGiveY0) {
    // PI_ER reset to Y0 within its limits, enabled (step 30) and disabled (step 40);
    // LAG_ERL with a limit resets to Y0 held within it.
    std::vector<Real> pi, lag, integ;
    series(
        [&](Int n) {
            const Int reset = n == 30 || n == 40 ? 1 : 0, enable = n >= 40 && n <= 42 ? 0 : 1;
            pi.push_back(PI_ER(0.5, 0.01, -1.0, 1.0, 0.3, 0.4, reset, enable));
            lag.push_back(LAG_ERL(reset, enable, 1, 2.0, 1e-3, 0.4, 5.0, -1.0, 1.5));
            integ.push_back(INTEG_ER(5.0, -1.0, 1.0, 0.01, 0.4, reset, enable));
            return 0.0;
        },
        43);
    for (const Int n : {30, 40, 41, 42}) {
        EXPECT_NEAR(pi[n], 0.3, 1e-15) << n;
        EXPECT_EQ(lag[n], 1.5) << n;
    }
    EXPECT_EQ(integ[30], 1.0);  // enabled: clamped
    EXPECT_EQ(integ[40], 5.0);  // disabled: stored as given
    EXPECT_EQ(integ[42], 5.0);
}

TEST(EnabledBlocks, LeadLagResetKeepsTheInputThatHoldsY0) {
    // Reset at step 10 to Y0 = 3 with G = 1.5: the last input is kept at Y0/G = 2,
    // so the lead answers X - 2 on the next step.
    constexpr Real T1 = 5e-3, T2 = 1e-3, g = 0.951229424500714;  // e^(-DELT/T2)
    const std::vector<Real> y =
        series([&](Int n) { return LEADLAG_ER(T1, T2, 1.5, 2.5, 3.0, n == 10 ? 1 : 0, 1); }, 11);
    EXPECT_EQ(y[10], 3.0);
    EXPECT_NEAR(y[11], (1.5 * T1 / T2 * (2.5 - 2.0) + 3.0) * g + (1 - g) * 3.75, 1e-12);
    // |G| < 1e-10: the kept input is 0.
    const std::vector<Real> z =
        series([&](Int n) { return LEADLAG_ER(T1, T2, 1e-11, 2.5, 3.0, n == 10 ? 1 : 0, 1); }, 11);
    EXPECT_NEAR(z[11], (1e-11 * T1 / T2 * 2.5 + 3.0) * g + (1 - g) * 2.5e-11, 1e-12);
}

TEST(EnabledBlocks, LeadLagWithoutLagIsTheInputPlusItsLeadOverTheGap) {
    // T2 = 0: G (X + T1 (X - f0)/(n DELT)), f0 the input of the last enabled call.
    constexpr Real G = 2.0, T1 = 1e-3;
    const auto x = [](Int n) { return 0.1 * n * n; };
    const auto enabled = [](Int n) { return n < 6 || n > 8 ? 1 : 0; };
    const std::vector<Real> y = series([&](Int n) { return LEADLAG_ERL(0, enabled(n), 0, T1, 0.0, G, x(n), 0.0, 0, 0); }, 12);
    EXPECT_EQ(y[0], G * x(0));
    for (Int n = 1; n <= 12; ++n) {
        if (!enabled(n)) continue;
        const Int gap = n == 9 ? 4 : 1;
        EXPECT_NEAR(y[n], G * (x(n) + T1 * (x(n) - x(n - gap)) / (gap * kDelt)), 1e-10) << n;
    }
}

TEST(EnabledBlocks, NewerFamilyTimeZeroZeroGainAndLimits) {
    struct Row {
        const char* name;
        std::function<Real(Int n)> call;
        std::function<Real(Int n)> want;  // nullptr: checked within [lo, hi]
    };
    const Row rows[] = {
        // Disabled from time zero: the lag holds G X, the washout 0, within a limit too.
        {"lag disabled", [](Int) { return LAG_ERL(0, 0, 0, 2.0, 1e-3, 3.0, 0.0, 0.0, 0.0); }, [](Int) { return 6.0; }},
        {"lag disabled, limited", [](Int) { return LAG_ERL(0, 0, 1, 2.0, 1e-3, 3.0, 0.0, -1.0, 4.0); },
         [](Int) { return 4.0; }},
        {"wash disabled", [](Int) { return WASH_ERL(0, 0, 0, 2.0, 1e-3, 3.0, 0.0, 0.0, 0.0); }, [](Int) { return 0.0; }},
        {"wash disabled, limited", [](Int) { return WASH_ERL(0, 0, 1, 2.0, 1e-3, 3.0, 0.0, 0.5, 4.0); },
         [](Int) { return 0.5; }},
        // Enabled after that, the washout starts from its reset state, not from the held
        // value, and over the two steps since its last enabled call (none).
        {"wash enabled after time zero",
         [](Int n) { return WASH_ERL(0, n > 0, 1, 2.0, 1e-3, 3.0, 0.0, 0.5, 100.0); },
         [](Int n) { return n == 0 ? 0.5 : std::max(0.5, 6.0 * std::exp(-(n + 1) * kDelt / 1e-3)); }},
        {"lead-lag disabled", [](Int) { return LEADLAG_ERL(0, 0, 0, 1e-3, 2e-3, 2.0, 3.0, 0.0, 0.0, 0.0); },
         [](Int) { return 6.0; }},
        // No gain, no output.
        {"lag G = 0", [](Int n) { return LAG_ERL(n == 5, 1, 0, 0.0, 1e-3, std::sin(0.3 * n), 4.0, 0.0, 0.0); },
         [](Int) { return 0.0; }},
        // Held within [LO, HI] through a swinging input.
        {"lag limited", [](Int n) { return LAG_ERL(0, 1, 1, 2.0, 1e-4, 3 * std::sin(0.1 * n), 0.0, -1.0, 2.5); }, {}},
        {"lead-lag limited",
         [](Int n) { return LEADLAG_ERL(0, n % 9 != 4, 1, 2e-3, 1e-3, 2.0, 3 * std::sin(0.1 * n), 0.0, -1.0, 2.5); }, {}},
        {"wash limited", [](Int n) { return WASH_ERL(0, 1, 1, 2.0, 1e-3, 3 * std::sin(0.1 * n), 0.0, -1.0, 2.5); }, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::vector<Real> y = series(r.call, 100);
        Real lo = 1e300, hi = -1e300;
        for (Int n = 0; n <= 100; ++n) {
            if (r.want) {
                ASSERT_NEAR(y[n], r.want(n), 1e-14 * (1 + std::fabs(r.want(n)))) << n;
            }
            lo = std::min(lo, y[n]), hi = std::max(hi, y[n]);
        }
        if (!r.want) {
            EXPECT_EQ(lo, -1.0);
            EXPECT_EQ(hi, 2.5);
        }
    }
}

}  // namespace
}  // namespace kesta::test
