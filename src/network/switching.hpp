// Switching services for switch models: registration at time zero, commands at
// run time, and the re-triangularisation mark of a changed conductance.
#pragma once

#include "run/types.hpp"

namespace kesta {

// Registers switch branch BR of SS (the switch starts OFF). The source voltages are
// stored with the opposite sign, as EON/EOFF of the branch arrays hold them.
void SWSETUP(const Int& SS, const Int& BR, const Real& RON, const Real& ROFF, const Real& VON, const Real& VOFF,
             const Text12& NAME);
// Puts the switch ON (OFF) now and posts CODE with LEVEL; SWON returns MXINV(SS).
Int SWON(const Int& SS, const Int& BR, const Int& CODE, const Real& LEVEL);
void SWOFF(const Int& SS, const Int& BR, const Int& CODE, const Real& LEVEL);
// Lowers MXINV(SS) to the smaller non-ground node of N1 and N2.
void LOWMXINV(const Int& SS, const Int& N1, const Int& N2);
// The device word of power-electronic device kind KIND.
void PEDEVLABEL(const Int& KIND, Text12& LABEL);

}  // namespace kesta
