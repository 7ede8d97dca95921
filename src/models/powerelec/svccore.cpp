// Sub-step integration of the static var compensators.
//
// The step is covered by NSUB sub-steps of DELT/NSUB. Each integration step: the
// twelve thyristors toggle on their pulses and currents, the TSC valves switch a
// stage at their natural instants, and the 24 states (winding currents i1..i8,
// snubber voltages, reactor currents, u1..u4) advance by three explicit
// evaluations x1 = x + h d(x), x2 = x + h d(x1), x' = x + h d(x2). A sub-step at
// whose end a thyristor would turn off is taken again in NREF finer parts, the
// first of which that finds the turn-off ends with the rest of the sub-step in one
// part. The mode M is 1 at the start of every sub-step, so the integrated lengths
// of a call always sum to DELT.
#include "models/powerelec/svccore.hpp"

#include <array>
#include <cmath>
#include <span>
#include <string>

#include "models/contract.hpp"
#include "models/elements/ifcbranch.hpp"
#include "models/powerelec/svcblocks.hpp"
#include "run/convert.hpp"
#include "run/run.hpp"

namespace kesta {

namespace {

// Slots alike in both forms.
enum : Int {
    kSwitched = 7,
    kI1 = 14, kI4 = 17, kVs1 = 20, kIl1 = 23, kU1 = 26, kU12 = 28,
    kI7 = 44, kI9 = 46, kVs4 = 47, kIl4 = 50, kU3 = 53,
    kP = 198, kQ = 204, kR = 216, kT = 222, kU16 = 228,
};
// Pulse and resistance slots of the twelve thyristors: valve k (0-5) forward, reverse.
constexpr Int kPulseFwd[6] = {1, 2, 3, 31, 32, 33}, kPulseRev[6] = {4, 5, 6, 34, 35, 36};
constexpr Int kResFwd[6] = {8, 9, 10, 38, 39, 40}, kResRev[6] = {11, 12, 13, 41, 42, 43};
// U1 .. U6 at 228 .. 233 in the order U1, U3, U5, U2, U4, U6.
constexpr Int kU16Slot[6] = {0, 3, 1, 4, 2, 5};

// The 24 integrated states, in SVCDERIV's groups.
struct State {
    Real ip[3], iw[5], vs[6], il[6], u[4];
};
struct Deriv {
    Real dip[3], diw[5], dvs[6], dil[6], du[4];
};

Deriv derivative(const State& x) {
    Deriv d;
    SVCDERIV(std::span<const Real, 3>(x.ip), std::span<const Real, 5>(x.iw), std::span<const Real, 6>(x.vs),
             std::span<const Real, 6>(x.il), std::span<const Real, 4>(x.u), std::span<Real, 3>(d.dip),
             std::span<Real, 5>(d.diw), std::span<Real, 6>(d.dvs), std::span<Real, 6>(d.dil),
             std::span<Real, 4>(d.du));
    return d;
}

// x + h d, state by state.
State advance(const State& x, Real h, const Deriv& d) {
    State y;
    for (Int k = 0; k < 3; ++k) y.ip[k] = x.ip[k] + h * d.dip[k];
    for (Int k = 0; k < 5; ++k) y.iw[k] = x.iw[k] + h * d.diw[k];
    for (Int k = 0; k < 6; ++k) y.vs[k] = x.vs[k] + h * d.dvs[k];
    for (Int k = 0; k < 6; ++k) y.il[k] = x.il[k] + h * d.dil[k];
    for (Int k = 0; k < 4; ++k) y.u[k] = x.u[k] + h * d.du[k];
    return y;
}

struct Block {
    Int base;
    Real& operator()(Int k) const { return STOR(base + k); }
};

State load_state(const Block& s) {
    State x;
    for (Int k = 0; k < 3; ++k) {
        x.ip[k] = s(kI1 + k);
        x.iw[k] = s(kI4 + k);
        x.vs[k] = s(kVs1 + k);
        x.vs[3 + k] = s(kVs4 + k);
        x.il[k] = s(kIl1 + k);
        x.il[3 + k] = s(kIl4 + k);
    }
    x.iw[3] = s(kI7);
    x.iw[4] = s(kI7 + 1);
    x.u[0] = s(kU1);
    x.u[1] = s(kU1 + 1);
    x.u[2] = s(kU3);
    x.u[3] = s(kU3 + 1);
    return x;
}

void store_state(const Block& s, const State& x) {
    for (Int k = 0; k < 3; ++k) {
        s(kI1 + k) = x.ip[k];
        s(kI4 + k) = x.iw[k];
        s(kVs1 + k) = x.vs[k];
        s(kVs4 + k) = x.vs[3 + k];
        s(kIl1 + k) = x.il[k];
        s(kIl4 + k) = x.il[3 + k];
    }
    s(kI7) = x.iw[3];
    s(kI7 + 1) = x.iw[4];
    s(kI9) = -(x.iw[3] + x.iw[4]);
    s(kU1) = x.u[0];
    s(kU1 + 1) = x.u[1];
    s(kU12) = -x.u[0] - x.u[1];
    s(kU3) = x.u[2];
    s(kU3 + 1) = x.u[3];
}

// Thyristor currents of the six TCR valves: reactor current less the snubber's.
void thyristor_currents(const State& x, Real cs, Real (&i)[6]) {
    const SvcCom& c = SVCCOM;
    for (Int k = 0; k < 6; ++k) i[k] = x.il[k] - cs * (c.P[k] * x.il[k] + c.Q[k] * x.vs[k]);
}

// The voltage across TSC valve k (0-5).
Real valve_voltage(const Real* xv, Int k) {
    static constexpr Int next[6] = {0, 0, 0, 4, 5, 3};
    return k < 3 ? xv[k] : xv[next[k]] - xv[k];
}

// The capacitor-voltage coefficients of both deltas from the valve capacitances.
void delta_coefficients(Real rdis, const char* name) {
    SvcCom& c = SVCCOM;
    for (Int k = 0; k < 6; ++k)
        if (!(c.CV[k] > 0.0)) model_error(name, {"SVC valve capacitance must be above zero"});
    const Real c1 = c.CV[0], c2 = c.CV[1], c3 = c.CV[2];
    const Real d1 = 1.0 / ((c2 + c3) * c1 + c2 * c3);
    Real* u = c.U;
    u[0] = -(c2 + c3) * d1;
    u[1] = c3 * d1;
    u[2] = c3 * d1;
    u[3] = -(c1 + c3) * d1;
    u[4] = c2 * d1;
    u[5] = c1 * d1;
    u[6] = -(2 * c2 + c3) * d1 / rdis;
    u[7] = (c3 - c1) * d1 / rdis;
    u[8] = (c3 - c2) * d1 / rdis;
    u[9] = -(2 * c1 + c3) * d1 / rdis;
    const Real c4 = c.CV[3], c5 = c.CV[4], c6 = c.CV[5];
    const Real d2 = 1.0 / ((c5 + c6) * c4 + c5 * c6);
    Real* w = c.W;
    w[0] = c5 * d2;
    w[1] = c4 * d2;
    w[2] = -c6 * d2;
    w[3] = (c4 + c6) * d2;
    w[4] = -(c5 + c6) * d2;
    w[5] = c6 * d2;
    w[6] = c6 * d2;
    w[7] = -(c4 + c6) * d2;
    w[8] = c5 * d2;
    w[9] = c4 * d2;
    w[10] = -(2 * c5 + c6) * d2 / rdis;
    w[11] = (c6 - c4) * d2 / rdis;
    w[12] = (c6 - c5) * d2 / rdis;
    w[13] = -(2 * c4 + c6) * d2 / rdis;
}

}  // namespace

void svc_state_model(const Real (&L)[9][9], Real (&f)[64], Real (&r9)[8], const char* name) {
    std::array<Real, 64> lr{}, inv{}, work{};
    for (Int r = 0; r < 8; ++r)
        for (Int c = 0; c < 8; ++c) {
            Real x = L[r][c];
            if (c >= 6) x -= L[r][8];
            if (r >= 6) x -= L[8][c];
            if (r >= 6 && c >= 6) x += L[8][8];
            // Column by column, as MATINV8 takes its matrices: it eliminates on the
            // transpose, and Lr is symmetric only to its last bits when the star
            // phases are coupled.
            lr[r + 8 * c] = x;
        }
    for (Int c = 0; c < 8; ++c) r9[c] = c < 6 ? L[8][c] : L[8][c] - L[8][8];
    std::array<Int, 8> p1{}, p2{};
    if (MATINV8(lr, inv, 8, work, p1, p2) == 0.0) model_error(name, {"SVC transformer inductance matrix is singular"});
    for (Int r = 0; r < 8; ++r)
        for (Int c = 0; c < 8; ++c) f[8 * r + c] = inv[r + 8 * c];
}

void svc_ifc_row(Int ss, Int n1, Int n2, Int n3, Real l11, Real l41, Real l44, Real gsh, Real scale,
                 const char* name) {
    const Int row = IFCTAB_APPEND(Text12(name), 6, n1, n2, ss);
    IFCTABI(row, 4) = n3;
    IFCTABR(row, 1) = 2.0 * l11 * (1.0 - l41 / std::sqrt(l11 * l44)) / scale;
    if (gsh >= 1e-10) IFCTABR(row, 2) = 1.0 / (gsh * scale);
}

void svc_check_stage_counts(Int ncap, Int nc0, const char* name, Int kind) {
    if (ncap < 0 || nc0 < 0)
        model_error(name,
                    {"SVC capacitor stage counts must not be negative: NCAP " + std::to_string(ncap) + ", NC0 " +
                     std::to_string(nc0)},
                    kind);
}

void svc_substeps(Int base, const SvcLayout& lay, const SvcConst& k, Real alpha, Int& incr, Int enab, Int& dir,
                  Int& nord, Int firext, const char* name) {
    SvcCom& c = SVCCOM;
    const Block s{base};
    const Int ncap = k.ncap;
    c.NCAP = ncap;

    // Restore.
    for (Int v = 0; v < 6; ++v) {
        c.P[v] = s(kP + v);
        c.Q[v] = s(kQ + v);
        c.R[v] = s(kR + v);
        c.T[v] = s(kT + v);
        c.U[v] = s(kU16 + kU16Slot[v]);
        c.CV[v] = s(lay.cv + v);
        c.VD[v] = s(lay.vd + v);
        c.IB[v] = s(lay.ia + v);
        c.XV[v] = s(lay.xv + v);
        c.NSTG[v] = nint(s(lay.nstg + v));
        for (Int st = 0; st < 10; ++st) c.VC[v][st] = s(lay.vc + st + 10 * v);
    }
    for (Int m = 0; m < 4; ++m) c.U[6 + m] = s(lay.uw[m]);
    for (Int m = 0; m < 14; ++m) c.W[m] = s(lay.uw[4 + m]);
    dir = nint(s(lay.dir));
    if (!TIMEZERO) nord = nint(s(lay.nord));
    if (TIMEZERO) {
        for (Int v = 0; v < 6; ++v) {
            c.CV[v] = k.nc0 == 0 ? k.cmin : k.nc0 * k.cstage;
            for (Int st = 0; st < ncap; ++st) c.VC[v][st] = 0.0;
            c.NSTG[v] = k.nc0;
            s(kResFwd[v]) = s(kResRev[v]) = k.roff;
        }
        nord = k.nc0;
    }
    if (k.nsub < 1 || k.nref < 1) return;

    bool restaged = bool(TIMEZERO);  // U and W to be formed again
    Real rv[6];
    for (Int n = 1; n <= k.nsub; ++n) {
        Int mode = 1, j = 1;
        Real f = 1.0 / k.nsub;
        while (j <= k.nref) {
            const Real h = f * DELT;
            const bool first = n == 1 && j == 1 && mode == 1;  // once per step
            // 1. The states, the capacitor and thyristor currents.
            const State x = load_state(s);
            c.u[0] = x.u[0], c.u[1] = x.u[1], c.u[2] = x.u[2], c.u[3] = x.u[3];
            {
                const Deriv d = derivative(x);
                c.IA[0] = c.CV[0] * d.du[0];
                c.IA[1] = c.CV[1] * d.du[1];
                c.IA[2] = -c.CV[2] * (d.du[0] + d.du[1]);
                c.IA[3] = c.CV[3] * d.du[2];
                c.IA[4] = c.CV[4] * d.du[3];
                c.IA[5] = -c.CV[5] * (d.du[2] + d.du[3]);
            }
            Real it[6];
            thyristor_currents(x, k.csnb, it);
            // 2. Firing.
            if (firext == 0) {
                if (first) svc_fire(base, alpha, k.kp, k.ki, enab, c.VP[0], c.VP[1], c.VP[2]);
            } else if (enab <= 0) {
                for (Int v = 0; v < 6; ++v) s(kPulseFwd[v]) = s(kPulseRev[v]) = 0.0;
            }
            // 3. Thyristors.
            s(kSwitched) = 0.0;
            bool toggled = false;
            for (Int v : {0, 3, 1, 4, 2, 5}) {
                Int ef = 0, er = 0;
                THYRTOGGLE(it[v], s(kPulseFwd[v]), s(kResFwd[v]), k.ron, k.roff, ef);
                THYRTOGGLE(-it[v], s(kPulseRev[v]), s(kResRev[v]), k.ron, k.roff, er);
                rv[v] = std::min(s(kResFwd[v]), s(kResRev[v]));
                toggled = toggled || ef != 0 || er != 0;
            }
            if (toggled) s(kSwitched) = 1.0;
            // 4. The valves' coefficients.
            if (TIMEZERO || s(kSwitched) > 0.5) {
                for (Int v = 0; v < 6; ++v) {
                    const Real beta = 1.0 / (1.0 + k.rsnb / rv[v]);
                    c.P[v] = beta / k.csnb;
                    c.Q[v] = -beta / (k.csnb * rv[v]);
                    c.R[v] = -k.rsnb * beta / k.lt;
                    c.T[v] = -beta / k.lt;
                    s(kP + v) = c.P[v];
                    s(kQ + v) = c.Q[v];
                    s(kR + v) = c.R[v];
                    s(kT + v) = c.T[v];
                }
            }
            // 5. The stage command, taken only between switchings.
            if (dir == 0) {
                if (incr >= 1 && nord != ncap) {
                    nord += 1, incr = 1, dir = 1;
                } else if (incr < 0 && nord != 0) {
                    nord -= 1, incr = -1, dir = -1;
                } else {
                    incr = 0;
                }
            } else {
                incr = 0;
            }
            // 6. Each valve switches its stage at its own instant.
            for (Int v = 1; v <= 6; ++v) {
                Int changed = 0;
                TSCSTAGE(v, nord, k.cstage, k.cmin, dir, changed);
                restaged = restaged || changed != 0;
            }
            // 7. The switching is over when all six hold NORD stages.
            if (!(incr == 0 && dir == 0)) {
                bool all = true;
                for (Int v = 0; v < 6; ++v) all = all && c.NSTG[v] == nord;
                if (all) dir = 0;
            }
            // 8. Detectors and stage voltages.
            for (Int v = 0; v < 6; ++v) {
                s(lay.vd + v) = c.VD[v];
                s(lay.ia + v) = c.IA[v];
                c.IB[v] = c.IA[v];
                s(lay.nstg + v) = c.NSTG[v];
                if (c.NSTG[v] < ncap && first) {
                    const Real vv = valve_voltage(c.XV, v);
                    for (Int st = c.NSTG[v]; st < ncap; ++st) c.VC[v][st] *= 1.0 - k.discharge;
                    for (Int st = 0; st < c.NSTG[v]; ++st) c.VC[v][st] = vv;
                }
                for (Int st = 0; st < ncap; ++st) s(lay.vc + st + 10 * v) = c.VC[v][st];
            }
            s(lay.nord) = nord;
            s(lay.dir) = dir;
            // 9. The capacitor-voltage coefficients after a stage switching.
            if (restaged) {
                delta_coefficients(k.rdis, name);
                restaged = false;
                for (Int v = 0; v < 6; ++v) {
                    s(lay.cv + v) = c.CV[v];
                    s(kU16 + kU16Slot[v]) = c.U[v];
                }
                for (Int m = 0; m < 4; ++m) s(lay.uw[m]) = c.U[6 + m];
                for (Int m = 0; m < 14; ++m) s(lay.uw[4 + m]) = c.W[m];
            }
            // 10. Integration from the states with u after the stage switching.
            State x0 = x;
            for (Int m = 0; m < 4; ++m) x0.u[m] = c.u[m];
            const State x1 = advance(x0, h, derivative(x0));
            const State x2 = advance(x0, h, derivative(x1));
            const Deriv d2 = derivative(x2);
            const State xn = advance(x0, h, d2);
            // 11. Would a thyristor turn off at the end?
            Real in[6];
            thyristor_currents(xn, k.csnb, in);
            bool off = false;
            for (Int v = 0; v < 6; ++v) {
                Real rf = s(kResFwd[v]), rr = s(kResRev[v]);
                Int ef = 0, er = 0;
                THYRTOGGLE(in[v], s(kPulseFwd[v]), rf, k.ron, k.roff, ef);
                THYRTOGGLE(-in[v], s(kPulseRev[v]), rr, k.ron, k.roff, er);
                off = off || ef == -1 || er == -1;
            }
            // 12. The mode of the next part.
            if (mode == -1) {
                mode = 1;
            } else if (mode == 1 && off && k.nref >= 2) {
                f = 1.0 / (k.nsub * k.nref);
                mode = 0;
                continue;  // this sub-step again, in finer parts
            } else if (mode == 0 && off) {
                f = Real(k.nref - j) / (k.nsub * k.nref);
                mode = j == k.nref ? 1 : -1;
            }
            // 13. Store.
            Real vw9 = 0.0;
            const Real di[8] = {d2.dip[0], d2.dip[1], d2.dip[2], d2.diw[0], d2.diw[1], d2.diw[2], d2.diw[3], d2.diw[4]};
            for (Int r = 0; r < 8; ++r) vw9 += k.r9[r] * di[r];
            c.XV[0] = xn.u[0];
            c.XV[1] = xn.u[1];
            c.XV[2] = -xn.u[0] - xn.u[1];
            c.XV[3] = vw9 - xn.u[2] - xn.u[3];
            c.XV[4] = vw9 - xn.u[3];
            c.XV[5] = vw9;
            store_state(s, xn);
            for (Int v = 0; v < 6; ++v) s(lay.xv + v) = c.XV[v];
            // 14. Next part, or the sub-step is done.
            if (mode == 1) break;
            ++j;
        }
    }
}

}  // namespace kesta
