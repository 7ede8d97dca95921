// Data lines that a machine reads at time zero from the module's data file.
#pragma once

#include "run/types.hpp"

namespace kesta {

// The next data line of the current input unit (comment lines skipped), read
// list-directed into v[0 .. n-1]; a line that does not read stops the run under
// `routine` with the line and the file.
void read_data_line(const char* routine, Real* v, Int n);

}  // namespace kesta
