// A constant N-port conductance added to a subsystem's matrix at time zero. See
// addgm.cpp.
#pragma once

#include <string_view>

#include "run/types.hpp"

namespace kesta {

// Adds the nodal matrix Y of N ports, packed lower triangle GPACK of NPACK =
// N(N+1)/2 values row by row, between the nodes NODES(1..N) of SS (0 = ground).
// Acts on the time-zero step only.
void KESTA_ADD_GM(const Int& NPACK, const Int& N, const Int& SS, const Int* NODES, const Real* GPACK);
// The same, with the warning line its caller gives a packed size that does not fit N.
void add_packed_gm(const Int& NPACK, const Int& N, const Int& SS, const Int* NODES, const Real* GPACK,
                   std::string_view mismatch);

}  // namespace kesta
