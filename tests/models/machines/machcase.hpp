// Helpers of the machine tests: the test machines' data, the module's part at time
// zero (its data file opened at its section for a machine that reads its own
// lines), and measures over whole cycles.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "input/linereader.hpp"
#include "input/units.hpp"
#include "run/run.hpp"
#include "support/modelcase.hpp"

namespace kesta::test {

inline constexpr Real kDelt = 50e-6;
inline constexpr Real kTwoPi = 6.283185307179586;
inline constexpr Real kWb = 376.99111843077515;

// Checks made inside the case's routines print while the run's output is
// captured; a failed one shows the run's output here.
inline void report(const ModelRun& run) {
    if (::testing::Test::HasFailure()) ADD_FAILURE() << "the run wrote:\n" << run.out;
}

// The module's part around a machine that reads its own lines: at time zero its
// data file is opened at its section before the call and closed after it.
inline void with_section(const char* file, const char* section, const std::function<void()>& call) {
    if (TIMEZERO) {
        DATAFNAME = file;
        OPENFILE();
        SECTION = section;
        GOTOSECTION();
    }
    call();
    if (TIMEZERO) CLOSEFILE();
}

// Largest magnitude of samples [from, from + n).
inline Real peak(const std::vector<Real>& x, std::size_t from, std::size_t n) {
    Real p = 0.0;
    for (std::size_t k = from; k < from + n && k < x.size(); ++k) p = std::max(p, std::fabs(x[k]));
    return p;
}
inline Real mean(const std::vector<Real>& x, std::size_t from, std::size_t n) {
    Real s = 0.0;
    for (std::size_t k = from; k < from + n; ++k) s += x.at(k);
    return s / static_cast<Real>(n);
}

}  // namespace kesta::test
