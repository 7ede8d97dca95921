// Loops over contiguous columns that are worth building for wider vectors as
// well: the build for the processor at hand is picked when the program starts.
// Only element-wise work goes there, whose results do not depend on the width
// (no fused multiply-add, no reordered sums).
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define KESTA_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define KESTA_VECTOR_CLONES
#endif
