// Statistical breaker: three poles that open after random delays once their command
// falls from 1 to 0. See statbrk.cpp.
#pragma once

#include "run/types.hpp"

namespace kesta {

// Checks and stores the delay data; returns the new NRTCF.
Int STATBRK(const Real& DMIN, const Real& DMAX, const Real& NSD);
// The pole commands for CMD; SEED 0 takes the seed from the clock.
void STATBRK_RUN(const Int& SEED, const Int& CMD, Int& OUTA, Int& OUTB, Int& OUTC);

}  // namespace kesta
