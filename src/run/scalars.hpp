// Declarations of the foundation's scalars, generated from scalars.def.
#pragma once

#include "run/types.hpp"

namespace kesta {

#define KESTA_SCALAR(type, name, init) inline type name{init};
#include "run/scalars.def"
#undef KESTA_SCALAR

}  // namespace kesta
