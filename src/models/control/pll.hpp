// Phase-locked loops on a three-phase voltage. See pll.cpp.
#pragma once

#include "run/types.hpp"

namespace kesta {

// The loop locks THETA (rad) onto the angle of VA as a sine, VA = V sin(THETA),
// and gives its frequency F (Hz) within a band around F0 (Hz); ERR (degrees) is
// the phase error, KP and KI the gains of the regulator on it (rad/s per rad), and
// VBASE the base that normalises the voltages.
//
// Error from the arcsine of the projection; band 0.8 to 1.2 F0. THETA the angle of
// the next step.
void PLLSIN(const Real& VA, const Real& VB, const Real& VC, const Real& KP, const Real& KI, const Real& VBASE,
            const Real& F0, Real& F, Real& THETA, Real& ERR);
// Error from atan2, less THOFF (rad); while TLOCK >= TIME the angle jumps onto the
// measured one every step. Band 0.5 to 1.5 F0 (PLLATN50) or 0.8 to 1.2 F0
// (PLLATN20). THETA the angle of the next step.
void PLLATN50(const Real& VA, const Real& VB, const Real& VC, const Real& KP, const Real& KI, const Real& VBASE,
              const Real& F0, const Real& THOFF, const Real& TLOCK, Real& THETA, Real& ERR, Real& F);
void PLLATN20(const Real& VA, const Real& VB, const Real& VC, const Real& KP, const Real& KI, const Real& VBASE,
              const Real& F0, const Real& THOFF, const Real& TLOCK, Real& THETA, Real& ERR, Real& F);
// PLLATN20 with VBASE and F0 stored at set-up and the band LOWER to UPPER times F0;
// THETA the angle of the present step.
void PLLSET(const Real& VBASE, const Real& F0);
void PLLRUN(const Real& VA, const Real& VB, const Real& VC, const Real& KP, const Real& KI, const Real& THOFF,
            const Real& TLOCK, const Real& UPPER, const Real& LOWER, Real& THETA, Real& ERR, Real& F);

}  // namespace kesta
