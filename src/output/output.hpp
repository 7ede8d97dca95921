// Chief header of the output subsystem: the output files, the text plot and the
// progress report, and the snapshots.
//
// The output sits above the input (it opens files through the unit stack) and
// below the models and the driver.
#pragma once

#include "output/outfiles.hpp"
#include "output/snapshot.hpp"
#include "output/textplot.hpp"
#include "run/runctl.hpp"
