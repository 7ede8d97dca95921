// The console reports of a stand-alone run: the strip chart of the first ten
// channels and the share of the run completed.
#pragma once

#include "run/types.hpp"

namespace kesta {

// One plot line of the present step (and, on the first call of the process, the
// header). SCREEN_PMIN maps to plot column 1, SCREEN_PMAX to column 51.
void TEXTPLOT();

// The percentage of the run completed, about every tenth of the run; nothing when
// connected.
void PROGRESS(const Logical& connected);

}  // namespace kesta
