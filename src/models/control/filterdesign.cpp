// Filter design (CHLPFN) and its steps (LPHP_XFORM, POLY_QUADS, POLY_ROOTS).
//
// The classical method: the n poles of a normalised low-pass prototype,
//   p_k = sigma cos(theta_k) + j rho sin(theta_k),  theta_k = ((k - 0.5)/n + 0.5) pi,
// with sigma = rho = 1 for Butterworth, and for Chebyshev of ripple R dB
// (eps = sqrt(10^(R/10) - 1), K = 1/eps, Z = (sqrt(K^2 + 1) + K)^(1/n))
// sigma = (Z - 1/Z)/2 and rho = (Z + 1/Z)/2, then a frequency transformation. A
// Chebyshev design puts its -3 dB point (where the response leaves the ripple band
// and falls 3 dB below the peak) at the given frequency through the factor
// I = cosh(acosh(K)/n) (its inverse for a low-pass), and its passband gain g is
// the ripple trough 10^(-R/20) for an even n, else 1.
//   Low-pass, high-pass (n = N): P(s) = prod (s - p_k); H = g P(0)/P(s/O) or, for
//     the high-pass, g P(0) s^n/(s^n P(O/s)), with O = I W.
//   Band-pass, band-stop (N even, prototype n = N/2): each pole gives a quadratic,
//     I Q W - p_k s + (I Q/W) s^2 (band-pass, numerator g prod(-p_k) s^n) or
//     -W^2 p_k + I (W/Q) s - p_k s^2 (band-stop, numerator g prod(-p_k) (s^2 + W^2)^n),
//     so the -3 dB points w1 < w2 lie at w1 w2 = W^2, w2 - w1 = W/Q.
// Products are formed on complex coefficients in the shared work areas FDWKPOLE,
// FDWKQUAD and FDWKPOLY; only their real parts are returned.
//
// Refused: N outside 1 .. 10, an odd N for a band, and a Chebyshev ripple that has
// no -3 dB point (R at or below 0, or at or above 10 log10(2) dB). Approximation
// codes other than 1 and 2 and type codes other than 1 to 4 give the degenerate
// designs they lead to (all zero for a type above 4), without a message.
#include "models/control/filterdesign.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>

#include "models/contract.hpp"
#include "models/control/meters.hpp"
#include "models/control/tfdn.hpp"
#include "run/run.hpp"
#include "run/utility.hpp"

namespace kesta {

namespace {

constexpr std::size_t kCoefficients = kTfMaxOrder + 1;

// The work polynomial, cleared to the constant 1.
std::span<Complex> unit_polynomial() {
    const std::span<Complex> c = FDWKPOLY.all();
    std::fill(c.begin(), c.end(), Complex(0.0, 0.0));
    c[0] = 1.0;
    return c;
}

// c := c (c0 + c1 s + c2 s^2), c of degree deg.
void times_quadratic(std::span<Complex> c, const Int deg, const Complex c0, const Complex c1, const Complex c2) {
    for (Int i = deg + 2; i >= 0; --i) {
        Complex v = c[static_cast<std::size_t>(i)] * c0;
        if (i >= 1) v += c[static_cast<std::size_t>(i - 1)] * c1;
        if (i >= 2) v += c[static_cast<std::size_t>(i - 2)] * c2;
        c[static_cast<std::size_t>(i)] = v;
    }
}

void real_parts(std::span<const Complex> c, std::span<Real> p) {
    for (std::size_t i = 0; i < kCoefficients; ++i) p[i] = c[i].real();
}

[[noreturn]] void odd_band_order(const Int N) {
    model_error("CHLPFN", {"Bandpass or Bandstop filer order must ",
                           "be an even number, Change order from " + std::string(ITOCHAR(N).trimmed())});
}

}  // namespace

void POLY_ROOTS(std::span<const Complex> R, const Int& N, std::span<Real> P) {
    need_entries(P, kCoefficients, "POLY_ROOTS P");
    need_entries(R, N, "POLY_ROOTS R");
    if (N > kTfMaxOrder) refuse_value("POLY_ROOTS", "At most 10 roots can be multiplied", "N", N);
    const std::span<Complex> c = unit_polynomial();
    for (Int k = 0; k < N; ++k) {
        const Complex r = R[static_cast<std::size_t>(k)];
        for (Int i = k + 1; i >= 0; --i) {
            const auto u = static_cast<std::size_t>(i);
            c[u] = (i >= 1 ? c[u - 1] : Complex(0.0, 0.0)) - r * c[u];
        }
    }
    real_parts(c, P);
}

void POLY_QUADS(std::span<const Complex> C2, std::span<const Complex> C1, std::span<const Complex> C0, const Int& N,
                std::span<Real> P) {
    need_entries(P, kCoefficients, "POLY_QUADS P");
    need_entries(C2, N, "POLY_QUADS C2");
    need_entries(C1, N, "POLY_QUADS C1");
    need_entries(C0, N, "POLY_QUADS C0");
    if (2 * N > kTfMaxOrder) refuse_value("POLY_QUADS", "At most 5 quadratics can be multiplied", "N", N);
    const std::span<Complex> c = unit_polynomial();
    for (Int k = 0; k < N; ++k) {
        const auto u = static_cast<std::size_t>(k);
        times_quadratic(c, 2 * k, C0[u], C1[u], C2[u]);
    }
    real_parts(c, P);
}

void LPHP_XFORM(const Int& N, const Real& W, const Int& TYPE, std::span<Real> DEN, std::span<Real> NUM) {
    if (TYPE != 1 && TYPE != 2) return;
    // N + 1 in 8 bytes: the largest order must not wrap past the check.
    need_entries(DEN, std::int64_t{N} + 1, "LPHP_XFORM DEN");
    need_entries(NUM, std::int64_t{N} + 1, "LPHP_XFORM NUM");
    const Real scale = TYPE == 1 ? 1.0 / W : W;
    Real f = 1.0;
    for (Int i = 1; i <= N; ++i) {
        f *= scale;
        DEN[static_cast<std::size_t>(i)] *= f;
        NUM[static_cast<std::size_t>(i)] *= f;
    }
    if (TYPE == 2) {
        std::reverse(DEN.begin(), DEN.begin() + N + 1);
        std::reverse(NUM.begin(), NUM.begin() + N + 1);
    }
}

void CHLPFN(const Int& N, const Real& R, const Real& W, const Real& Q, const Int& APPROX, const Int& TYPE,
            std::span<Real> DEN, std::span<Real> NUM) {
    need_entries(DEN, kCoefficients, "CHLPFN DEN");
    need_entries(NUM, kCoefficients, "CHLPFN NUM");
    if (N < 1 || N > kTfMaxOrder) refuse_value("CHLPFN", "The filter order should lie from 1 to 10", "N", N);
    const bool band = TYPE > 2;
    const Int n = band ? N / 2 : N;

    Real sigma = 0.0, rho = 0.0, factor = 0.0, g = 1.0;
    if (APPROX == 1) {
        sigma = rho = factor = 1.0;
    } else if (APPROX == 2) {
        // The ripple must leave a -3 dB point: 0 < R < 10 log10(2).
        if (!(R > 0.0 && R < 10.0 * std::log10(2.0))) {
            refuse_value("CHLPFN", "The Chebyshev ripple should lie between 0 and 3.0103 dB", "R", R);
        }
        const Real k = 1.0 / std::sqrt(std::pow(10.0, 0.1 * R) - 1.0);
        if (n % 2 == 0) g = std::pow(10.0, -0.05 * R);
        const Real z = std::pow(std::sqrt(k * k + 1.0) + k, 1.0 / n);
        sigma = (z - 1.0 / z) * 0.5;
        rho = (z + 1.0 / z) * 0.5;
        factor = std::cosh(std::log(k + std::sqrt(k * k - 1.0)) / n);
        if (TYPE == 1) factor = 1.0 / factor;
    }
    const std::span<Complex> p = FDWKPOLE.all();
    for (Int k = 1; k <= n; ++k) {
        const Real theta = ((k - 0.5) / n + 0.5) * std::numbers::pi;
        p[static_cast<std::size_t>(k - 1)] = {sigma * std::cos(theta), rho * std::sin(theta)};
    }
    std::fill_n(DEN.begin(), kCoefficients, 0.0);
    std::fill_n(NUM.begin(), kCoefficients, 0.0);

    if (!band) {
        POLY_ROOTS(p, n, DEN);
        NUM[0] = g * DEN[0];
        LPHP_XFORM(n, factor * W, TYPE, DEN, NUM);
        return;
    }
    if (TYPE > 4) return;
    if (N % 2 != 0) odd_band_order(N);
    Complex poles = 1.0;  // prod(-p_k), which the gain g then scales
    for (Int k = 0; k < n; ++k) poles *= -p[static_cast<std::size_t>(k)];
    const Real gain = g * poles.real();
    const std::span<Complex> c2 = FDWKQUAD.col(1), c1 = FDWKQUAD.col(2), c0 = FDWKQUAD.col(3);
    for (Int k = 0; k < n; ++k) {
        const auto u = static_cast<std::size_t>(k);
        if (TYPE == 3) {
            c0[u] = factor * Q * W;
            c1[u] = -p[u];
            c2[u] = factor * Q / W;
        } else {
            c0[u] = -W * W * p[u];
            c1[u] = factor * (W / Q);
            c2[u] = -p[u];
        }
    }
    POLY_QUADS(c2, c1, c0, n, DEN);
    if (TYPE == 3) {
        NUM[static_cast<std::size_t>(n)] = gain;
        return;
    }
    // (s^2 + W^2)^n: coefficient of s^(2m) is C(n, m) W^(2(n - m)).
    Real binomial = 1.0;
    for (Int m = 0; m <= n; ++m) {
        NUM[static_cast<std::size_t>(2 * m)] = gain * (binomial * std::pow(W * W, n - m));
        binomial = binomial * (n - m) / (m + 1);
    }
}

}  // namespace kesta
