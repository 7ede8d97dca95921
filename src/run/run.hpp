// Chief header of run control: the run-control data area, the storage families,
// the dimensions and the storage pointers.
#pragma once

#include "run/checks.hpp"
#include "run/dims.hpp"
#include "run/inputpos.hpp"
#include "run/runctl.hpp"
#include "run/scalars.hpp"
#include "run/storage.hpp"
#include "run/storage_model.hpp"
#include "run/types.hpp"
#include "run/utility.hpp"

namespace kesta {

// Takes a block of n slots at the running pointer p: returns its start and
// advances p by n, the same on every call of a model.
inline Int take_block(Int& p, Int n) {
    const Int start = p;
    p += n;
    return start;
}

}  // namespace kesta
