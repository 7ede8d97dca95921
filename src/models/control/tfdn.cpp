// Transfer function up to order 10 (TFDN10) and its inversion step (MATINV_LD).
//
// Y(s)/U(s) = (b0 + ... + bN s^N)/(a0 + ... + aN s^N). A redesign reverses and
// normalises the coefficients, b'_j = b(N-j)/aN and a'_j = a(N-j)/aN, expands
// B/A = g0 + g1/s + g2/s^2 + ... (g0 = b'_0, g_j = b'_j - sum a'_k g_(j-k)) and
// realises it in observable companion form:
//   x_k' = x_(k+1) + g_k u  (k < N),   x_N' = -(a'_N x1 + ... + a'_1 xN) + g_N u,
//   y = x1 + D u,  D = g0,
// so x1 is the output less its direct part (the initial states are given in these
// coordinates). The trapezoidal rule with h = DELT gives x := Phi x + Gamma u~ with
// Phi = M2^-1 M1, Gamma = h M2^-1 (g1 .. gN), M1 = I + (h/2) A, M2 = I - (h/2) A;
// u~ is the mean of this and the previous input in mode 1 (the rule for the whole
// system), the input itself in mode 0, and 0 otherwise. The output always takes the
// present input: y = D u + x1.
//
// Storage: STORF N^2 + 2N + 2 words on every call, redesign or not: Phi by
// columns, Gamma, the states, D, and the previous input (mode 1 only; it starts
// from the zero of the storage reset). Only a redesign computes Phi, Gamma and D,
// and only one at time zero loads the states; a redesign later keeps them, so a
// change of coefficients does not reset the response. The matrices are built in
// the shared work areas CTLWKA..CTLWKC.
//
// Refused: an order above 10 or below 0 (every call), a leading denominator
// coefficient of 0, normalised coefficients that are not finite, and a singular M2
// (an eigenvalue of A at 2/h), the last three on a redesign.
#include "models/control/tfdn.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "models/contract.hpp"
#include "models/control/meters.hpp"
#include "network/solution.hpp"
#include "run/blocks.hpp"
#include "run/run.hpp"
#include "run/utility.hpp"

namespace kesta {

namespace {

[[noreturn]] void ill_conditioned() {
    model_error("TFDN10", {"Ill conditioned coefficient matrix in ", "non-linear transfer function block. Denominator ",
                           "should be of higher order than the order of Numerator."});
}

// Phi, Gamma and D from the caller's coefficients, which are left reversed and
// normalised; at time zero the states from X0.
void redesign(Int n, std::span<Real> B, std::span<Real> A, std::span<const Real> X0, Real* phi, Real* gam, Real* x,
              Real& d) {
    need_entries(B, n + 1, "TFDN10 B");
    need_entries(A, n + 1, "TFDN10 A");
    const auto len = static_cast<std::size_t>(n + 1);
    std::reverse(B.begin(), B.begin() + len);
    std::reverse(A.begin(), A.begin() + len);
    const Real an = A[0];
    if (an == 0.0) ill_conditioned();
    bool finite = true;
    for (std::size_t j = 0; j < len; ++j) {
        B[j] /= an;
        A[j] /= an;
        finite = finite && std::isfinite(B[j]) && std::isfinite(A[j]);
    }
    if (!finite) ill_conditioned();
    if (TIMEZERO && n >= 1) {
        need_entries(X0, n, "TFDN10 X0");
        std::copy_n(X0.begin(), n, x);
    }
    std::array<Real, kTfMaxOrder + 1> g{};
    g[0] = B[0];
    for (std::size_t j = 1; j < len; ++j) {
        Real s = 0.0;  // the whole sum, then taken from b'_j
        for (std::size_t k = 1; k <= j; ++k) s += A[k] * g[j - k];
        g[j] = B[j] - s;
    }
    d = g[0];
    if (n == 0) return;

    const Real half = 0.5 * DELT;
    const std::span<Real> m = CTLWKB.all(), mi = CTLWKC.all();
    companion_matrix(m.data(), n, -half, A);
    if (invert_matrix(m, n, n, mi, n) == 0.0) ill_conditioned();
    companion_matrix(m.data(), n, half, A);
    MATMULS(mi, m, n, n, n, std::span<Real>(phi, static_cast<std::size_t>(n * n)), 1.0);
    MATMULS(mi, std::span<const Real>(g).subspan(1, len - 1), n, n, 1, std::span<Real>(gam, len - 1), DELT);
}

}  // namespace

void companion_matrix(Real* m, const Int n, const Real f, std::span<const Real> a) {
    std::fill_n(m, n * n, 0.0);
    for (Int i = 0; i < n; ++i) m[i + n * i] = 1.0;
    for (Int i = 0; i + 1 < n; ++i) m[i + n * (i + 1)] = f;
    for (Int j = 0; j < n; ++j) m[(n - 1) + n * j] += f * -a[static_cast<std::size_t>(n - j)];
}

void check_tf_order(const Int N) {
    if (N > kTfMaxOrder) {
        const std::string limit = "denominator cannot be greater than " + std::string(ITOCHAR(kTfMaxOrder).trimmed());
        model_error("TFDN10", {"Transfer Function TFDN10 array overflow: Order of ", limit,
                               ". Try factoring the transfer function ", "and use two or more cascaded blocks."});
    }
    if (N < 0) refuse_value("TFDN10", "The order of a transfer function should not be negative", "N", N);
}

void TFDN10(const Int& N, std::span<Real> B, std::span<Real> A, std::span<const Real> X0, const Int& MODE,
            const Int& REDESIGN, const Real& U, Real& Y) {
    check_tf_order(N);
    const Int n = N;
    const Footprint fp{.STORF = n * n + 2 * n + 2};
    Real* const w = block_words(STORF, take_blocks(fp).STORF, fp.STORF);
    if (!w) {
        Y = 0.0;
        return;
    }
    Real* const phi = w;
    Real* const gam = phi + n * n;
    Real* const x = gam + n;
    Real& d = x[n];
    Real& uprev = x[n + 1];
    if (REDESIGN == 1) redesign(n, B, A, X0, phi, gam, x, d);

    Real ubar = 0.0;
    if (MODE == 0) {
        ubar = U;
    } else if (MODE == 1) {
        ubar = (U + uprev) / 2;
        uprev = U;
    }
    // Phi x in full, then the input term.
    std::array<Real, kTfMaxOrder> next{};
    for (Int j = 0; j < n; ++j) {
        const Real xj = x[j];
        const Real* col = phi + n * j;
        for (Int i = 0; i < n; ++i) next[i] += col[i] * xj;
    }
    for (Int i = 0; i < n; ++i) next[i] += gam[i] * ubar;
    std::copy_n(next.begin(), n, x);
    Y = n > 0 ? d * U + x[0] : d * U;
}

Real invert_matrix(std::span<const Real> a, const Int n, const Int lda, std::span<Real> ainv, const Int ldi) {
    if (n < 1) return 1.0;
    need_entries(a, static_cast<std::int64_t>(lda) * (n - 1) + n, "matrix to invert");
    need_entries(ainv, static_cast<std::int64_t>(ldi) * (n - 1) + n, "inverse");
    const std::span<Real> w = CTLWKA.all();
    need_entries(w, static_cast<std::int64_t>(n) * n, "CTLWKA");
    for (Int j = 0; j < n; ++j) {
        for (Int i = 0; i < n; ++i) w[j + n * i] = a[i + lda * j];
    }
    Real det = 0.0;
    MATINVD(w, n * n, n, det, CTLWKL.all(), CTLWKM.all());
    for (Int j = 0; j < n; ++j) {
        for (Int i = 0; i < n; ++i) ainv[i + ldi * j] = w[j + n * i];
    }
    return det;
}

void MATINV_LD(std::span<const Real> A, const Int& N, const Int& LD, std::span<Real> AINV) {
    // The work areas hold 10 x 10 values; a leading dimension below the order
    // overlaps the columns, and a negative one reaches before both arrays.
    if (N > kTfMaxOrder) refuse_value("MATINV_LD", "At most a 10 x 10 matrix can be inverted", "N", N);
    if (N >= 1 && LD < N) {
        refuse_value("MATINV_LD", "The leading dimension should not be less than the order", "LD", LD);
    }
    (void)invert_matrix(A, N, LD, AINV, LD);
}

}  // namespace kesta
