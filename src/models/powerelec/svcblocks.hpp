// The building blocks of the static var compensators: the work block SVCCOM, the
// thyristor toggle, the state-model derivatives, the capacitor-stage switch, the
// firing with its own phase-locked loop, the saturation-current integrator, the
// 8 x 8 inversion and a stand-alone three-phase phase-locked loop. See
// svcblocks.cpp.
#pragma once

#include <span>

#include "run/types.hpp"

namespace kesta {

// The values of the compensator being advanced, filled from its storage on every
// call and written back as they change: it carries nothing from one call to the
// next (the engine advances one compensator at a time). Indices count from 0:
// winding r, state-voltage column j, valve k (0-2 delta group, 3-5 star group),
// stage s.
struct SvcCom {
    Real F[8][8];   // inverse of the reduced winding inductance matrix
    Real G[8][4];   // F B
    Real P[6], Q[6];  // snubber-voltage coefficients
    Real H[3][2];   // TCR coupling (1/LT entries)
    Real R[6], T[6];  // reactor-current coefficients
    Real U[10];     // delta-group capacitor-voltage coefficients U1..U10
    Real VP[3];     // predicted primary voltages of the step
    Real W[14];     // star-group capacitor-voltage coefficients W1..W14
    Real XV[6];     // TSC valve voltages
    Real u[4];      // u1..u4 after the last stage switching
    Real VC[6][10]; // stage voltages, VC[k][s]
    Real VD[6];     // last voltage difference per valve
    Real IA[6], IB[6];  // capacitor currents of this and the previous integration step
    Real QC[6];     // charges (work)
    Real CV[6];     // valve capacitances
    Int NSTG[6];    // stages in service per valve
    Int NCAP;       // stages per valve
};
inline SvcCom SVCCOM{};

// One thyristor as a resistance: on (R = RON within 1e-6) it turns off at I < 0
// (EVENT -1); off (R = ROFF) it turns on at PULSE > 0.5 with I > 0 (EVENT +1);
// else EVENT 0, also when R is neither.
void THYRTOGGLE(const Real& I, const Real& PULSE, Real& R, const Real& RON, const Real& ROFF, Int& EVENT);

// Derivatives of the state model from SVCCOM: winding currents (i1..i3 unused,
// i4..i8), snubber voltages, reactor currents and u1..u4.
void SVCDERIV(std::span<const Real, 3> IP, std::span<const Real, 5> IW, std::span<const Real, 6> VS,
              std::span<const Real, 6> IL, std::span<const Real, 4> U, std::span<Real, 3> DIP,
              std::span<Real, 5> DIW, std::span<Real, 6> DVS, std::span<Real, 6> DIL, std::span<Real, 4> DU);

// Stage switching of TSC valve K (1..6) towards NORD stages in direction DIR, at the
// natural instant (a zero of the next stage's thyristor voltage going in, of the
// capacitor current going out); CHANGED 1 when it switched.
void TSCSTAGE(const Int& K, const Int& NORD, const Real& CSTAGE, const Real& CMIN, const Int& DIR, Int& CHANGED);

// Firing pulses from the compensator's own loop, on the STOR block at NEXC (pulses
// at 1-6 and 31-36, loop angle 29, integrator 30); NEXC does not move.
void SVCFIRE(const Real& ALPHA, const Real& KP, const Real& KI, const Int& ENAB, const Real& EA, const Real& EB,
             const Real& EC);
// The same on the block whose slot k is STOR(base + k).
void svc_fire(Int base, Real alpha, Real kp, Real ki, Int enab, Real ea, Real eb, Real ec);

// Saturation current of one phase from its integrated flux (2 STOR slots).
Real FLUXSAT(const Real& VIN, const Real& XAIR, const Real& FKNEE, const Real& VBASE, const Real& IBASE,
             const Real& FREQ, const Real& TFLUX, Real& FLUX);

// DST := SRC^-1 for 8 x 8 matrices through MATINVD; returns the determinant
// (0 at a zero pivot, DST then meaningless).
Real MATINV8(std::span<const Real, 64> SRC, std::span<Real, 64> DST, const Int& N, std::span<Real, 64> WORK,
             std::span<Int, 8> IP1, std::span<Int, 8> IP2);

// A three-phase phase-locked loop on STOR(NEXC + 29), STOR(NEXC + 30): the sine and
// cosine of the angle at entry, THETA the angle after the update.
void PLL3PH(const Real& EA, const Real& EB, const Real& EC, Real& SINT, Real& COST, const Real& KP, const Real& KI,
            const Real& VBASE, const Real& F0, Real& THETA);

}  // namespace kesta
