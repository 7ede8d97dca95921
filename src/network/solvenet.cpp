// The per-step network solution: for each subsystem, detect what changed,
// re-factor from the lowest changed node, form the history currents and solve;
// a switching located inside the step is committed at its instant, the switch
// changed, the subsystem re-solved there, and the rest of the step covered.
#include <algorithm>
#include <cmath>

#include "network/branchcols.hpp"
#include "network/col.hpp"
#include "network/network.hpp"
#include "run/messages.hpp"
#include "run/records.hpp"
#include "run/upcalls.hpp"

namespace kesta {

namespace {

constexpr Real kNone = 1.5;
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

// One subsystem's step: preparation, then the sub-step loop.
void solve_subsystem(Int ss) {
    const Int n = NBUS(ss), nbr = NBRANCH(ss), nsw = NSWITCH(ss);
    TSUB = (NSTEP - 1) * DELT;

    const Int nn = NNORTON(ss);
    Col<Int> buses = col_of(NORTONBUS, ss, nn);
    Col<Real> g = col_of(GNORTON, ss, n), gd = col_of(GNORTOND, ss, n);
    Col<Logical> gchg = work_of(GNORTCHG, n);
    for (Int k = 1; k <= nn; ++k) {
        const Int u = buses[k];
        gchg[u] = changed(gd[u], g[u]);
        if (gchg[u]) MXINV(ss) = std::min(MXINV(ss), u);
    }

    // Only switches ever mark a changed conductance, and FINISHUP clears their
    // marks, so every other entry is already false here.
    Col<Logical> geqchg = work_of(GEQCHG, nbr), intrp = work_of(INTRPBR, nbr);
    Col<Int> iswbr = col_of(ISWBR, ss, nsw), left = work_of(NSWLEFT, nbr);
    const bool interpolate = INTERPOLATE(ss);
    for (Int k = 1; k <= nsw; ++k) {
        const Int c = iswbr[k];
        const Int d = std::abs(IORV(c, ss));
        SWFRAC(c, ss) = kNone;
        intrp[c] = interpolate && d != 0 && d != SWREQ_NOW;
        left[c] = (d == SWREQ_VSEG || d == SWREQ_ISEG) ? 0 : 10;
        geqchg[c] = changed(GEQD(c, ss), GEQ(c, ss));
    }

    Logical RESOLVE = MXINV(ss) <= n && interpolate;
    Logical ATSTART = RESOLVE;
    Logical USEFRAC = false, STEPDONE = false;
    Real FRAC0 = 0.0, FRACSW = 0.0, FRACGRP = kNone, FRAC = 1.0;
    ITRIANG(ss);
    const BranchCols cols(ss, nbr);
    if (!RESOLVE) BRHIST(ss, cols);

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
        if (!REMOVE_CHATTER(ss)) RETRIANG(ss) = false;
        BUILDRHS(ss, FRAC0, USEFRAC, RESOLVE, ATSTART);
        SOLVEV(ss, FRAC0, USEFRAC, RESOLVE, ATSTART);
        INTERPOL(ss, FRAC0, FRACSW, FRACGRP, ATSTART, RESOLVE);

        bool half = false;
        if (RESOLVE) {
            USEFRAC = true;
            STEPDONE = false;
            if (FRACSW <= 1.0) FRACSW = std::min(1.0, FRACGRP);
            FRAC = std::min(FRACSW, 1.0);
        } else {
            if (RETRIANG(ss) && FRACGRP > 0.5001 && FRAC0 < 0.5) {
                FRACSW = FRACGRP = 0.5;
                RETRIANG(ss) = false;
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
                    for (Int k = 1; k <= nsw; ++k) SWFRAC(iswbr[k], ss) = kNone;
                    FRAC = FRACSW;
                } else {
                    USEFRAC = false;
                    FRACSW = 1.0;
                    FRAC = 1.0;
                }
            }
            TSUB = (NSTEP - 1 + FRAC0 + FRAC) * DELT;
        }

        INCALCVI(ss, FRAC0, FRAC, STEPDONE, USEFRAC, ATSTART, RESOLVE, cols);

        if (RESOLVE) {
            if (FRACSW >= 1.0) {
                RESOLVE = ATSTART = false;
                BRHIST(ss, cols);
                continue;
            }
        } else {
            if (STEPDONE) break;
            FRAC0 += FRACSW;
        }
        if (half) {
            RETRIANG(ss) = false;
            RESOLVE = ATSTART = false;
            BRHIST(ss, cols);
        } else {
            RESOLVE = true;
            SWITCHBR(ss, FRACSW);
            ITRIANG(ss);
        }
    }
    FINISHUP(ss);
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

void FINISHUP(const Int& ss) {
    const Int n = NBUS(ss), nbr = NBRANCH(ss);
    Col<Real> cline = col_of(CLINE, ss, n), clined = col_of(CLINED, ss, n);
    std::copy_n(&cline[1], n, &clined[1]);
    Col<Real> ccbr = col_of(CCBR, ss, nbr), ccbrd = col_of(CCBRD, ss, nbr), ebr = col_of(EBR, ss, nbr),
              ebrd = col_of(EBRD, ss, nbr), geq = col_of(GEQ, ss, nbr), geqd = col_of(GEQD, ss, nbr);
    Col<Int> thisbr = col_of(THISBR, ss, nbr);
    std::copy_n(&ccbr[1], nbr, &ccbrd[1]);
    std::copy_n(&geq[1], nbr, &geqd[1]);
    const Int nsw = NSWITCH(ss);
    Col<Int> iswbr = col_of(ISWBR, ss, nsw);
    Col<Logical> geqchg = work_of(GEQCHG, nbr);
    for (Int k = 1; k <= nsw; ++k) geqchg[iswbr[k]] = false;
    if (EXTRAPOLATE(ss)) {
        // A built-in AC source evaluated afresh at each point keeps its EBRD. Its
        // branch is a source, so in the last group (no one reads the EBRD of a
        // plain branch).
        group_branches(ss, false);
        copy_except(ebr, ebrd, nbr, col_of(BRGROUP, ss, nbr), group_range(ss, kGroupOther),
                    [&](Int b) { return src101(thisbr[b]); });
    } else {
        std::copy_n(&ebr[1], nbr, &ebrd[1]);
    }
    const Int nn = NNORTON(ss);
    Col<Int> buses = col_of(NORTONBUS, ss, nn);
    Col<Real> cn = col_of(CNORTON, ss, n), cnd = col_of(CNORTOND, ss, n), g = col_of(GNORTON, ss, n),
              gd = col_of(GNORTOND, ss, n);
    for (Int k = 1; k <= nn; ++k) {
        const Int u = buses[k];
        cnd[u] = cn[u];
        gd[u] = g[u];
    }
    if (NTRAFO(ss) > 0) {
        auto stop = [] {
            compmsg_lines(0, 0, 2,
                          {"Error duing solution of transformers. ",
                           "Transformer Subsystem Numbers are mis-aligned"});
            ABORTRUN(Text12("FINISHUP"), 0);
        };
        each_transformer(ss, NTRFTOT, TRSS, NTRAFO(ss), stop, [](Int t) {
            for (Int w = 1; w <= TRNWDG(t); ++w) {
                TRWCURTOT(w, t) = TRWCUR(w, t) + TRSATINJ(w, t);
                TRWHIST1(w, t) = TRWHIST2(w, t);
            }
        });
    }
}

}  // namespace kesta
