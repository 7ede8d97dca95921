// Services of the output files and snapshots that callers need before their owner
// has built them. Each has the least behaviour its callers need; its owner replaces it.
#pragma once

#include "run/types.hpp"

namespace kesta {

// Output files: 0 report the names of run NRUN, 1 open, 2 close, 3 write this step.
void OUTPUTFILE(const Int& mode);
// The plot line of the present step on the message unit.
void TEXTPLOT();
// The progress report of the run.
void PROGRESS(const Logical& connected);

// Snapshots: load a snapshot start, update its map, write a snapshot, list the
// snapshots written.
void READSNP();
void UPDATE_MAP();
void WRITESNP();
void SNAPNAME(const Int& mode);

}  // namespace kesta
