// Chief header of the case input: the unit stack, the line reader, the map-file
// reader and its section readers.
#pragma once

#include "input/casedata.hpp"
#include "input/dimensions.hpp"
#include "input/linereader.hpp"
#include "input/mapreader.hpp"
#include "input/units.hpp"
#include "run/inputpos.hpp"
