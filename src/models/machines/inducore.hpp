// The step of the induction machine, shared by its two forms (INDUCMC and
// INDUCMC_RUN), which differ only in where they keep their constants and curves,
// how they meet the network and how they report.
//
// Per axis n windings (stator 1, rotor 2 with terminals, rotor 3..n), fluxes in
// per-unit volt-seconds, psi = L i with L = X/wb (LMATFILL), i = Gamma psi:
//   dpsi_d(w)/dt = -R(w) id(w) + [w = 1] (vd - wb w psi_q(1)) + [w = 2] v_alpha
//   dpsi_q(w)/dt = -R(w) iq(w) + [w = 1] (vq + wb w psi_d(1)) + [w = 2] v_beta
//   dpsi_0/dt = v0 - R1 i0,  i0 = wb psi_0 / X2 (X2 unsaturated),
// advanced by Heun (FLUXSTEP), the stator voltages of the prediction taken at the
// angle one step ahead. Torque Te = wb/2 (psi_q(1) id(1) - psi_d(1) iq(1)).
// Mechanics with the speed switch 0: a = (Te(n-1) - TM - D w)/M,
// w = w0 + DELT/2 (a0 + a); the angle advances by the trapezoid of wb w.
// Saturation multiplies X1 and X2 by the factors of their curves at the currents
// of the last step (ramped in over the first three cycles); Gamma is rebuilt only
// when a factor has moved.
#pragma once

#include <array>

#include "run/types.hpp"

namespace kesta {

// Slot numbers (slot k is STOR(base + k)) of a form's state.
struct InducSlots {
    Int state;   // first of psi_d(1..5), psi_q(1..5), psi_0, id, iq, i0, w, theta, the derivatives (35 words)
    Int gamma;   // Gamma, n n words in row order
    Int te, accel, fm, vdq0, fs, valphabeta, shaft, wcopy;
};

struct InducConst {
    Int n;
    std::array<Real, 5> r;
    std::array<Real, 12> x;
    Real wb, m, d;
};

// What the network gives a step: the stator phase voltages and the rotor terminal
// voltages (per unit, 0 where absent), and the mechanical inputs.
struct InducInput {
    std::array<Real, 3> v, u;
    Int speed_switch;
    Real w, tm;
};

// What the step gives the network: the stator phase currents and i0, the first
// rotor winding's axis currents, and the ramp r of the injection.
struct InducOutput {
    std::array<Real, 3> i;
    Real i0, id2, iq2, ramp;
};

// The two curves of a form: the saturation factors (magnetising, stator leakage)
// at the inputs xm, xs; `where` locates the form's curves.
using InducFactors = void (*)(Int where, Real xm, Real xs, Real& fm, Real& fs);
// A form's report of a failed integration check; it stops the run.
using InducStop = void (*)();

InducOutput induc_step(Int base, const InducSlots& sl, const InducConst& c, const InducInput& in,
                       InducFactors factors, Int where, InducStop integration_error);

// Time zero: Gamma of the unsaturated machine into its slots.
void induc_gamma(Int base, const InducSlots& sl, const InducConst& c);

// The subtransient reactance X'' = X2 + 1/(1/X1 + sum over the rotor windings of
// 1/(their leakage with every shared leakage of a pair that holds them)). The
// self-reading form takes each rotor term as wb L(w, w) - X1 from the inductance
// matrix filled at wb; the split form sums the reactances themselves, in the
// order of the pair table. The two differ in their last bits.
Real induc_x2sub_filled(const std::array<Real, 12>& x, Int n, Real wb);
Real induc_x2sub_direct(const std::array<Real, 12>& x, Int n);

}  // namespace kesta
