// Machine branches: network branches that carry a machine's current as their own
// source (deferred branches), with a conductance the machine chooses.
#pragma once

#include "run/types.hpp"

namespace kesta {

// Time zero: branch BR of SS becomes a machine branch of resistance R (conductance
// 1/R, or 0 when R <= 0), BRANCH_R 1.0, registered in IFCTAB.
void SET_MACHBR(const Int& SS, const Int& BR, const Real& R);
// After a model has put its current into CCBR(BR, SS): takes off GEQ times the
// branch voltage, so the branch carries that current plus GEQ times the change of
// its voltage over the step.
void MACHBR_INJ(const Int& SS, const Int& BR);

}  // namespace kesta
