// The per-step network solution: for each subsystem, detect what changed,
// re-factor from the lowest changed node, form the history currents and solve;
// a switching located inside the step is committed at its instant, the switch
// changed, the subsystem re-solved there, and the rest of the step covered.
#include <algorithm>
#include <cmath>

#include "network/col.hpp"
#include "network/network.hpp"
#include "network/stepplan.hpp"
#include "run/messages.hpp"
#include "run/records.hpp"
#include "run/upcalls.hpp"

namespace kesta {

namespace {

constexpr Real kTiny = 1e-20;
constexpr Real kRelChange = 1e-10;

inline bool changed(Real before, Real now) { return std::fabs(before - now) > std::fabs(before) * kRelChange; }

// The Norton buses of every subsystem, from the models' set-up at time zero.
void build_norton_lists() {
    for (Int ss = 1; ss <= NSUBSYS; ++ss) {
        const Int n = NBUS(ss);
        Col<Real> g = col_of(GNORTON, ss, n), gd = col_of(GNORTOND, ss, n), c = col_of(CNORTON, ss, n),
                  cd = col_of(CNORTOND, ss, n);
        Col<Logical> is = col_of(ISNORTON, ss, n);
        Col<Int> list = col_of(NORTONBUS, ss, n);
        Int count = 0;
        for (Int i = 1; i <= n; ++i) {
            gd[i] = g[i];
            cd[i] = c[i];
            if (std::fabs(g[i]) > kTiny || std::fabs(c[i]) > kTiny || is[i]) list[++count] = i;
        }
        NNORTON(ss) = count;
    }
}

// The common step, taken when the passes below would make it: no switch to
// locate, nothing to re-solve, no re-factorisation pending with chatter removal
// (the loop's half step) and no ideal branch. Its one pass is the loop's with the
// flags folded: the point of a whole step, FRAC 1, the step done.
bool whole_step(const StepPlan& plan, bool resolve) {
    if (!whole_steps || plan.nsw != 0 || resolve || *plan.sub.idealss) return false;
    Logical& retriang = *plan.sub.retriang;
    if (!*plan.sub.remove_chatter) retriang = false;
    if (retriang) return false;
    whole_step_rhs(plan);
    SOLVEV(plan, kWholeStep.frac0, Logical(kWholeStep.usefrac), Logical(kWholeStep.resolve),
           Logical(kWholeStep.atstart));
    TSUB = (NSTEP - 1 + kWholeStep.frac0 + 1.0) * DELT;
    whole_step_commit(plan);
    FINISHUP(plan);
    return true;
}

// One subsystem's step: preparation, then the sub-step loop.
void solve_subsystem(Int ss) {
    const StepPlan& plan = step_plan(ss);
    const Int n = plan.n, nsw = plan.nsw;
    TSUB = (NSTEP - 1) * DELT;

    const Int nn = plan.nn;
    const Col<Int> buses = plan.nortonbus;
    const Col<Real> g = plan.gnorton, gd = plan.gnortond;
    const Col<Logical> gchg = plan.gnortchg;
    Int& mxinv = *plan.sub.mxinv;
    for (Int k = 1; k <= nn; ++k) {
        const Int u = buses[k];
        gchg[u] = changed(gd[u], g[u]);
        if (gchg[u]) mxinv = std::min(mxinv, u);
    }

    // Only switches ever mark a changed conductance, and FINISHUP clears their
    // marks, so every other entry is already false here.
    const Col<Logical> geqchg = plan.geqchg, intrp = plan.intrp;
    const Col<Int> iswbr = plan.iswbr, left = plan.left;
    const bool interpolate = *plan.sub.interpolate;
    for (Int k = 1; k <= nsw; ++k) {
        const Int c = iswbr[k];
        const Int d = std::abs(plan.iorv[c]);
        plan.swfrac[c] = kNoSwitching;
        intrp[c] = interpolate && d != 0 && d != SWREQ_NOW;
        left[c] = (d == SWREQ_VSEG || d == SWREQ_ISEG) ? 0 : 10;
        geqchg[c] = changed(plan.geqd[c], plan.br.geq[c]);
    }

    Logical& retriang = *plan.sub.retriang;
    Logical RESOLVE = mxinv <= n && interpolate;
    Logical ATSTART = RESOLVE;
    Logical USEFRAC = false, STEPDONE = false;
    Real FRAC0 = 0.0, FRACSW = 0.0, FRACGRP = kNoSwitching, FRAC = 1.0;
    ITRIANG(ss);
    if (!RESOLVE) BRHIST(plan);
    if (whole_step(plan, RESOLVE)) return;

    // A bound on the passes of one step: past it the rest of the step is taken
    // without interpolation, so a chattering switch cannot hold the run.
    const Int bound = 100 + 20 * nsw;
    Int passes = 0;
    for (;;) {
        if (++passes == bound) {
            FreeRecord t;
            t << "at time" << TSUB << "; the step is finished without further interpolation";
            compwarn_lines(0, 0, {"Too many switching passes in subsystem " + std::to_string(ss), t.str()});
            for (Int k = 1; k <= nsw; ++k) intrp[iswbr[k]] = false;
        }
        if (!*plan.sub.remove_chatter) retriang = false;
        BUILDRHS(plan, FRAC0, USEFRAC, RESOLVE, ATSTART);
        SOLVEV(plan, FRAC0, USEFRAC, RESOLVE, ATSTART);
        INTERPOL(ss, FRAC0, FRACSW, FRACGRP, ATSTART, RESOLVE);

        bool half = false;
        if (RESOLVE) {
            USEFRAC = true;
            STEPDONE = false;
            if (FRACSW <= 1.0) FRACSW = std::min(1.0, FRACGRP);
            FRAC = std::min(FRACSW, 1.0);
        } else {
            if (retriang && FRACGRP > 0.5001 && FRAC0 < 0.5) {
                FRACSW = FRACGRP = 0.5;
                retriang = false;
                half = true;
            }
            if (FRAC0 + FRACSW < 1.0) {
                FRACSW = FRACGRP;
                USEFRAC = true;
                STEPDONE = false;
                if (FRACGRP + FRAC0 >= 1.0) FRACSW = 1.0 - FRAC0;
                FRAC = FRACSW;
            } else {
                STEPDONE = true;
                if (FRAC0 > 0.0) {
                    USEFRAC = true;
                    FRACSW = 1.0 - FRAC0;
                    for (Int k = 1; k <= nsw; ++k) plan.swfrac[iswbr[k]] = kNoSwitching;
                    FRAC = FRACSW;
                } else {
                    USEFRAC = false;
                    FRACSW = 1.0;
                    FRAC = 1.0;
                }
            }
            TSUB = (NSTEP - 1 + FRAC0 + FRAC) * DELT;
        }

        INCALCVI(plan, FRAC0, FRAC, STEPDONE, USEFRAC, ATSTART, RESOLVE);

        if (RESOLVE) {
            if (FRACSW >= 1.0) {
                RESOLVE = ATSTART = false;
                BRHIST(plan);
                continue;
            }
        } else {
            if (STEPDONE) break;
            FRAC0 += FRACSW;
        }
        if (half) {
            retriang = false;
            RESOLVE = ATSTART = false;
            BRHIST(plan);
        } else {
            RESOLVE = true;
            SWITCHBR(ss, FRACSW);
            ITRIANG(ss);
        }
    }
    FINISHUP(plan);
}

}  // namespace

void SOLVENET() {
    if (TIMEZERO) {
        build_norton_lists();
        for (Int ss = 1; ss <= NSUBSYS; ++ss) group_branches(ss, true);
    }
    if (NDUSE(58) > 0 && UPCALLS.TLINE_STEP) UPCALLS.TLINE_STEP();
    for (Int ss = 1; ss <= NSUBSYS; ++ss) solve_subsystem(ss);
    if (UPCALLS.TLINE_ENDI) UPCALLS.TLINE_ENDI();
}

void FINISHUP(const Int& ss) { FINISHUP(step_plan(ss)); }

void FINISHUP(const StepPlan& p) {
    const Int n = p.n, nbr = p.nbr;
    copy_range(p.cline, p.clined, 1, n);
    copy_range(p.br.ccbr, p.br.ccbrd, 1, nbr);
    copy_range(p.br.geq, p.geqd, 1, nbr);
    for (Int k = 1; k <= p.nsw; ++k) p.geqchg[p.iswbr[k]] = false;
    if (*p.sub.extrapolate) {
        // A built-in AC source evaluated afresh at each point keeps its EBRD. Its
        // branch is a source, so in the last group (no one reads the EBRD of a
        // plain branch).
        copy_except(p.ebr, p.ebrd, nbr, p.list, p.range(kGroupOther), [&](Int b) { return src101(p.thisbr[b]); });
    } else {
        copy_range(p.ebr, p.ebrd, 1, nbr);
    }
    for (Int k = 1; k <= p.nn; ++k) {
        const Int u = p.nortonbus[k];
        p.cnortond[u] = p.cnorton[u];
        p.gnortond[u] = p.gnorton[u];
    }
    if (*p.sub.ntrafo > 0) {
        auto stop = [] {
            compmsg_lines(0, 0, 2,
                          {"Error duing solution of transformers. ",
                           "Transformer Subsystem Numbers are mis-aligned"});
            ABORTRUN(Text12("FINISHUP"), 0);
        };
        each_trafo(p, stop, [](Int t, const WindingCols& c) {
            for (Int w = 1; w <= TRNWDG(t); ++w) {
                c.curtot[w] = c.cur[w] + c.satinj[w];
                c.hist1[w] = c.hist2[w];
            }
        });
    }
}

}  // namespace kesta
