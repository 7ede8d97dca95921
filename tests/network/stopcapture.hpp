// Runs a routine that must stop the run and returns what it wrote.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "run/stops.hpp"
#include "support/testsupport.hpp"

namespace kesta::test {

template <class F>
std::string output_of_stop(F&& f) {
    StdoutCapture cap;
    cap.start();
    bool stopped = false;
    try {
        f();
    } catch (const StandaloneStop&) {
        stopped = true;
    }
    const std::string out = cap.stop();
    EXPECT_TRUE(stopped) << out;
    return out;
}

}  // namespace kesta::test
