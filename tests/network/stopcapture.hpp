// Runs a routine that must stop the run and returns what it wrote.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "support/testsupport.hpp"

namespace kesta::test {

template <class F>
std::string output_of_stop(F&& f) {
    const StopOutcome o = capture_stop(std::forward<F>(f));
    EXPECT_TRUE(o.stopped) << o.out;
    return o.out;
}

}  // namespace kesta::test
