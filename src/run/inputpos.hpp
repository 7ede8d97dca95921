// The input position and the case counts that the case input writes and lower
// layers read (the abnormal-termination report prints the input position; the
// network solution reads the subsystem count and the matrix layout).
#pragma once

#include "run/types.hpp"

namespace kesta {

inline Text72 CURLINE;      // the last line the line reader read, whatever its kind
inline Text72 DATAFNAME;    // the file to open next, and the data file being read
inline Text34 MAPSNAPNAME;  // the map or snapshot file of the run
inline Text34 STARTFILE("datafile");  // the file the run starts from (start-up settings)

inline Int NSUBSYS = 0;           // subsystems of the case (from DIMENSIONS:)
inline Logical USE_SUBSYSDIM;     // per-subsystem matrix layout (from PARAMETERS:)

}  // namespace kesta
