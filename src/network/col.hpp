// One-based unchecked access to one subsystem's column of a storage array, for the
// per-step loops. The range is checked once when the column is taken.
#pragma once

#include <cstdlib>
#include <span>

#include "run/types.hpp"

namespace kesta {

template <class T>
class Col {
public:
    Col() = default;
    explicit Col(std::span<T> s) : p_(s.data()), n_(static_cast<Int>(s.size())) {}
    T& operator[](Int i) const { return p_[i - 1]; }
    Int size() const { return n_; }

private:
    T* p_ = nullptr;
    Int n_ = 0;
};

// Column ss of a per-subsystem array, of which the first `used` entries are read.
template <class A>
auto col_of(A& a, Int ss, Int used) {
    auto s = a.col(ss);
    if (used < 0 || static_cast<std::size_t>(used) > s.size()) {
        const std::int64_t idx = used, ext = static_cast<std::int64_t>(s.size());
        program_fault("count exceeds dimension", a.name(), &idx, 1, &ext, 1);
    }
    return Col<typename decltype(s)::element_type>(s);
}

// A work array (one dimension) of which the first `used` entries are read.
template <class A>
auto work_of(A& a, Int used) {
    auto s = a.all();
    if (used < 0 || static_cast<std::size_t>(used) > s.size()) {
        const std::int64_t idx = used, ext = static_cast<std::int64_t>(s.size());
        program_fault("count exceeds dimension", a.name(), &idx, 1, &ext, 1);
    }
    return Col<typename decltype(s)::element_type>(s);
}

}  // namespace kesta

namespace kesta {

// Calls f(t) for each transformer t whose windings lie in subsystem ss, in table
// order; more of them than NTRAFO(ss) calls the caller's stop instead.
template <class Stop, class F>
void each_transformer(Int ss, Int ntrf, const FArray<Int, 1>& trss, Int ntrafo, Stop stop, F f) {
    Int count = 0;
    for (Int t = 1; t <= ntrf; ++t) {
        if (std::abs(trss(t)) != ss) continue;
        if (++count > ntrafo) stop();
        f(t);
    }
}

}  // namespace kesta
