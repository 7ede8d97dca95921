// The R-L-C branch updater and the three-phase loads built on it. See rlcbranch.cpp.
#pragma once

#include "run/types.hpp"

namespace kesta {

// Makes branch BR of SS a series R-L-C branch of the parts flagged present (R ohm,
// L henry, C microfarad), its change of conductance reaching the matrix.
void SET_RLCBR(const Int& BR, const Int& SS, const Logical& RFLAG, const Logical& LFLAG, const Logical& CFLAG,
               const Real& R, const Real& L, const Real& C);
// Three branches of one load from its three-phase rating: P or Q the total, V the
// line-to-line voltage, F in Hz; DELTA non-zero for delta-connected branches.
void LOAD_R3(const Int& SS, const Int& BR1, const Int& BR2, const Int& BR3, const Int& DELTA, const Real& P,
             const Real& V);
void LOAD_L3(const Int& SS, const Int& BR1, const Int& BR2, const Int& BR3, const Int& DELTA, const Real& Q,
             const Real& V, const Real& F);
void LOAD_C3(const Int& SS, const Int& BR1, const Int& BR2, const Int& BR3, const Int& DELTA, const Real& Q,
             const Real& V, const Real& F);

}  // namespace kesta
