// Services of the case input that callers need before their owner has built them.
// Each has the least behaviour its callers need; its owner replaces it.
#pragma once

#include "run/types.hpp"

namespace kesta {

// Loads the case of a data start from the map file named by STARTFILE.
void READDATA();
// Writes the DIMENSIONS: section of the amounts in use on the unit.
void WRITEDIM(const Int& unit);

inline Int IIISNP = 0;     // step of the snapshot the run started from; 0 for a data start
inline Int NSUBS = 0;      // page subsystems taken so far in PAGESUBS
inline Int CURUNIT = 49;   // top of the unit stack

}  // namespace kesta
