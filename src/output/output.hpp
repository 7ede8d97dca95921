// Chief header of the output subsystem: the output files, the text plot and the
// progress report.
#pragma once

#include "output/outfiles.hpp"
#include "output/textplot.hpp"
#include "run/runctl.hpp"
