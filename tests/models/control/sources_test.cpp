// The source functions: the values they write into EBR, step by step, against the
// sinusoids they stand for, and the network's answer to them.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include "models/control/sources.hpp"
#include "network/network.hpp"
#include "ctrlcase.hpp"

namespace kesta::test {
namespace {

constexpr Real kPi = std::numbers::pi;
constexpr Real kW = 2 * kPi * 50;

// Three source branches to ground in subsystem 1, one resistor beside each.
ModelNet three_sources() {
    return {.nodes = 3,
            .branches = {" 1 0 RE 1.0 0.0\n 2 0 RE 1.0 0.0\n 3 0 RE 1.0 0.0\n"
                         " 1 0 R 1.0\n 2 0 R 1.0\n 3 0 R 1.0\n"},
            .dimensions = kControlDims};
}

using Abc = std::array<Real, 3>;

// EBR of branches 1 to 3 of subsystem 1 right after f, for steps 0 .. nsteps.
std::vector<Abc> source_values(const std::function<void()>& f, Int nsteps) {
    std::vector<Abc> v;
    ModelCase c(three_sources());
    c.dynamics([&] {
        f();
        v.push_back({EBR(1, 1), EBR(2, 1), EBR(3, 1)});
    });
    const ModelRun r = c.run(nsteps);
    EXPECT_FALSE(r.stopped) << r.out;
    return v;
}

// The balanced set m sin(a - k 120 deg), k = 0, 1, 2.
Abc balanced(Real m, Real a) {
    return {m * std::sin(a), m * std::sin(a - 2 * kPi / 3), m * std::sin(a + 2 * kPi / 3)};
}

void expect_near(const Abc& got, const Abc& want, Real tol, Int n) {
    for (int k = 0; k < 3; ++k) ASSERT_NEAR(got[k], want[k], tol) << "phase " << k << " step " << n;
}

TEST(Esys1, BalancedSetAtTheAngleOfWTime) {
    const std::vector<Abc> v = source_values([] { ESYS1(1, 1, 2, 3, 10.0, kW, 0.2); }, 500);
    for (Int n = 0; n <= 500; ++n) expect_near(v[n], balanced(10.0, kW * n * kDelt + 0.2), 1e-9, n);
}

TEST(Esys1, NegativeWRisesLinearlyOverThreeCyclesAtThePositiveFrequency) {
    // MAG t |W|/(6 pi) until t = 6 pi/|W| = 60 ms (step 1200), MAG from then on.
    const std::vector<Abc> v = source_values([] { ESYS1(1, 1, 2, 3, 10.0, -kW, 0.2); }, 1400);
    for (Int n = 0; n <= 1400; ++n) {
        const Real t = n * kDelt, m = t < 6 * kPi / kW ? 10.0 * t * kW / (6 * kPi) : 10.0;
        expect_near(v[n], balanced(m, kW * t + 0.2), 1e-6, n);
    }
}

TEST(Esys1, LineQuantitiesAndReversedPhase) {
    // SS < 0: sqrt(3) times the magnitude, 30 degrees ahead; a negative BR2 writes the
    // negated phase-B value into branch |BR2|.
    const std::vector<Abc> line = source_values([] { ESYS1(-1, 1, 2, 3, 10.0, kW, 0.2); }, 300);
    const std::vector<Abc> rev = source_values([] { ESYS1(1, 1, -2, 3, 10.0, kW, 0.2); }, 300);
    for (Int n = 0; n <= 300; ++n) {
        const Real a = kW * n * kDelt + 0.2;
        expect_near(line[n], balanced(std::sqrt(3.0) * 10.0, a + kPi / 6), 1e-8, n);
        Abc want = balanced(10.0, a);
        want[1] = -want[1];
        expect_near(rev[n], want, 1e-9, n);
    }
}

TEST(Ebr3p2, RampOverTrampThenFull) {
    struct Row {
        Real tramp;
        Int full_from;  // first step at full magnitude
    };
    for (const Row r : {Row{0.0, 0}, Row{-1.0, 0}, Row{kDelt, 1}, Row{20 * kDelt, 20}}) {
        SCOPED_TRACE(r.tramp);
        const std::vector<Abc> v = source_values([&] { EBR3P2(1, 1, 2, 3, 5.0, kW, 0.4, r.tramp); }, 60);
        for (Int n = 0; n <= 60; ++n) {
            const Real m = n >= r.full_from ? 5.0 : 5.0 * n / r.full_from;
            expect_near(v[n], balanced(m, kW * n * kDelt + 0.4), 1e-9, n);
        }
        if (r.tramp == kDelt) {
            EXPECT_EQ(v[0], (Abc{0.0, 0.0, 0.0}));
        }
    }
}

TEST(Ebr1p2, ConstantOrSinusoidalAndTheNetworkSeesIt) {
    // Each source branch (1 ohm, EBR) has 1 ohm beside it: with the branch current
    // GEQ (v + EBR) the node voltage is -EBR/2.
    std::vector<Real> dc, ac, ph, v1;
    ModelCase c(three_sources());
    c.dynamics([&] {
        EBR1P2(1, 1, 4.0, kW, 0.3, 10 * kDelt, 1);
        dc.push_back(EBR(1, 1));
        EBR1P2(1, 2, 4.0, kW, 0.3, 0.0, 0);
        ac.push_back(EBR(2, 1));
        EBR1P2(1, 3, 4.0, 0.0, 0.3, 0.0, 0);
        ph.push_back(EBR(3, 1));
    });
    c.each_step([&] { v1.push_back(VNODE(1, 1)); });
    const ModelRun r = c.run(40);
    ASSERT_FALSE(r.stopped) << r.out;
    for (Int n = 0; n <= 40; ++n) {
        EXPECT_NEAR(dc[n], n >= 10 ? 4.0 : 0.4 * n, 1e-12) << n;
        EXPECT_NEAR(ac[n], 4.0 * std::sin(kW * n * kDelt + 0.3), 1e-9) << n;
        EXPECT_NEAR(ph[n], 4.0 * std::sin(0.3), 1e-15) << n;
        EXPECT_NEAR(v1[n], -0.5 * dc[n], 1e-9) << n;
    }
}

TEST(Phaseacc, FollowsWTimeAndWrapsOnceIntoTheCircleBothWays) {
    for (const Real w : {kW, -kW}) {
        SCOPED_TRACE(w);
        const std::vector<Real> th = series([&](Int) { return PHASEACC(w); }, 1000);
        Int wraps = 0;
        for (Int n = 0; n <= 1000; ++n) {
            ASSERT_GE(th[n], 0.0);
            ASSERT_LE(th[n], 2 * kPi);
            Real want = std::fmod(w * n * kDelt, 2 * kPi);
            if (want < 0) want += 2 * kPi;
            // A value right at the wrap may sit at either end of the circle.
            const Real d = std::fabs(th[n] - want);
            ASSERT_LT(std::min(d, 2 * kPi - d), 1e-9) << n;
            if (n > 0 && std::fabs(th[n] - th[n - 1]) > kPi) {
                ++wraps;
                EXPECT_NEAR(std::fabs(th[n] - th[n - 1]), 2 * kPi - kW * kDelt, 1e-9) << n;
            }
        }
        // 50 ms at 50 Hz: two and a half turns; falling, the first step already wraps up.
        EXPECT_EQ(wraps, w > 0 ? 2 : 3);
    }
}

constexpr Int kMostNegative = std::numeric_limits<Int>::min();

TEST(SourceChecks, BadBranchOrSubsystemStopsUnderTheRoutinesName) {
    struct Row {
        std::function<void()> call;
        const char* message;
        const char* name;
    };
    const Row rows[] = {
        {[] { ESYS1(1, 1, 2, 7, 1.0, kW, 0.0); }, "Current Branch# (    7 ) > max Br#    6 in SS  1", "ESYS1"},
        {[] { EBR3P2(0, 1, 2, 3, 1.0, kW, 0.0, 0.0); }, "Zero Subsystem Number", "EBR3P2"},
        {[] { EBR1P2(1, 0, 1.0, kW, 0.0, 0.0, 0); }, "Zero Branch Number", "EBR1P2"},
        // The most negative numbers have no magnitude of their own: too large.
        {[] { ESYS1(1, 1, kMostNegative, 3, 1.0, kW, 0.0); }, "Current Branch# (***** ) > max Br#    6 in SS  1",
         "ESYS1"},
        {[] { ESYS1(kMostNegative, 1, 2, 3, 1.0, kW, 0.0); }, "Current SS# (*** ) is greater than max SS#   1",
         "ESYS1"},
    };
    for (const Row& r : rows) EXPECT_TRUE(stops_with(three_sources(), r.call, r.message, r.name)) << r.name;
}

}  // namespace
}  // namespace kesta::test
