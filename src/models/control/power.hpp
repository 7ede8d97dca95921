// Power meters: real and reactive power from the network solution of the step,
// smoothed by a first-order lag. See power.cpp.
#pragma once

#include "run/blocks.hpp"
#include "run/types.hpp"

namespace kesta {

// Three-phase power through branches BR1..BR3 of SS at the from-nodes (END = 0) or
// the to-nodes; a negative BR1 reverses the end and the sign.
Real P3PH3(const Int& SS, const Int& BR1, const Int& BR2, const Int& BR3, const Real& T, const Int& END);
Real Q3PH3(const Int& SS, const Int& BR1, const Int& BR2, const Int& BR3, const Real& T, const Int& END);
// Three-phase power at nodes N1..N3 with the currents towards M1..M3 (to ground
// when any Mk is 0).
Real P3PH2(const Int& SS, const Int& N1, const Int& N2, const Int& N3, const Int& M1, const Int& M2, const Int& M3,
           const Real& T);
Real Q3PH2(const Int& SS, const Int& N1, const Int& N2, const Int& N3, const Int& M1, const Int& M2, const Int& M3,
           const Real& T);

// Where PQVI1PH leaves its results in the blocks it returns.
inline constexpr Int kPqviVrms = 0;  // STOR(b.STOR + kPqviVrms)
inline constexpr Int kPqviIrms = 3;  // STOR(b.STOR + kPqviIrms)
inline constexpr Int kPqviP = 0;     // STORF(b.STORF + kPqviP)
inline constexpr Int kPqviQ = 1;     // STORF(b.STORF + kPqviQ)

// Single-phase power, reactive power and RMS voltage and current of node N and
// branch BR (a negative BR reverses the current).
Blocks PQVI1PH(const Int& SS, const Int& N, const Int& BR, const Real& T);

}  // namespace kesta
