// The modal family (Bergeron and frequency-dependent modal lines) as the per-step
// update sees it: unchecked 1-based views of its arrays, taken once per step after
// checking that the counts in use fit their dimensions.
#pragma once

#include "network/col.hpp"
#include "run/types.hpp"

namespace kesta::lines {

// Where the modal lines end: per line its conductor count and end subsystems, per
// conductor its end nodes.
struct ModalEnds {
    Col<Int> ncond, ss1, ss2, node1, node2;
};
ModalEnds modal_ends();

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
    // Ring slots and transformation terms.
    Col<Real> wave1, wave2, ti;
};

// Views of the modal family as the set-up left it (counts NTLMODAL, NTLMODES,
// NTRAVWAVES, NTRANSFORMS).
ModalViews modal_views();

}  // namespace kesta::lines
