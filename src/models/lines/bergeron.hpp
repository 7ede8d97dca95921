// The Bergeron line: set-up from its data block and one step of one of its modes.
#pragma once

#include "models/lines/entries.hpp"
#include "models/lines/modal.hpp"
#include "run/types.hpp"

namespace kesta::lines {

// Running counts of the set-up during one section, written back when it ends.
struct Counts {
    Int modal = 0, phase = 0, mfdtd = 0;
    Int modes = 0, travwaves = 0, transforms = 0, transpoles = 0, attpoles = 0, surgepoles = 0;
    Int pcond = 0, fcond = 0;
};

// What the set-up of one entry knows before its model's block runs.
struct EntryContext {
    Int pagebase = 0, pagessbase = 0;
    bool header = false;  // header form: nodes and subsystems came with the entry
    Int b = 0;            // modal index of the line
};

// Record 1 of a Bergeron data block (the keyword record, read again list-directed).
struct BergeronHead {
    Int n = 0, unused = 0, ss1 = 0, ss2 = 0;
    Real f1 = 0.0, f2 = -1.0, len = 0.0, tau1 = 0.0, tau2 = 0.0;
};
BergeronHead read_bergeron_head(EntryReader& rd);

// A mode record: two nodes, travel time (ms), surge impedance, low- and high-band
// resistance per length, then n terms of the transformation row (into row, or
// read away when row is null).
struct BergeronMode {
    Int node1 = 0, node2 = 0;
    Real t = 0.0, zc = 0.0, r1 = 0.0, r2 = 0.0;
};
BergeronMode read_bergeron_mode(EntryReader& rd, Int n, Real* row);

// Reads the data block of Bergeron line ctx.b and fills its constants; the input
// unit stands after the keyword record.
void bergeron_setup(EntryReader& rd, const EntryContext& ctx, Counts& c);

// One step of Bergeron mode m: from the modal end voltages u1, u2 of the previous
// solution and the ring slots kp (present) and kq (previous), the mode's new history
// currents in TLIHIS1 and TLIHIS2 (the equations are in bergeron.cpp); phi and sigma
// are its line's band-split and smoothing factors (TLBFILT, TLBSMOOTH). Here so that
// the family's step loop takes it inline.
[[gnu::always_inline]] inline void bergeron_mode(const ModalViews& v, Int m, Int kp, Int kq, Real u1, Real u2,
                                                 Real phi, Real sigma) {
    const Real g = v.gmode[m], h = 2.0 * v.bwt1[m] - 1.0, f = v.frac[m];
    const Real ih1 = v.ihis1[m], ih2 = v.ihis2[m], lag1 = v.lag1[m], lag2 = v.lag2[m];
    const Real o1 = v.wave1[kq], o2 = v.wave2[kq];
    const Real w1 = u1 * g * (1.0 + h) - h * ih1, w2 = u2 * g * (1.0 + h) - h * ih2;
    v.wave2[kq] = w2;
    v.wave1[kq] = w1;
    // With one slot the present slot is the one just written.
    const Real p1 = kp == kq ? w1 : v.wave1[kp], p2 = kp == kq ? w2 : v.wave2[kp];
    const Real r1 = p1 + f * (o1 - p1), r2 = p2 + f * (o2 - p2);

    const Real e2 = lag2 + phi * (r2 - lag2), e1 = lag1 + phi * (r1 - lag1);
    v.lag2[m] = e2;
    v.lag1[m] = e1;
    const Real d1 = r1 - e1, d2 = r2 - e2;

    const Real b1 = v.bwt1[m], b2 = v.bwt2[m], a1 = v.awt1[m], a2 = v.awt2[m];
    const Real h1 = b1 * e2 + b2 * e1 + a1 * d2 + a2 * d1;
    const Real h2 = b2 * e2 + b1 * e1 + a2 * d2 + a1 * d1;
    v.ihis2[m] = ih2 + sigma * (h2 - ih2);
    v.ihis1[m] = ih1 + sigma * (h1 - ih1);
}

}  // namespace kesta::lines
