// Classical transformers from nameplate data: TF_2WDG, AUTO_TF_2WDG, TF_3WDG (two
// forms), AUTO_TF_3WDG, TF_4WDG (three forms), TF_3PHRL, TF_6PHRL, and the
// leakage-matrix builder TF_LEAKMAT. Called once at time zero; each fills
// TRINMAT(2i-1, j) = R(i, j), TRINMAT(2i, j) = T(i, j) (i <= j) and installs the
// transformer with TRANSFORMER(NTRF, MODE).
//   MODE 1 (IDEAL = 1): T = Gamma, the inverse inductance matrix of the leakages
//     alone (no magnetising branch); finite although L does not exist.
//   MODE 2: T = L with L_kk = V_k/(m I_k), m = 0.01 IMAG w, and the coupling
//     L_jk = (1 - X_jk Z_j/(2 w L_jj)) sqrt(L_jj L_kk): the leakage X_jk seen from j.
//   w = 2 pi f, I_k = MVA/V_k (kA), Z_k = V_k/I_k (ohm); R from the copper losses.
// The trapezoidal discretisation and the winding signs are TRANSFORMER's.
// Storage: AUTO_TF_2WDG takes RTCF 2 (VHV/MVA, w/VHV) after the set-up; the others
// take no storage-family words.
#include <cmath>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "models/transformers/transformers.hpp"
#include "models/transformers/windings.hpp"
#include "network/solution.hpp"
#include "run/blocks.hpp"
#include "run/messages.hpp"
#include "run/run.hpp"

namespace kesta {

namespace {

constexpr Real kTwoPi = 6.283185307179586;
constexpr const char* kRatingText = "Unrealistic Transformer MVA Rating.";
constexpr const char* kVoltageText = "Unrealistic Transformer Voltage Rating.";
constexpr const char* kLeakageText = "Unrealistic Transformer Leakage Value.";
constexpr const char* kSingularText = "Unrealisable Transformer Leakage Values";

void put(Int i, Int j, Real r, Real x) {
    TRINMAT(2 * i - 1, j) = r;
    TRINMAT(2 * i, j) = x;
}

// Upper-triangle pair (i, j), i < j, of the leakages packed by columns.
constexpr std::size_t packed(Int i, Int j) { return static_cast<std::size_t>((j - 1) * (j - 2) / 2 + i - 1); }

// The rating checks common to the family: MVA, the voltages, the leakages.
void check_rating(SetupChecks& c, Real mva, std::initializer_list<Real> v, std::initializer_list<Real> x) {
    c.require(mva >= 1e-32, kRatingText);
    c.positive(v, kVoltageText);
    c.positive(x, kLeakageText);
}

// Base impedance of a winding: V/I with its rated current I = MVA/V.
Real base_impedance(Real mva, Real v) { return v / (mva / v); }

// MODE 2: self inductances from the magnetising current on the voltages v, mutuals
// from xz (packed), each pair's leakage times the base impedance it is given on;
// r the winding resistances.
void fill_inductances(Int n, Real mva, Real f, Real imag, const Real* v, const Real* xz, const Real* r) {
    const Real w = kTwoPi * f, m = 0.01 * imag * w;
    Real l[4];
    for (Int k = 1; k <= n; ++k) {
        const Real ik = mva / v[k - 1];
        l[k - 1] = v[k - 1] / (m * ik);
    }
    for (Int k = 1; k <= n; ++k) {
        put(k, k, r[k - 1], l[k - 1]);
        for (Int j = 1; j < k; ++j) {
            put(j, k, 0.0, (1.0 - xz[packed(j, k)] / (2.0 * w * l[j - 1])) * std::sqrt(l[j - 1] * l[k - 1]));
        }
    }
}

// MODE 1 of three windings: the star of the pair leakages (pu on the rating, base
// impedance z1 of winding 1), referred to the windings by k2 = V1/V2, k3 = V1/V3.
// Stops (as name) when the star has no inverse.
void fill_star(const char* name, Real w, Real z1, Real x12, Real x13, Real x23, Real k2, Real k3, const Real* r) {
    const Real l1 = (x12 + x13 - x23) / 2 * z1 / w, l2 = (x12 - x13 + x23) / 2 * z1 / w,
               l3 = (x13 - x12 + x23) / 2 * z1 / w;
    const Real d = (l2 + l3) * l1 + l2 * l3, k2sq = k2 * k2, k3sq = k3 * k3;
    if (d == 0.0) {
        COMPMSG(COMPINST, COMPMOD, 2, 1, kSingularText);
        ABORTRUN(Text12(name), 0);
    }
    put(1, 1, r[0], (l2 + l3) / d);
    put(2, 2, r[1], (l1 + l3) * k2sq / d);
    put(3, 3, r[2], (l1 + l2) * k3sq / d);
    put(1, 2, 0.0, -k2 * l3 / d);
    put(1, 3, 0.0, -k3 * l2 / d);
    put(2, 3, 0.0, -k2 * k3 * l1 / d);
}

// MODE 1 of four windings through TF_LEAKMAT; x in the builder's packed order.
void fill_leakmat(const char* name, Real f, Real mva, const Real* x, const Real* v, const Real* r) {
    Real g[16];
    const Int n = 4;
    TF_LEAKMAT(n, f, mva, std::span<const Real>(x, 6), std::span<const Real>(v, 4), std::span<Real>(g, 16),
               Text12(name));
    for (Int j = 1; j <= n; ++j)
        for (Int i = 1; i <= j; ++i) put(i, j, i == j ? r[j - 1] : 0.0, g[(i - 1) + 4 * (j - 1)]);
}

// Four windings, forms B and C: leakages X12, X13, X14, X23, X24, X34 as given.
void tf_4wdg(Int ntrf, Int ideal, Real mva, Real f, const Real (&xg)[6], const Real* v, Real imag, const Real* r) {
    const Real xb[6] = {xg[0], xg[1], xg[3], xg[2], xg[4], xg[5]};  // (1,2) (1,3) (2,3) (1,4) (2,4) (3,4)
    if (ideal == 1) {
        fill_leakmat("TF_4WDG", f, mva, xb, v, r);
        TRANSFORMER(ntrf, 1);
    } else {
        Real xz[6];
        for (Int k = 2; k <= 4; ++k)
            for (Int j = 1; j < k; ++j) xz[packed(j, k)] = xb[packed(j, k)] * base_impedance(mva, v[j - 1]);
        fill_inductances(4, mva, f, imag, v, xz, r);
        TRANSFORMER(ntrf, 2);
    }
}

[[noreturn]] void leakmat_fault(const Text12& caller, Int n, const std::string& text) {
    COMPMSG(COMPINST, COMPMOD, 2, 1, "Leakage matrix of " + std::to_string(n) + " windings: " + text);
    ABORTRUN(caller, 0);
}

void copper_quarter(Real culoss, Real mva, const Real* v, Real* r) {
    for (Int k = 0; k < 4; ++k) {
        const Real ik = mva / v[k];
        r[k] = culoss > 0 ? 0.25 * culoss * mva / (ik * ik) : 0.0;
    }
}

}  // namespace

void TF_LEAKMAT(const Int& N, const Real& F, const Real& S, std::span<const Real> X, std::span<const Real> V,
                std::span<Real> G, const Text12& CALLER) {
    // The count sizes the work and every index: it must fit the caller's arrays.
    if (N < 1) leakmat_fault(CALLER, N, "the count must be positive");
    const std::size_t n = static_cast<std::size_t>(N);
    if (X.size() < n * (n - 1) / 2 || V.size() < n || G.size() < n * n)
        leakmat_fault(CALLER, N,
                      "its arrays hold " + std::to_string(X.size()) + " leakages, " + std::to_string(V.size()) +
                          " voltages and " + std::to_string(G.size()) + " entries");
    const Int m = N - 1;
    std::vector<Real> a(static_cast<std::size_t>(m * m)), x(static_cast<std::size_t>(m * m));
    std::vector<Int> l(static_cast<std::size_t>(m)), mm(static_cast<std::size_t>(m));
    auto at = [m](Int i, Int j) { return static_cast<std::size_t>((i - 1) + m * (j - 1)); };
    for (Int i = 1; i <= m; ++i) {
        a[at(i, i)] = X[packed(i, N)];
        for (Int j = i + 1; j <= m; ++j)
            a[at(i, j)] = a[at(j, i)] = (X[packed(i, N)] + X[packed(j, N)] - X[packed(i, j)]) / 2;
    }
    Real det = 0.0;
    MATINVD(a, x, m, det, l, mm);
    if (det == 0.0 || !std::isfinite(det)) {
        COMPMSG(COMPINST, COMPMOD, 2, 1, kSingularText);
        ABORTRUN(CALLER, 0);
    }
    auto g = [&](Int i, Int j) -> Real& { return G[static_cast<std::size_t>((i - 1) + N * (j - 1))]; };
    Real total = 0.0;
    for (Int j = 1; j <= N; ++j)
        for (Int i = 1; i <= N; ++i) g(i, j) = 0.0;
    for (Int q = 1; q <= m; ++q) {
        Real col = 0.0;
        for (Int i = 1; i <= m; ++i) {
            g(i, q) = a[at(i, q)];
            col += a[at(i, q)];
        }
        g(N, q) = g(q, N) = -col;
        total += col;
    }
    g(N, N) = total;
    const Real ws = kTwoPi * F * S;
    for (Int j = 1; j <= N; ++j)
        for (Int i = 1; i <= N; ++i) g(i, j) = ws * g(i, j) / (V[static_cast<std::size_t>(i - 1)] * V[static_cast<std::size_t>(j - 1)]);
}

void TF_2WDG(const Int& NTRF, const Int& IDEAL, const Real& MVA, const Real& F, const Real& XL, const Real& CULOSS,
             const Real& V1, const Real& V2, const Real& IMAG) {
    SetupChecks c("TF_2WDG");
    c.windings(NTRF, 2);
    check_rating(c, MVA, {V1, V2}, {XL});
    c.finish();
    const Real w = kTwoPi * F, i1 = MVA / V1, i2 = MVA / V2, z1 = base_impedance(MVA, V1);
    Real r[2] = {0.0, 0.0};
    if (CULOSS > 0) {
        const Real h = 0.5 * CULOSS * MVA;
        r[0] = h / (i1 * i1);
        r[1] = h / (i2 * i2);
    }
    if (IDEAL == 1) {
        const Real g11 = w / (z1 * XL), k = V1 / V2;
        put(1, 1, r[0], g11);
        put(1, 2, 0.0, -k * g11);
        put(2, 2, r[1], k * k * g11);
        TRANSFORMER(NTRF, 1);
    } else {
        const Real v[2] = {V1, V2}, xz[1] = {XL * z1};
        fill_inductances(2, MVA, F, IMAG, v, xz, r);
        TRANSFORMER(NTRF, 2);
    }
}

void AUTO_TF_2WDG(const Int& NTRF, const Int& IDEAL, const Real& MVA, const Real& F, const Real& XL,
                  const Real& CULOSS, const Real& VHV, const Real& VLV, const Real& IMAG) {
    SetupChecks c("AUTO_TF_2WDG");
    c.windings(NTRF, 2);
    c.require(!(VHV < 1.02 * VLV), "Voltage rating at HV side is too small");
    c.require(!(VHV > 51 * VLV), "Voltage rating at LV side is too small");
    check_rating(c, MVA, {VHV, VLV}, {XL});
    c.finish();
    const Real w = kTwoPi * F, vs = VHV - VLV, e = XL * (VHV * VHV) / MVA;
    Real r[2] = {0.0, 0.0};
    if (CULOSS > 0) {
        const Real h = 0.5 * CULOSS / MVA;
        r[0] = h * (vs * vs);
        r[1] = h * (VLV * VLV);
    }
    if (IDEAL == 1) {
        const Real g11 = w / e, k = vs / VLV;
        put(1, 1, r[0], g11);
        put(1, 2, 0.0, -k * g11);
        put(2, 2, r[1], k * k * g11);
        TRANSFORMER(NTRF, 1);
    } else {
        // The leakage on the HV base, e, takes the place of XL times a base impedance.
        const Real v[2] = {vs, VLV}, xz[1] = {e};
        fill_inductances(2, MVA, F, IMAG, v, xz, r);
        TRANSFORMER(NTRF, 2);
    }
    constexpr Footprint kFootprint{.RTCF = 2};
    const Blocks b = take_blocks(kFootprint);
    RTCF(b.RTCF) = VHV / MVA;
    RTCF(b.RTCF + 1) = w / VHV;
}

void TF_3WDG(const Int& NTRF, const Int& IDEAL, const Real& MVA, const Real& F, const Real& X12, const Real& X13,
             const Real& X23, const Real& CULOSS, const Real& V1, const Real& V2, const Real& V3, const Real& IMAG) {
    SetupChecks c("TF_3WDG");
    c.windings(NTRF, 3);
    check_rating(c, MVA, {V1, V2, V3}, {X12, X13, X23});
    c.finish();
    const Real v[3] = {V1, V2, V3};
    Real r[3] = {0.0, 0.0, 0.0};
    for (Int k = 0; k < 3; ++k) {
        const Real ik = MVA / v[k];
        if (CULOSS > 0) r[k] = CULOSS * 0.333333333333333 * MVA / (ik * ik);
    }
    if (IDEAL == 1) {
        fill_star("TF_3WDG", kTwoPi * F, base_impedance(MVA, V1), X12, X13, X23, V1 / V2, V1 / V3, r);
        TRANSFORMER(NTRF, 1);
    } else {
        const Real z1 = base_impedance(MVA, V1), z2 = base_impedance(MVA, V2);
        const Real xz[3] = {X12 * z1, X13 * z1, X23 * z2};
        fill_inductances(3, MVA, F, IMAG, v, xz, r);
        TRANSFORMER(NTRF, 2);
    }
}

void TF_3WDG(const Int& NTRF, const Int& IDEAL, const Real& MVA, const Real& F, const Real& X12, const Real& X13,
             const Real& X23, const Real& P12, const Real& P13, const Real& P23, const Real& V1, const Real& V2,
             const Real& V3, const Real& IMAG) {
    SetupChecks c("TF_3WDG");
    c.windings(NTRF, 3);
    check_rating(c, MVA, {V1, V2, V3}, {X12, X13, X23});
    const Real s = P12 + P13 + P23;
    c.require(!(std::max({P12, P13, P23}) > s / 2),
              "Unrealitic Copper losses, maximum loss between any two windings cannot be more than the half of the "
              "sum of total losses.");
    c.finish();
    const Real v[3] = {V1, V2, V3};
    const Real z[3] = {base_impedance(MVA, V1), base_impedance(MVA, V2), base_impedance(MVA, V3)};
    const Real r[3] = {(P12 > 0 || P13 > 0) ? (s / 2 - P23) * z[0] / 2 : 0.0,
                       (P12 > 0 || P23 > 0) ? (s / 2 - P13) * z[1] / 2 : 0.0,
                       (P13 > 0 || P23 > 0) ? (s / 2 - P12) * z[2] / 2 : 0.0};
    if (IDEAL == 1) {
        fill_star("TF_3WDG", kTwoPi * F, z[0], X12, X13, X23, V1 / V2, V1 / V3, r);
        TRANSFORMER(NTRF, 1);
    } else {
        const Real xz[3] = {X12 * z[0], X13 * z[0], X23 * z[1]};
        fill_inductances(3, MVA, F, IMAG, v, xz, r);
        TRANSFORMER(NTRF, 2);
    }
}

void AUTO_TF_3WDG(const Int& NTRF, const Int& IDEAL, const Real& MVA, const Real& F, const Real& XHL,
                  const Real& XHT, const Real& XLT, const Real& /*unused*/, const Real& VHV, const Real& VLV,
                  const Real& VT, const Real& IMAG) {
    SetupChecks c("AUTO_TF_3WDG");
    c.windings(NTRF, 3);
    c.require(!(VHV < 1.02 * VLV), "Voltage rating at HV side is too small");
    c.require(!(VHV > 51 * VLV), "Voltage rating at LV side is too small");
    check_rating(c, MVA, {VHV, VLV, VT}, {XHL, XHT, XLT});
    c.finish();
    const Real w = kTwoPi * F, vs = VHV - VLV, zt = VT * VT / MVA;
    const Real xsc = XHL * (VHV * VHV) / (vs * vs), xts = (XHT * VHV - XLT * VLV + XHL * VHV * VLV / vs) / vs,
               xtc = XLT;
    const Real r[3] = {0.0, 0.0, 0.0};
    if (IDEAL == 1) {
        // Windings tertiary, series, common: the star of the tertiary's base.
        const Real lc = (xtc + xsc - xts) / 2 * zt / w, ls = (xsc + xts - xtc) / 2 * zt / w,
                   lt = (xtc + xts - xsc) / 2 * zt / w;
        const Real d = (ls + lc) * lt + ls * lc, ns = VT / vs, nc = VT / VLV, nssq = ns * ns, ncsq = nc * nc;
        if (d == 0.0) {
            COMPMSG(COMPINST, COMPMOD, 2, 1, kSingularText);
            ABORTRUN(Text12("AUTO_TF_3WDG"), 0);
        }
        put(1, 1, 0.0, (ls + lc) / d);
        put(2, 2, 0.0, (lc + lt) * nssq / d);
        put(3, 3, 0.0, (ls + lt) * ncsq / d);
        put(1, 2, 0.0, -ns * lc / d);
        put(1, 3, 0.0, -nc * ls / d);
        put(2, 3, 0.0, -ns * nc * lt / d);
        TRANSFORMER(NTRF, 1);
    } else {
        // Pairs with the tertiary on its base, the series-common pair on the series one.
        const Real zs = vs * vs / MVA;
        const Real v[3] = {VT, vs, VLV}, xz[3] = {xts * zt, xtc * zt, xsc * zs};
        fill_inductances(3, MVA, F, IMAG, v, xz, r);
        TRANSFORMER(NTRF, 2);
    }
}

void TF_4WDG(const Int& NTRF, const Real& MVA, const Real& F, const Real& X12, const Real& X13, const Real& X14,
             const Real& X23, const Real& X24, const Real& X34, const Real& CULOSS, const Real& V1, const Real& V2,
             const Real& V3, const Real& V4, const Real& IMAG) {
    SetupChecks c("TF_4WDG", true);
    c.windings(NTRF, 4);
    check_rating(c, MVA, {V1, V2, V3, V4}, {X12, X13, X14, X23, X24, X34});
    const Real v[4] = {V1, V2, V3, V4}, x[6] = {X12, X13, X14, X23, X24, X34};
    Real r[4];
    copper_quarter(CULOSS, MVA, v, r);
    tf_4wdg(NTRF, 0, MVA, F, x, v, IMAG, r);
}

void TF_4WDG(const Int& NTRF, const Int& IDEAL, const Real& MVA, const Real& F, const Real& X12, const Real& X13,
             const Real& X14, const Real& X23, const Real& X24, const Real& X34, const Real& CULOSS, const Real& V1,
             const Real& V2, const Real& V3, const Real& V4, const Real& IMAG) {
    SetupChecks c("TF_4WDG");
    c.windings(NTRF, 4);
    check_rating(c, MVA, {V1, V2, V3, V4}, {X12, X13, X14, X23, X24, X34});
    c.finish();
    const Real v[4] = {V1, V2, V3, V4}, x[6] = {X12, X13, X14, X23, X24, X34};
    Real r[4];
    copper_quarter(CULOSS, MVA, v, r);
    tf_4wdg(NTRF, IDEAL, MVA, F, x, v, IMAG, r);
}

void TF_4WDG(const Int& NTRF, const Int& IDEAL, const Real& MVA, const Real& F, const Real& X12, const Real& X13,
             const Real& X14, const Real& X23, const Real& X24, const Real& X34, const Real& P1, const Real& P2,
             const Real& P3, const Real& P4, const Real& V1, const Real& V2, const Real& V3, const Real& V4,
             const Real& IMAG) {
    SetupChecks c("TF_4WDG");
    c.windings(NTRF, 4);
    check_rating(c, MVA, {V1, V2, V3, V4}, {X12, X13, X14, X23, X24, X34});
    c.finish();
    const Real v[4] = {V1, V2, V3, V4}, x[6] = {X12, X13, X14, X23, X24, X34}, p[4] = {P1, P2, P3, P4};
    Real r[4];
    for (Int k = 0; k < 4; ++k) {
        const Real ik = MVA / v[k];
        r[k] = p[k] > 0 ? MVA * p[k] / (ik * ik) : 0.0;
    }
    tf_4wdg(NTRF, IDEAL, MVA, F, x, v, IMAG, r);
}

void TF_3PHRL(const Int& NTRF, const Int& MODE, const Real& RS, const Real& TS, const Real& RM, const Real& TM) {
    SetupChecks c("TF_3PHRL");
    c.windings(NTRF, 3);
    c.finish();
    for (Int j = 1; j <= 3; ++j)
        for (Int i = 1; i <= j; ++i) put(i, j, i == j ? RS : RM, i == j ? TS : TM);
    TRANSFORMER(NTRF, MODE);
}

void TF_6PHRL(const Int& NTRF, const Int& MODE, const Real& R1S, const Real& T1S, const Real& R1M, const Real& T1M,
              const Real& R2S, const Real& T2S, const Real& R2M, const Real& T2M, const Real& R12, const Real& T12) {
    SetupChecks c("TF_6PHRL");
    c.windings(NTRF, 6);
    c.finish();
    for (Int j = 1; j <= 6; ++j)
        for (Int i = 1; i <= j; ++i) {
            if (j <= 3)
                put(i, j, i == j ? R1S : R1M, i == j ? T1S : T1M);
            else if (i >= 4)
                put(i, j, i == j ? R2S : R2M, i == j ? T2S : T2M);
            else
                put(i, j, R12, T12);
        }
    TRANSFORMER(NTRF, MODE);
}

}  // namespace kesta
