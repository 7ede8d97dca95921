// Parameterised control blocks, in two halves: a set-up part, named after the
// block, that the module's begin routine calls once on the time-zero step to check
// the parameters and store them as run-time constants (RTCF, RTCI, RTCL), and a run
// part called every step that reads them back from the same words. Both halves are
// called in the same order, so each run part finds its own constants. COMPARE needs
// no set-up. See ctrlblocks.cpp.
#pragma once

#include "run/types.hpp"

namespace kesta {

// Up/down counter between LO and HI; WRAP non-zero wraps round at the ends.
void COUNTER(const Int& LO, const Int& HI, const Int& WRAP);
// DIR > 0 counts up, DIR < 0 down, once per call; RESET non-zero loads INIT (held
// within [LO, HI]); INIT is also the first count. N receives the count.
void COUNTER_RUN(const Int& DIR, const Int& RESET, const Int& INIT, Int& N);
// Y1 up to X1, a straight line to Y2 at X2, Y2 beyond.
void RAMP(const Real& X1, const Real& X2, const Real& Y1, const Real& Y2);
void RAMP_RUN(const Real& X, Real& Y);
// Trapezoid over the input: 0 up to X1, rising to PEAK at X2, flat to X3, falling to
// 0 at X4, 0 beyond.
void SURGE(const Real& X1, const Real& X2, const Real& X3, const Real& X4, const Real& PEAK);
void SURGE_RUN(const Real& X, Real& Y);
// Triangular wave between MIN and MAX at F Hz, starting at the midpoint, rising.
void SAWTOOTH(const Real& MAX, const Real& MIN);
void SAWTOOTH_RUN(const Real& F, Real& Y);
// Three segments: slope SL below (XL, YL), the line to (XU, YU), slope SU above.
void TXFER_FUNC(const Real& XL, const Real& YL, const Real& XU, const Real& YU, const Real& SL, const Real& SU);
void TXFER_RUN(const Real& X, Real& Y);
// OUT = 1 when the relation of MODE holds (1 A < B, 2 A <= B, 3 A > B, 4 A >= B),
// else 0; any other MODE gives 0.
void COMPARE(const Int& MODE, const Real& A, const Real& B, Int& OUT);

}  // namespace kesta
