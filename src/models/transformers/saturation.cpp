// DSMSAT: the per-step saturation of a magnetic-circuit transformer, and its B-H
// lookups BH_MMF (flux to magnetomotive force) and BH_FLUX (the inverse).
//   Each limb flux is the trapezoidal integral of its winding's voltage per turn,
//   phi = phi_prev + DELT/(2 N) 1000 (v + v_prev) (kV, kA-turns: the factor 1000);
//   the leakage, yoke, outer-limb and air fluxes follow from the core's branch
//   laws; each iron branch is looked up on the B-H curve (piecewise linear; the
//   first segment from the origin is the linear region S = 0). While a branch is
//   on a saturated segment (S = 1) and the enable ramp is on, the winding
//   terminals take the difference between the saturated core's currents
//   (UMEC_CORE with this step's permeances) and those of the installed linear
//   admittance Y = TRWMAT2: TRSATINJ = (Ys v + c - Y v - Y x) ramp, with
//   x = 2 N phi/(DELT 1000) + v. Signs as TRANSFORMER's: i flows from TRNODEP.
//   A segment change marks the subsystem for the network's half-step.
// Storage: no storage-family words; TRBRFLUX(D), TRBRSEG, TRWVOLT(D), TRSATINJ(D)
// of the transformer; working vectors of 23 on the stack (no allocation).
#include <array>
#include <cmath>

#include "models/transformers/transformers.hpp"
#include "network/network.hpp"
#include "run/run.hpp"

namespace kesta {

namespace {

using Vec = std::array<Real, UMEC_MAXBR + 1>;  // 1-based

// The curve looked up from axis `in` (B or H) to the other, for the magnitude x:
// returns the other axis' value and sets mu (the segment's dB/dH) and SEG.
// The curve ends at point 10 or before the first point <= 0 of `in`; beyond its
// last point the last segment goes on. A flat segment's slope is kept from zero
// so that the force stays finite.
Real along_curve(Int t, bool from_flux, Real x, Real& mu, Int& SEG) {
    const FArray<Real, 2>& in = from_flux ? TRBHB : TRBHH;
    const FArray<Real, 2>& out = from_flux ? TRBHH : TRBHB;
    if (in(1, t) > x || in(2, t) <= 0) {
        SEG = 0;
        mu = TRBHB(1, t) / TRBHH(1, t);
        return from_flux ? x / mu : x * mu;
    }
    Int last = 1;
    while (last < 10 && in(last + 1, t) > 0) ++last;
    Int i = 2;
    while (i < last && !(in(i, t) > x)) ++i;
    SEG = 1;
    mu = (TRBHB(i, t) - TRBHB(i - 1, t)) / (TRBHH(i, t) - TRBHH(i - 1, t));
    const Real floor = 1e-6 * TRBHB(1, t) / TRBHH(1, t);
    if (mu < floor) mu = floor;
    const Real d = x - in(i - 1, t);
    return out(i - 1, t) + (from_flux ? d / mu : d * mu);
}

// Without curve data a branch is linear with TRMU: SEG 0 and its permeance.
bool linear_core(Int t, Real area, Real length, Int& SEG, Real& PERM) {
    if (TRSATON(t) == 1) return false;
    SEG = 0;
    PERM = area * TRMU(t) / length;
    return true;
}

}  // namespace

void BH_MMF(const Int& NTRF, const Real& PHI, Real& F, Int& SEG, const Real& AREA, const Real& LENGTH, Real& PERM) {
    const Int t = NTRF;
    if (linear_core(t, AREA, LENGTH, SEG, PERM)) {
        F = PHI / PERM;
        return;
    }
    const Real b = PHI / AREA;
    Real mu;
    const Real h = along_curve(t, true, std::fabs(b), mu, SEG);
    F = b > 0 ? LENGTH * h : -LENGTH * h;
    PERM = F != 0 ? PHI / F : mu * AREA / LENGTH;
}

void BH_FLUX(const Int& NTRF, const Real& F, Real& PHI, Int& SEG, const Real& AREA, const Real& LENGTH, Real& PERM) {
    const Int t = NTRF;
    if (linear_core(t, AREA, LENGTH, SEG, PERM)) {
        PHI = F * PERM;
        return;
    }
    const Real y = F / LENGTH;
    Real mu;
    const Real b = along_curve(t, false, std::fabs(y), mu, SEG);
    PHI = y > 0 ? AREA * b : -AREA * b;
    PERM = F != 0 ? PHI / F : mu * AREA / LENGTH;
}

void DSMSAT(const Int& SS, const Int& NTRF) {
    const Int t = NTRF;
    if (TRSATTYP(t) != 1) return;
    const Int n = TRNWDG(t), m = TRNBRANCH(t), ct = TRCORETYPE(t);
    Vec v{}, i{}, phi{}, f{}, p{}, turns{};
    std::array<Int, UMEC_MAXBR + 1> s{};
    for (Int b = 1; b <= UMEC_MAXBR; ++b) TRBRFLUXD(b, t) = TRBRFLUX(b, t);
    for (Int k = 1; k <= n; ++k) {
        TRSATINJD(k, t) = TRSATINJ(k, t);
        TRWVOLTD(k, t) = TRWVOLT(k, t);
        const Int a = TRNODEP(k, t), z = TRNODEN(k, t);
        v[k] = (a != 0 ? VNODE(a, SS) : 0.0) - (z != 0 ? VNODE(z, SS) : 0.0);
        i[k] = TRWCUR(k, t) + TRSATINJ(k, t);
        p[n + k] = TRWLEAK(k, t);
        turns[k] = TRWTURNS(k, t);
    }
    const Real la = TRLIMBAREA(t), ll = TRLIMBLEN(t), ya = TRYOKEAREA(t), yl = TRYOKELEN(t);
    const Real oa = TROUTAREA(t), ol = TROUTLEN(t), p0 = TRZEROPERM(t);
    for (Int k = 1; k <= n; ++k) {
        phi[k] = DELT / (2 * turns[k]) * 1000 * (v[k] + TRWVOLT(k, t)) + TRBRFLUX(k, t);
        BH_MMF(t, phi[k], f[k], s[k], la, ll, p[k]);
        phi[n + k] = (1000 * turns[k] * i[k] - f[k]) * p[n + k];
    }
    auto yoke = [&](Int b) { BH_MMF(t, phi[b], f[b], s[b], ya, yl, p[b]); };
    // Air return path of the winding pair (a, a+1).
    auto pair_mmf = [&](Int a) { return 1000 * (turns[a] * i[a] + turns[a + 1] * i[a + 1]); };
    switch (ct) {
    case 0:
        for (Int q = 1; q <= 3; ++q) {
            phi[12 + q] = phi[2 * q - 1] - phi[2 * q + 5];
            yoke(12 + q);
        }
        break;
    case 1:
        for (Int q = 0; q < 3; ++q) {
            p[15 + q] = p0;
            phi[15 + q] = (pair_mmf(2 * q + 1) - f[2 * q + 1] - f[2 * q + 2]) * p0;
        }
        phi[13] = phi[1] - phi[7] - phi[15];
        phi[14] = phi[5] - phi[11] - phi[17];
        yoke(13);
        yoke(14);
        break;
    case 2:
        for (Int q = 0; q < 3; ++q) f[15 + q] = pair_mmf(2 * q + 1) - (f[2 * q + 1] + f[2 * q + 2]) * ll;
        BH_FLUX(t, f[15], phi[15], s[15], oa, ol, p[15]);
        BH_FLUX(t, f[17], phi[17], s[17], oa, ol, p[17]);
        f[13] = f[15] - f[16];
        f[14] = f[17] - f[16];
        BH_FLUX(t, f[13], phi[13], s[13], ya, yl, p[13]);
        BH_FLUX(t, f[14], phi[14], s[14], ya, yl, p[14]);
        p[16] = p[18] = p[19] = p0;
        phi[16] = phi[3] - phi[9] + phi[13] + phi[14];
        phi[18] = phi[1] - phi[7] - phi[13] - phi[15];
        phi[19] = phi[5] - phi[11] - phi[14] - phi[17];
        break;
    case 3:
        phi[5] = phi[1] - phi[3];
        yoke(5);
        break;
    case 4:
        phi[7] = phi[1] - phi[4];
        yoke(7);
        break;
    case 5:
        phi[9] = phi[1] - phi[5];
        yoke(9);
        break;
    default:
        break;
    }

    // The linear admittance's currents: y1 = Y x, y2 = Y v.
    Vec x{}, y1{}, y2{};
    for (Int k = 1; k <= n; ++k) x[k] = 2 * turns[k] * phi[k] / (DELT * 1000) + v[k];
    for (Int k = 1; k <= n; ++k)
        for (Int j = 1; j <= n; ++j) {
            y1[k] += TRWMAT2(k, j, t) * x[j];
            y2[k] += TRWMAT2(k, j, t) * v[j];
        }
    bool saturated = false;
    for (Int b = 1; b <= m; ++b) {
        if (std::abs(TRBRSEG(b, t) - s[b]) == 1) RETRIANG(SS) = true;
        if (s[b] == 1) saturated = true;
    }
    if (saturated && TRSATACT(t) == 1) {
        std::array<Real, UMEC_MATSIZE> ys{};
        std::array<Real, UMEC_MAXBR> c{};
        const std::span<const Real> P(p.data() + 1, UMEC_MAXBR), N(turns.data() + 1, UMEC_MAXBR),
            U(v.data() + 1, UMEC_MAXBR), V(phi.data() + 1, UMEC_MAXBR);
        UMEC_CORE(P, N, U, V, n, m, ys, c, ct);
        for (Int k = 1; k <= n; ++k) {
            Real sv = 0.0;
            for (Int j = 1; j <= n; ++j) sv += ys[static_cast<std::size_t>((k - 1) + UMEC_MAXBR * (j - 1))] * v[j];
            TRSATINJ(k, t) = (sv + c[static_cast<std::size_t>(k - 1)] - y2[k] - y1[k]) * TRSATRAMP(t);
        }
    } else {
        for (Int k = 1; k <= n; ++k) TRSATINJ(k, t) = 0.0;
    }

    for (Int k = 1; k <= n; ++k) {
        TRWVOLT(k, t) = v[k];
        TRBRFLUX(k, t) = phi[k];
        TRBRFLUX(n + k, t) = phi[n + k];
    }
    auto keep = [&](Int from, Int to) {
        for (Int b = from; b <= to; ++b) TRBRFLUX(b, t) = phi[b];
    };
    switch (ct) {
    case 0: keep(13, 15); break;
    case 1: keep(13, 17); break;
    case 2: keep(13, 19); break;
    case 3: keep(5, 5); break;
    case 4: keep(7, 7); break;
    case 5: keep(9, 9); break;
    default: break;
    }
    for (Int b = 1; b <= m; ++b) TRBRSEG(b, t) = s[b];
}

}  // namespace kesta
