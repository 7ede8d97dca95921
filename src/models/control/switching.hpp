// Interpolated switching functions: zero crossings of a signal between the last
// step and this one, with their direction and the time from the crossing to the
// end of the step, and the pulses, latches and logic built on them. See
// switching.cpp.
#pragma once

#include <span>

#include "run/blocks.hpp"
#include "run/types.hpp"

namespace kesta {

// ---- The crossing test shared by the switching and firing functions -----------
// Upward when p < 0 <= q (direction +1), downward when p > 0 >= q (-1). The time is
// DELT q/(q - p), or DELT/2 when |q - p| <= 1e-30; 0 without a crossing.
struct Crossing {
    Int dir = 0;
    Real time = 0.0;
};
// Tests q against the previous value kept in `previous`, which then takes q. Nothing
// is reported on the time-zero step.
Crossing zero_crossing(Real& previous, Real q);
// A reported turn-on is never sooner than this before the end of the step.
Real turn_on_time(Real t);
// TIME has reached the instant t, to within a millionth of a step: an end time
// set k steps ahead as TIME + k DELT is reached after k steps, however the sum
// rounded.
bool time_reached(Real t);

// ---- Result records: the last call's values, read by nothing in the engine -----
inline FVec<Real, 2> SONON3_RES;    // state, time
inline FVec<Real, 2> BINON3_RES;    // state, time
inline FVec<Real, 4> BINON_ZC;      // on-crossing direction, time; off-crossing direction, time
inline FVec<Real, 2> ZCDF_RES;      // direction, time
inline FVec<Real, 2> IZCD1_RES;     // direction, time
inline FVec<Real, 2> EDGE_RES;      // direction, time (EDGEMONO and the firing pulses)
inline Real FLIPFLOP_RES = 0.0;     // clock direction
inline FVec<Real, 2> PHASEDET_RES;  // direction, time of the exclusive-or signal

// ---- Routines ------------------------------------------------------------------
// A pulse of WIDTH seconds from each enabled upward crossing of X - REF: OUT(1) the
// state 1 or 0, OUT(2) the time of a turn-on in this step (else 0).
void KESTA_SONON(const Real& X, const Real& REF, const Real& WIDTH, const Int& ENAB, std::span<Real, 2> OUT);
// Obsolete: KESTA_SONON with REF = 0; returns the state, TOUT the time.
Real SONON3(const Real& X, const Real& WIDTH, const Int& ENAB, Real& TOUT);
// Latch: on at an upward crossing of XON - REFON, off at one of XOFF - REFOFF (the
// off-crossing wins); off while ENAB = 0. OUT(1) state, OUT(2) time.
void KESTA_BINON(const Real& XON, const Real& REFON, const Real& XOFF, const Real& REFOFF, const Int& ENAB,
                 std::span<Real, 2> OUT);
// Obsolete: KESTA_BINON with both references 0.
Real BINON3(const Real& XON, const Real& XOFF, const Int& ENAB, Real& TOUT);
// The crossing test on X: OUT(1) direction +1.0, -1.0 or 0, OUT(2) time.
void KESTA_ZCD(const Real& X, std::span<Real, 2> OUT);
// Obsolete: the direction; TOUT the time.
Int IZCD1(const Real& X, Real& TOUT);
// The direction of the crossing of X.
Int ZCDF(const Real& X);

// The STOR offsets of a monostable's results, for the caller that reads them from
// the blocks the call returns.
inline constexpr Int kEdgemonoState = 1;  // EDGEMONO: STOR(b.STOR + kEdgemonoState)

// A pulse of WIDTH seconds from each rising edge of the logic signal N; its state
// (1.0 or 0.0) is left at STOR(b.STOR + kEdgemonoState) of the blocks returned.
Blocks EDGEMONO(const Int& N, const Real& WIDTH);
// JK flip-flop clocked on the rising edge of CLK, with direct set S and reset R;
// S and R both on hold the state.
void FLIPFLOP(const Int& J, const Int& K, const Int& S, const Int& R, const Int& CLK, Int& Q, Int& QB);
// Y = (A > 0) xor (B > 0), signed +1 when A changed first, -1 when B did.
void PHASEDET(const Real& A, const Real& B, Real& Y);

}  // namespace kesta
