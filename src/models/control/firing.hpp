// Converter firing and event timing: six firing angles from one, six-pulse firing
// from angle comparisons, gated firing triggers with a pulse, the angle between the
// zero crossings of two signals, and an interpolated sample-and-hold. See
// firing.cpp.
#pragma once

#include <span>

#include "run/types.hpp"

namespace kesta {

// Direction and time of the last call's crossing of X2 (ZCANGLE).
inline FVec<Real, 2> ZCANG_RES;

// ANG(2) .. ANG(6), each 60 degrees behind the one before, within one turn;
// UNITS non-zero converts ANG(1) from radians and gives degrees.
void SIXANG(const Int& UNITS, std::span<Real, 6> ANG);
// Valve k fires in the step after X(k) - P rises through zero; a valve firing alone
// takes the conduction. With e(k) = E(k) 360 F: SUM the sum of e(k) over the
// conducting valves, AVG the mean of all six, MIN the smallest.
void FIRE6(std::span<const Real, 6> X, std::span<const Real, 6> E, const Real& P, const Real& F, Real& SUM,
           Real& AVG, Real& MIN);
// The trigger: 1 when A > 0 and D < C, -1 when B > 0 and D > 0, while no pulse
// runs; a new trigger starts a pulse of WIDTH seconds.
Int FPULSE(const Int& A, const Int& B, const Int& C, const Int& D, const Real& WIDTH);
// FPULSE with the count limit C stored at set-up; OUT the trigger, the result the
// pulse state.
void FPULSE2_SET(const Int& C);
Int FPULSE2(const Int& A, const Int& B, const Int& D, Int& OUT, const Real& WIDTH);
// Once armed by START, the angle in degrees at F Hz from a falling crossing of X1
// to a rising one of X2 (or, negative, from X2's to X1's); VALID 1 on the step it
// completes. Returns the started-by-X2 flag.
Int ZCANGLE(const Real& X1, const Real& X2, Real& ANGLE, const Int& START, const Real& F, Int& VALID);
// X sampled F times a second (MODE 0) or TOFF seconds before the end of a step
// with TRIG > 0 (MODE non-zero), interpolated to the sample instant, and held.
Real SAMPHOLD(const Real& X, const Real& F, const Int& TRIG, const Real& TOFF, const Int& MODE);

}  // namespace kesta
