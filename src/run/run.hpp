// Chief header of run control: the run-control data area, the storage families,
// the dimensions and the storage pointers.
//
// Layers, lowest first: this foundation (src/run/); then the network, the input
// and the output in a chain (the input stamps the matrix, the output opens files
// through the unit stack); the link beside them on the foundation; the models
// above them all; the driver (src/run/driver/) above the models; the case on top.
// Includes point downwards only. A lower layer calls up through UPCALLS
// (run/upcalls.hpp, filled by install_model_services) or the case table.
#pragma once

#include "run/blocks.hpp"
#include "run/checks.hpp"
#include "run/dims.hpp"
#include "run/inputpos.hpp"
#include "run/runctl.hpp"
#include "run/scalars.hpp"
#include "run/storage.hpp"
#include "run/storage_model.hpp"
#include "run/types.hpp"
#include "run/utility.hpp"
