// Phase meters. See phase.cpp.
#pragma once

#include "run/types.hpp"

namespace kesta {

// Angle (rad) between the zero crossings of X and of AMP sin(PHASE deg + W t):
// positive when X crosses first; kept until both have crossed again.
Real PHASEZC(const Real& X, const Real& PHASE, const Real& W, const Real& AMP);
// Angle (rad) by which set 1 leads set 2; RMS1, RMS2 their RMS values.
Real PHASE3(const Real& A1, const Real& B1, const Real& C1, const Real& A2, const Real& B2, const Real& C2,
            Real& RMS1, Real& RMS2);
// Phase of a three-phase set, and of X, against a reference rotating at F Hz;
// UNITS 1 degrees, else radians; MODE 1 a sine reference.
void ANGLE3PH(const Int& UNITS, const Int& MODE, const Real& A, const Real& B, const Real& C, const Real& T,
              const Real& F, Real& ANGLE);
void ANGLE1PH(const Int& UNITS, const Int& MODE, const Real& X, const Real& T, const Real& F, Real& ANGLE);

}  // namespace kesta
