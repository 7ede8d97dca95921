// Breakers on switch branches: a switch branch of the map file opened and closed
// from an integer command (1 close, 0 open) through the network's switching
// services; the pre-insertion resistor check and the power through a breaker.
// See breaker.cpp.
#pragma once

#include "run/types.hpp"

namespace kesta {

// Checks RCLOSED < ROPEN and stores |CHOP| for BREAKER; returns the new NRTCF.
Int BREAKER1(const Real& RCLOSED, const Real& ROPEN, const Real& CHOP);
// Breaker on branch |BR| of SS, chopping at the level BREAKER1 stored; IMMED non-zero
// opens at once instead of at the current's crossing of the level.
void BREAKER(const Int& SS, const Int& BR, const Real& RON, const Real& ROFF, const Int& IMMED, const Int& CMD);
// The same with the chopping level given.
void BREAKERC(const Int& SS, const Int& BR, const Real& RON, const Real& ROFF, const Real& CHOP, const Int& IMMED,
              const Int& CMD);
// The same opening at the current zero, reporting a crossing the solution missed.
void BREAKER0(const Int& SS, const Int& BR, const Real& RON, const Real& ROFF, const Int& IMMED, const Int& CMD);
// Stops the run under NAME unless RON < RPRE < ROFF.
void PREINS_CHK(const Real& RON, const Real& ROFF, const Real& RPRE, const Text12& NAME);
// Real and reactive power through branches B1..B3 of SS, plus B4..B6 when all three
// are given (non-zero), lagged by TC; FLAG is set to 1.
void BRKPQ3(const Int& SS, const Int& B1, const Int& B2, const Int& B3, const Int& B4, const Int& B5, const Int& B6,
            Int& FLAG, const Real& TC, Real& P, Real& Q);

}  // namespace kesta
