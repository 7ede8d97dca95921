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

// One step of Bergeron mode m, the j-th of line l: from the modal end voltages u1,
// u2 of the previous solution and the ring slots kp (present) and kq (previous),
// the mode's new history currents in TLIHIS1 and TLIHIS2.
void bergeron_mode(const ModalViews& v, Int l, Int j, Int m, Int kp, Int kq, Real u1, Real u2);

}  // namespace kesta::lines
