// A test case run once per benchmark iteration, timed by what its own routines
// measured into `spent` (manual time), so the case's start and inputs stay out.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

#include "support/modelcase.hpp"

namespace kesta {

inline void run_timed(benchmark::State& state, test::ModelCase& c, Int steps, std::chrono::duration<double>& spent) {
    for (auto _ : state) {
        spent = {};
        const test::ModelRun r = c.run(steps);
        if (r.stopped) {
            state.SkipWithError("the test case stopped");
            break;
        }
        state.SetIterationTime(spent.count());
    }
}

}  // namespace kesta
