// Declarations of every storage array, generated from storage.def.
#pragma once

#include "run/types.hpp"
#include "run/dims.hpp"

namespace kesta {

#define KESTA_ARRAY(name, elem, rank, group, reset, ...) inline FArray<elem, rank> name{#name};
#define KESTA_FAMILY(name, elem, group, reset, ext) inline Family<elem> name{#name};
#include "run/storage.def"
#undef KESTA_ARRAY
#undef KESTA_FAMILY

}  // namespace kesta
