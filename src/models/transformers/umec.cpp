// Magnetic-circuit (UMEC) admittance.
//
// A core of M magnetic branches with permeances P, joined by the incidence matrix
// A (n x M, fixed by the core type; n magnetic nodes besides the reference), and
// n windings of turns N on branches 1..n. Nodal permeance K = A D_P A^T; the
// branch fluxes from magnetomotive forces acting in the branches follow
// Lambda = D_P - D_P A^T K^-1 A D_P; the winding inductance matrix is
// L = D_N Lambda_nn D_N. For the trapezoidal rule Y = (DELT/2) L^-1, computed as
// (DELT/2) (Lambda_nn D_N)^-1 D_N^-1. Only the leading n x n block of Lambda is
// needed, so every loop runs over the transformer's own n and M.
// Work arrays live on the stack (fixed 23 x 23 size): nothing is allocated.
#include <array>
#include <cmath>
#include <string>

#include "models/transformers/transformers.hpp"
#include "run/messages.hpp"
#include "run/run.hpp"

namespace kesta {

namespace {

constexpr Real kTinyPivot = 1e-20;
constexpr int kLd = UMEC_MAXBR;

inline std::size_t at(Int i, Int j) { return static_cast<std::size_t>((i - 1) + kLd * (j - 1)); }

// Non-zero entries of A by core type: per row, signed branch numbers, 0 ending a row.
struct Topology {
    Int n, m;
    Int rows[6][6];
};
constexpr Topology kTopology[6] = {
    {6, 15, {{1, -7, -13}, {-1, 2, 7, -8}, {3, -9, -14}, {-3, 4, 9, -10}, {5, -11, -15}, {-5, 6, 11, -12}}},
    {6,
     17,
     {{1, -7, -13, -15}, {-1, 2, 7, -8}, {3, -9, 13, 14, -16}, {-3, 4, 9, -10}, {5, -11, -14, -17}, {-5, 6, 11, -12}}},
    {6,
     19,
     {{1, -7, -13, -15, -18},
      {-1, 2, 7, -8},
      {3, -9, 13, 14, -16},
      {-3, 4, 9, -10},
      {5, -11, -14, -17, -19},
      {-5, 6, 11, -12}}},
    {2, 5, {{1, -3, -5}, {-1, 2, 3, -4}}},
    {3, 7, {{1, -4, -7}, {-1, 2, 4, -5}, {-2, 3, 5, -6}}},
    {4, 9, {{1, -5, -9}, {-1, 2, 5, -6}, {-2, 3, 6, -7}, {-3, 4, 7, -8}}},
};

// A (rows 1..n, columns 1..m) of core type ct into a; a core type outside 0..5
// leaves A = 0.
void incidence(Int ct, Int n, Int m, std::array<Real, UMEC_MATSIZE>& a) {
    for (Int j = 1; j <= m; ++j)
        for (Int i = 1; i <= n; ++i) a[at(i, j)] = 0.0;
    if (ct < 0 || ct > 5) return;
    const Topology& tp = kTopology[ct];
    for (Int i = 1; i <= std::min(n, tp.n); ++i) {
        for (Int e : tp.rows[i - 1]) {
            if (e == 0) break;
            const Int b = std::abs(e);
            if (b <= m) a[at(i, b)] = e > 0 ? 1.0 : -1.0;
        }
    }
}

// UMEC_CORE's work, returning the OR of the two inversions' flags.
Int umec_core(std::span<const Real> P, std::span<const Real> N, std::span<const Real> U, std::span<const Real> V,
              Int n, Int m, std::span<Real> Y, std::span<Real> IW, Int ct) {
    std::fill(Y.begin(), Y.begin() + UMEC_MATSIZE, 0.0);
    std::fill(IW.begin(), IW.begin() + UMEC_MAXBR, 0.0);
    if (n < 1) return 0;
    std::array<Real, UMEC_MATSIZE> a, k, b, w;
    incidence(ct, n, m, a);
    // K = A D_P A^T.
    for (Int j = 1; j <= n; ++j) {
        for (Int i = 1; i <= n; ++i) {
            Real s = 0.0;
            for (Int l = 1; l <= m; ++l) s += a[at(i, l)] * P[l - 1] * a[at(j, l)];
            k[at(i, j)] = s;
        }
    }
    Int flag1 = 0, flag2 = 0;
    GJINV23(k, n, flag1);
    // B = K^-1 A, columns 1..n (the wound branches).
    for (Int j = 1; j <= n; ++j) {
        for (Int i = 1; i <= n; ++i) {
            Real s = 0.0;
            for (Int l = 1; l <= n; ++l) s += k[at(i, l)] * a[at(l, j)];
            b[at(i, j)] = s;
        }
    }
    // Phi = Lambda_nn D_N, Lambda_ij = P_i delta_ij - P_i (A^T B)_ij P_j.
    for (Int j = 1; j <= n; ++j) {
        for (Int i = 1; i <= n; ++i) {
            Real s = 0.0;
            for (Int l = 1; l <= n; ++l) s += a[at(l, i)] * b[at(l, j)];
            Real lam = -P[i - 1] * s * P[j - 1];
            if (i == j) lam += P[i - 1];
            w[at(i, j)] = lam * N[j - 1];
        }
    }
    GJINV23(w, n, flag2);
    const Real h = DELT / 2.0;
    for (Int j = 1; j <= n; ++j)
        for (Int i = 1; i <= n; ++i) Y[at(i, j)] = h * w[at(i, j)] / N[j - 1];
    std::array<Real, UMEC_MAXBR> z;
    for (Int j = 1; j <= n; ++j) z[j - 1] = DELT * 500.0 * U[j - 1] / N[j - 1] + V[j - 1];
    for (Int i = 1; i <= n; ++i) {
        Real s = 0.0;
        for (Int j = 1; j <= n; ++j) s += w[at(i, j)] * z[j - 1];
        IW[i - 1] = 0.001 * s;
    }
    return flag1 | flag2;
}

[[noreturn]] void bad_size(const char* what) {
    const std::int64_t idx = 0, ext = 0;
    program_fault("work array too short", what, &idx, 1, &ext, 1);
}

}  // namespace

void GJINV23(std::span<Real> A, const Int& NW, Int& IFLAG) {
    IFLAG = 0;
    const Int n = NW;
    if (n <= 0) return;
    if (n > UMEC_MAXBR || A.size() < at(n, n) + 1) bad_size("GJINV23");
    if (n == 1) {
        A[0] = 1.0 / A[0];
        return;
    }
    for (Int i = 1; i <= n; ++i) {
        if (std::fabs(A[at(i, i)]) < kTinyPivot) {
            IFLAG = -1;
            continue;
        }
        const Real b = 1.0 / A[at(i, i)];
        A[at(i, i)] = b;
        for (Int j = 1; j <= n; ++j) {
            if (j == i) continue;
            const Real c = A[at(j, i)] * b;
            A[at(j, i)] = c;
            if (std::fabs(c) >= kTinyPivot) {
                for (Int l = 1; l <= n; ++l)
                    if (l != i) A[at(j, l)] -= A[at(i, l)] * c;
            }
            if (j == n && i < n) {
                for (Int l = 1; l <= n; ++l)
                    if (l != i) A[at(i, l)] *= -b;
            }
        }
    }
    for (Int l = 1; l <= n - 1; ++l) A[at(n, l)] *= -A[at(n, n)];
}

void UMEC_CORE(std::span<const Real> P, std::span<const Real> N, std::span<const Real> U, std::span<const Real> V,
               const Int& NW, const Int& NB, std::span<Real> Y, std::span<Real> IW, const Int& CT) {
    if (NW > UMEC_MAXBR || NB > UMEC_MAXBR || NW < 0 || NB < 0) bad_size("UMEC_CORE");
    if (P.size() < static_cast<std::size_t>(NB) || N.size() < static_cast<std::size_t>(NW) ||
        U.size() < static_cast<std::size_t>(NW) || V.size() < static_cast<std::size_t>(NW) ||
        Y.size() < UMEC_MATSIZE || IW.size() < static_cast<std::size_t>(UMEC_MAXBR))
        bad_size("UMEC_CORE");
    umec_core(P, N, U, V, NW, NB, Y, IW, CT);
}

void UMEC_ADMIT(const Int& T, FArray<Real, 2>& GAMMA) {
    const Int n = TRNWDG(T);
    const Int ct = TRCORETYPE(T);
    const Int m = TRNBRANCH(T);
    if (n > UMEC_MAXBR || m > UMEC_MAXBR || m < 0) bad_size("UMEC_ADMIT");
    std::array<Real, UMEC_MAXBR> p{}, turns{}, zero{}, iw{};
    std::array<Real, UMEC_MATSIZE> y;
    const Real mu = TRMU(T);
    if (n >= 1) {
        for (Int k = 1; k <= n; ++k) {
            turns[k - 1] = TRWTURNS(k, T);
            p[k - 1] = TRLIMBAREA(T) / TRLIMBLEN(T) * mu;
            p[n + k - 1] = TRWLEAK(k, T);
        }
    }
    const Real yoke = ct >= 0 && ct <= 5 ? TRYOKEAREA(T) / TRYOKELEN(T) * mu : 0.0;
    switch (ct) {
        case 0: p[12] = p[13] = p[14] = yoke; break;
        case 1:
            p[12] = p[13] = yoke;
            p[14] = p[15] = p[16] = TRZEROPERM(T);
            break;
        case 2:
            p[12] = p[13] = yoke;
            p[14] = p[16] = TROUTAREA(T) / TROUTLEN(T) * mu;
            p[15] = p[17] = p[18] = TRZEROPERM(T);
            break;
        case 3: p[4] = yoke; break;
        case 4: p[6] = yoke; break;
        case 5: p[8] = yoke; break;
        default: break;
    }
    const Int flag = umec_core(p, turns, zero, zero, n, m, y, iw, ct);
    if (flag != 0)
        COMPWARN(COMPINST, COMPMOD, 1,
                 "Transformer " + std::to_string(T) +
                     ": its magnetic circuit is singular (a pivot below 1e-20 was skipped)");
    for (Int j = 1; j <= n; ++j)
        for (Int i = 1; i <= n; ++i) GAMMA(i, j) = 2.0 * y[at(i, j)] / DELT;
}

}  // namespace kesta
