// The input position and the case counts that the case input writes and lower
// layers read (the abnormal-termination report prints the input position; the
// network solution reads the subsystem count and the matrix layout). Their rows
// are in the scalar table, run/scalars.def.
#pragma once

#include "run/scalars.hpp"
