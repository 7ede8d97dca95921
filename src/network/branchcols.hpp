// The branch columns of one subsystem that the per-step sweeps read and write,
// the dispatch of a branch to the sweep compiled for its R-L-C parts, and the
// copy of a branch column that leaves some branches of the last group alone.
#pragma once

#include <algorithm>
#include <type_traits>

#include "network/col.hpp"
#include "network/network.hpp"

namespace kesta {

struct BranchCols {
    Col<Int> ief, iet;
    Col<Real> geq, cbr, cbrsol, ccbr, ccbrd, ccl, ccld, ccc, cccd, v12l, v20l, g2l, g2c, rlg, rcg, rcl, rsc, rsl;
    BranchCols() = default;
    BranchCols(Int ss, Int nbr)
        : ief(col_of(IEF, ss, nbr)),
          iet(col_of(IET, ss, nbr)),
          geq(col_of(GEQ, ss, nbr)),
          cbr(col_of(CBR, ss, nbr)),
          cbrsol(work_of(CBRSOL, nbr)),
          ccbr(col_of(CCBR, ss, nbr)),
          ccbrd(col_of(CCBRD, ss, nbr)),
          ccl(col_of(CCL, ss, nbr)),
          ccld(col_of(CCLD, ss, nbr)),
          ccc(col_of(CCC, ss, nbr)),
          cccd(col_of(CCCD, ss, nbr)),
          v12l(col_of(V12L, ss, nbr)),
          v20l(col_of(V20L, ss, nbr)),
          g2l(col_of(G2L, ss, nbr)),
          g2c(col_of(G2C, ss, nbr)),
          rlg(col_of(RLG, ss, nbr)),
          rcg(col_of(RCG, ss, nbr)),
          rcl(col_of(RCL, ss, nbr)),
          rsc(col_of(RSC, ss, nbr)),
          rsl(col_of(RSL, ss, nbr)) {}
};

// Calls f(inductive, capacitive) with the two as compile-time constants.
template <class F>
void with_parts(bool ind, bool cap, F&& f) {
    using Yes = std::true_type;
    using No = std::false_type;
    if (ind && cap)
        f(Yes{}, Yes{});
    else if (ind)
        f(Yes{}, No{});
    else if (cap)
        f(No{}, Yes{});
    else
        f(No{}, No{});
}

// to(k) = from(k) for the n entries from `first`. A short run (a column of a
// small subsystem) goes entry by entry: a library call costs more than it. The
// bound of 4 in the loop lets the compiler unroll it instead of calling one.
inline void copy_range(Col<Real> from, Col<Real> to, Int first, Int n) {
    if (n > 4) {
        std::copy_n(&from[first], n, &to[first]);
        return;
    }
#pragma GCC unroll 4
    for (Int k = 0; k < n && k < 4; ++k) to[first + k] = from[first + k];
}

// to(b) = from(b) for b = 1 to n, except the branches at positions r of `list`
// (in branch order) for which keep(b) holds: one block copy for each run between.
template <class Keep>
void copy_except(Col<Real> from, Col<Real> to, Int n, Col<Int> list, GroupRange r, Keep keep) {
    Int first = 1;
    auto run = [&](Int end) {
        if (end > first) copy_range(from, to, first, end - first);
    };
    for (Int p = r.first; p <= r.last; ++p) {
        const Int b = list[p];
        if (!keep(b)) continue;
        run(b);
        first = b + 1;
    }
    run(n + 1);
}

}  // namespace kesta
