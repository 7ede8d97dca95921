// Declarations of the foundation's scalars, generated from scalars.def.
#pragma once

#include "run/types.hpp"

namespace kesta {

// The UMEC input record of the transformer set-up: 28 reals.
using UmecRecord = FVec<Real, 28>;

#define KESTA_SCALAR(type, name, init) inline type name{init};
#include "run/scalars.def"
#undef KESTA_SCALAR

}  // namespace kesta
