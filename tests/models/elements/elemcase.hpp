// Helpers of the element tests: the time step and the storage room of the cases.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "run/run.hpp"
#include "support/modelcase.hpp"

namespace kesta::test {

inline constexpr Real kDelt = 50e-6;
inline constexpr Real kTwoPi = 6.283185307179586;

// Room for a few sources and current sources.
inline const std::string kElementDims = " STORI = 60\n STORF = 80\n STORL = 10\n RTCF = 40\n RTCI = 10\n";

// Checks made inside the case's routines print while the run's output is
// captured; a failed one shows the run's output here.
inline void report(const ModelRun& run) {
    if (::testing::Test::HasFailure()) ADD_FAILURE() << "the run wrote:\n" << run.out;
}

}  // namespace kesta::test
