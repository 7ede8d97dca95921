// Transport delays and samplers. The classic forms keep their buffers in STOR;
// TDELAY and TDELAY2 are set-up parts that store their constants (RTCF, RTCI, RTCL)
// for their run parts TDELAY_RUN and TDELAY2_RUN, which keep their buffers in STORF
// and STORI. Write positions are absolute indices into the family, inside the
// block. See delays.cpp.
#pragma once

#include "run/types.hpp"

namespace kesta {

// X delayed by T, held between n = min(N, nint(T/DELT)) samples.
Real DELAY(const Real& T, const Int& N, const Real& X);
// X delayed by T, interpolated between n samples.
Real DELAYI(const Real& T, const Int& N, const Real& X);
// X delayed through a shift register of N + 1 samples taken every T/N.
Real DELAYS(const Real& T, const Int& N, const Real& X);
// X sampled every P seconds and held.
Real SAMPLER(const Real& P, const Real& X);
// Delay of T in up to N samples; INTERP non-zero interpolates.
void TDELAY(const Int& INTERP, const Int& N, const Real& T);
void TDELAY_RUN(const Real& X, Real& Y);
// As TDELAY, its buffer filled at the start with the first X (FILLMODE 0) or Y0.
void TDELAY2(const Int& INTERP, const Int& N, const Int& FILLMODE, const Real& T, const Real& Y0);
void TDELAY2_RUN(const Real& X, Real& Y);

}  // namespace kesta
