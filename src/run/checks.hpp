// Argument checks of subsystem, node and branch numbers, and the page-node
// lookups through the node maps. A failed check writes its console records
// (standard output, also when the front end is connected) and stops the run
// through ABORTRUN; none of them returns then.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "run/scalars.hpp"  // MAPNUMBERING, NNODE: the node maps of the pages
#include "run/types.hpp"

namespace kesta {

// Subsystem of a page node: 1 without a map file (NSUBSYS becomes 1), the
// page's subsystem in the "OLD" numbering, else PAGENDSS(node); checked as
// CHECKSSN checks it. A page node above the page's node count, a page base
// that names no page, and a node without a subsystem in the "NEW" numbering
// stop the run.
Int SSNUM(const Int& pagebase, const Int& node);
// Subsystem-local node of a page node (the node itself with page base 0).
Int NODENUM(const Int& pagebase, const Int& node);

// Stops unless 1 <= ss <= NSUBSYS (routine name "CHECKSSN", with the last line
// read and the data file name).
void CHECKSSN(const Int& ss);
// Stop under the caller's name on a bad subsystem, node or branch number, or a
// branch without the switch attribute.
void CHKSUBSYS(const Text12& name, const Int& ss);
void CHKNODE(const Text12& name, const Int& node, const Int& ss);
void CHKBRANCH(const Text12& name, const Int& branch, const Int& ss);
void CHKSWITCH(const Text12& name, const Int& branch, const Int& ss);
// CHKNODE on each node but ground (0), which a model's terminal may be on.
void check_nodes(const Text12& name, Int ss, std::span<const Int> nodes);
inline void check_nodes(const Text12& name, Int ss, std::initializer_list<Int> nodes) {
    check_nodes(name, ss, std::span<const Int>(nodes.begin(), nodes.size()));
}

// The storage check's report of a table too small for what is asked of it:
// "KESTA: <table> array dimension exceeded" and the dimension required.
void dimension_report(std::string_view table, std::int64_t need);

}  // namespace kesta
