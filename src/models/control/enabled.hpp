// First-order blocks that can be disabled and reset while the run goes on. While
// disabled a block holds its output and counts the calls it missed; enabled again,
// it advances over the whole gap in one exact step. The older family (LAG_ER ..
// PI_ER) keeps its state in STOR and takes a flag as set only when it is 1; the
// newer family (LAG_ERL .. LEADLAG_ERL) keeps it in STORF and STORI, takes any
// non-zero flag as set and can hold its output within [LO, HI]. See enabled.cpp.
#pragma once

#include "run/types.hpp"

namespace kesta {

// G/(1 + sT) of X; RESET forces Y0.
Real LAG_ER(const Real& G, const Real& T, const Real& X, const Real& Y0, const Int& RESET, const Int& ENABLE);
// G s/(1 + sT') of X, T' = T raised to DELT.
Real WASH_ER(const Real& G, const Real& T, const Real& X, const Real& Y0, const Int& RESET, const Int& ENABLE);
// G (1 + sT1)/(1 + sT2') of X, T2' = T2 raised to DELT.
Real LEADLAG_ER(const Real& T1, const Real& T2, const Real& G, const Real& X, const Real& Y0, const Int& RESET,
                const Int& ENABLE);
// Integral of X/T, held within [LO, HI].
Real INTEG_ER(const Real& Y0, const Real& LO, const Real& HI, const Real& T, const Real& X, const Int& RESET,
              const Int& ENABLE);
// KP X plus the integral of X/T; integral and output held within [LO, HI].
Real PI_ER(const Real& KP, const Real& T, const Real& LO, const Real& HI, const Real& Y0, const Real& X,
           const Int& RESET, const Int& ENABLE);
// G/(1 + sT) of X, held within [LO, HI] when LIMIT is non-zero.
Real LAG_ERL(const Int& RESET, const Int& ENABLE, const Int& LIMIT, const Real& G, const Real& T, const Real& X,
             const Real& Y0, const Real& LO, const Real& HI);
// G sT/(1 + sT) of X, held within [LO, HI] when LIMIT is non-zero.
Real WASH_ERL(const Int& RESET, const Int& ENABLE, const Int& LIMIT, const Real& G, const Real& T, const Real& X,
              const Real& Y0, const Real& LO, const Real& HI);
// G (1 + sT1)/(1 + sT2) of X, held within [LO, HI] when LIMIT is non-zero.
Real LEADLAG_ERL(const Int& RESET, const Int& ENABLE, const Int& LIMIT, const Real& T1, const Real& T2, const Real& G,
                 const Real& X, const Real& Y0, const Real& LO, const Real& HI);

}  // namespace kesta
