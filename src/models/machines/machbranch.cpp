// Machine branches (SET_MACHBR, MACHBR_INJ).
//
// A machine branch is flagged DEFRDBR: the solution keeps its GEQ in the matrix,
// gives it no history of its own and injects the CCBR that the machine writes each
// step, the branch current from IEF to IET being GEQ v + CCBR. The machine writes
// its current less GEQ times the last solved branch voltage, so that GEQ only
// carries the change of the voltage within the step.
#include "models/machines/machbranch.hpp"

#include "models/elements/ifcbranch.hpp"
#include "network/branchset.hpp"
#include "network/network.hpp"
#include "network/solution.hpp"

namespace kesta {

void SET_MACHBR(const Int& SS, const Int& BR, const Real& R) {
    if (!RESISTOR(BR, SS)) {
        RESISTOR(BR, SS) = true;
        branch_kind_changed(SS);
    }
    set_interfaced_branch(SS, BR, R > 0.0 ? 1.0 / R : 0.0);
    BRANCH_R(BR, SS) = 1.0;
    IFCTAB_APPEND(Text12("SET_MACHBR"), IFC_KIND_BRANCH, BR, 0, SS);
}

void MACHBR_INJ(const Int& SS, const Int& BR) { CCBR(BR, SS) -= GEQ(BR, SS) * VBRANCH(SS, BR); }

}  // namespace kesta
