// The modal family (Bergeron and frequency-dependent modal lines) as the per-step
// update sees it: unchecked 1-based views of its arrays, taken once per step after
// checking that the counts in use fit their dimensions.
#pragma once

#include "network/col.hpp"
#include "run/types.hpp"

namespace kesta::lines {

// The conductor count of a kernel: Kc > 0 fixes it at compile time, so that the
// short loops over the conductors unroll (most lines have one to three); 0 takes k.
template <Int Kc>
constexpr Int conductors(Int k) {
    return Kc > 0 ? Kc : k;
}

// Where the modal lines end: per line its conductor count and end subsystems, per
// conductor its end nodes.
struct ModalEnds {
    Col<Int> ncond, ss1, ss2, node1, node2;
};
ModalEnds modal_ends();
// The same of the phase-domain family.
ModalEnds phase_ends();
// The same of the MFDTD family.
ModalEnds mfdtd_ends();

struct ModalViews {
    // Per line.
    Col<Int> ncond, ss1, ss2, fredep;
    Col<Logical> inflen;
    Col<Real> bfilt;
    Col<Real> bsmooth;  // (k, line) at 2(line - 1) + k
    // Per mode.
    Col<Int> node1, node2, delay, bufptr;
    Col<Real> frac, gmode, ihis1, ihis2, lag1, lag2;
    Col<Real> bwt1, bwt2, awt1, awt2;  // columns 1 and 2 of TLBWT and TLAWT
    Col<Int> nattp, nsurp;
    Col<Real> attk0, vph1, vph2;
    // Ring slots and transformation terms.
    Col<Real> wave1, wave2, vhis1, vhis2, ti;
    // Pole pools of the frequency-dependent modes, complex values as pairs of reals
    // from their first element: propagation (factors and states), surge impedance.
    Real *atta, *attb, *attc, *atts1, *atts2;
    Real *zcr, *zce, *zcs1, *zcs2;
};

// Views of the modal family as the set-up left it (counts NTLMODAL, NTLMODES,
// NTRAVWAVES, NTRANSFORMS).
ModalViews modal_views();

}  // namespace kesta::lines
