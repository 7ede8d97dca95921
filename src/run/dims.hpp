// The dimension data area: required amounts and working dimensions.
#pragma once

#include "run/types.hpp"

namespace kesta {

inline constexpr int NDIMS = 70;
// NDUSE(k): the amount the case requires (read from DIMENSIONS:).
inline FVec<Int, NDIMS> NDUSE;
// ND(k): the working dimension actually allocated; fixed after the first run.
inline FVec<Int, NDIMS> ND;

}  // namespace kesta
