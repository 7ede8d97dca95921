// Taking a subsystem's step plan: every column checked against the counts the
// routines loop to, once.
#include "network/stepplan.hpp"

#include <cstdlib>
#include <vector>

namespace kesta {

// The path step_plan_slot takes for a number outside the slots it has. Growing the vector may move
// every plan, so a plan reference held across a call for a higher subsystem number may dangle. A
// first call with ss = 3 makes three slots; the unused two keep ss = 0, which stops current()
// before it reads through their null pointers.
StepPlan& new_step_plan_slot(Int ss) {
    if (ss < 1) {
        const std::int64_t idx = ss, ext = static_cast<std::int64_t>(step_plans.size());
        program_fault("subsystem out of range", "step plan", &idx, 1, &ext, 1);
    }
    if (static_cast<std::size_t>(ss) > step_plans.size()) step_plans.resize(static_cast<std::size_t>(ss));
    return step_plans[static_cast<std::size_t>(ss - 1)];
}

// Zero matches no subsystem number, so the next step_plan call finds the slot stale. The bounds
// test keeps step_plan_slot from creating a slot merely to mark it.
void drop_step_plan(Int ss) {
    if (ss >= 1 && static_cast<std::size_t>(ss) <= step_plans.size()) step_plan_slot(ss).ss = 0;
}

void StepPlan::take(Int s) {
    ss = s;
    // Addresses, not values: current() compares the live counts behind them with the copies kept
    // in n, nbr, nsw and nn.
    sub = {.nbus = &NBUS(s),
           .nbranch = &NBRANCH(s),
           .nswitch = &NSWITCH(s),
           .nnorton = &NNORTON(s),
           .mxinv = &MXINV(s),
           .ntrafo = &NTRAFO(s),
           .groupend = &BRGROUPEND(kGroupOther, s),
           .groupnb = &BRGROUPNB(s),
           .interpolate = &INTERPOLATE(s),
           .extrapolate = &EXTRAPOLATE(s),
           .detect_chatter = &DETECT_CHATTER(s),
           .remove_chatter = &REMOVE_CHATTER(s),
           .retriang = &RETRIANG(s),
           .factpacked = &FACTPACKED(s),
           .idealss = &IDEALSS(s),
           .chatter_level = &CHATTER_LEVEL(s)};
    n = NBUS(s);
    nbr = NBRANCH(s);
    nsw = NSWITCH(s);
    nn = NNORTON(s);

    br = BranchCols(s, nbr);
    vnode = col_of(VNODE, s, n);
    vsol = work_of(VSOL, n);
    rhs = work_of(RHS, n);
    work = work_of(SOLVWK1, n);
    cline = col_of(CLINE, s, n);
    clined = col_of(CLINED, s, n);
    ccnode = col_of(CCNODE, s, n);
    ccnoded = col_of(CCNODED, s, n);
    gnorton = col_of(GNORTON, s, n);
    gnortond = col_of(GNORTOND, s, n);
    cnorton = col_of(CNORTON, s, n);
    cnortond = col_of(CNORTOND, s, n);
    piv = col_of(PIVINV, s, n);
    gnortchg = work_of(GNORTCHG, n);
    nortonbus = col_of(NORTONBUS, s, nn);
    chatvn = col_of(CHATVN, s, n);

    list = col_of(BRGROUP, s, nbr);
    thisbr = col_of(THISBR, s, nbr);
    iorv = col_of(IORV, s, nbr);
    iswbr = col_of(ISWBR, s, nsw);
    // Indexed by branch number, as in left[iswbr[k]], hence nbr entries and not nsw.
    left = work_of(NSWLEFT, nbr);
    chatcb = col_of(CHATCB, s, nbr);
    defrd = col_of(DEFRDBR, s, nbr);
    source = col_of(SOURCE, s, nbr);
    ideal = col_of(IDEALBR, s, nbr);
    ind = col_of(INDUCTOR, s, nbr);
    cap = col_of(CAPACITR, s, nbr);
    geqchg = work_of(GEQCHG, nbr);
    intrp = work_of(INTRPBR, nbr);
    ebr = col_of(EBR, s, nbr);
    ebrd = col_of(EBRD, s, nbr);
    geqd = col_of(GEQD, s, nbr);
    swfrac = col_of(SWFRAC, s, nbr);
    for (Int g = kGroupR; g <= kGroupOther; ++g) group[g - 1] = group_range(s, static_cast<BranchGroup>(g));

    nodeend = col_of(NODEBREND, s, n);
    // nodeend must be taken first, as its last entry gives the length here; with no nodes there is
    // no such entry to read.
    nodebr = col_of(NODEBR, s, n > 0 ? nodeend[n] : 0);
    sign = col_of(NODEBRSIGN, s, n > 0 ? nodeend[n] : 0);

    frfirst = col_of(FRFIRST, s, n);
    frlast = col_of(FRLAST, s, n);
    // No count is passed, because a later factorisation can rebuild these lists without making the
    // plan stale.
    frnode = col_of(FRNODE, s, 0);
    bsfirst = col_of(BSFIRST, s, n);
    bslast = col_of(BSLAST, s, n);
    bsnode = col_of(BSNODE, s, 0);
    frval = col_of(FRVAL, s, 0);
    bsval = col_of(BSVAL, s, 0);

    trafos.clear();
    // Stops at NTRAFO matches. each_trafo compares number and winding count with these entries and
    // takes fresh columns where they differ.
    for (Int t = 1; t <= NTRFTOT && static_cast<Int>(trafos.size()) < NTRAFO(s); ++t)
        if (std::abs(TRSS(t)) == s) trafos.push_back({t, TRNWDG(t), WindingCols(t, TRNWDG(t))});

    // Last, so that a fault above leaves the plan stale.
    epoch = storage_epoch;
}

}  // namespace kesta
