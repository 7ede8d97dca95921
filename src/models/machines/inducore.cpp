/*
 * Advances the induction machine one time step and computes its inductance inverse and
 * subtransient reactance. A step loads fluxes, currents, speed and angle from STOR, moves the
 * shaft, integrates the fluxes, corrects Gamma for saturation, and derives currents and torque
 * from the new fluxes. The torque is stored last because the next step's mechanics read it. Gamma
 * lives in STOR between steps, so induc_gamma has to fill it before the first induc_step.
 */
#include "models/machines/inducore.hpp"

#include <cmath>

#include "models/machines/indnumerics.hpp"
#include "models/machines/park.hpp"
#include "run/run.hpp"

namespace kesta {

namespace {

constexpr Real kTwoPi = 6.283185307179586;
constexpr Real kThreeCycles = 18.84955592153876;  // 6 pi: three cycles at wb 1

// Slots within the state run.
enum : Int { kPsiD = 0, kPsiQ = 5, kPsi0 = 10, kId = 11, kIq = 16, kI0 = 21, kW = 22, kTheta = 23, kDD = 24,
             // Each winding run reserves five words whatever n is, so the offsets stay fixed; with
             // n = 2 the last three words of a run go unused.
             kDQ = 29, kD0 = 34 };

// Takes x apart from c so that a saturated copy can be inverted while c.x keeps the unsaturated
// values.
void build_gamma(Int base, const InducSlots& sl, const std::array<Real, 12>& x, const InducConst& c) {
    Mat5 l{}, g{};
    LMATFILL(x.data(), c.wb, l.data(), c.n);
    MATINV5(l.data(), g.data(), c.n);
    stormat_at(g.data(), base + sl.gamma - 1, 1, c.n);
}

}  // namespace

Real induc_x2sub_filled(const std::array<Real, 12>& x, const Int n, const Real wb) {
    Real sum = 1.0 / x[0];
    Mat5 l{};
    LMATFILL(x.data(), wb, l.data(), n);
    for (Int w = 2; w <= n; ++w) sum += 1.0 / (wb * at5(l.data(), w, w) - x[0]);
    return x[1] + 1.0 / sum;
}

Real induc_x2sub_direct(const std::array<Real, 12>& x, const Int n) {
    // Shared leakages X7..X12 of the rotor winding pairs, in table order.
    constexpr Int kPairs[6][3] = {{2, 3, 7}, {2, 4, 8}, {2, 5, 9}, {3, 4, 10}, {3, 5, 11}, {4, 5, 12}};
    Real sum = 1.0 / x[0];
    for (Int w = 2; w <= n; ++w) {
        Real d = x[static_cast<std::size_t>(w)];
        // With n = 3 only the pair (2, 3) passes, so winding 2 gets X3 + X7 and winding 3 gets X4
        // + X7.
        for (const auto& pr : kPairs)
            if (pr[1] <= n && (pr[0] == w || pr[1] == w)) d += x[static_cast<std::size_t>(pr[2] - 1)];
        sum += 1.0 / d;
    }
    return x[1] + 1.0 / sum;
}

void induc_gamma(const Int base, const InducSlots& sl, const InducConst& c) { build_gamma(base, sl, c.x, c); }

InducOutput induc_step(const Int base, const InducSlots& sl, const InducConst& c, const InducInput& in,
                       const InducFactors factors, const Int where, const InducStop integration_error) {
    const Int n = c.n, s0 = base + sl.state;
    auto slot = [&](Int k) -> Real& { return STOR(s0 + k); };
    Real psid[5], psiq[5], id[5], iq[5], dd[5], dq[5];
    for (Int w = 0; w < n; ++w) {
        psid[w] = slot(kPsiD + w);
        psiq[w] = slot(kPsiQ + w);
        id[w] = slot(kId + w);
        iq[w] = slot(kIq + w);
    }
    Real psi0 = slot(kPsi0);
    // Kept under its own name because both the zero-sequence derivative and the leakage current
    // below need the value from before this step.
    const Real i0_old = slot(kI0);
    Mat5 g{};
    stormat_at(g.data(), base + sl.gamma - 1, 0, n);

    // Mechanics.
    const Real w0 = slot(kW), th0 = slot(kTheta);
    Real w = in.w;
    if (in.speed_switch == 0) {
        // The torque slot still holds the last step's result, and the accel slot the previous
        // acceleration until it is overwritten two lines down.
        const Real a = (STOR(base + sl.te) - in.tm - c.d * w0) / c.m;
        w = w0 + 0.5 * DELT * (STOR(base + sl.accel) + a);
        STOR(base + sl.accel) = a;
    }
    slot(kW) = w;
    Real th = th0 + 0.5 * DELT * c.wb * (w0 + w);
    // One turn is taken off at most, which is enough while the shaft moves less than a turn per
    // step.
    if (th >= kTwoPi) th -= kTwoPi;
    if (th <= -kTwoPi) th += kTwoPi;
    slot(kTheta) = th;

    // Stator dq0 now, rotor alpha-beta without its zero sequence.
    const ParkAngle park(th, ThirdPair::Direct);
    Real v[3];
    park_to_axes(park, in.v[0], in.v[1], in.v[2], v[0], v[1], v[2]);
    for (Int k = 0; k < 3; ++k) STOR(base + sl.vdq0 + k) = v[k];
    // Taking out the mean leaves no zero sequence: voltages 1, 0, 0 become 2/3, -1/3, -1/3 and
    // give valpha = 2/3, vbeta = 0.
    const Real um = (in.u[0] + in.u[1] + in.u[2]) * 0.333333333333333;
    const Real ua = in.u[0] - um, ub = in.u[1] - um, uc = in.u[2] - um;
    const Real valpha = (2.0 * ua - ub - uc) * 0.333333333333333, vbeta = (uc - ub) * 0.577350269189626;
    STOR(base + sl.valphabeta) = valpha;
    STOR(base + sl.valphabeta + 1) = vbeta;

    // Derivatives at the start of the step.
    for (Int k = 0; k < n; ++k) {
        // These use the stored currents, fluxes and w0, so they must come before FLUXSTEP changes
        // the fluxes.
        dd[k] = -c.r[static_cast<std::size_t>(k)] * id[k];
        dq[k] = -c.r[static_cast<std::size_t>(k)] * iq[k];
    }
    dd[0] += v[0] - c.wb * psiq[0] * w0;
    dq[0] += v[1] + c.wb * psid[0] * w0;
    dd[1] += valpha;
    dq[1] += vbeta;
    const Real d0 = v[2] - c.r[0] * i0_old;
    for (Int k = 1; k < n; ++k)
        if (dd[k] > 1e10) integration_error();

    // The flux step, stator voltages at the angle one step ahead.
    const ParkAngle ahead(th + 0.5 * DELT * c.wb * (w + w0), ThirdPair::Direct);
    Real vp[3];
    park_to_axes(ahead, in.v[0], in.v[1], in.v[2], vp[0], vp[1], vp[2]);
    FLUXSTEP(c.r.data(), c.x[1], g.data(), psid, psiq, psi0, dd, dq, d0, w, vp, c.wb, valpha, vbeta, n);

    // Saturation from the currents of the last step.
    const Real t3 = kThreeCycles / c.wb;
    // With wb = 377 the ramp reaches 1 after about 0.05 s.
    const Real ramp = TIME < t3 ? TIME / t3 : 1.0;
    Real sd = 0.0, sq = 0.0;
    // The sum over all windings of an axis is its magnetising current; 0.7071 then turns the peak
    // value into rms.
    for (Int k = 0; k < n; ++k) sd += id[k], sq += iq[k];
    const Real xm = std::sqrt(sd * sd + sq * sq) * 0.707106781186548 * ramp;
    const Real xs = (std::sqrt(id[0] * id[0] + iq[0] * iq[0]) * 0.707106781186548 + i0_old) * ramp;
    Real fm = 1.0, fs = 1.0;
    factors(where, xm, xs, fm, fs);
    // The comparison is with the factors of the last rebuild, not of the last step, so slow drift
    // still triggers a rebuild once it adds up.
    if (std::fabs(fm - STOR(base + sl.fm)) > 1e-6 || std::fabs(fs - STOR(base + sl.fs)) >= 1e-6) {
        STOR(base + sl.fm) = fm;
        STOR(base + sl.fs) = fs;
        // Starts from the unsaturated reactances each time, so factors never compound.
        std::array<Real, 12> x = c.x;
        x[0] *= fm;
        x[1] *= fs;
        build_gamma(base, sl, x, c);
        // build_gamma writes only to STOR, so the local copy must be reloaded before the currents
        // are formed.
        stormat_at(g.data(), base + sl.gamma - 1, 0, n);
    }

    // New currents; the zero sequence always on the unsaturated leakage.
    for (Int k = 0; k < n; ++k) {
        Real a = 0.0, b = 0.0;
        for (Int m = 0; m < n; ++m) {
            a += at5(g.data(), k + 1, m + 1) * psid[m];
            b += at5(g.data(), k + 1, m + 1) * psiq[m];
        }
        id[k] = a;
        iq[k] = b;
    }
    const Real i0 = psi0 * c.wb / c.x[1];
    InducOutput out{};
    // Uses the angle of this step, not the predicted one.
    park_to_phases(park, id[0], iq[0], i0, out.i[0], out.i[1], out.i[2]);
    out.i0 = i0;
    out.id2 = id[1];
    out.iq2 = iq[1];
    out.ramp = ramp;

    for (Int k = 0; k < n; ++k) {
        slot(kPsiD + k) = psid[k];
        slot(kPsiQ + k) = psiq[k];
        slot(kId + k) = id[k];
        slot(kIq + k) = iq[k];
        slot(kDD + k) = dd[k];
        slot(kDQ + k) = dq[k];
    }
    slot(kPsi0) = psi0;
    slot(kI0) = i0;
    slot(kD0) = d0;

    const Real te = 0.5 * c.wb * (psiq[0] * id[0] - psid[0] * iq[0]);
    STOR(base + sl.te) = te;
    // At imposed speed this is the torque left after damping and the M dw/dt term.
    STOR(base + sl.shaft) = in.speed_switch == 1 ? te - w * c.d - c.m * (w - w0) / DELT : in.tm;
    STOR(base + sl.wcopy) = w;
    return out;
}

}  // namespace kesta
