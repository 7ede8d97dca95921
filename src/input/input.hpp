// Chief header of the case input: the unit stack, the line reader, the map-file
// reader and its section readers.
//
// The input sits above the network (the branch reader stamps the matrix) and
// below the output; the transformer and line readers are models, called through
// UPCALLS.
#pragma once

#include "input/casedata.hpp"
#include "input/dimensions.hpp"
#include "input/linereader.hpp"
#include "input/mapreader.hpp"
#include "input/units.hpp"
#include "run/inputpos.hpp"
