// Set-up of voltage sources from their terminal data and internal impedance, and
// the impedance conversions around them. See srcsetup.cpp.
#pragma once

#include "run/types.hpp"

namespace kesta {

// Single-phase source (TYPE 1 AC, else DC) with terminal voltage V (RMS for AC),
// F in Hz, ANG in degrees, delivering P + jQ behind impedance ZTYPE (when ZFLAG is
// non-zero) of R, L and X3 (Rp for ZTYPE 2, C in microfarads for 3 and 5). Stores
// the source's peak magnitude, rad/s, phase in rad and TRAMP in RTCF (4).
void SRC1_SETUP(const Int& TYPE, const Int& ZFLAG, const Int& ZTYPE, const Real& V, const Real& F, const Real& ANG,
                const Real& R, const Real& L, const Real& X3, const Real& P, const Real& Q, const Real& TRAMP);
// Three-phase source of line-to-line voltage VLL x KV and three-phase power (P, Q)
// x KS, always AC behind its impedance; the per-phase constants into RTCF (4).
void SRC3_SETUP(const Int& ZTYPE, const Real& VLL, const Real& F, const Real& ANG, const Real& R, const Real& L,
                const Real& X3, const Real& P, const Real& Q, const Real& KV, const Real& KS, const Real& TRAMP);
// Positive- and zero-sequence data of a three-phase source to R and L: MODE 1 gives
// magnitude and angle (degrees), any other resistance and reactance; ZERO 1 asks
// for the zero sequence (as a parallel R-L pair).
void SOURCE3R(const Int& MODE, const Int& ZERO, const Real& A1, const Real& B1, const Real& A0, const Real& B0,
              const Real& F, Real& R1, Real& L1, Real& R0, Real& L0);
// Series R + jX to its parallel equivalent RP || jXP, and back.
void SER2PAR(const Real& R, const Real& X, Real& RP, Real& XP);
void PAR2SER(const Real& RP, const Real& XP, Real& R, Real& X);

}  // namespace kesta
