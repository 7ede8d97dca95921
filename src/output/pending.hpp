// Services of the output files and snapshots that callers need before their owner
// has built them. Each has the least behaviour its callers need; its owner replaces it.
#pragma once

#include "output/output.hpp"
#include "run/types.hpp"

namespace kesta {

// Snapshots: load a snapshot start, update its map, write a snapshot, list the
// snapshots written.
void READSNP();
void UPDATE_MAP();
void WRITESNP();
void SNAPNAME(const Int& mode);

}  // namespace kesta
