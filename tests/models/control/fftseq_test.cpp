// Sequence components of superposed sets and the frequency tracked from a phase.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "models/control/fftseq.hpp"
#include "run/run.hpp"
#include "ctrlcase.hpp"

namespace kesta::test {
namespace {

constexpr Real kPi = std::numbers::pi;

// Phases a, b, c of a positive-, negative- and zero-sequence set superposed, each
// given by its magnitude and angle.
struct Sets {
    Real m1, a1, m2, a2, m0, a0;
};
std::array<std::complex<Real>, 3> phases(const Sets& s) {
    std::array<std::complex<Real>, 3> v;
    for (int k = 0; k < 3; ++k) {
        const Real turn = 2 * kPi / 3 * k;
        v[k] = std::polar(s.m1, s.a1 - turn) + std::polar(s.m2, s.a2 + turn) + std::polar(s.m0, s.a0);
    }
    return v;
}

TEST(SequenceComponents, BalancedUnitSetIsAllPositiveSequence) {
    std::vector<Real> ma(3, 1.0), mb(3, 1.0), mc(3, 1.0), aa(3, 0.0), ab(3, -2 * kPi / 3), ac(3, 2 * kPi / 3);
    FFT_SEQCOMP(3, 0, ma, mb, mc, aa, ab, ac);
    for (int h = 0; h < 3; ++h) {
        EXPECT_NEAR(ma[h], 1.0, 2e-15);  // 3 x 0.333333333333333
        EXPECT_NEAR(aa[h], 0.0, 1e-15);
        EXPECT_LT(mb[h], 1e-15);
        EXPECT_LT(mc[h], 1e-15);
    }
}

TEST(SequenceComponents, SuperposedSetsComeApartPerHarmonic) {
    // One harmonic per row; each sequence's own magnitude and angle come back.
    const Sets rows[] = {{2.0, 0.3, 0.0, 0.0, 0.0, 0.0},   {0.0, 0.0, 1.5, -2.0, 0.0, 0.0},
                         {0.0, 0.0, 0.0, 0.0, 0.7, 2.9},   {1.0, -0.4, 0.25, 1.1, 0.1, -3.0},
                         {3.0, 3.1, 2.0, -3.1, 1.0, 1.57}};
    constexpr Int n = std::size(rows);
    std::vector<Real> ma(n), mb(n), mc(n), aa(n), ab(n), ac(n);
    for (Int h = 0; h < n; ++h) {
        const auto v = phases(rows[h]);
        ma[h] = std::abs(v[0]), aa[h] = std::arg(v[0]);
        mb[h] = std::abs(v[1]), ab[h] = std::arg(v[1]);
        mc[h] = std::abs(v[2]), ac[h] = std::arg(v[2]);
    }
    FFT_SEQCOMP(n, 0, ma, mb, mc, aa, ab, ac);
    for (Int h = 0; h < n; ++h) {
        SCOPED_TRACE(h);
        const Sets& s = rows[h];
        EXPECT_NEAR(ma[h], s.m1, 1e-14);
        EXPECT_NEAR(mb[h], s.m2, 1e-14);
        EXPECT_NEAR(mc[h], s.m0, 1e-14);
        if (s.m1 > 0) { EXPECT_NEAR(aa[h], s.a1, 1e-14); }
        if (s.m2 > 0) { EXPECT_NEAR(ab[h], s.a2, 1e-14); }
        if (s.m0 > 0) { EXPECT_NEAR(ac[h], s.a0, 1e-14); }
    }
}

TEST(SequenceComponents, AnglesInTheScannersPhaseKinds) {
    struct Row {
        Int mode;
        Real angle, want;  // rad in, the positive-sequence angle out
    } rows[] = {{1, 150 * kPi / 180, 150.0},
                {3, 150 * kPi / 180, -120.0},
                {3, -kPi / 2, 0.0},
                {2, 2.0, 2.0 + 1.570796326794896 - 2 * kPi},
                {2, -1.0, -1.0 + 1.570796326794896},
                {7, 2.0, 2.0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.mode);
        const auto v = phases({1.0, r.angle, 0, 0, 0, 0});
        std::vector<Real> ma{std::abs(v[0])}, mb{std::abs(v[1])}, mc{std::abs(v[2])};
        std::vector<Real> aa{std::arg(v[0])}, ab{std::arg(v[1])}, ac{std::arg(v[2])};
        FFT_SEQCOMP(1, r.mode, ma, mb, mc, aa, ab, ac);
        EXPECT_NEAR(aa[0], r.want, 1e-12);
    }
    // No signal: every angle is 0 before its conversion.
    std::vector<Real> m0(2, 0.0), m1(2, 0.0), m2(2, 0.0), a0(2, 1.0), a1(2, 2.0), a2(2, 3.0);
    FFT_SEQCOMP(2, 3, m0, m1, m2, a0, a1, a2);
    for (int h = 0; h < 2; ++h) {
        EXPECT_EQ(m0[h] + m1[h] + m2[h], 0.0);
        EXPECT_EQ(a0[h], 90.0);
        EXPECT_EQ(a1[h], 90.0);
        EXPECT_EQ(a2[h], 90.0);
    }
    // No harmonics: nothing changes.
    FFT_SEQCOMP(0, 0, m0, m1, m2, a0, a1, a2);
    EXPECT_EQ(a0[0], 90.0);
}

// FFT_FREQ(ENABLE(n), UNIT, PHASE(n), F0) over nsteps; F of every step.
std::vector<Real> tracked(const std::function<Int(Int)>& enable, Int unit, const std::function<Real(Int)>& phase,
                          Real f0, Int nsteps) {
    return series(
        [&](Int n) {
            Real f = -1;
            FFT_FREQ(enable(n), unit, phase(n), f0, f);
            return f;
        },
        nsteps);
}
Int always(Int) { return 1; }

TEST(FrequencyTracking, AConstantPhaseKeepsTheInitialFrequency) {
    for (const Int unit : {0, 1, 2}) {
        const std::vector<Real> f = tracked(always, unit, [](Int) { return 1.25; }, 60.0, 2000);
        for (const Real v : f) ASSERT_EQ(v, 60.0);
    }
    const std::vector<Real> z = tracked(always, 1, [](Int n) { return 3.6 * n; }, 0.0, 200);
    for (const Real v : z) ASSERT_EQ(v, 0.0);
}

TEST(FrequencyTracking, AHundredthOfATurnPerCallIsOnePercent) {
    // Two periods of 1010 Hz are 39.6 steps: the first correction at step 40. The
    // phase stays within half a turn, as a scanner gives it.
    struct Row {
        Int unit;
        Real turn;
    } rows[] = {{1, 360.0}, {0, 2 * kPi}, {2, 2 * kPi}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.unit);
        const std::vector<Real> f =
            tracked(always, r.unit, [&](Int n) { return std::remainder(0.01 * n * r.turn, r.turn); }, 1010.0, 120);
        for (Int n = 0; n < 40; ++n) ASSERT_EQ(f[n], 1010.0) << n;
        for (Int n = 40; n <= 120; ++n) ASSERT_NEAR(f[n] / f[n - 1], 1.01, 1e-12) << n;
    }
}

TEST(FrequencyTracking, AdvanceAcrossHalfATurnAndWhileDisabled) {
    // 179 then -179 degrees is +2; a disabled call keeps both words, so the advance
    // on re-enabling counts from the last enabled call.
    const std::vector<Real> f = tracked(
        [](Int n) { return n < 50 || n >= 60 ? 1 : 0; }, 1,
        [](Int n) { return n < 49 ? 0.0 : n == 49 ? 179.0 : n < 60 ? 100.0 - n : -179.0; }, 1000.0, 61);
    EXPECT_EQ(f[48], 1000.0);
    EXPECT_NEAR(f[49], 1000.0 * (1 + 179 * 0.002777777777778), 1e-12);
    for (Int n = 50; n < 60; ++n) ASSERT_EQ(f[n], f[49]) << n;
    EXPECT_NEAR(f[60], f[49] * (1 + 2 * 0.002777777777778), 1e-12);
}

}  // namespace
}  // namespace kesta::test
