// Chief header of the output subsystem: the output files, the text plot and the
// progress report, and the snapshots.
#pragma once

#include "output/outfiles.hpp"
#include "output/snapshot.hpp"
#include "output/textplot.hpp"
#include "run/runctl.hpp"
