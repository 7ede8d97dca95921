// Snapshots: the writer with its section writers, the file naming, and the
// reader of a snapshot start with its restores and the map update.
#pragma once

#include <string>

#include "run/types.hpp"

namespace kesta {

// Writes a snapshot of the present state (at the end of a step, or between steps
// while RTSNAP is set) and, for a timed one, moves TSNAP on by SNAPINTV. The file
// is written under a temporary name and takes its own name only once complete.
void WRITESNP();
// The section writers: the separator line and PARAMETERS: on a given unit, the
// others on CURUNIT.
void WRITELINE(const Int& unit);
void WRITEPARM(const Int& unit);
void WRITESSYSDIM();
void WRITESTORS();
void WRITEMAP();

// Mode 1 opens the snapshot a run starts from; mode 3 names (and numbers) the next
// snapshot and opens it for writing; mode 0 lists the snapshots the run wrote.
void SNAPNAME(const Int& mode);
// The name of the next snapshot to write (from RTSNAPFNAME while RTSNAP is set, else
// SNAPFNAME; numbered 01 to 10 with SNAPNEWF, with a notice when the numbers start
// again); raises that kind's counter.
std::string snap_write_name();

// Loads the case of a snapshot start from STARTFILE.
void READSNP();
// Its steps: the storage arrays, the node map and channel list, the map update.
void READSTORS();
void READMAP();
void UPDATE_MAP();

// Installs WRITEPARM and WRITESNP as the services lower layers call.
void install_snapshots();

}  // namespace kesta
