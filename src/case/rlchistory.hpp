// The step of the R-L-C multi-port component's histories, apart so that the tests
// can run it with the port count known and unknown to the compiler.
#pragma once

#include <type_traits>
#include <utility>

#include "run/types.hpp"

namespace kesta::thecase {

// (i, j) of a lower triangle packed by rows, 1-based, either order.
constexpr Int packed_index(Int i, Int j) { return i >= j ? i * (i - 1) / 2 + j : j * (j - 1) / 2 + i; }

// Row i of the step below.
template <class Ports, class V>
void rlc_history_row(const Ports n, const Int i, const Real* gl, const Real* gc, Real* h, V v) {
    Real glv = 0.0, gcv = 0.0;
    for (Int j = 1; j <= n; ++j) {
        const Int k = packed_index(i, j);
        glv += gl[k] * v(j - 1);
        gcv += gc[k] * v(j - 1);
    }
    Real& il = h[i - 1];
    Real& ic = h[n + i - 1];
    il += 2.0 * glv;
    ic = -ic - 2.0 * gcv;
}

// One step's history update from the packed constants g (GL, then GC, each n(n+1)/2)
// and the port voltages v(0 .. n-1): IL += 2 GL v, IC := -IC - 2 GC v, with h holding
// IL(1..n) then IC(1..n). Each row's products are summed in port order. n is an Int,
// or a std::integral_constant for a count the step is compiled for, whose rows then
// unroll; both give the same bits.
template <class Ports, class V>
void rlc_histories(const Ports n, const Real* g, Real* h, V v) {
    const Real* const gl = g - 1;  // packed_index counts from 1
    const Real* const gc = gl + n * (n + 1) / 2;
    if constexpr (std::is_integral_v<Ports>) {
        for (Int i = 1; i <= n; ++i) rlc_history_row(n, i, gl, gc, h, v);
    } else {
        [&]<Int... I>(std::integer_sequence<Int, I...>) {
            (rlc_history_row(n, I + 1, gl, gc, h, v), ...);
        }(std::make_integer_sequence<Int, Ports::value>{});
    }
}

// Port counts that get a step compiled for their count.
constexpr Int kUnrolledPorts = 8;

}  // namespace kesta::thecase
