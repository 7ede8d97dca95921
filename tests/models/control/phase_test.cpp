// Phase meters against the phases of analytic sets.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "models/control/phase.hpp"
#include "run/run.hpp"
#include "ctrlcase.hpp"

namespace kesta::test {
namespace {

constexpr Real kPi = std::numbers::pi;
constexpr Real kW = 2 * kPi * 60;

Real phase_of(Real th, Int k) { return std::cos(th - 2 * kPi / 3 * k); }

TEST(PhaseMeters, AngleBetweenTwoSetsAtAnyInstant) {
    for (const Real t : {0.0, 1.3e-3, 7.77e-3, 0.0123}) {
        const Real w = kW * t, lead = kPi / 6;
        Real r1, r2;
        EXPECT_NEAR(PHASE3(phase_of(w + lead, 0), phase_of(w + lead, 1), phase_of(w + lead, 2), phase_of(w, 0),
                           phase_of(w, 1), phase_of(w, 2), r1, r2),
                    0.5235987755982988, 1e-14);
        EXPECT_NEAR(r1, std::sqrt(0.5), 1e-14);
        EXPECT_NEAR(PHASE3(phase_of(w, 0), phase_of(w, 1), phase_of(w, 2), phase_of(w, 0), phase_of(w, 1),
                           phase_of(w, 2), r1, r2),
                    0.0, 1e-14);
    }
}

TEST(PhaseMeters, ThreePhaseAngleFromTimeZero) {
    const Real phi = 0.4;
    const std::vector<Real> y = series(
        [&](Int) {
            Real a = 0;
            const Real th = kW * TIME + phi;
            ANGLE3PH(0, 0, 2 * phase_of(th, 0), 2 * phase_of(th, 1), 2 * phase_of(th, 2), 0.02, 60.0, a);
            return a;
        },
        20000);
    for (std::size_t n = 0; n < y.size(); ++n) ASSERT_NEAR(y[n], phi, 1e-11) << n;
}

TEST(PhaseMeters, SinglePhaseAngleSettles) {
    const Real phi = -1.1;
    const std::vector<Real> y = series(
        [&](Int) {
            Real a = 0;
            ANGLE1PH(0, 0, 3 * std::cos(kW * TIME + phi), 0.02, 60.0, a);
            return a;
        },
        8000);
    for (std::size_t n = 6000; n < y.size(); ++n) ASSERT_NEAR(y[n], phi, 1e-4) << n;
}

TEST(PhaseMeters, AQuarterPeriodOrNoInputReadsZero) {
    const std::vector<Real> y = series(
        [&](Int) {
            Real a = 1, b = 1;
            const Real th = kW * TIME + kPi / 2;
            ANGLE3PH(1, 0, phase_of(th, 0), phase_of(th, 1), phase_of(th, 2), 0.02, 60.0, a);
            ANGLE1PH(1, 0, 0.0, 0.02, 60.0, b);
            return std::fabs(a) + std::fabs(b);
        },
        2000);
    for (const Real v : y) ASSERT_EQ(v, 0.0);
    expect_setup_stops([] { Real a; ANGLE1PH(0, 0, 1.0, 0.02, 0.0, a); },
                       {"The frequency should be greater than zero: F =  0.00000E+00"}, "ANGLE1PH");
}

// At a quarter period ANGLE3PH's cosine projection is 0 and it reads 0 (above);
// ANGLE1PH's smoothed cosine projection keeps the ripple of its mid-step and
// quadrature values (near 1e-6 of the amplitude), so it reads +-90 degrees, off by
// that ripple over the amplitude.
TEST(PhaseMeters, SinglePhaseAngleAtAQuarterPeriodReadsNinetyDegrees) {
    for (const Real phi : {kPi / 2, -kPi / 2}) {
        SCOPED_TRACE(phi);
        const std::vector<Real> y = series(
            [&](Int) {
                Real a = 0;
                ANGLE1PH(0, 0, std::cos(kW * TIME + phi), 0.02, 60.0, a);
                return a;
            },
            8000);
        Real off = 0;
        for (std::size_t n = 6000; n < y.size(); ++n) off = std::max(off, std::fabs(y[n] - phi));
        EXPECT_GT(off, 1e-8);
        EXPECT_LT(off, 1e-5);
    }
}

TEST(PhaseMeters, ZeroCrossingAngleOfALaggingSignal) {
    // X lags the reference by 30 degrees; a crossing is seen one step after its
    // minimum, so the angle is good to W DELT.
    const std::vector<Real> y = series(
        [](Int) { return PHASEZC(std::sin(kW * TIME - kPi / 6), 0.0, kW, 1.0); }, 4000);
    EXPECT_NEAR(y.back(), -kPi / 6, kW * kDelt);
    EXPECT_EQ(y[0], 0.0);
}

}  // namespace
}  // namespace kesta::test
