// The map-file reader and the section readers it dispatches to.
#pragma once

#include "run/types.hpp"

namespace kesta {

// Loads the case of a data start from the map file STARTFILE.
void READDATA();

// Node map of one page (after its MAP: line); sets the page context.
void NODELKUP(Int& pagebase, Int& pagessbase, Int& pagecscs, Int& pagecscr);
// The subsystem-local node of a page node, with the node and subsystem checks;
// raises the subsystem's node count NBUS to cover it.
void KESTA_NODE(const Int& pagebase, const Int& node, Int& local);
// SUBSYSDIM: section: the node dimension of each subsystem's matrices. It stops
// after the line of its values (a snapshot's arrays follow that line directly).
void READSSDIM();
// The selected output channels MOCNS(1..n) outside 1..NOCN (the output files index
// the channels by them), each passed to bad in list order; true when there is none.
bool mocns_in_range(Int n, void (*bad)(Int channel));

}  // namespace kesta
