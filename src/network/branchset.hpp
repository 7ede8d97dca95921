// Services for code that sets or changes a branch or a conductance: the readers
// and the models.
//
// The trapezoidal companion of a series R-L-C branch (DELT the time step):
//   inductor  RL = 2L/DELT,  G2L = 1/RL
//   capacitor RC = DELT/(2C), G2C = 1/RC   (C in microfarads: RC = 5e5 DELT/C)
//   G = GEQ = 1/(R + RL + RC), and the coefficients of the history update
//   RLG = RL G, RCG = RC G, RCL = RL RC G, RSC = RL (RC + R) G, RSL = RC (RL + R) G.
// The R-L-C updater writes the same formula in its own order, 1/(RL + RC + R) and
// G as the last factor, which differs in the last bits. One copy of this formula
// serves every caller.
#pragma once

#include "run/types.hpp"

namespace kesta {

// The order in which the companion's sums and products are formed: the branch
// reader's, or the R-L-C updater's.
enum class RlcOrder { Reader, Updater };

// The parts of a series branch as a caller gives them: which are present, R in
// ohms, L in henries, C in microfarads.
struct RlcParts {
    bool r = false, l = false, c = false;
    Real R = 0.0, L = 0.0, CuF = 0.0;
    RlcOrder order = RlcOrder::Reader;
};

// What the companion was formed from: the series impedances RL and RC, the
// resistance kept (0 when absent or dropped), their sum, and the conductance G.
struct SeriesCompanion {
    Real rl = 0.0, rc = 0.0, r = 0.0;
    Real total = 0.0;
    Real g = 0.0;
};

// Sets branch br of subsystem ss from its parts: the flags RESISTOR, INDUCTOR,
// CAPACITR, the element values BRANCH_R/L/C, G2L and G2C (each kept as it was when
// its impedance is not above 1e-20), then GEQ = GEQD = GON = GOFF = G and the five
// coefficients. A resistance at or below the ideal-branch limit 1/SHORT_CIRCUIT is
// dropped, with its notice on the console; a branch with nothing else becomes
// ideal. G is 0 for an ideal branch, for a total not above 1e-20, and for a
// capacitor of 0 (the branch is open). GM is not touched: a caller that changes a
// branch already in the matrix adds G minus the old GEQ (add_conductance) unless
// the branch is a switch, and lowers MXINV where its change must reach the factors.
SeriesCompanion set_rlc_companion(Int ss, Int br, const RlcParts& parts);

// Adds conductance g between nodes a and b of subsystem ss (0 = ground) to GM in
// the form GM is in (GMFORM) and marks the entries in GMSP: between two nodes the
// two off-diagonal entries, and in the completed form their diagonals too; to
// ground the node's diagonal. Between a node and itself, or ground and ground, it
// adds nothing. MXINV is the caller's (LOWMXINV).
void add_conductance(Int ss, Int a, Int b, Real g);

// Adds g to the single entry (r, c) of GM in the same convention, for a stamp whose
// nodal matrix need not be symmetric: with c = 0 to r's conductance to ground, with
// c = r nothing, otherwise at (r, c) alone, with both pattern entries marked and,
// in the completed form, the column's diagonal too (the completion sums columns).
void add_conductance_entry(Int ss, Int r, Int c, Real g);

// Brings a change of branch br's conductance GEQ (already written) from gold to the
// matrix: a switch branch's conductance is taken from GEQ by the factorisation, any
// other branch's is added to GM (add_conductance, by GEQ - gold). Once the run loop
// has completed GM, MXINV is lowered to the branch's lower non-ground node so that
// the change reaches the factors in the next solution.
void branch_conductance_changed(Int ss, Int br, Real gold);

// A branch of ss changed its kind (its R, L, C, ideal or deferred flags): once the
// run loop has completed GM, the solution's branch groups are formed again.
void branch_kind_changed(Int ss);

}  // namespace kesta
