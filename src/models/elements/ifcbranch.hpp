// Branches that a model drives as a Norton equivalent (interfaced branches), the
// current source and the series R-C branch built on them, and the table that
// registers every such branch (IFCTAB). See ifcbranch.cpp.
#pragma once

#include "run/types.hpp"

namespace kesta {

// Rows of the interfaced-component table (IFCTABI, IFCTABR).
inline constexpr Int IFCTAB_ROWS = 10000;
// Row kind of a branch-based interfaced component.
inline constexpr Int IFC_KIND_BRANCH = 9;

// Appends row NIFC + 1 = (kind, second, third, ..., ss) to IFCTAB and returns its
// number; a full table stops the run under `routine`. The other columns are the
// caller's (IFCTABI(row, 4..7), IFCTABR(row, 1..5)).
Int IFCTAB_APPEND(const Text12& routine, Int kind, Int second, Int third, Int ss);

// Makes branch BR of SS a branch of its model's own current (DEFRDBR) with the
// constant conductance G; the change reaches the matrix.
void set_interfaced_branch(Int ss, Int br, Real g);

// Set-up of a current source (TYPE 1 AC, else DC): MAG, F in Hz, PHASE in degrees,
// TRAMP ramp time. Stores its constants in RTCF (5) and RTCI (1).
void ISRC_SETUP(const Int& TYPE, const Real& MAG, const Real& F, const Real& PHASE, const Real& TRAMP);
// The current source on branch BR of SS: its current into CCBR every step.
void ISRC_RUN(const Int& BR, const Int& SS);
// Makes branch BR of SS an interfaced branch (its own current, conductance 0) and
// registers it; returns the new NIFC.
Int IFC_BRANCH(const Int& BR, const Int& SS);
// The interfaced branch's conductance G and current I for this step.
void IFC_BRSET(const Int& BR, const Int& SS, const Real& G, const Real& I);
// Time zero: branch BR of SS a series R-C branch (C in microfarads; below 1e-12 no
// capacitor), or an interfaced branch when R <= 0; registers it.
void SET_RCBR(const Int& SS, const Int& BR, const Real& R, const Real& C);

}  // namespace kesta
