// Checks of the line set-up that the entry reader and the model blocks share.
#pragma once

#include <cstdint>
#include <string>

#include "models/lines/entries.hpp"
#include "network/branchset.hpp"
#include "run/types.hpp"

namespace kesta::lines {

// A mode's (or a phase-domain delay group's) travel time in steps below one step:
// the warning pair, the step raised to one, and after the last short one the
// pre-scan counted the closing message, which ends the run when one of them is
// shorter than 0.8 steps. The two families word the closing message apart.
enum class ShortReport { kMode, kGroup };
void check_short_mode(Real& steps, const std::string& shown, ShortReport kind = ShortReport::kMode);

// The travel time t_ms of modal mode g, the k-th of its line: the short-mode
// check, TLDELAY and TLFRAC, and the mode's ring slots counted on in travwaves
// (message 36 beyond TRAVWAVES, after the name line in the header form).
void set_mode_delay(const EntryReader& rd, bool header, Int g, Int k, Real t_ms, const LineOptions& opt,
                    Int& travwaves);

// Maps the page-local end nodes of one conductor into subsystem nodes and checks
// them against the end subsystems (messages 38 and 39, after the node box of the
// entry's form; a header-form entry writes its name line first).
void map_end_nodes(const EntryReader& rd, bool header, Int pagebase, Int ss1, Int ss2, Int line_no, Int& node1,
                   Int& node2);

// Line data beyond a dimension: the name line, the error, and the stop.
[[noreturn]] void exceeds(const EntryReader& rd, const char* key, std::int64_t needed, Int allocated);
// Stops when `last` lies beyond the dimension `nd` of key.
inline void fits(const EntryReader& rd, const char* key, std::int64_t last, Int nd) {
    if (last > nd) exceeds(rd, key, last, nd);
}

// The connection-count box of a header-form entry whose data give another count.
void connection_count_box(const EntryReader& rd);

// Stamps an n x n terminal conductance m(j, k) of a line end on the nodes
// nodes[1..n] of subsystem ss into its conductance store: conductor k's column
// sum to ground at its node, -m(j, k) at (node j, node k); conductors on one node
// add nothing between them. Each off-diagonal entry takes its own element: a
// phase-domain line's matrix need not be symmetric, and with the column sums the
// nodal matrix is then m itself.
template <class M>
void stamp_terminal(Int ss, const Int* nodes, Int n, M m) {
    for (Int k = 1; k <= n; ++k) {
        const Int nk = nodes[k];
        Real sum = 0.0;
        for (Int j = 1; j <= n; ++j) {
            const Real g = m(j, k);
            sum += g;
            if (j != k) add_conductance_entry(ss, nodes[j], nk, -g);
        }
        add_conductance(ss, nk, 0, sum);
    }
}

// A catalogue message of the set-up; messages 30 to 39 stop the run.
[[noreturn]] void line_msg(Int number, Int i1, Int i2 = 0, Int i3 = 0);

}  // namespace kesta::lines
