// The sub-step integration of a static var compensator, written once over a
// description of where its state lies in STOR, for both compensator forms. See
// svccore.cpp.
#pragma once

#include "run/types.hpp"

namespace kesta {

// Slots of a compensator's STOR block (slot k at STOR(base + k)). Slots 1 to 54
// (pulses, thyristor resistances, states, loop) and 198 to 233 (P, Q, R, T, U1 to
// U6) lie alike in both forms; the rest is each form's own.
struct SvcLayout {
    Int vc;        // VC(s, k) at vc + s - 1 + 10 (k - 1)
    Int xv, vd, ia, cv, nstg;  // six slots each
    Int nord, dir;
    Int uw[18];    // U7, U8, U9, U10, W1 .. W14
};

// The compensator's constants, read back from its set-up.
struct SvcConst {
    Real lt, rsnb, csnb, ron, roff, cstage, cmin, rdis;
    Real r9[8];
    Int ncap, nc0, nsub, nref;
    Real kp, ki;
    Real discharge;  // DELT/(CSTAGE RDIS), a stage's discharge per step
};

// The entry restore and the sub-steps of one call, on the block at base with F, G, H
// and VP already in SVCCOM; `name` stops the run when a valve capacitance is not
// above 0.
void svc_substeps(Int base, const SvcLayout& lay, const SvcConst& k, Real alpha, Int& incr, Int enab, Int& dir,
                  Int& nord, Int firext, const char* name);

}  // namespace kesta
