// Chief header of run control: the run-control data area, the storage families,
// the dimensions and the storage pointers.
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
