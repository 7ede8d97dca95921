// The equations of the permanent-magnet machine, shared by its three forms.
//
// States x = (id, iq, iz, ikd, ikq) in per unit, the flux equations in per-unit time
// t WB, motor convention (stator current drawn from the terminals):
//   dx/dt = A(w) x + B u,  u = (vd, vq - psi w, vz, 0, 0),
// with the stator speed voltages w psi_q in the d row and -w psi_d in the q row.
// Trapezoidal over h = DELT WB: (I - h/2 A) x(n+1) = (I + h/2 A) x(n) + h B u(n+1/2),
// u(n+1/2) the mean of this step's input and the last. A and B depend on the speed,
// so the 5 x 5 system is formed and inverted every step.
//
// The terminal voltages enter one step ahead: each phase is predicted by rotating
// the solved set through d theta = DELT WB w as v'a = va + (vc - vb) d theta (and
// cyclically). The difference of the other two phases enters unscaled, as it
// always has in this model: it turns the set by about sqrt 3 d theta rather than
// d theta, which costs about 0.5 % of the currents at 50 us on a 10 ohm load and
// vanishes as the step shrinks.
//
// Axes: the q axis of the transform leads by pi/2, so the transform runs at
// theta - pi/2 with the q-axis value in its D slot and the d-axis value in Q.
#pragma once

#include <array>

#include "run/types.hpp"

namespace kesta {

// The machine's reactances (inductances) and resistances in per unit; xmd, xmq
// are the stator-damper mutuals, xl the zero-sequence reactance.
struct PmData {
    Real xd, xq, xmd, xmq, xkd, xkq, xl, rs, rkd, rkq;
};

// The 17 non-zero entries of (h/2) A at speed 1 and the 9 of h B, in storage order.
inline constexpr int kPmHalfA = 17, kPmHB = 9;
struct PmMatrices {
    std::array<Real, kPmHalfA> half_a;
    std::array<Real, kPmHB> hb;
};
// dd = xd xkd - xmd^2 and dq = xq xkq - xmq^2 as the caller holds them. With w
// the speed entries are those of A at that speed, w taken into each product
// before its division (the self-reading form, which forms A every step); the
// split forms store them at speed 1 and scale them by the speed in the step.
PmMatrices pm_matrices(const PmData& m, Real dd, Real dq, Real h, Real w = 1.0);

// What a step carries from the last: the angle, the last inputs (d, q with the
// magnet term, zero sequence) and the five currents.
struct PmState {
    Real theta;
    std::array<Real, 3> u;
    std::array<Real, 5> x;
};

// One step from the solved phase voltages v (per unit) at speed w: the predicted
// voltages vp and the new phase currents i (per unit), the state advanced.
// `dtheta` is DELT WB w; psi the magnet flux linkage of the q-axis input. For the
// self-reading form (`self_reading`) the speed entries of mat already hold the
// speed and the currents come back through PARK3PH; the split forms scale the
// speed entries here and take the currents back through PARKTRANS.
void pm_step(const PmMatrices& mat, Real psi, Real w, Real dtheta, const Real (&v)[3], PmState& st, Real (&vp)[3],
             Real (&i)[3], bool self_reading = false);

// The electrical torque of the state, per unit.
inline Real pm_torque(Real xd, Real xq, Real xmd, Real xmq, Real psi, const PmState& st) {
    const Real id = st.x[0], iq = st.x[1], ikd = st.x[3], ikq = st.x[4];
    return 0.5 * ((xd * id + xmd * ikd + psi) * iq - (xq * iq + xmq * ikq) * id);
}

}  // namespace kesta
