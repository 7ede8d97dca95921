/*
 * Hands the driver one case made of four routines: three do nothing, and the last copies subsystem
 * 1's node voltages to the output channels.
 */
#include "support/standin.hpp"

#include <algorithm>

#include "network/network.hpp"
#include "run/driver/case_table.hpp"
#include "run/storage.hpp"

namespace kesta::test {

namespace {
void dyn_begin() {}
void out_begin() {}
void station_dyn() {}

// OCN(k) := VNODE(k, 1) for k = 1..min(NOCN, NBUS(1)); every other channel is left alone.
void station_out() {
    if (NSUBSYS < 1) return;
    const auto v = VNODE.col(1);
    const auto ocn = OCN.all();
    // Negative counts become 0 before the cast, which would otherwise make them huge; NOCN = 5
    // with NBUS(1) = 3 copies three values.
    const auto n = std::min<std::size_t>({static_cast<std::size_t>(std::max<Int>(NOCN, 0)),
                                          static_cast<std::size_t>(std::max<Int>(NBUS(1), 0)), v.size(),
                                          ocn.size()});
    std::copy_n(v.begin(), n, ocn.begin());
}
}  // namespace

void register_standin_case() { register_case({dyn_begin, out_begin, station_dyn, station_out}); }

}  // namespace kesta::test
