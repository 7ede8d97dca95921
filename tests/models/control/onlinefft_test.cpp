// The on-line frequency scanner: synchronous sampling, the transform against a
// direct DFT, phase kinds, held outputs, and the anti-aliasing filter with its
// correction checked against the filter's own bilinear response.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "models/control/antialias.hpp"
#include "models/control/onlinefft.hpp"
#include "run/run.hpp"
#include "ctrlcase.hpp"
#include "filtercase.hpp"

namespace kesta::test {
namespace {

constexpr Real kPi = std::numbers::pi;

// One call of the scanner, its outputs kept.
struct Scan {
    Int sample = 0;
    std::vector<Real> mag, ph;
    Real dc = 0;
};

// The scanner of N harmonics on x(t) at F Hz for nsteps steps.
std::vector<Scan> scan(Int N, Real F, const std::function<Real(Real)>& x, Int nsteps, Real delt, Int filter = 0,
                       Int magkind = 1, Int phkind = 0) {
    std::vector<Scan> out;
    ModelCase c({.subsystems = 0, .delt = delt, .dimensions = " STOR = 2200\n STORF = 10\n"});
    c.dynamics([&] {
        Scan s;
        s.mag.assign(N, -1.0);
        s.ph.assign(N, -1.0);
        ON_LINE_FFT(magkind, phkind, N, filter, 0, F, x(TIME), s.sample, s.mag, s.ph, s.dc);
        out.push_back(std::move(s));
    });
    const ModelRun r = c.run(nsteps);
    EXPECT_FALSE(r.stopped) << r.out;
    return out;
}

// 0.5 + cos(wt + 0.3) + 0.2 cos(3wt - 1.1) + 0.05 cos(7wt + 2.0) at 50 Hz.
Real harmonics(Real t) {
    const Real w = 2 * kPi * 50;
    return 0.5 + std::cos(w * t + 0.3) + 0.2 * std::cos(3 * w * t - 1.1) + 0.05 * std::cos(7 * w * t + 2.0);
}

TEST(OnLineFft, SynchronousSamplesGiveEachHarmonicExactly) {
    // 62.5 us: every sample on a step; 50 us: every other sample halfway between two
    // steps, where the linear interpolation scales a harmonic's odd samples by
    // cos(h w DELT/2), so its magnitude falls to (1 + cos(h w DELT/2))/2 with the
    // phase unchanged (the rest goes to harmonic M/2 - h).
    struct Row {
        Real delt;
        Real h1, h3, h7;
    } rows[] = {{62.5e-6, 1.0, 0.2, 0.05}, {50e-6, 0.9999845788, 0.1999722430, 0.0499622274}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.delt);
        const std::vector<Scan> s = scan(15, 50.0, harmonics, 1000, row.delt);
        Int taken = 0;
        for (std::size_t n = 0; n < s.size(); ++n) {
            if (s[n].sample == 0) continue;
            ASSERT_EQ(s[n].sample, (taken + 1) % 32 + 1) << n;  // the first sample goes to slot 1
            if (++taken < 32) continue;
            const Scan& o = s[n];
            EXPECT_NEAR(o.mag[0], row.h1, 5e-11);
            EXPECT_NEAR(o.mag[2], row.h3, 5e-11);
            EXPECT_NEAR(o.mag[6], row.h7, 5e-11);
            EXPECT_NEAR(o.ph[0], 0.3, 1e-11);
            EXPECT_NEAR(o.ph[2], -1.1, 1e-11);
            EXPECT_NEAR(o.ph[6], 2.0, 1e-11);
            EXPECT_NEAR(o.dc, 0.5, 1e-11);
            for (Int h : {2, 4, 5, 6}) EXPECT_NEAR(o.mag[h - 1], 0.0, 1e-11) << h;
        }
        EXPECT_GT(taken, 40);
    }
}

TEST(OnLineFft, PhaseKindsMagnitudeKindsAndHeldSteps) {
    // Kind 0 magnitudes are RMS; phases in degrees or radians, against a cosine or a
    // sine, the sine references brought back into (-pi, pi] (harmonic 7 wraps).
    struct Row {
        Int magkind, phkind;
        Real scale, p1, p7;
    } rows[] = {
        {1, 0, 1.0, 0.3, 2.0},
        {1, 1, 1.0, 0.3 * 57.29577951308232, 2.0 * 57.29577951308232},
        {1, 2, 1.0, 0.3 + 1.570796326794896, 2.0 + 1.570796326794896 - 2 * kPi},
        {0, 3, 0.707106781186548, 0.3 * 57.29577951308232 + 90, 2.0 * 57.29577951308232 + 90 - 360},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.phkind);
        const std::vector<Scan> s = scan(15, 50.0, harmonics, 400, 62.5e-6, 0, row.magkind, row.phkind);
        std::size_t at = 325;  // the 33rd sample falls at step 330, or one later
        while (s[at].sample == 0) ++at;
        const Scan& o = s[at];
        EXPECT_NEAR(o.mag[0], row.scale, 1e-11);
        EXPECT_NEAR(o.mag[6], 0.05 * row.scale, 1e-11);
        EXPECT_NEAR(o.ph[0], row.p1, 1e-9);
        EXPECT_NEAR(o.ph[6], row.p7, 1e-9);
        EXPECT_NEAR(o.dc, 0.5, 1e-11);  // never converted
        // A step without a sample repeats the last outputs bit for bit.
        for (std::size_t n = at + 1; n < at + 9; ++n) {
            ASSERT_EQ(s[n].sample, 0);
            EXPECT_EQ(s[n].mag, o.mag);
            EXPECT_EQ(s[n].ph, o.ph);
            EXPECT_EQ(s[n].dc, o.dc);
        }
    }
    // A sine in RMS magnitude and sine-referred degrees: A/sqrt(2) at 0 degrees.
    const std::vector<Scan> s = scan(7, 50.0, [](Real t) { return 2.0 * std::sin(2 * kPi * 150 * t); }, 800, 50e-6, 0,
                                     0, 3);
    EXPECT_NEAR(s.back().mag[2], 2.0 * 0.707106781186548, 1e-12);
    EXPECT_NEAR(s.back().ph[2], 0.0, 1e-9);
}

TEST(OnLineFft, ConstantInputAndNoFundamental) {
    // A constant: DC exactly, every harmonic and phase exactly 0.
    const std::vector<Scan> s = scan(7, 50.0, [](Real) { return -1.75; }, 600, 50e-6);
    EXPECT_EQ(s.back().dc, -1.75);
    for (Int h = 0; h < 7; ++h) {
        EXPECT_EQ(s.back().mag[h], 0.0);
        EXPECT_EQ(s.back().ph[h], 0.0);
    }
    // F = 0 puts the first sample at infinity: none is taken, the outputs stay 0.
    for (const Scan& o : scan(7, 0.0, harmonics, 100, 50e-6)) {
        EXPECT_EQ(o.sample, 0);
        EXPECT_EQ(o.dc, 0.0);
        EXPECT_EQ(o.mag, std::vector<Real>(7, 0.0));
    }
}

TEST(OnLineFft, TransformMatchesADirectDft) {
    std::mt19937_64 rng(29);
    std::uniform_real_distribution<Real> u(-1.0, 1.0);
    in_case([&] {
        for (Int N : {7, 15, 31, 63, 127, 255}) {
            SCOPED_TRACE(N);
            const Int m = 2 * N + 2;
            std::vector<Real> x(m), mag(N), ph(N);
            for (Real& v : x) v = u(rng);
            Real dc = 0;
            FFT_MAGPH(x, N, mag, ph, dc);
            // The direct sum in long double.
            std::vector<std::complex<long double>> X(m);
            long double top = 0;
            for (Int k = 0; k < m; ++k) {
                for (Int n = 0; n < m; ++n) {
                    const long double a = -2.0L * std::numbers::pi_v<long double> * k * n / m;
                    X[k] += std::complex<long double>(std::cos(a), std::sin(a)) * static_cast<long double>(x[n]);
                }
                top = std::max(top, std::abs(X[k]));
            }
            const Real tol = 1e-12 * static_cast<Real>(top);
            for (Int h = 1; h <= N; ++h) {
                const std::complex<Real> got = std::polar(mag[h - 1] * m / 2, ph[h - 1]);
                const std::complex<Real> want(static_cast<Real>(X[h].real()), static_cast<Real>(X[h].imag()));
                ASSERT_LT(std::abs(got - want), tol) << h;
            }
            const long double want_dc = (X[0].real() < 0 ? -1 : 1) * std::abs(X[0] + X[m / 2]) / m;
            EXPECT_NEAR(dc, static_cast<Real>(want_dc), tol / m);
        }
    });
}

TEST(OnLineFft, BlockSizesAndRefusals) {
    // 4N + 55 STOR words and one STORF word per call, for every valid N.
    for (Int N : {7, 15, 31, 63, 127, 255}) {
        std::vector<Real> mag(N), ph(N);
        Footprint took;
        ModelCase c({.subsystems = 0, .dimensions = " STOR = 2200\n STORF = 10\n"});
        c.dynamics([&] {
            Int k;
            Real dc;
            const Blocks b = pointer_values();
            ON_LINE_FFT(1, 0, N, NSTEP % 2, 0, 10.0, 1.0, k, mag, ph, dc);
            took = moved(b, pointer_values());
            EXPECT_TRUE(took == (Footprint{.STOR = 4 * N + 55, .STORF = 1})) << N;
        });
        EXPECT_FALSE(c.run(3).stopped);
    }
    std::vector<Real> mag(8), ph(8);
    Int k;
    Real dc;
    // Eight harmonics are no power of two of samples; refused before any pointer moves.
    expect_stops([&] { ON_LINE_FFT(1, 0, 8, 0, 0, 50.0, 1.0, k, mag, ph, dc); },
                 {"The number of harmonics should be 7, 15, 31, 63, 127 or 255: N =  8.00000E+00"}, "ON_LINE_FFT");
    expect_stops([&] { FFT_MAGPH(mag, 3, mag, ph, dc); },
                 {"The number of harmonics should be 7, 15, 31, 63, 127 or 255: N =  3.00000E+00"}, "ON_LINE_FFT");
    // Counts whose 2N + 2 samples leave the 4-byte range are refused alike, with the
    // output arrays of the largest scanner.
    std::vector<Real> mag255(255), ph255(255);
    for (const auto& [N, shown] : {std::pair{1073741823, "1.07374E+09"}, {2147483647, "2.14748E+09"}}) {
        const std::string want =
            std::string("The number of harmonics should be 7, 15, 31, 63, 127 or 255: N =  ") + shown;
        expect_stops([&, N = N] { ON_LINE_FFT(1, 0, N, 0, 0, 50.0, 1.0, k, mag255, ph255, dc); }, {want},
                     "ON_LINE_FFT");
        expect_stops([&, N = N] { FFT_MAGPH(mag255, N, mag255, ph255, dc); }, {want}, "ON_LINE_FFT");
    }
    // 16 samples of a 50 Hz period need DELT <= 1.25 ms; DELT equal to it passes.
    for (const Real delt : {1.25e-3, 1.2500001e-3}) {
        ModelCase c({.subsystems = 0, .delt = delt, .dimensions = " STOR = 200\n"});
        c.dynamics([&] { ON_LINE_FFT(1, 0, 7, 0, 0, 50.0, 1.0, k, mag, ph, dc); });
        const ModelRun r = c.run(3);
        EXPECT_EQ(r.stopped, delt > 1.25e-3);
    }
    expect_stops([&] { ON_LINE_FFT(1, 0, 7, 0, 0, 50.0, 1.0, k, mag, ph, dc); },
                 {"Sampling rate is too high for calculation time step.",
                  " Reduce time step in Project Settings or Reduce ",
                  "Number of Harmonics in On-Line Frequency Scanner."},
                 "ON_LINE_FFT", 1.3e-3);
    // A block whose last word lies one past STOR: the scanner (its filter too) runs
    // nothing, its outputs are 0, and the storage check stops the run.
    std::vector<Real> mag7(7, -1.0), ph7(7, -1.0);
    k = -1;
    dc = -1.0;
    expect_storage_stop(
        nullptr,
        [&] {
            take_blocks({.STOR = ND(ND_STOR) - 82});
            ON_LINE_FFT(1, 0, 7, 1, 0, 50.0, 1.0, k, mag7, ph7, dc);
        },
        "STOR");
    EXPECT_EQ(k, 0);
    EXPECT_EQ(dc, 0.0);
    EXPECT_EQ(mag7, std::vector<Real>(7, 0.0));
    EXPECT_EQ(ph7, std::vector<Real>(7, 0.0));
}

TEST(AntiAliasingFilter, CorrectionTablesAreTheButterworthResponse) {
    // The stored values at five entries, exactly, then every entry against the
    // polynomial evaluated here, its phase followed continuously from 0.
    EXPECT_EQ(filtcorr_gain(216), 1.4142135623731);
    EXPECT_EQ(filtcorr_gain(255), 2.88597855977193);
    EXPECT_EQ(filtcorr_phase(1), 0.01788756207910318);
    EXPECT_EQ(filtcorr_phase(216), 4.71238898038469);
    EXPECT_EQ(filtcorr_phase(255), 5.68725543614822);
    Real last = 0;
    for (Int k = 1; k <= 255; ++k) {
        const std::complex<Real> b = butterworth6(std::complex<Real>(0.0, k / 216.0));
        Real p = std::arg(b);
        while (p < last - 1e-9) p += 2 * kPi;
        EXPECT_NEAR(filtcorr_gain(k), std::abs(b), 1e-14 * std::abs(b)) << k;
        EXPECT_NEAR(filtcorr_phase(k), p, 1e-14 * p) << k;
        EXPECT_GT(p, last);
        last = p;
    }
}

TEST(AntiAliasingFilter, StepResponseIsTheBilinearButterworthAndFEqualZeroFreezes) {
    // POLY6_FILT with the Butterworth polynomial at 800 Hz is the trapezoidal rule on
    // the whole filter: the bilinear transform of its six analogue poles.
    constexpr Real f = 800.0;
    const auto& c = kButterworth6;
    std::vector<Real> want = bilinear_butterworth_step(6, 2 * kPi * f, kDelt, 2000);
    std::vector<Real> y = series(
        [&](Int n) { return POLY6_FILT(1.0, n < 1500 ? f : 0.0, c[0], c[1], c[2], c[3], c[4], c[5], c[6], n == 1500); },
        2000);
    for (Int n = 0; n < 1500; ++n) ASSERT_NEAR(y[n], want[n], 1e-12) << n;
    EXPECT_NEAR(y[1499], 1.0, 1e-12);  // unit gain at zero frequency
    for (Int n = 1500; n <= 2000; ++n) ASSERT_EQ(y[n], y[1499]) << n;
}

TEST(AntiAliasingFilter, StepIsPxThenTheInputTerm) {
    // x := (P x) + q (h/2) w (u_prev + u) / c6, the product taken left to right, and
    // y = x1, bit for bit, with an input that changes every step.
    constexpr Real f = 800.0;
    const auto& c = kButterworth6;
    std::vector<std::array<Real, 7>> got, want;
    series(
        [&](Int n) {
            const Int s = NEXC + 1;  // P by columns, q, x, u_prev
            std::array<Real, 49> b;
            for (Int k = 0; k < 49; ++k) b[k] = STOR(s + k);
            const Real u = 0.8 * std::sin(0.021 * n) + 0.1;
            const Real y = POLY6_FILT(u, f, c[0], c[1], c[2], c[3], c[4], c[5], c[6], 0);
            if (n == 0) return y;
            std::array<Real, 7> x{}, g{};
            for (Int i = 0; i < 6; ++i) {
                for (Int j = 0; j < 6; ++j) x[i] += b[i + 6 * j] * b[42 + j];
                x[i] += b[36 + i] * (DELT / 2) * (2 * kPi * f) * (b[48] + u) / c[6];
                g[i] = STOR(s + 42 + i);
            }
            x[6] = x[0];
            g[6] = y;
            got.push_back(g);
            want.push_back(x);
            return y;
        },
        400);
    ASSERT_EQ(got.size(), 400u);
    for (std::size_t n = 0; n < got.size(); ++n) ASSERT_EQ(got[n], want[n]) << n + 1;
}

TEST(AntiAliasingFilter, RebuildsOnlyWhenAskedAndRefusesWhatCannotBeBuilt) {
    // The matrices follow F only when the flag is odd (-1 and 1) or at time zero.
    const auto& c = kButterworth6;
    struct Row {
        Int flag;
        bool rebuilt;
    } rows[] = {{0, false}, {2, false}, {1, true}, {-1, true}};
    for (const Row& row : rows) {
        std::vector<Real> p11;
        series(
            [&](Int n) {
                const Int s = NEXC + 1;
                const Real y = POLY6_FILT(1.0, n < 5 ? 800.0 : 900.0, c[0], c[1], c[2], c[3], c[4], c[5], c[6], row.flag);
                p11.push_back(STOR(s));
                return y;
            },
            10);
        EXPECT_EQ(p11[9] != p11[0], row.rebuilt) << row.flag;
    }
    expect_stops([] { (void)POLY6_FILT(1.0, 800.0, 1, 2, 3, 4, 5, 6, 0.0, 0); },
                 {"The leading coefficient of the filter should not be zero: C6 =  0.00000E+00"}, "POLY6_FILT");
    // 1/((s/w)^5 ((s/w) - 1/t)), t = w DELT/2: a pole at s = 2/DELT, where the
    // trapezoidal rule's I - t Ac has no inverse (its last row is 0 exactly).
    constexpr Real f = 800.0;
    const Real t = 0.5 * kDelt * (2.0 * kPi * f), c5 = -1.0 / t;
    ASSERT_EQ(1.0 + t * c5, 0.0);
    expect_stops([=] { (void)POLY6_FILT(1.0, f, 0, 0, 0, 0, 0, c5, 1, 0); },
                 {"The sixth-order filter cannot be discretised at this frequency and time step"}, "POLY6_FILT");
}

TEST(AntiAliasingFilter, ScannerCorrectsItsHarmonicsForTheFilter) {
    // With the filter on (cut-off 337.5 Hz for 7 harmonics of 50 Hz) the settled
    // filter output at harmonic h is H_d x_h, H_d the bilinear Butterworth response
    // at that frequency; the correction multiplies by the analogue B6 at h/6.75 of
    // the cut-off, so the scanner gives |H_d B6| A and phi + arg(H_d B6). At the 7th
    // harmonic the filter alone takes 30 % of the amplitude.
    constexpr Real delt = 25e-6, f0 = 50.0, fc = 8 * 0.84375 * f0;
    EXPECT_EQ(fc, 337.5);
    const auto x = [](Real t) { return std::cos(2 * kPi * f0 * t + 0.3) + 0.5 * std::cos(2 * kPi * 7 * f0 * t - 1.0); };
    const std::vector<Scan> s = scan(7, f0, x, 8000, delt, 1);
    const Scan& o = s.back();  // the outputs of the last sample
    struct Row {
        Int h;
        Real a, phi;
    } rows[] = {{1, 1.0, 0.3}, {7, 0.5, -1.0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.h);
        const Real w = 2 * kPi * row.h * f0;
        const std::complex<Real> hd = 1.0 / butterworth6(std::complex<Real>(0.0, 2 / delt * std::tan(w * delt / 2) / (2 * kPi * fc)));
        const std::complex<Real> corr = hd * butterworth6(std::complex<Real>(0.0, row.h / 6.75));
        EXPECT_NEAR(o.mag[row.h - 1], row.a * std::abs(corr), 1e-10);
        EXPECT_NEAR(o.ph[row.h - 1], row.phi + std::arg(corr), 1e-10);
        if (row.h == 7) {
            EXPECT_LT(std::abs(hd), 0.71);
        }
    }
}

TEST(AntiAliasingFilter, ScannerRebuildsOnlyForACutOffMovedByMoreThanHalfAHertz) {
    // N = 7: the cut-off moves 6.75 times as fast as the fundamental.
    struct Row {
        Real df;
        bool rebuilt;
    } rows[] = {{0.07, false}, {0.08, true}};
    for (const Row& row : rows) {
        std::vector<Real> p11;
        std::vector<Real> mag(7), ph(7);
        series(
            [&](Int n) {
                const Int s = NEXC + 1;
                Int k;
                Real dc;
                ON_LINE_FFT(1, 0, 7, 1, 0, 50.0 + (n >= 5 ? row.df : 0.0), std::sin(0.1 * n), k, mag, ph, dc);
                p11.push_back(STOR(s));
                return dc;
            },
            10);
        EXPECT_EQ(p11[9] != p11[0], row.rebuilt) << row.df;
    }
}

}  // namespace
}  // namespace kesta::test
