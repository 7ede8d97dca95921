// Three-phase faults as six breakers (three phase to ground, three phase to phase)
// chosen by a fault type, and the spark gap. See fault3.cpp.
#pragma once

#include "run/types.hpp"

namespace kesta {

// Stores ROFF and the chopping level of FAULT3 (RTCF 2).
void FAULT3_SET(const Real& ROFF, const Real& CHOP);
// The fault of type T applied while ON is 1 through the branches BAB, BBC, BCA
// (phase to phase) and BAG, BBG, BCG (phase to ground) of SS; RF the fault
// resistance. Cleared by the breakers' rules, or at once with IMMED non-zero.
void FAULT3(const Int& SS, const Int& BAB, const Int& BBC, const Int& BCA, const Int& BAG, const Int& BBG,
            const Int& BCG, const Int& IMMED, const Int& ON, const Int& T, const Real& RF);
// The same with the chopping level and the resistances given.
void FAULT3C(const Int& SS, const Int& BAB, const Int& BBC, const Int& BCA, const Int& BAG, const Int& BBG,
             const Int& BCG, const Int& IMMED, const Int& ON, const Int& T, const Real& CHOP, const Real& RON,
             const Real& ROFF);
// The same cleared at the current zeros.
void FAULT30(const Int& SS, const Int& BAB, const Int& BBC, const Int& BCA, const Int& BAG, const Int& BBG,
             const Int& BCG, const Real& RON, const Real& ROFF, const Int& IMMED, const Int& ON, const Int& T);

// Switch branch |BR| of SS that closes when |branch voltage| exceeds |LEVEL| and
// opens at its next current zero.
void SPARKGAP(const Int& SS, const Int& BR, const Real& RON, const Real& ROFF, const Real& LEVEL);

}  // namespace kesta
