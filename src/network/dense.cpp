// Small dense matrix services for the models.
#include <cmath>

#include "network/gmstore.hpp"
#include "network/solution.hpp"

namespace kesta {

// Inverts A in place by Gauss-Jordan elimination with full pivoting and returns the determinant in
// D. L and M remember the row and column each pivot came from. For n below 1, D is 1 and A is
// untouched.
void MATINVD(std::span<Real> A, std::span<Real>, const Int& N, Real& D, std::span<Int> L, std::span<Int> M) {
    const Int n = N;
    D = 1.0;
    if (n < 1) return;
    need_entries(A, static_cast<std::int64_t>(n) * n, "MATINVD A");
    need_entries(L, n, "MATINVD L");
    need_entries(M, n, "MATINVD M");
    MatView<Real> a(A.data(), n, n);
    auto l = [&](Int k) -> Int& { return L[k - 1]; };
    auto m = [&](Int k) -> Int& { return M[k - 1]; };
    for (Int k = 1; k <= n; ++k) {
        l(k) = k;
        m(k) = k;
        Real p = a.at(k, k);
        // The strict comparison keeps the first of equal candidates in column order, starting from
        // the diagonal entry.
        for (Int j = k; j <= n; ++j)
            for (Int i = k; i <= n; ++i)
                if (std::fabs(a.at(i, j)) > std::fabs(p)) {
                    p = a.at(i, j);
                    l(k) = i;
                    m(k) = j;
                }
        if (l(k) > k)
            for (Int j = 1; j <= n; ++j) {
                // One of the two exchanged rows is negated, which keeps the determinant unchanged,
                // so D is simply the product of the pivots. The column exchange does the same.
                const Real h = -a.at(k, j);
                a.at(k, j) = a.at(l(k), j);
                a.at(l(k), j) = h;
            }
        if (m(k) > k)
            for (Int i = 1; i <= n; ++i) {
                const Real h = -a.at(i, k);
                a.at(i, k) = a.at(i, m(k));
                a.at(i, m(k)) = h;
            }
        // A zero pivot means the whole remaining block is zero. A is left partly reduced, so its
        // contents are an inverse only when D is not 0.
        if (p == 0.0) {
            D = 0.0;
            return;
        }
        // Dividing by -p first lets the elimination add its products. Row k must stay undivided
        // until the elimination is done, or p would be divided out twice.
        for (Int i = 1; i <= n; ++i)
            if (i != k) a.at(i, k) /= -p;
        for (Int i = 1; i <= n; ++i) {
            if (i == k) continue;
            for (Int j = 1; j <= n; ++j)
                if (j != k) a.at(i, j) = a.at(i, k) * a.at(k, j) + a.at(i, j);
        }
        for (Int j = 1; j <= n; ++j)
            if (j != k) a.at(k, j) /= p;
        D *= p;
        a.at(k, k) = 1.0 / p;
    }
    // The exchanges are undone last to first, and a row exchange of A becomes a column exchange of
    // its inverse. Step n had nothing to exchange with. The matrix with rows (0, 2) and (4, 0)
    // ends as (0, 0.25) and (0.5, 0), with D = -8.
    for (Int k = n - 1; k >= 1; --k) {
        if (l(k) > k)
            for (Int i = 1; i <= n; ++i) {
                const Real h = a.at(i, k);
                a.at(i, k) = -a.at(i, l(k));
                a.at(i, l(k)) = h;
            }
        if (m(k) > k)
            for (Int j = 1; j <= n; ++j) {
                const Real h = a.at(k, j);
                a.at(k, j) = -a.at(m(k), j);
                a.at(m(k), j) = h;
            }
    }
}

// Inverts the transpose of A in W and transposes the result back, which gives the inverse of A and
// leaves A itself unwritten.
void MATINVT(std::span<const Real> A, std::span<Real> B, const Int& N, std::span<Real> X, std::span<Real> W,
             std::span<Int> L, std::span<Int> M) {
    const Int n = N;
    if (n < 1) return;
    const std::int64_t nn = static_cast<std::int64_t>(n) * n;
    need_entries(A, nn, "MATINVT A");
    need_entries(B, nn, "MATINVT B");
    need_entries(W, nn, "MATINVT W");
    MatView<const Real> a(A.data(), n, n);
    MatView<Real> b(B.data(), n, n), w(W.data(), n, n);
    for (Int j = 1; j <= n; ++j)
        for (Int i = 1; i <= n; ++i) w.at(i, j) = a.at(j, i);
    Real d = 0.0;
    MATINVD(W, X, N, d, L, M);
    for (Int j = 1; j <= n; ++j)
        for (Int i = 1; i <= n; ++i) b.at(i, j) = w.at(j, i);
}

// Forms C = S A B. With NB at or below 0 the sum is empty and C is all zeros. C must not overlap A
// or B, since it is cleared and filled while they are still being read.
void MATMULS(std::span<const Real> A, std::span<const Real> B, const Int& NA, const Int& NB, const Int& NC,
             std::span<Real> C, const Real& S) {
    if (NA < 1 || NC < 1) return;
    const Int nb = std::max<Int>(NB, 0);
    need_entries(A, static_cast<std::int64_t>(NA) * nb, "MATMULS A");
    need_entries(B, static_cast<std::int64_t>(nb) * NC, "MATMULS B");
    need_entries(C, static_cast<std::int64_t>(NA) * NC, "MATMULS C");
    // The view type is square, so it gets the larger dimension as its extent, while the leading
    // dimension, which places the entries, is the true row count.
    MatView<const Real> a(A.data(), NA, std::max(NA, nb)), b(B.data(), nb, std::max(nb, NC));
    MatView<Real> c(C.data(), NA, std::max(NA, NC));
    for (Int i = 1; i <= NA; ++i) {
        for (Int j = 1; j <= NC; ++j) c.at(i, j) = 0.0;
        for (Int j = 1; j <= NC; ++j)
            for (Int l = 1; l <= nb; ++l) c.at(i, j) = a.at(i, l) * S * b.at(l, j) + c.at(i, j);
    }
}

}  // namespace kesta
