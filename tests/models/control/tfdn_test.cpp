// Transfer functions up to order 10: the trapezoidal companion form against the
// first-order lag and the bilinear transform of designed filters, redesigns on
// change, and the refusals.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "models/control/classic.hpp"
#include "models/control/filters.hpp"
#include "models/control/tfdn.hpp"
#include "run/run.hpp"
#include "ctrlcase.hpp"
#include "filtercase.hpp"

namespace kesta::test {
namespace {

constexpr Real kPi = std::numbers::pi;

// 1/(1 + 0.01 s) in mode 1, redesigned on the first step only.
Real lag(Int n, Real u) {
    std::array<Real, 2> b{1.0, 0.0}, a{1.0, 0.01};
    const std::array<Real, 1> x0{0.0};
    Real y = 0;
    TFDN10(1, b, a, x0, 1, n == 0 ? 1 : 0, u, y);
    return y;
}

TEST(Tfdn10, FirstOrderIsTheTrapezoidalLag) {
    // Phi = (1 - h/2T)/(1 + h/2T) and Gamma = (h/T)/(1 + h/2T), h = 50 us, T = 10 ms;
    // the step response after time zero is REALPOLE's trapezoidal one.
    std::vector<Real> phi;
    const std::vector<Real> y = series(
        [&](Int n) {
            const Int f = NSTORF;
            const Real out = lag(n, n > 0 ? 1.0 : 0.0);
            phi = {STORF(f), STORF(f + 1)};
            return out - REALPOLE(1.0, 0.01, n > 0 ? 1.0 : 0.0);
        },
        3000);
    EXPECT_NEAR(phi[0], 0.995012468827930, 1e-15);
    EXPECT_NEAR(phi[1], 0.004987531172070, 1e-15);
    for (std::size_t n = 0; n < y.size(); ++n) ASSERT_NEAR(y[n], 0.0, 1e-13) << n;
}

TEST(Tfdn10, DirectTermStatesAndTheCallersArrays) {
    // N = 0: y = (b0/a0) u in two words.
    series(
        [](Int n) {
            std::array<Real, 1> b{2.0}, a{4.0};
            const Int f = NSTORF;
            Real y = 0;
            TFDN10(0, b, a, {}, 0, n == 0 ? 1 : 0, 3.0, y);
            EXPECT_EQ(NSTORF - f, 2);
            EXPECT_EQ(y, 1.5);
            return y;
        },
        3);
    // A redesign leaves the arrays reversed and divided by aN; (2 + 3 s)/(4 + 2 s) has
    // the direct term 1.5, and its state starts from x1 = 0.4 at time zero.
    series(
        [](Int n) {
            std::array<Real, 2> b{2.0, 3.0}, a{4.0, 2.0};
            const std::array<Real, 1> x0{0.4};
            Real y = 0;
            TFDN10(1, b, a, x0, 2, n == 0 ? 1 : 0, 1.0, y);  // mode 2: no input to the state
            if (n == 0) {
                EXPECT_EQ(b, (std::array<Real, 2>{1.5, 1.0}));
                EXPECT_EQ(a, (std::array<Real, 2>{1.0, 2.0}));
            }
            // x' = -2 x by the trapezoidal rule from 0.4, plus the direct part.
            const Real h = kDelt;
            EXPECT_NEAR(y, 1.5 + 0.4 * std::pow((1 - h) / (1 + h), n + 1), 1e-14) << n;
            return y;
        },
        50);
}

TEST(Tfdn10, RedesignKeepsTheStates) {
    // Asking for a redesign with the same coefficients changes nothing; one with a
    // new time constant bends the response without a jump.
    const std::vector<Real> once = series([](Int n) { return lag(n, 1.0); }, 400);
    const std::vector<Real> again = series(
        [](Int n) {
            std::array<Real, 2> b{1.0, 0.0}, a{1.0, 0.01};
            const std::array<Real, 1> x0{0.0};
            Real y = 0;
            TFDN10(1, b, a, x0, 1, n % 50 == 0 ? 1 : 0, 1.0, y);
            return y;
        },
        400);
    EXPECT_EQ(once, again);
    const std::vector<Real> faster = series(
        [](Int n) {
            std::array<Real, 2> b{1.0, 0.0}, a{1.0, n < 200 ? 0.01 : 0.001};
            const std::array<Real, 1> x0{0.0};
            Real y = 0;
            TFDN10(1, b, a, x0, 1, n == 0 || n == 200 ? 1 : 0, 1.0, y);
            return y;
        },
        400);
    EXPECT_EQ(faster[199], once[199]);
    EXPECT_LT(std::fabs(faster[200] - faster[199]), 0.05);
    // From there on the distance to 1 shrinks by the new Phi every step.
    const Real phi = (1 - kDelt / 2e-3) / (1 + kDelt / 2e-3);
    for (Int n = 201; n <= 400; ++n) ASSERT_NEAR(1 - faster[n], (1 - faster[200]) * std::pow(phi, n - 200), 1e-13) << n;
}

TEST(Tfdn10, Refusals) {
    std::array<Real, 12> b{1.0}, a{1.0};
    std::array<Real, 11> x0{};
    Real y;
    expect_stops([&] { TFDN10(11, b, a, x0, 1, 0, 1.0, y); },
                 {"Transfer Function TFDN10 array overflow: Order of ", "denominator cannot be greater than 10",
                  ". Try factoring the transfer function ", "and use two or more cascaded blocks."},
                 "TFDN10");
    const std::vector<std::string> ill = {"Ill conditioned coefficient matrix in ",
                                          "non-linear transfer function block. Denominator ",
                                          "should be of higher order than the order of Numerator."};
    // aN = 0; coefficients that overflow when normalised; an eigenvalue of A at 2/h
    // (1/(s - 2/h) with h = 2^-14 s, so that M2 is exactly 0).
    expect_stops([&] { std::array<Real, 2> bb{1, 0}, aa{1, 0}; TFDN10(1, bb, aa, x0, 1, 1, 1.0, y); }, ill, "TFDN10");
    expect_stops([&] { std::array<Real, 2> bb{1e300, 0}, aa{1, 1e-300}; TFDN10(1, bb, aa, x0, 1, 1, 1.0, y); }, ill,
                 "TFDN10");
    expect_stops([&] { std::array<Real, 2> bb{1, 0}, aa{-32768.0, 1}; TFDN10(1, bb, aa, x0, 1, 1, 1.0, y); }, ill,
                 "TFDN10", 1.0 / 16384);
    expect_stops([&] { TFDN10(-1, b, a, x0, 1, 1, 1.0, y); },
                 {"The order of a transfer function should not be negative: N = -1.00000E+00"}, "TFDN10");
    // Five words whose last lies one past STORF: no redesign and no step, Y = 0, and
    // the storage check stops the run.
    y = -1.0;
    expect_storage_stop(
        nullptr,
        [&] {
            take_blocks({.STORF = ND(ND_STORF) - 4});
            std::array<Real, 2> bb{1, 0}, aa{1, 0.01};
            TFDN10(1, bb, aa, x0, 1, 1, 1.0, y);
        },
        "STORF");
    EXPECT_EQ(y, 0.0);
}

TEST(Tfdn10, StepIsPhiXThenTheInputTerm) {
    // x := (Phi x) + Gamma u~ and y = D u + x1, bit for bit, on a second-order block
    // in mode 1 with an input that changes every step.
    const std::array<Real, 2> x0{0.1, -0.2};
    std::vector<std::array<Real, 3>> got, want;
    series(
        [&](Int n) {
            std::array<Real, 3> b{2.99, 0.47, 0.78}, a{2.8, 3.0, 1.25};
            const Int f = NSTORF;  // Phi (4 words), Gamma, x, D, u_prev
            std::array<Real, 10> w;
            for (Int k = 0; k < 10; ++k) w[k] = STORF(f + k);
            const Real u = 3.7 * std::sin(0.013 * n) + 0.2;
            Real y = 0;
            TFDN10(2, b, a, x0, 1, n == 0 ? 1 : 0, u, y);
            if (n == 0) return y;
            const Real ubar = (u + w[9]) / 2;
            const Real x1 = w[0] * w[6] + w[2] * w[7] + w[4] * ubar, x2 = w[1] * w[6] + w[3] * w[7] + w[5] * ubar;
            got.push_back({STORF(f + 6), STORF(f + 7), y});
            want.push_back({x1, x2, w[8] * u + x1});
            return y;
        },
        400);
    ASSERT_EQ(got.size(), 400u);
    for (std::size_t n = 0; n < got.size(); ++n) ASSERT_EQ(got[n], want[n]) << n + 1;
}

TEST(Tfdn10, ExpansionTakesEachSumWholeFromItsCoefficient) {
    // g_j = b'_j - (a'_1 g_(j-1) + ... + a'_j g_0) on the reversed, normalised
    // coefficients, and Gamma = h M2^-1 (g1, g2, g3), bit for bit: taking the terms
    // from b'_j one by one moves Gamma in its last bits for these coefficients.
    std::array<Real, 4> got{}, want{};
    series(
        [&](Int n) {
            std::array<Real, 4> b{2.81, 2.55, 1.01, 1.62}, a{1.39, 0.77, 1.65, 2.75};
            const std::array<Real, 3> x0{0.0, 0.0, 0.0};
            const Int f = NSTORF;  // Phi (9 words), Gamma, x, D, u_prev
            Real y = 0;
            TFDN10(3, b, a, x0, 0, n == 0 ? 1 : 0, 0.0, y);
            if (n > 0) return y;
            const Real an = 2.75;
            const std::array<Real, 4> bp{1.62 / an, 1.01 / an, 2.55 / an, 2.81 / an},
                ap{1.0, 1.65 / an, 0.77 / an, 1.39 / an};
            std::array<Real, 4> g{bp[0]};
            for (Int j = 1; j <= 3; ++j) {
                Real sum = 0;
                for (Int k = 1; k <= j; ++k) sum += ap[k] * g[j - k];
                g[j] = bp[j] - sum;
            }
            std::array<Real, 9> m2, inv;
            companion_matrix(m2.data(), 3, -DELT / 2, ap);
            (void)invert_matrix(m2, 3, 3, inv, 3);
            got[0] = STORF(f + 15);  // D
            want[0] = g[0];
            for (Int i = 0; i < 3; ++i) {
                for (Int l = 0; l < 3; ++l) want[i + 1] += inv[i + 3 * l] * DELT * g[l + 1];
                got[i + 1] = STORF(f + 9 + i);
            }
            return y;
        },
        2);
    for (Int i = 0; i < 4; ++i) EXPECT_EQ(got[i], want[i]) << i;
}

TEST(Tfdn10, MatinvLdInvertsWithALeadingDimension) {
    in_case([] {
        // A 3 x 3 matrix in a 4-row array; the fourth row is left alone.
        std::array<Real, 12> a{4, 2, 0, 9, 1, 5, 1, 9, 0, 2, 3, 9}, inv;
        inv.fill(7.0);
        const std::array<Real, 12> kept = a;
        MATINV_LD(a, 3, 4, inv);
        EXPECT_EQ(a, kept);
        for (Int i = 0; i < 3; ++i) {
            EXPECT_EQ(inv[3 + 4 * i], 7.0);
            for (Int j = 0; j < 3; ++j) {
                Real s = 0;
                for (Int k = 0; k < 3; ++k) s += a[i + 4 * k] * inv[k + 4 * j];
                EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-15);
            }
        }
    });
}

TEST(Tfdn10, MatinvLdRefusesAnOrderAboveTenAndAShortLeadingDimension) {
    // The arrays hold the whole matrix each time: only the order or the leading
    // dimension is wrong.
    std::vector<Real> a(144, 1.0), inv(144);
    for (Int i = 0; i < 12; ++i) a[static_cast<std::size_t>(i * 13)] = 2.0;
    expect_stops([&] { MATINV_LD(a, 11, 11, inv); }, {"At most a 10 x 10 matrix can be inverted: N =  1.10000E+01"},
                 "MATINV_LD");
    for (const auto& [ld, shown] : {std::pair{-1, "-1.00000E+00"}, {2, " 2.00000E+00"}}) {
        expect_stops([&, ld = ld] { MATINV_LD(a, 3, ld, inv); },
                     {std::string("The leading dimension should not be less than the order: LD = ") + shown},
                     "MATINV_LD");
    }
}

TEST(FilterBlocks, OrderTenButterworthIsTheBilinearCascade) {
    // FILTER_RUN's tenth-order low-pass in one companion form, mode 1, against the
    // bilinear transform of its five analogue pole pairs, section by section.
    for (const Real f : {100.0, 1000.0}) {
        SCOPED_TRACE(f);
        const std::vector<Real> want = bilinear_butterworth_step(10, 2 * kPi * f, kDelt, 4000);
        const std::vector<Real> y = series(
            [&](Int) {
                Real out = 0;
                FILTER_RUN(10, f, 0.0, 0.0, 1, 1, 1, 1.0, out);
                return out;
            },
            4000);
        for (std::size_t n = 0; n < y.size(); ++n) ASSERT_NEAR(y[n], want[n], 1e-9) << n;
    }
}

TEST(FilterBlocks, FirstOrderFiltersAreTheLag) {
    // A first-order Butterworth at 1/(2 pi) Hz, and 1/(1 + s) scaled to 100 rad/s,
    // are REALPOLE's trapezoidal lags of 1 s and 10 ms. Their blocks keep the watched
    // values, the design 1/(1 + s) and the given and scaled coefficients; the
    // coefficients given beyond N + 1 (the 9s) are neither read nor copied.
    std::vector<Real> filter(25), scale(56);
    const std::vector<Real> d = series(
        [&](Int n) {
            const Real u = n > 0 ? 1.0 + std::sin(0.01 * n) : 0.0;
            Real y1 = 0, y2 = 0;
            const Int f = NEXC + 1;
            FILTER_RUN(1, 1 / (2 * kPi), 0.0, 0.0, 1, 1, 1, u, y1);
            const std::array<Real, 3> b{1.0, 0.0, 9.0}, a{1.0, 1.0, 9.0};
            const std::array<Real, 1> x0{0.0};
            const Int s = NEXC + 1;
            TFDN10_SCALE(1, b, a, x0, 1, 100.0, u, y2);
            for (std::size_t k = 0; k < filter.size(); ++k) filter[k] = STOR(f + static_cast<Int>(k));
            for (std::size_t k = 0; k < scale.size(); ++k) scale[k] = STOR(s + static_cast<Int>(k));
            return std::fabs(y1 - REALPOLE(1.0, 1.0, u)) + std::fabs(y2 - REALPOLE(1.0, 0.01, u));
        },
        2000);
    for (std::size_t n = 0; n < d.size(); ++n) ASSERT_LT(d[n], 1e-13) << n;
    // Words 1 to 3 F, R, Q; 4 to 14 the denominator, 15 to 25 the numerator: a DC
    // gain of 1 and a time constant of 1 s, whatever the scaling of the design.
    EXPECT_EQ(filter[0], 1 / (2 * kPi));
    EXPECT_EQ(filter[1], 0.0);
    EXPECT_EQ(filter[2], 0.0);
    EXPECT_NEAR(filter[14] / filter[3], 1.0, 1e-14);
    EXPECT_NEAR(filter[4] / filter[3], 1.0, 1e-14);
    for (std::size_t k = 5; k < 14; ++k) EXPECT_EQ(filter[k], 0.0) << k;
    for (std::size_t k = 15; k < 25; ++k) EXPECT_EQ(filter[k], 0.0) << k;
    // Words 1 to 11 b, 12 to 22 a, 23 S, 24 to 34 and 35 to 45 b_k and a_k over S^k.
    std::vector<Real> want(56, 0.0);
    want[0] = 1.0;
    want[11] = want[12] = 1.0;
    want[22] = 100.0;
    want[23] = 1.0;
    want[34] = 1.0;
    want[35] = 0.01;
    for (std::size_t k = 0; k < want.size(); ++k) EXPECT_EQ(scale[k], want[k]) << k;
}

TEST(FilterBlocks, ADriftBelowAMillionthRedesignsNothing) {
    // F creeps by 3e-7 Hz a step: the copy and the matrices stay until it has moved
    // more than 1e-6 from the copy, at the fourth step, then both follow at once.
    std::vector<Real> copy, phi;
    series(
        [&](Int n) {
            const Int s = NEXC + 1, f = NSTORF;
            Real y = 0;
            FILTER_RUN(2, 50.0 + 3e-7 * n, 0.0, 0.0, 1, 1, 1, 1.0, y);
            copy.push_back(STOR(s));
            phi.push_back(STORF(f));
            return y;
        },
        8);
    for (Int n = 1; n <= 3; ++n) {
        EXPECT_EQ(copy[n], 50.0);
        EXPECT_EQ(phi[n], phi[0]);
    }
    EXPECT_EQ(copy[4], 50.0 + 3e-7 * 4);
    EXPECT_NE(phi[4], phi[3]);
    EXPECT_EQ(copy[5], copy[4]);
    EXPECT_EQ(phi[5], phi[4]);
}

TEST(FilterBlocks, BandEdgesAndRefusals) {
    in_case([] {
        Real f0 = 0, q = 0;
        FILN15(40.0, 90.0, f0, q);
        EXPECT_NEAR(f0, 60.0, 1e-13);
        EXPECT_NEAR(q, 1.2, 1e-14);
    });
    Real f0, q, y;
    expect_stops([&] { FILN15(50.0, 50.0, f0, q); }, {"Upper Frequency must be greater than Lower Frequency"}, "FILN15");
    expect_stops([&] { FILN15(0.0, 50.0, f0, q); },
                 {"The lower frequency should be greater than zero: F1 =  0.00000E+00"}, "FILN15");
    // The order is refused by the transfer function before a design is tried.
    expect_stops([&] { FILTER_RUN(12, 50.0, 1.0, 0.0, 1, 1, 1, 1.0, y); },
                 {"Transfer Function TFDN10 array overflow: Order of "}, "TFDN10");
    expect_stops([&] { FILTER_RUN(5, 50.0, 1.0, 0.0, 1, 4, 1, 1.0, y); },
                 {"Bandpass or Bandstop filer order must ", "be an even number, Change order from 5"}, "CHLPFN");
}

}  // namespace
}  // namespace kesta::test
