// The sub-step integration of a static var compensator, written once over a
// description of where its state lies in STOR, for both compensator forms. See
// svccore.cpp.
#pragma once

#include "models/powerelec/svcblocks.hpp"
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

// The reduced model of a 9 x 9 winding matrix L (windings 1-3 primary, 4-6 delta,
// 7-9 star with an isolated neutral): F = Lr^-1 row by row and the row R9 of the
// ninth winding's voltage; a singular Lr stops the run under name.
void svc_state_model(const Real (&L)[9][9], Real (&f)[64], Real (&r9)[8], const char* name);
// The compensator's row of IFCTAB (kind 6, its terminals n1..n3): the primary's
// leakage inductance against the delta secondary from L11, L41, L44, and the shunt
// resistance when GSH is not negligible.
void svc_ifc_row(Int ss, Int n1, Int n2, Int n3, Real l11, Real l41, Real l44, Real gsh, Real scale,
                 const char* name);

// Stops the run under name (context kind) when a stage count is negative: the
// valves' stage voltages are indexed by their stage counts.
void svc_check_stage_counts(Int ncap, Int nc0, const char* name, Int kind);

// F, G and H into SVCCOM from a form's slots, each row by row from f0, g0, h0.
template <class Slot>
void svc_load_matrices(Slot slot, Int f0, Int g0, Int h0) {
    SvcCom& c = SVCCOM;
    for (Int r = 0; r < 8; ++r) {
        for (Int j = 0; j < 8; ++j) c.F[r][j] = slot(f0 + 8 * r + j);
        for (Int j = 0; j < 4; ++j) c.G[r][j] = slot(g0 + 4 * r + j);
    }
    for (Int r = 0; r < 3; ++r)
        for (Int j = 0; j < 2; ++j) c.H[r][j] = slot(h0 + 2 * r + j);
}

// The entry restore and the sub-steps of one call, on the block at base with F, G, H
// and VP already in SVCCOM; `name` stops the run when a valve capacitance is not
// above 0.
void svc_substeps(Int base, const SvcLayout& lay, const SvcConst& k, Real alpha, Int& incr, Int enab, Int& dir,
                  Int& nord, Int firext, const char* name);

}  // namespace kesta
