// Branch groups of the per-step sweeps: each plain kind in its own tight loop,
// everything that needs the general treatment in branch order, and per node the
// branches whose history current it receives.
#include "network/col.hpp"
#include "network/network.hpp"
#include "network/stepplan.hpp"

namespace kesta {

namespace {

BranchGroup group_of(Int b, Int ss) {
    if (SWITCH(b, ss) || IDEALBR(b, ss) || SOURCE(b, ss) || DEFRDBR(b, ss)) return kGroupOther;
    const bool l = INDUCTOR(b, ss), c = CAPACITR(b, ss);
    return l ? (c ? kGroupLC : kGroupL) : (c ? kGroupC : kGroupR);
}

bool has_history(Int b, Int ss) { return !DEFRDBR(b, ss) && (INDUCTOR(b, ss) || CAPACITR(b, ss)); }

}  // namespace

void regroup_branches(Int ss) {
    const Int n = NBUS(ss), nbr = NBRANCH(ss);
    Col<Int> end = col_of(BRGROUPEND, ss, kGroupOther);
    Col<Int> list = col_of(BRGROUP, ss, nbr);
    Int at = 0;
    for (Int g = kGroupR; g <= kGroupOther; ++g) {
        for (Int b = 1; b <= nbr; ++b)
            if (group_of(b, ss) == g) list[++at] = b;
        end[g] = at;
    }

    // The branch ends by node: count them, place each node's range, then fill
    // the ranges in branch order.
    Col<Int> nodeend = col_of(NODEBREND, ss, n);
    Col<Int> ief = col_of(IEF, ss, nbr), iet = col_of(IET, ss, nbr);
    for (Int i = 1; i <= n; ++i) nodeend[i] = 0;
    for (Int b = 1; b <= nbr; ++b) {
        if (!has_history(b, ss)) continue;
        if (ief[b] != 0) ++nodeend[ief[b]];
        if (iet[b] != 0) ++nodeend[iet[b]];
    }
    Int total = 0;
    for (Int i = 1; i <= n; ++i) {
        const Int count = nodeend[i];
        nodeend[i] = total;  // before the fill: the position before the node's range
        total += count;
    }
    Col<Int> nodebr = col_of(NODEBR, ss, total);
    Col<Real> sign = col_of(NODEBRSIGN, ss, total);
    auto add = [&](Int node, Int b, Real s) {
        const Int p = ++nodeend[node];
        nodebr[p] = b;
        sign[p] = s;
    };
    for (Int b = 1; b <= nbr; ++b) {
        if (!has_history(b, ss)) continue;
        if (ief[b] != 0) add(ief[b], b, 1.0);
        if (iet[b] != 0) add(iet[b], b, -1.0);
    }
    BRGROUPNB(ss) = n;
    drop_step_plan(ss);
}

}  // namespace kesta
