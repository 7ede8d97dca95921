// Chief header of the network solution.
//
// The network sits on the foundation (src/run/) and below the input, the output,
// the models and the driver; it reaches a model only through UPCALLS.
//
// The branch, node and switch arrays are storage arrays (run/storage.def), one
// column per subsystem. Sign conventions used throughout:
//  - branch voltage v = V(IEF) - V(IET), a ground end (node 0) counting 0;
//  - branch current CBR flows from IEF to IET: CBR = GEQ x (v + EBR) + CCBR;
//  - a history current h enters CCNODE as +h at IEF and -h at IET; the right-hand
//    side gets -h at IEF and +h at IET, and a source term GEQ x EBR likewise;
//  - before time zero GM holds a conductance between two nodes as a positive
//    value in both off-diagonal entries and a conductance to ground on the
//    diagonal; the time-step loop then replaces each diagonal by its column sum
//    and records it (GMFORM); add_conductance follows the form in force.
// Names ending in D hold the value at the previous committed point.
#pragma once

#include "network/branchset.hpp"
#include "network/gmstore.hpp"
#include "network/solution.hpp"
#include "network/switching.hpp"
#include "run/inputpos.hpp"
#include "run/run.hpp"

namespace kesta {

// Switch request codes posted in IORV (0 = none). Codes 2, 5, 8, 10 and 15 are
// compared by magnitude, 3, 4 and 13 by signed value.
inline constexpr Int SWREQ_NOW = 6;      // nothing pending: set at a step boundary
inline constexpr Int SWREQ_IZERO = 2;    // branch current crosses SWLEVEL
inline constexpr Int SWREQ_ICHOP = 13;   // +13 current rises above, -13 falls below SWLEVEL
inline constexpr Int SWREQ_VLEVEL = 3;   // +3 voltage rises above, -3 falls below SWLEVEL
inline constexpr Int SWREQ_VABS = 4;     // |voltage| rises above |SWLEVEL|
inline constexpr Int SWREQ_TIME = 8;     // the time SWLEVEL lies in the sub-step
inline constexpr Int SWREQ_VCROSS = 10;  // branch voltage crosses SWLEVEL
inline constexpr Int SWREQ_VSEG = 5;     // surge arrester leaves its segment
inline constexpr Int SWREQ_ISEG = 15;    // current-segment device leaves its segment

// Tolerance of the level tests of the request codes.
inline constexpr Real SWREQ_TOL = 1e-10;

}  // namespace kesta
