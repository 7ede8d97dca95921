// Filter design: Butterworth and Chebyshev prototypes and their frequency
// transformations, checked against the classical closed forms and by evaluating
// the designed responses.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <numbers>

#include "models/control/filterdesign.hpp"
#include "run/run.hpp"
#include "ctrlcase.hpp"
#include "filtercase.hpp"

namespace kesta::test {
namespace {

constexpr Real kPi = std::numbers::pi;

struct Design {
    std::array<Real, 11> den{}, num{};
    // |NUM(jw)/DEN(jw)|.
    Real gain(Real w) const {
        std::complex<Real> n = 0, d = 0;
        for (int k = 10; k >= 0; --k) {
            n = n * std::complex<Real>(0, w) + num[k];
            d = d * std::complex<Real>(0, w) + den[k];
        }
        return std::abs(n / d);
    }
};

Design design(Int N, Real R, Real W, Real Q, Int approx, Int type) {
    Design d;
    in_case([&] { CHLPFN(N, R, W, Q, approx, type, d.den, d.num); });
    return d;
}

TEST(FilterDesign, ButterworthDenominatorsAreTheClassicalOnes) {
    // c_k = prod_(m = 1..k) cos((m - 1) pi/2N)/sin(m pi/2N), unit cut-off.
    for (Int N = 1; N <= 10; ++N) {
        const Design d = design(N, 0.0, 1.0, 0.0, 1, 1);
        Real c = 1.0;
        EXPECT_NEAR(d.den[0], 1.0, 1e-12);
        EXPECT_NEAR(d.num[0], 1.0, 1e-12);
        for (Int k = 1; k <= N; ++k) {
            c *= std::cos((k - 1) * kPi / (2 * N)) / std::sin(k * kPi / (2 * N));
            EXPECT_NEAR(d.den[k], c, 1e-12 * c) << N << " " << k;
        }
        for (Int k = N + 1; k <= 10; ++k) EXPECT_EQ(d.den[k], 0.0);
        EXPECT_NEAR(d.gain(1.0), std::sqrt(0.5), 1e-12);
    }
}

TEST(FilterDesign, ChebyshevSitsInItsRippleAndIsThreeDecibelsDownAtW) {
    const Design lp = design(2, 1.0, 1.0, 0.0, 2, 1);
    EXPECT_NEAR(lp.den[0], 1.102510328054, 1e-12);
    EXPECT_NEAR(lp.den[1], 1.336629989510, 1e-12);
    EXPECT_NEAR(lp.den[2], 1.482613364180, 1e-12);
    EXPECT_NEAR(lp.gain(0.0), std::pow(10.0, -0.05), 1e-13);  // the trough of an even order
    EXPECT_NEAR(lp.gain(1.0), std::sqrt(0.5), 1e-12);            // the peak is 1
    EXPECT_NEAR(design(3, 1.0, 1.0, 0.0, 2, 1).gain(0.0), 1.0, 1e-13);
    // High-pass at 2000 rad/s: 3 dB below the peak at W, the passband gain far above.
    const Design hp = design(4, 0.5, 2000.0, 0.0, 2, 2);
    EXPECT_NEAR(hp.gain(2000.0), std::sqrt(0.5), 1e-12);
    EXPECT_NEAR(hp.gain(1e9), std::pow(10.0, -0.025), 1e-9);
}

TEST(FilterDesign, BandsHaveTheirEdgesAndCentres) {
    // Butterworth band-pass at 60 Hz, Q = 2: -3 dB where w1 w2 = W^2, w2 - w1 = W/Q.
    const Real w = 2 * kPi * 60;
    const Design bp = design(2, 0.0, w, 2.0, 1, 3);
    EXPECT_NEAR(bp.gain(w), 1.0, 1e-13);
    EXPECT_NEAR(bp.gain(294.345771), std::sqrt(0.5), 1e-8);
    EXPECT_NEAR(bp.gain(482.841330), std::sqrt(0.5), 1e-8);
    // Q = 1, N = 2: DEN = (w, 1, 1/w), NUM_1 = 1.
    const Design q1 = design(2, 0.0, w, 1.0, 1, 3);
    EXPECT_NEAR(q1.den[0], w, 1e-12 * w);
    EXPECT_NEAR(q1.den[1], 1.0, 1e-13);
    EXPECT_NEAR(q1.den[2], 1 / w, 1e-15);
    EXPECT_NEAR(q1.num[1], 1.0, 1e-13);
    // Chebyshev of order 6 (an odd prototype) is 1 at the centre and 3 dB down at the
    // edges; the band-stop is 1 at 0 and far above, 3 dB down at the same edges.
    const Real e1 = (-w / 2 + std::sqrt(w * w / 4 + 4 * w * w)) / 2, e2 = e1 + w / 2;
    const Design cbp = design(6, 0.5, w, 2.0, 2, 3);
    EXPECT_NEAR(cbp.gain(w), 1.0, 1e-12);
    EXPECT_NEAR(cbp.gain(e1), std::sqrt(0.5), 1e-9);
    EXPECT_NEAR(cbp.gain(e2), std::sqrt(0.5), 1e-9);
    const Design bs = design(4, 0.0, w, 2.0, 1, 4);
    EXPECT_NEAR(bs.gain(0.0), 1.0, 1e-13);
    EXPECT_NEAR(bs.gain(1e7), 1.0, 1e-9);
    EXPECT_NEAR(bs.gain(e1), std::sqrt(0.5), 1e-9);
    EXPECT_LT(bs.gain(w), 1e-9);
}

TEST(FilterDesign, BandGainScalesTheProductOfThePoles) {
    // NUM_n (band-pass) and NUM_2n (band-stop, whose (s^2 + W^2)^n leads with 1) are
    // g Re prod(-p_k): the product first, then g, bit for bit. Chebyshev of even
    // prototype order, so g = 10^(-R/20) is not 1.
    const Real w = 2 * kPi * 60;
    for (Int N : {4, 8}) {
        SCOPED_TRACE(N);
        const Int n = N / 2;
        constexpr Real R = 1.0;
        const Real k = 1.0 / std::sqrt(std::pow(10.0, 0.1 * R) - 1.0);
        const Real z = std::pow(std::sqrt(k * k + 1.0) + k, 1.0 / n);
        const Real sigma = (z - 1.0 / z) * 0.5, rho = (z + 1.0 / z) * 0.5;
        std::complex<Real> poles = 1.0;
        for (Int i = 1; i <= n; ++i) {
            const Real theta = ((i - 0.5) / n + 0.5) * kPi;
            poles *= -std::complex<Real>(sigma * std::cos(theta), rho * std::sin(theta));
        }
        const Real want = std::pow(10.0, -0.05 * R) * poles.real();
        EXPECT_EQ(design(N, R, w, 2.0, 2, 3).num[n], want);
        EXPECT_EQ(design(N, R, w, 2.0, 2, 4).num[N], want);
    }
}

TEST(FilterDesign, StepsOfTheDesign) {
    in_case([] {
        // (s - 1)(s - 2)(s - 3) and the product of two quadratics.
        const std::array<Complex, 3> r{Complex(1), Complex(2), Complex(3)};
        std::array<Real, 11> p;
        POLY_ROOTS(r, 3, p);
        EXPECT_EQ(p, (std::array<Real, 11>{-6, 11, -6, 1}));
        const std::array<Complex, 2> c2{Complex(1), Complex(2)}, c1{Complex(0, 1), Complex(0, -1)}, c0{Complex(1), Complex(3)};
        POLY_QUADS(c2, c1, c0, 2, p);  // (1 + j s + s^2)(3 - j s + 2 s^2)
        EXPECT_EQ(p, (std::array<Real, 11>{3, 0, 6, 0, 2}));
        // s -> s/2 and s -> 2/s (times s^2) on 1 + 2 s + 3 s^2.
        std::array<Real, 3> den{1, 2, 3}, num{1, 0, 0};
        LPHP_XFORM(2, 2.0, 1, den, num);
        EXPECT_EQ(den, (std::array<Real, 3>{1, 1, 0.75}));
        den = {1, 2, 3};
        num = {1, 0, 0};
        LPHP_XFORM(2, 2.0, 2, den, num);
        EXPECT_EQ(den, (std::array<Real, 3>{12, 4, 1}));
        EXPECT_EQ(num, (std::array<Real, 3>{0, 0, 1}));
    });
}

TEST(FilterDesignDeathTest, TransformOfAnOrderBeyondItsArraysIsAFault) {
    // N + 1 entries are needed however large N is: the largest order asks for more
    // than any array holds rather than passing the check and writing past it.
    std::array<Real, 3> den{1, 2, 3}, num{1, 0, 0};
    EXPECT_DEATH(LPHP_XFORM(2147483647, 2.0, 1, den, num), "array argument too small: LPHP_XFORM DEN");
}

TEST(FilterDesign, RefusedOrdersAndRipples) {
    std::array<Real, 11> den, num;
    expect_stops([&] { CHLPFN(5, 0.0, 100.0, 1.0, 1, 4, den, num); },
                 {"Bandpass or Bandstop filer order must ", "be an even number, Change order from 5"}, "CHLPFN");
    expect_stops([&] { CHLPFN(0, 0.0, 100.0, 1.0, 1, 1, den, num); },
                 {"The filter order should lie from 1 to 10: N =  0.00000E+00"}, "CHLPFN");
    for (const Real r : {0.0, -1.0, 10 * std::log10(2.0)}) {
        expect_stops([&] { CHLPFN(2, r, 100.0, 1.0, 2, 1, den, num); },
                     {"The Chebyshev ripple should lie between 0 and 3.0103 dB"}, "CHLPFN");
    }
}

}  // namespace
}  // namespace kesta::test
