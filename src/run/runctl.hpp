// Run-control values that the run driver and the time-step loop set and the
// engine's other routines read, and the run settings of the start-up (from the
// front end or the console dialog) that the driver and the output read. Their
// rows are in the scalar table, run/scalars.def.
#pragma once

#include "run/scalars.hpp"
