/*
 * Dense arithmetic for a machine with up to five windings per axis. LMATFILL builds the symmetric
 * inductance matrix, MATINV5 inverts such a matrix, and FLUXSTEP multiplies fluxes by an inverse
 * of that kind to get the currents behind its resistive drops. Separately, sat_factor evaluates a
 * piecewise linear curve of at most ten points, and its two wrappers differ in where the curve is
 * stored and how a bad one is reported. The matrix routines check the winding count before they
 * touch their fixed arrays.
 */
#include "models/machines/indnumerics.hpp"

#include <cmath>
#include <string>
#include <utility>

#include "models/contract.hpp"
#include "run/records.hpp"
#include "run/run.hpp"

namespace kesta {

namespace {

// Shared leakage of rotor windings p < q (2..5): X7..X12 in the order (2,3), (2,4),
// (2,5), (3,4), (3,5), (4,5).
constexpr Int kPairX[6][6] = {{0}, {0}, {0, 0, 0, 7, 8, 9}, {0, 0, 0, 0, 10, 11}, {0, 0, 0, 0, 0, 12}, {0}};

// Serves both as the smallest usable pivot and as the tolerance for a curve's origin, spacing and
// end mark.
constexpr Real kTiny = 1e-20;

// The work matrices hold five windings per axis; a larger count would reach past them.
void check_windings(const Int n) {
    if (n > 5) [[unlikely]]
        model_error("INDUCMC", {"Number of windings per axis must be 5 or fewer, not " + std::to_string(n)});
}

[[noreturn]] void bad_curve(CurveReport report) {
    if (report == CurveReport::Message) model_error("INDUCMC", {"ERROR in saturation data"});
    for (const char* l : {"ERROR in saturation data", "First point need to be 0,0 and Second point",
                          "should be in the unsaturated region", "Points should be entered in ascending order."})
        (FreeRecord() << l).write();
    ABORTRUN(Text12("INDUCMC"), 0);
}

}  // namespace

void LMATFILL(const Real* X, const Real& WB, Real* L, const Int& N) {
    check_windings(N);
    Real* l = L;
    for (Int c = 1; c <= N; ++c)
        for (Int r = 1; r <= c; ++r) at5(l, r, c) = X[0] / WB;
    for (Int w = 1; w <= N; ++w) at5(l, w, w) += X[w] / WB;
    for (Int p = 2; p <= N; ++p)
        for (Int q = p + 1; q <= N; ++q) {
            // The table numbers reactances from 1, hence the - 1. With N = 3 the only pair is
            // (2,3), so X[6] / WB goes to (2,3), (2,2) and (3,3). Only the upper triangle is
            // filled here; the last loop mirrors it.
            const Real m = X[kPairX[p][q] - 1] / WB;
            at5(l, p, q) += m;
            at5(l, p, p) += m;
            at5(l, q, q) += m;
        }
    for (Int c = 1; c <= N; ++c)
        for (Int r = 1; r < c; ++r) at5(l, c, r) = at5(l, r, c);
}

void MATINV5(const Real* A, Real* AINV, const Int& N) {
    const Int n = N;
    check_windings(n);
    // [A | I], n rows of 2n columns.
    Real w[5][10];
    for (Int r = 0; r < n; ++r)
        for (Int c = 0; c < n; ++c) {
            w[r][c] = at5(A, r + 1, c + 1);
            w[r][n + c] = r == c ? 1.0 : 0.0;
        }
    for (Int i = 0; i < n; ++i) {
        // The negated comparison also sends a NaN pivot to the search below.
        if (!(std::fabs(w[i][i]) > kTiny)) {
            Int j = i + 1;
            while (j < n && !(w[j][i] > kTiny)) ++j;
            if (j >= n) model_error("INDUCMC", {"Unable to find the inverse of the matrix"});
            // Starting at column i is enough, since earlier columns are already zero in both rows.
            for (Int c = i; c < 2 * n; ++c) std::swap(w[i][c], w[j][c]);
        }
        const Real p = w[i][i];
        for (Int c = i; c < 2 * n; ++c) w[i][c] /= p;
        for (Int r = 0; r < n; ++r) {
            if (r == i) continue;
            // Saved first, because the loop's first pass overwrites w[r][i].
            const Real f = w[r][i];
            for (Int c = i; c < 2 * n; ++c) w[r][c] -= f * w[i][c];
        }
    }
    // A was copied in full before this point, so AINV may be the same array.
    Real* inv = AINV;
    for (Int r = 0; r < n; ++r)
        for (Int c = 0; c < n; ++c) at5(inv, r + 1, c + 1) = w[r][n + c];
}

void FLUXSTEP(const Real* R, const Real& X2, const Real* G, Real* PSID, Real* PSIQ, Real& PSI0, const Real* DD,
              const Real* DQ, const Real& D0, const Real& W, const Real* VP, const Real& WB, const Real& VA,
              const Real& VB, const Int& N) {
    const Int n = N;
    check_windings(n);
    const Real* g = G;
    Real pd[5], pq[5], ed[5], eq[5];
    for (Int w = 0; w < n; ++w) {
        // The prediction stays in locals because the corrector still adds to the starting fluxes.
        pd[w] = PSID[w] + DELT * DD[w];
        pq[w] = PSIQ[w] + DELT * DQ[w];
    }
    const Real p0 = PSI0 + DELT * D0;
    for (Int w = 0; w < n; ++w) {
        Real id = 0.0, iq = 0.0;
        for (Int m = 0; m < n; ++m) {
            id += at5(g, w + 1, m + 1) * pd[m];
            iq += at5(g, w + 1, m + 1) * pq[m];
        }
        ed[w] = -R[w] * id;
        eq[w] = -R[w] * iq;
    }
    const Real i0 = WB * p0 / X2;
    // Rotation couples the axes with opposite signs, and only in winding 1, the stator.
    ed[0] += VP[0] - WB * W * pq[0];
    eq[0] += VP[1] + WB * W * pd[0];
    ed[1] += VA;
    eq[1] += VB;
    for (Int w = 0; w < n; ++w) {
        PSID[w] += 0.5 * DELT * (DD[w] + ed[w]);
        PSIQ[w] += 0.5 * DELT * (DQ[w] + eq[w]);
    }
    PSI0 += 0.5 * DELT * (VP[2] - R[0] * i0 + D0);
}

Real sat_factor(const Real x, const std::array<Real, 20>& xy, const CurveReport report) {
    auto px = [&](Int i) { return xy[static_cast<std::size_t>(2 * i - 2)]; };
    auto py = [&](Int i) { return xy[static_cast<std::size_t>(2 * i - 1)]; };
    // Without an end mark all ten points count; a sixth x of -1 gives m = 5.
    Int m = 10;
    for (Int i = 1; i <= 10; ++i)
        if (px(i) < -kTiny) {
            m = i - 1;
            break;
        }
    if (TIMEZERO) {
        bool bad = std::fabs(px(1)) > kTiny || std::fabs(py(1)) > kTiny;
        // Both coordinates must rise, which keeps the divisor in slope and slope(1) itself above
        // zero.
        for (Int i = 1; i < m && !bad; ++i) bad = px(i + 1) - px(i) < kTiny || py(i + 1) - py(i) < kTiny;
        if (bad) bad_curve(report);
    }
    // Two points give only the unsaturated line, so the factor is 1; a NaN x also returns 1.
    if (m < 3 || !(x > px(2))) return 1.0;
    auto slope = [&](Int i) { return (py(i + 1) - py(i)) / (px(i + 1) - px(i)); };
    Int seg = m - 1;  // beyond the last point the last segment extends
    for (Int i = 2; i <= m - 1; ++i)
        if (x <= px(i + 1)) {
            seg = i;
            break;
        }
    // For points (0,0), (1,1), (2,1.5), x = 1.5 gives 1.25 / 1.5 = 0.833, and x = 3 on the
    // extended last segment gives 2 / 3 = 0.667.
    return (py(seg) + slope(seg) * (x - px(seg))) / (slope(1) * x);
}

std::array<Real, 20> curve_words(Family<Real>& family, const Int first) {
    std::array<Real, 20> xy;
    for (Int k = 0; k < 20; ++k) xy[static_cast<std::size_t>(k)] = family(first + k);
    return xy;
}

void SATFACT(const Real& X, Real& F, const Int& CURVE) {
    F = sat_factor(X, curve_words(STOR, NEXC + (CURVE == 1 ? 86 : 110)), CurveReport::Console);
}

void SATFACT_RTC(const Real& X, Real& F, const Int& OFFSET) {
    F = sat_factor(X, curve_words(RTCF, NRTCF + OFFSET), CurveReport::Message);
}

void stormat_at(Real* m, const Int base, const Int direction, const Int n) {
    check_windings(n);
    for (Int i = 1; i <= n; ++i)
        for (Int j = 1; j <= n; ++j) {
            // Storage is packed with stride n while the matrix keeps stride 5: for n = 3, (2,1) is
            // at base + 4 but in m[1]. A block must be read back with the n it was written with.
            Real& s = STOR(base + (i - 1) * n + j);
            if (direction <= 0) {
                at5(m, i, j) = s;
            } else {
                s = at5(m, i, j);
            }
        }
}

void STORMAT(Real* M, const Int& OFFSET, const Int& DIRECTION, const Int& N) {
    stormat_at(M, NEXC + OFFSET, DIRECTION, N);
}

}  // namespace kesta
