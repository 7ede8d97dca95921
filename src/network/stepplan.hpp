// One subsystem's step plan: the columns every per-step routine of the solution
// reads and writes, taken once and kept across steps. Taking some eighty checked
// columns on every step of every subsystem cost more than the sweeps over them on
// a small subsystem. The views are taken again whenever an array may have moved
// (any allocation or freeing), the branches were grouped afresh, or one of the
// counts they were checked against has changed.
#pragma once

#include <cstdint>
#include <vector>

#include "network/branchcols.hpp"
#include "network/col.hpp"
#include "network/network.hpp"
#include "run/upcalls.hpp"

namespace kesta {

// One transformer's winding columns and work vectors, checked once for its nw
// windings.
struct WindingCols {
    Col<Int> pos, neg;
    Col<Real> cur, curtot, hist1, hist2, satinj, i1, v2;
    const Real *m1, *m2;  // the winding matrices, by column
    Int ld;
    WindingCols(Int t, Int nw)
        : pos(col_of(TRNODEP, t, nw)),
          neg(col_of(TRNODEN, t, nw)),
          cur(col_of(TRWCUR, t, nw)),
          curtot(col_of(TRWCURTOT, t, nw)),
          hist1(col_of(TRWHIST1, t, nw)),
          hist2(col_of(TRWHIST2, t, nw)),
          satinj(col_of(TRSATINJ, t, nw)),
          i1(work_of(TRDYNWK1, nw)),
          v2(work_of(TRDYNWK2, nw)),
          m1(&col_of(TRWMAT1, t, nw * static_cast<Int>(TRWMAT1.extent(1)))[1]),
          m2(&col_of(TRWMAT2, t, nw * static_cast<Int>(TRWMAT2.extent(1)))[1]),
          ld(static_cast<Int>(TRWMAT1.extent(1))) {}
    Real mat1(Int w, Int j) const { return m1[(j - 1) * ld + (w - 1)]; }
    Real mat2(Int w, Int j) const { return m2[(j - 1) * ld + (w - 1)]; }
};

// A transformer of the subsystem as found when the plan was taken.
struct PlannedTrafo {
    Int t, nw;
    WindingCols cols;
};

// One subsystem's entries of the per-subsystem scalars the routines read every
// step (the array index checked once, like the columns).
struct SubsystemScalars {
    Int *nbus, *nbranch, *nswitch, *nnorton, *mxinv, *ntrafo;
    Int *groupend, *groupnb;  // the last group's end and the node count of the grouping
    Logical *interpolate, *extrapolate, *detect_chatter, *remove_chatter, *retriang, *factpacked, *idealss;
    Real* chatter_level;
};

struct StepPlan {
    // What the views were taken for.
    std::uint64_t epoch = 0;
    Int ss = 0, n = -1, nbr = -1, nsw = -1, nn = -1;
    SubsystemScalars sub{};

    BranchCols br;
    // Per node (the work vectors are shared by the subsystems).
    Col<Real> vnode, vsol, rhs, work, cline, clined, ccnode, ccnoded, gnorton, gnortond, cnorton, cnortond, piv;
    Col<Logical> gnortchg;
    Col<Int> nortonbus, chatvn;
    // Per branch.
    Col<Int> list, thisbr, iorv, iswbr, left, chatcb;
    Col<Logical> defrd, source, ideal, ind, cap, geqchg, intrp;
    Col<Real> ebr, ebrd, geqd, swfrac;
    GroupRange group[kGroupOther];
    // The history injections by node.
    Col<Int> nodeend, nodebr;
    Col<Real> sign;
    // The packed factors' lists.
    Col<Int> frfirst, frlast, frnode, bsfirst, bslast, bsnode;
    Col<Real> frval, bsval;
    // The transformers, in table order.
    std::vector<PlannedTrafo> trafos;

    GroupRange range(BranchGroup g) const { return group[g - 1]; }
    // The views still hold, and the branches are grouped for the counts.
    bool current(Int s) const {
        return epoch == storage_epoch && ss == s && n == *sub.nbus && nbr == *sub.nbranch && nsw == *sub.nswitch &&
               nn == *sub.nnorton && *sub.groupend == nbr && *sub.groupnb == n;
    }
    void take(Int s);
};

// The plans of the subsystems, one slot each (grown only when a subsystem is new).
inline std::vector<StepPlan> step_plans;
StepPlan& new_step_plan_slot(Int ss);
inline StepPlan& step_plan_slot(Int ss) {
    const auto k = static_cast<std::size_t>(ss);
    return ss >= 1 && k <= step_plans.size() ? step_plans[k - 1] : new_step_plan_slot(ss);
}

// Subsystem ss's plan, its branches grouped, its views taken again if stale.
inline const StepPlan& step_plan(Int ss) {
    StepPlan& p = step_plan_slot(ss);
    if (p.current(ss)) return p;
    group_branches(ss, false);
    if (!p.current(ss)) p.take(ss);
    return p;
}

// Marks subsystem ss's plan stale (its branches were grouped afresh).
void drop_step_plan(Int ss);

// Calls f(t, cols) for each transformer t of the plan's subsystem, in table order
// (more of them than NTRAFO calls `stop`), with its winding columns from the plan
// where they were taken for the same transformer and winding count.
template <class Stop, class F>
void each_trafo(const StepPlan& p, Stop stop, F f) {
    std::size_t k = 0;
    each_transformer(p.ss, NTRFTOT, TRSS, *p.sub.ntrafo, stop, [&](Int t) {
        const Int nw = TRNWDG(t);
        if (k < p.trafos.size() && p.trafos[k].t == t && p.trafos[k].nw == nw)
            f(t, p.trafos[k].cols);
        else
            f(t, WindingCols(t, nw));
        ++k;
    });
}

// The solution point of a pass (see solve.cpp) and a value there, from its
// present and previous values.
struct SolutionPoint {
    bool atstart, resolve, usefrac;
    Real frac0;
};
inline Real lerp(Real from, Real to, Real f) { return from + (to - from) * f; }
// A whole step from the committed state: the point of a pass with nothing
// located, re-solved or deferred.
inline constexpr SolutionPoint kWholeStep{false, false, false, 0.0};

// A branch's history current at the point: its own unless deferred.
inline Real ccbr_value(const StepPlan& p, Int b, const SolutionPoint& at) {
    const Real x = p.br.ccbr[b];
    if (!p.defrd[b]) return x;
    const Real xd = p.br.ccbrd[b];
    if (at.atstart) return p.geqchg[b] ? x : xd;
    if (at.resolve) return at.usefrac ? lerp(xd, x, at.frac0) : xd;
    return at.usefrac ? x + (x - xd) * at.frac0 : x;
}

// A source branch's voltage at the point. A built-in AC source with EXTRAPOLATE
// is evaluated afresh at a new point (when `eval`) rather than extrapolated.
inline Real ebr_value(const StepPlan& p, Int b, const SolutionPoint& at, bool is101, bool eval) {
    const bool fresh = is101 && *p.sub.extrapolate;
    if (at.atstart) return p.geqchg[b] ? p.ebr[b] : p.ebrd[b];
    if (at.resolve) {
        if (fresh || !at.usefrac) return p.ebrd[b];
        return lerp(p.ebrd[b], p.ebr[b], at.frac0);
    }
    if (fresh) {
        if (eval && UPCALLS.SRC_EVAL) UPCALLS.SRC_EVAL();
        return p.ebr[b];
    }
    const Real x = p.ebr[b];
    return at.usefrac ? x + (x - p.ebrd[b]) * at.frac0 : x;
}

// The per-step routines on a plan already taken: one subsystem's step takes it
// once, since neither the counts nor the arrays change within a step.
void BUILDRHS(const StepPlan& p, const Real& FRAC0, const Logical& USEFRAC, const Logical& RESOLVE,
              const Logical& ATSTART);
void SOLVEV(const StepPlan& p, const Real& FRAC0, const Logical& USEFRAC, const Logical& RESOLVE,
            const Logical& ATSTART);
void BRHIST(const StepPlan& p);
void DSMDYN(const StepPlan& p);
void INCALCVI(const StepPlan& p, const Real& FRAC0, const Real& FRAC, const Logical& STEPDONE, const Logical& USEFRAC,
              const Logical& ATSTART, const Logical& RESOLVE);
void CHATTEST(const StepPlan& p, Int mode);
void FINISHUP(const StepPlan& p);

// BUILDRHS and INCALCVI for a whole step (kWholeStep; INCALCVI with FRAC 1 and
// STEPDONE) of a subsystem without ideal branches: the general passes reduce to these.
void whole_step_rhs(const StepPlan& p);
void whole_step_commit(const StepPlan& p);
// Whether SOLVENET takes a subsystem's common step whole; off (for tests), every
// step goes through the general passes.
inline bool whole_steps = true;

}  // namespace kesta
