// RMS, peak and distortion meters against the analytic values of their inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numbers>

#include "models/control/meters.hpp"
#include "models/control/sampled.hpp"
#include "run/run.hpp"
#include "ctrlcase.hpp"

namespace kesta::test {
namespace {

constexpr Real kPi = std::numbers::pi;
constexpr Real kW = 2 * kPi * 60;
constexpr Int kCycle = 333;  // steps of 50 us in one 60 Hz period, nearly

// The mean of the last kCycle values of y.
Real cycle_mean(const std::vector<Real>& y) {
    Real s = 0;
    for (std::size_t k = y.size() - kCycle; k < y.size(); ++k) s += y[k];
    return s / kCycle;
}

TEST(RmsMeters, RunningRmsOfASineAndOfAConstant) {
    const std::vector<Real> y = series([](Int) { return RMSF(std::sin(kW * TIME), 0.1); }, 20000);
    EXPECT_NEAR(cycle_mean(y), 0.70703, 2e-4);
    for (const Real x : {2.5, -2.5}) {
        const std::vector<Real> c = series([x](Int) { return RMSF(x, 1e-5); }, 200);
        EXPECT_NEAR(c.back(), std::fabs(x), 1e-12);
    }
    EXPECT_NEAR(RMS3(1.0, 2.0, 2.0), std::sqrt(3.0), 1e-14);
}

TEST(RmsMeters, RunningRmsFollowsItsRootToTheLastBit) {
    // y = (y' + sqrt(y'^2 + 4 (1 + a) a X^2)) 0.5/(1 + a), X^2 as one factor, with
    // a = DELT/T = 1/3, where 4 (1 + a) a times X and X again differs in the last
    // bit from 4 (1 + a) a times X^2 on many of these inputs.
    const auto x = [](Int n) { return 1.7 * std::sin(0.37 * n) + 0.2; };
    const std::vector<Real> y = series([&](Int n) { return RMSF(x(n), 3 * kDelt); }, 60);
    const Real a = kDelt / (3 * kDelt);
    Real last = 0.0;
    for (Int n = 0; n < std::ssize(y); ++n) {
        const Real x2 = x(n) * x(n);
        last = (last + std::sqrt(last * last + 4 * (1 + a) * a * x2)) * 0.5 / (1 + a);
        ASSERT_EQ(y[n], last) << n;
    }
}

TEST(RmsMeters, FundamentalRmsWaitsATwelfthOfAPeriodThenSettles) {
    const std::vector<Real> y = series([](Int) { return CRMSX(std::sin(kW * TIME), 0.02, 60.0, 0.0); }, 10000);
    for (Int n = 0; n < 10000; ++n) {
        const Real t = n * kDelt;
        if (t < 1.0 / 12 / 60 - 1e-9) {
            ASSERT_EQ(y[n], 0.0) << n;
        }
        if (t >= 0.4) {
            ASSERT_NEAR(y[n], std::sqrt(0.5), 0.002 * std::sqrt(0.5)) << n;
        }
    }
}

TEST(RmsMeters, AFrequencyOfZeroIsRefused) {
    expect_setup_stops([] { CRMSX(1.0, 0.02, 0.0, 0.0); },
                       {"The frequency should be greater than zero: F =  0.00000E+00"}, "CRMSX");
}

// A balanced 60 Hz set of RMS line-to-line voltage 1 at nodes 1..3, written before
// the meter reads it.
ModelNet bus() { return {.nodes = 3, .branches = {" 1 0 R 1.0\n 2 0 R 1.0\n 3 0 R 1.0\n"}}; }
void balanced(Real peak) {
    for (Int k = 1; k <= 3; ++k) VNODE(k, 1) = peak * std::cos(kW * TIME - 2 * kPi / 3 * (k - 1));
}

TEST(RmsMeters, PeakToPeakOfABalancedBus) {
    const Real peak = std::sqrt(2.0 / 3.0);
    const std::vector<Real> y = series([&](Int) { balanced(peak); return VPP3(1, 1, 2, 3, 0.05); }, 40000, bus());
    EXPECT_NEAR(cycle_mean(y), 1.000296, 2e-5);
}

TEST(RmsMeters, MagnitudeInPerUnitWithAndWithoutTheInputNotches) {
    const Real peak = std::sqrt(2.0 / 3.0);
    struct Row {
        Real mode, mean;
    } rows[] = {{2.0, 1.00007}, {1.0, 0.9802}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mode);
        const std::vector<Real> y = series(
            [&](Int) {
                balanced(peak);
                Real out = 0;
                VMAGF(1, 2, 3, 1, row.mode, 1.0, kW, out);
                return out;
            },
            40000, bus());
        EXPECT_NEAR(cycle_mean(y), row.mean, 2e-4);
        Real top = 0;
        for (const Real v : y) top = std::max(top, v);
        EXPECT_LT(top, 1.1);
    }
    expect_setup_stops([] { Real y; VMAGF(1, 2, 3, 1, 2.0, 0.0, kW, y); },
                       {"The base voltage should be greater than zero: VBASE =  0.00000E+00"}, "VMAGF");
}

// A node or subsystem number that the bus does not have stops the run at time zero
// under the meter's name, before any voltage or current is read; ground is allowed.
TEST(RmsMeters, NodesOutsideTheBusAreRefusedAtTimeZero) {
    struct Row {
        const char* routine;
        std::function<void()> call;
        const char* line;
    } rows[] = {
        {"VPP3", [] { VPP3(1, 1, 0, -1, 0.05); }, "Negative Node Number:   -1"},
        {"VPP3", [] { VPP3(1, 1, 2, 4, 0.05); }, "Current Node# (    4 ) > max Node#    3 in SS  1"},
        {"VPP3", [] { VPP3(2, 1, 2, 3, 0.05); }, "Current SS# (  2 ) is greater than max SS#   1"},
        {"VMAGF", [] { Real y; VMAGF(1, 2, -3, 1, 2.0, 1.0, kW, y); }, "Negative Node Number:   -3"},
        {"CRMSV", [] { CRMSV(1, 4, 0, 0.02, 60.0, 0.0); }, "Current Node# (    4 ) > max Node#    3 in SS  1"},
        {"CRMSN", [] { CRMSN(0, 1, 0, 0.02, 60.0, 0.0); }, "Zero Subsystem Number"},
        {"SRMSLL", [] { Real y; SRMSLL(32, 1, 1, 2, 4, 60.0, 1.0, 0.0, y); },
         "Current Node# (    4 ) > max Node#    3 in SS  1"},
    };
    for (const Row& row : rows) EXPECT_TRUE(stops_with(bus(), row.call, row.line, row.routine));
}

// A bus at 0 V at time zero: every block of the meter starts at rest, as any start
// from its input would, so the run is the same whenever the bus is switched on (the
// run switched on at step 200 is the one switched on at step 1, 199 steps later, to
// the bit). The overshoot is the filters' answer to the magnitude's step, not their
// start: 1.167 pu with MODE 2, 1.135 with MODE 1; a bus energised with a decaying
// offset goes higher still.
TEST(RmsMeters, MagnitudeOfABusSwitchedOnAfterTimeZero) {
    const Real peak = std::sqrt(2.0 / 3.0);
    const auto switched_on = [&](Real mode, Int on) {
        return series(
            [&, on](Int n) {
                for (Int k = 1; k <= 3; ++k)
                    VNODE(k, 1) = n < on ? 0.0 : peak * std::cos(kW * ((n - on) * kDelt) - 2 * kPi / 3 * (k - 1));
                Real out = 0;
                VMAGF(1, 2, 3, 1, mode, 1.0, kW, out);
                return out;
            },
            12000, bus());
    };
    struct Row {
        Real mode, top;
    } rows[] = {{2.0, 1.167}, {1.0, 1.135}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mode);
        const std::vector<Real> early = switched_on(row.mode, 1), late = switched_on(row.mode, 200);
        for (std::size_t n = 0; n < 200; ++n) ASSERT_EQ(late[n], 0.0) << n;
        for (std::size_t n = 200; n < late.size(); ++n) ASSERT_EQ(late[n], early[n - 199]) << n;
        EXPECT_NEAR(*std::max_element(early.begin(), early.end()), row.top, 1e-3);
    }
}

TEST(PeakMeters, HoldsThePeakAfterEachMaximumAndWaitsAfterAStartAtThePeak) {
    const std::vector<Real> y = series([](Int) { return PEAKHOLD(2.0 * std::cos(kW * TIME), 2.0); }, 2000);
    // Started at the peak: nothing before 5 ms, though |X| falls to 0 in 4.2 ms.
    for (Int n = 0; n <= 100; ++n) ASSERT_EQ(y[n], 2.0) << n;
    // The half period's maximum at 8.33 ms is captured one step after it.
    EXPECT_NEAR(y[200], 2.0, 1e-3);
    EXPECT_NE(y[200], 2.0);
    // A capture re-arms three steps later: the rise seen on the third step after the
    // capture at 2.5 counts, and its maximum 4 is held as 3.5 one step after it.
    const Real m[] = {1, 2, 3, 2.5, 2, 1, 4, 3.5, 3, 2};
    const Real held[] = {10, 10, 10, 2.5, 2.5, 2.5, 2.5, 3.5, 3.5, 3.5};
    const std::vector<Real> h = series([&](Int n) { return PEAKHOLD(-m[n], 10.0); }, 9);
    for (Int n = 0; n <= 9; ++n) EXPECT_EQ(h[n], held[n]) << n;
}

TEST(DistortionMeters, RatiosToTheFundamental) {
    const std::array<Real, 3> mag{2.0, 0.2, 0.1};
    std::array<Real, 3> ratio{};
    EXPECT_NEAR(THD(3, 0, mag, ratio), std::sqrt(0.01 + 0.0025), 1e-15);
    EXPECT_EQ(ratio[2], 0.05);
    EXPECT_NEAR(THD(3, 1, mag, ratio), 100 * std::sqrt(0.0125), 1e-12);
    EXPECT_EQ(ratio[0], 100.0);
    struct Row {
        Int pct;
        Real ratio1;
    } rows[] = {{0, 1.0}, {1, 100.0}};
    for (const Row& r : rows) {
        std::array<Real, 1> one{3.0}, out{};
        EXPECT_EQ(THD(1, r.pct, one, out), 0.0);
        EXPECT_EQ(out[0], r.ratio1);
    }
    std::array<Real, 1> out{7.0};
    EXPECT_EQ(THD(0, 0, mag, out), 0.0);  // no harmonics: nothing measured
    EXPECT_EQ(out[0], 7.0);
}

}  // namespace
}  // namespace kesta::test
