// Test-signal generators: SGEN11, a classic function on STOR (sine, three-level
// square wave or a band of equal harmonics, with a linear run-up), and the surge
// generators as set-up/run pairs on RTCF, in microseconds of simulated time since
// their start. See generators.cpp.
#pragma once

#include "run/types.hpp"

namespace kesta {

// KIND 1 sine, 2 square, 3 or more harmonics N .. KIND of F Hz; NP1 run-up periods,
// then NP2 at full amplitude, from TSTART.
Real SGEN11(const Int& KIND, const Real& AMP, const Real& F, const Int& N, const Int& NP1, const Int& NP2,
            const Real& TSTART);
// Double-exponential surge of built-in shape KIND 1 .. 7, or from front and tail
// (KIND -2) or from its two rates (KIND -1).
void SURGE_IEEE1(const Int& KIND, const Int& FLAG, const Real& TF, const Real& TT, const Real& AMP,
                 const Real& TSTART);
void SURGE_I1_RUN(Real& Y);
// Surge current of peak IPEAK, steepest rise SM per microsecond, front time TF and
// time to half value TH (microseconds).
void ISURGE(const Real& SM, const Real& TH, const Real& TF, const Real& IPEAK, const Real& TSTART);
void ISURGE_RUN(Real& Y);

}  // namespace kesta
