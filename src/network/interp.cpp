// Switching instants inside a step, the commit of the solution at a fraction of
// the step, and the chatter test.
//
// A fraction counts in units of DELT from the start of the present sub-step: the
// committed state (VNODE, CBR) lies at 0, the new solution (VSOL) at 1. During a
// re-solution both lie at the same instant and the fraction only places the
// crossing between the two states.
#include <algorithm>
#include <cmath>

#include "network/col.hpp"
#include "network/network.hpp"
#include "network/records.hpp"
#include "network/stepplan.hpp"
#include "network/vector.hpp"
#include "run/messages.hpp"
#include "run/records.hpp"

namespace kesta {

namespace {

constexpr Real kMinFrac = 1e-4;  // a located switching takes at least this much of a step
constexpr Real kGroup = 1e-4;    // switchings this close to the earliest switch together
constexpr Int kChatterSwings = 6;

inline Real sgn(Real x) { return x < 0.0 ? -1.0 : 1.0; }

inline Real node_v(Col<Real>& v, Int n) { return n != 0 ? v[n] : 0.0; }

// Segment of a value in a table of nseg segments with breakpoints bp(0..nseg):
// the first k with bp(k) <= |x| < bp(k+1), else the last; signed like x.
template <class BP>
Int segment_of(Real x, Int nseg, BP bp) {
    Int s = nseg - 1;
    for (Int k = 0; k < nseg; ++k)
        if (bp(k) <= std::fabs(x) && std::fabs(x) < bp(k + 1)) {
            s = k;
            break;
        }
    return x < 0.0 ? -s : s;
}

// Surge arrester (code 5): the fraction at which the branch voltage leaves the
// present segment; the direction of the change goes to EON.
Real arrester_fraction(Int b, Int ss, Real vold, Real vnew, Real tol) {
    const ArresterTable table = ARRESTER_TABLE(b, ss);
    const Int n = table.n;
    const Int s = nint(SWLEVEL(b, ss));
    auto bp = [&](Int k) { return table.breakpoint(k); };
    Real hi = bp(std::abs(s) + 1), lo = bp(std::abs(s));
    if (s < 0) {
        hi = -hi;
        lo = -lo;
    }
    if (s == 0) lo = -hi;
    Int sold = segment_of(vold, n, bp);
    if (sold != s && (std::fabs(vold - hi) < tol || std::fabs(vold - lo) < tol)) sold = s;
    const Int snew = segment_of(vnew, n, bp);
    Real dir = 0.0, f = kNoSwitching;
    if (!(std::fabs(vnew - hi) < tol || std::fabs(vnew - lo) < tol || snew == sold)) {
        const Int u = std::abs(sold);
        Real level;
        if (sold == 0) {
            dir = snew > 0 ? 1.0 : -1.0;
            level = dir * bp(1);
        } else {
            level = sgn(vold) * bp(u);
            if (sold < snew) {
                dir = 1.0;
                if (sgn(vold) > 0) level = bp(u + 1);
            } else {
                dir = -1.0;
                if (sgn(vold) < 0) level = -bp(u + 1);
            }
        }
        f = FRACCROSS(vold, vnew, level);
    }
    EON(b, ss) = dir;
    return f;
}

// Current-segment device (code 15): the fraction at which the current of the
// branch and its partner leaves the present segment. Sets tol for later switches.
Real segment_fraction(Int b, Int ss, Real iold, Real inew, Real frac0, Real& tol) {
    const SegmentDevice d = SEGMENT_DEVICE(b, ss);
    const Int m = d.segments(), s = d.segment();
    auto bp = [&](Int k) { return d.breakpoint(k); };
    tol = 0.01 * bp(1);
    Real lo = bp(std::abs(s)), hi = bp(std::abs(s) + 1);
    const Real hi_near = std::abs(s) == m - 1 ? 1e6 * lo : hi;
    const Real sg = s < 0 ? -1.0 : 1.0;
    const Int snew = segment_of(inew, m, bp);
    Int dir = 0;
    Real f = kNoSwitching;
    if (!(std::fabs(inew - sg * hi_near) < tol || std::fabs(inew - sg * lo) < tol || snew == s)) {
        Real level;
        if (s == 0) {
            dir = snew > 0 ? 1 : -1;
            level = dir * bp(1);
        } else {
            level = sgn(iold) * lo;
            if (s < snew) {
                dir = 1;
                if (sgn(iold) > 0) level = hi;
            } else {
                dir = -1;
                if (sgn(iold) < 0) level = -hi;
            }
        }
        f = FRACCROSS(iold, inew, level);
        if (s * dir == m - 1) {
            dir = 0;
            f = kNoSwitching;
        }
    }
    if (f < 0.001 && NSTEP + frac0 - d.last_change() < 0.001 && dir != 0 && dir == -d.direction()) {
        dir = 0;
        f = kNoSwitching;
    }
    d.direction() = dir;
    return f;
}

}  // namespace

Real FRACCROSS(const Real& xold, const Real& xnew, const Real& level) {
    if (std::fabs(xold - xnew) <= 1e-10) return 1.0;
    return std::clamp((xold - level) / (xold - xnew), 0.0, 1.0);
}

void FRACREFINE(Real& f, const Real& k, const Real& a0, const Real& a1, const Real& b0, const Real& b1,
                const Real& level) {
    const Real d0 = a0 - b0, d1 = a1 - b1;
    const Real d = d0 + (d1 - d0) * f;
    if ((d0 > d1 && d > level) || (d0 < d1 && d < level)) f = f + 2.0 * k * (d - level);
    f = std::max(f, kMinFrac);
}

void SETSSFLAGS(const Int& ss, const Int& i, const Int& r) {
    INTERPOLATE(ss) = i == 1;
    REMOVE_CHATTER(ss) = r == 1;
}

// INTERPOL over the nsw switches of subsystem ss.
void locate_switchings(Int ss, Int nsw, Real FRAC0, Real& FRACSW, Real& FRACGRP, const Logical& ATSTART,
                       const Logical& RESOLVE) {
    const Int n = NBUS(ss);
    Col<Int> iswbr = col_of(ISWBR, ss, nsw);
    Col<Real> vnode = col_of(VNODE, ss, n), vsol = work_of(VSOL, n);
    Real tol = SWREQ_TOL, lowest = kNoSwitching;
    for (Int k = 1; k <= nsw; ++k) {
        const Int b = iswbr[k];
        if (!INTRPBR(b)) continue;
        NSTORIREC = THISBR(b, ss);
        const Int c = IORV(b, ss), ac = std::abs(c);
        SWFRAC(b, ss) = kNoSwitching;
        Real f = kNoSwitching;
        const Real level = SWLEVEL(b, ss);
        const Int from = IEF(b, ss), to = IET(b, ss);
        const Real vold = node_v(vnode, from) - node_v(vnode, to);
        const Real vnew = node_v(vsol, from) - node_v(vsol, to);
        const Real iold = CBR(b, ss);
        Real inew = BRCURR(ss, b, FRAC0, ATSTART, RESOLVE);
        if (IDEALBR(b, ss) && (ac == 2 || ac == 13)) IDLCUR(ss, 1.0, b, inew, Logical(false), RESOLVE);
        switch (c) {
        case SWREQ_IZERO:
        case -SWREQ_IZERO:
            if ((iold <= level && level < inew) || (iold >= level && level > inew)) f = FRACCROSS(iold, inew, level);
            break;
        case SWREQ_ICHOP:
            if (inew > level + tol) f = iold <= level + tol ? FRACCROSS(iold, inew, level) : 0.0;
            break;
        case -SWREQ_ICHOP:
            if (inew < level - tol) f = iold >= level - tol ? FRACCROSS(iold, inew, level) : 0.0;
            break;
        case SWREQ_VCROSS:
        case -SWREQ_VCROSS:
            if ((vold <= level && level < vnew) || (vold >= level && level > vnew)) f = FRACCROSS(vold, vnew, level);
            break;
        case SWREQ_VLEVEL:
            if (vnew > level + tol) f = vold <= level + tol ? FRACCROSS(vold, vnew, level) : 0.0;
            break;
        case -SWREQ_VLEVEL:
            if (vnew < level - tol) f = vold >= level - tol ? FRACCROSS(vold, vnew, level) : 0.0;
            break;
        case SWREQ_VABS: {
            const Real lim = std::fabs(level) + tol;
            if (std::fabs(vnew) > lim)
                f = std::fabs(vold) <= lim ? FRACCROSS(std::fabs(vold), std::fabs(vnew), std::fabs(level)) : 0.0;
            break;
        }
        case SWREQ_TIME:
        case -SWREQ_TIME:
            // A time at the very end of a step (or a rounding past it) gives a
            // fraction of 1, at which the step switches nothing; the next step then
            // meets it at its start, within the least fraction a switching takes.
            if (!RESOLVE && TSUB - kMinFrac * DELT < level && level <= TIME)
                f = std::max(level - TSUB, 0.0) / DELT;
            break;
        case SWREQ_VSEG:
        case -SWREQ_VSEG:
            f = arrester_fraction(b, ss, vold, vnew, tol);
            break;
        case SWREQ_ISEG:
        case -SWREQ_ISEG: {
            const Int partner = SEGMENT_DEVICE(b, ss).partner();
            const Real io = iold + CBR(partner, ss);
            const Real in = inew + BRCURR(ss, partner, FRAC0, ATSTART, RESOLVE);
            f = segment_fraction(b, ss, io, in, FRAC0, tol);
            break;
        }
        default:
            break;
        }
        if (f < kMinFrac) f = kMinFrac;
        SWFRAC(b, ss) = f;
        lowest = std::min(lowest, f);
    }
    FRACSW = lowest;
    FRACGRP = lowest;
    for (Int k = 1; k <= nsw; ++k) {
        const Int b = iswbr[k];
        if (!INTRPBR(b)) continue;
        const Real f = SWFRAC(b, ss);
        if (f > FRACGRP && f < lowest + kGroup) FRACGRP = f;
    }
    if (FRACGRP > 1.0) FRACGRP = kNoSwitching;
}

namespace {

// The chatter counter after a swing from a to x: a swing that reverses the
// direction of the one before (a counter below 0 recorded a fall) with a
// half-amplitude above the level adds one to |c|; any other swing restarts the
// count at 1. The sign gives the direction. Written without branches: the
// directions of the swings are too irregular to predict.
inline Int chatter_count(Int c, Real a, Real x, Real level) {
    const Int big = std::fabs(x - a) / 2.0 > level;
    const Int rise = x >= a;
    const Int reverses = (c < 0) == rise;
    const Int count = 1 + (reverses & big) * std::abs(c);
    return rise ? count : -count;
}

// Every counter of one sweep (a: the committed values, x: the new ones), and the
// largest |count|; with kTake the new values are committed in the same pass.
template <bool kTake, class A>
[[gnu::always_inline]] inline Int sweep_swings(Int* cnt, A* a, const Real* x, Int n, Real level) {
    Int most = 0;
    auto entry = [&](Int k) {
        cnt[k] = chatter_count(cnt[k], a[k], x[k], level);
        if constexpr (kTake) a[k] = x[k];
        most = std::max(most, std::abs(cnt[k]));
    };
    if (n < 4) {  // a small subsystem's sweep: the vector set-up would cost more than it
#pragma GCC unroll 3
        for (Int k = 0; k < n && k < 3; ++k) entry(k);
        return most;
    }
    for (Int k = 0; k < n; ++k) entry(k);
    return most;
}

// Both also built for wider vectors, chosen when the program starts: the
// comparisons are exact, so every build gives the same counters.
KESTA_VECTOR_CLONES Int count_swings(Int* cnt, const Real* a, const Real* x, Int n, Real level) {
    return sweep_swings<false>(cnt, a, x, n, level);
}
KESTA_VECTOR_CLONES Int count_and_take_swings(Int* cnt, Real* __restrict a, const Real* __restrict x, Int n,
                                              Real level) {
    return sweep_swings<true>(cnt, a, x, n, level);
}

// A count of six found by the sweep: the subsystem is re-factored, the counters
// from the first such entry on are cleared, and that entry is reported once.
[[gnu::noinline]] void chatter_found(const StepPlan& p, bool nodes) {
    const Int ss = p.ss, n = nodes ? p.n : p.nbr;
    const Col<Int> cnt = nodes ? p.chatvn : p.chatcb;
    Int k = 1;
    while (std::abs(cnt[k]) < kChatterSwings) ++k;
    *p.sub.retriang = true;
    for (Int j = k; j <= n; ++j) cnt[j] = 0;
    Col<Logical> rep = nodes ? col_of(CHATVNREP, ss, n) : col_of(CHATCBREP, ss, n);
    if ((PLOTREQ || FECONNECT) && rep[k]) {
        if (nodes)
            write_record("Voltage chatter:        SS# " + fmt_I(ss, 2) + " Node# " + fmt_I(k, 4));
        else
            write_record("Current chatter:        SS# " + fmt_I(ss, 2) + "   Br# " + fmt_I(k, 4));
        rep[k] = false;
    }
}

// The chatter sweep of the nodes (VNODE to VSOL) or the branches (CBR to
// CBRSOL); while the subsystem is to be re-factored anyway the counters are
// cleared instead. Every counter in one sweep; the rare count of six is found
// afterwards. With `take` (a whole step) the new values are committed as well.
inline void chatter_sweep(const StepPlan& p, bool nodes, bool take = false) {
    const Int n = nodes ? p.n : p.nbr;
    const Col<Int> cnt = nodes ? p.chatvn : p.chatcb;
    const Col<Real> old = nodes ? p.vnode : p.br.cbr;
    const Col<Real> now = nodes ? p.vsol : p.br.cbrsol;
    if (*p.sub.retriang) {
        std::fill_n(&cnt[1], n, 0);
        if (take) copy_range(now, old, 1, n);
        return;
    }
    if (n < 1) return;
    const Real level = *p.sub.chatter_level;
    const Int most = take ? count_and_take_swings(&cnt[1], &old[1], &now[1], n, level)
                          : count_swings(&cnt[1], &old[1], &now[1], n, level);
    if (most >= kChatterSwings) chatter_found(p, nodes);
}

// The commit of a value towards the solution point, and the history values of a
// sub-step taken back to the commit point (not in a re-solution). The take-back
// runs at FRAC 1 too: xd + (x - xd) need not round to x, and the next values
// are formed from what it gives.
struct Commit {
    bool usefrac, partial;
    Real fr;
    void to(Real& x, Real y) const { x = usefrac ? x + (y - x) * fr : y; }
    void back(Real& x, Real xd) const {
        if (partial) x = xd + (x - xd) * fr;
    }
};

// The same for a sub-step taken whole, without a fraction (the common step):
// FRAC 1, whose product leaves the difference as it is.
struct WholeStep {
    void to(Real& x, Real y) const { x = y; }
    void back(Real& x, Real xd) const { x = xd + (x - xd); }
};

// The R-L-C part of a branch that is not deferred: the history current and the
// inductor and capacitor voltages at the commit point.
template <bool kInd, bool kCap, class At>
inline void commit_parts(const BranchCols& c, const At& at, Int b, Real v) {
    at.back(c.ccbr[b], c.ccbrd[b]);
    if (kInd) {
        at.to(c.v12l[b], c.rlg[b] * v + c.rcl[b] * c.ccc[b] - c.rsc[b] * c.ccl[b]);
        at.back(c.ccl[b], c.ccld[b]);
    }
    if (kCap) {
        at.to(c.v20l[b], c.rcg[b] * v + c.rcl[b] * c.ccl[b] - c.rsl[b] * c.ccc[b]);
        at.back(c.ccc[b], c.cccd[b]);
    }
}

// One group of plain branches: no source, no deferred history, never ideal.
template <bool kInd, bool kCap, bool kChatter, class At>
void commit_group(const BranchCols& c, const At& at, Col<Real> vsol, Col<Int> list, GroupRange r) {
    for (Int p = r.first; p <= r.last; ++p) {
        const Int b = list[p];
        const Real v = 0.0 + node_v(vsol, c.ief[b]) - node_v(vsol, c.iet[b]);
        const Real i = c.ccbr[b] + c.geq[b] * v;
        if (kChatter)
            c.cbrsol[b] = i;
        else
            at.to(c.cbr[b], i);
        commit_parts<kInd, kCap>(c, at, b, v);
    }
}

template <bool kChatter, class At>
void commit_plain(const StepPlan& p, const At& at) {
    commit_group<false, false, kChatter>(p.br, at, p.vsol, p.list, p.range(kGroupR));
    commit_group<true, false, kChatter>(p.br, at, p.vsol, p.list, p.range(kGroupL));
    commit_group<false, true, kChatter>(p.br, at, p.vsol, p.list, p.range(kGroupC));
    commit_group<true, true, kChatter>(p.br, at, p.vsol, p.list, p.range(kGroupLC));
}

// The nodes and the plain branches, with or without the chatter test (whose sweep
// may have committed the nodes already).
template <class At>
void commit_plain(const StepPlan& p, const At& at, bool chatter, bool nodes_taken) {
    if (!nodes_taken)
        for (Int i = 1; i <= p.n; ++i) at.to(p.vnode[i], p.vsol[i]);
    if (chatter)
        commit_plain<true>(p, at);
    else
        commit_plain<false>(p, at);
}

}  // namespace

void INCALCVI(const Int& ss, const Real& FRAC0, const Real& FRAC, const Logical& STEPDONE, const Logical& USEFRAC,
              const Logical& ATSTART, const Logical& RESOLVE) {
    INCALCVI(step_plan(ss), FRAC0, FRAC, STEPDONE, USEFRAC, ATSTART, RESOLVE);
}

namespace {

// INCALCVI's work, with the flags as plain values: the loops below store integers,
// which the compiler must otherwise assume may change flags behind references.
// kWhole: a whole step of a subsystem without ideal branches (the constants below),
// inlined so that its tests fold away.
template <bool kWhole>
[[gnu::always_inline]] inline void commit_step(const StepPlan& p, Real FRAC0, Real FRAC, bool STEPDONE, bool usefrac,
                                               bool atstart, bool resolve) {
    const Int ss = p.ss, n = p.n, nbr = p.nbr;
    const BranchCols& c = p.br;
    const SolutionPoint point{atstart, resolve, usefrac, FRAC0};
    const Real fr = FRAC;
    const bool chatter = STEPDONE && *p.sub.detect_chatter;
    const Commit at{usefrac, !resolve, fr};

    Col<Real> vsol = p.vsol;
    if (usefrac && at.partial) {
        for (Int i = 1; i <= n; ++i) at.back(p.ccnode[i], p.ccnoded[i]);
    }
    if (chatter) chatter_sweep(p, true, kWhole);

    // The plain branches by groups, then every other branch in branch order.
    // With the chatter test the currents go through CBRSOL and are committed
    // after it (so the arrester energy below takes the committed current).
    if (usefrac || resolve || fr != 1.0)
        commit_plain(p, at, chatter, false);
    else
        commit_plain(p, WholeStep{}, chatter, kWhole && chatter);

    const Col<Int> list = p.list, thisbr = p.thisbr;
    const Col<Logical> ideal = p.ideal, defrd = p.defrd;
    const bool extr = *p.sub.extrapolate;
    // The component record is set only where a model may read it, and left at
    // the last branch's, as a visit of every branch would leave it.
    const GroupRange other = p.range(kGroupOther);
    for (Int q = other.first; q <= other.last; ++q) {
        const Int b = list[q];
        if (!kWhole && ideal[b]) continue;  // their currents come from IDLCUR below
        Real e = 0.0;
        if (p.source[b]) {
            NSTORIREC = thisbr[b];
            const bool is101 = src101(thisbr[b]);
            if (!atstart && !resolve && is101 && extr) at.to(p.ebrd[b], p.ebr[b]);
            e = ebr_value(p, b, point, is101, false);
        }
        const Real v = e + node_v(vsol, c.ief[b]) - node_v(vsol, c.iet[b]);
        Real h = c.ccbr[b];
        if (defrd[b]) {
            NSTORIREC = thisbr[b];
            h = ccbr_value(p, b, point);
        }
        const Real i = h + c.geq[b] * v;
        if (chatter)
            c.cbrsol[b] = i;
        else
            at.to(c.cbr[b], i);
        if (!defrd[b])
            with_parts(p.ind[b], p.cap[b], [&](auto l, auto k) { commit_parts<l(), k()>(c, at, b, v); });
        if (p.iorv[b] == SWREQ_VSEG) {
            // Arrester energy, by the trapezoidal rule over the committed points.
            const ArresterEnergy w = ARRESTER_ENERGY(thisbr[b]);
            w.updated() = std::min(w.updated(), TSUB);
            if (nint(w.accounting()) == 1) {
                const Real dt = TSUB - w.updated();
                const Real vb = VBRANCH(ss, b), ib = c.cbr[b];
                w.energy() = w.energy() + 250.0 * dt * std::fabs((w.last_voltage() + vb) * (w.last_current() + ib));
                w.last_current() = ib;
                w.last_voltage() = vb;
            }
            w.updated() = TSUB;
        }
    }
    if (nbr > 0) NSTORIREC = thisbr[nbr];
    if (chatter) {
        chatter_sweep(p, false, kWhole);  // a whole step's sweep commits the currents as well
        if constexpr (!kWhole) {
            if (usefrac) {
                for (Int b = 1; b <= nbr; ++b)
                    if (!ideal[b]) at.to(c.cbr[b], c.cbrsol[b]);
            } else {
                copy_except(c.cbrsol, c.cbr, nbr, list, other, [&](Int b) { return bool(ideal[b]); });
            }
        }
    }

    if (*p.sub.ntrafo > 0) {
        auto stop = [] {
            compmsg_lines(0, 0, 2,
                          {"Error during solution of transformers. ",
                           "Transformer Subsystem Numbers are mis-aligned"});
            ABORTRUN(Text12("INCALCVI"), 0);
        };
        each_trafo(p, stop, [&](Int t, const WindingCols& wc) {
            const Int nw = TRNWDG(t);
            const bool sat = TRSATTYP(t) == 1;
            // The winding voltages once (the history step's work vector is free here).
            for (Int j = 1; j <= nw; ++j) wc.v2[j] = node_v(vsol, wc.pos[j]) - node_v(vsol, wc.neg[j]);
            for (Int w = 1; w <= nw; ++w) {
                // The conductance terms summed, then the history current added.
                Real i = 0.0;
                for (Int j = 1; j <= nw; ++j) i += wc.mat2(w, j) * wc.v2[j];
                i += atstart ? wc.hist1[w] : wc.hist2[w];
                if (!usefrac) {
                    wc.cur[w] = i;
                    continue;
                }
                wc.cur[w] += (i - wc.cur[w]) * fr;
                if (!resolve) {
                    wc.hist2[w] = wc.hist1[w] + (wc.hist2[w] - wc.hist1[w]) * fr;
                    if (sat) {
                        wc.satinj[w] = TRSATINJD(w, t) + (wc.satinj[w] - TRSATINJD(w, t)) * fr;
                        const Real x = TRWVOLTD(w, t) + (TRWVOLT(w, t) - TRWVOLTD(w, t)) * fr;
                        TRWVOLT(w, t) = x;
                        TRWVOLTD(w, t) = x;
                    }
                }
            }
            if (usefrac && !resolve && sat)
                for (Int r = 1; r <= TRBRFLUX_LEN; ++r)
                    TRBRFLUX(r, t) = TRBRFLUXD(r, t) + fr * (TRBRFLUX(r, t) - TRBRFLUXD(r, t));
        });
    }

    if (!kWhole && *p.sub.idealss) {
        Real unused = 0.0;
        IDLCUR(ss, FRAC, 0, unused, Logical(STEPDONE), Logical(resolve));
    }
}

}  // namespace

void INCALCVI(const StepPlan& p, const Real& FRAC0, const Real& FRAC, const Logical& STEPDONE, const Logical& USEFRAC,
              const Logical& ATSTART, const Logical& RESOLVE) {
    commit_step<false>(p, FRAC0, FRAC, STEPDONE, USEFRAC, ATSTART, RESOLVE);
}

void whole_step_commit(const StepPlan& p) {
    commit_step<true>(p, kWholeStep.frac0, 1.0, true, kWholeStep.usefrac, kWholeStep.atstart, kWholeStep.resolve);
}

void CHATTEST(const Int& ss, const Int& mode) {
    if (mode != 1 && mode != 2) return;
    CHATTEST(step_plan(ss), mode);
}

void CHATTEST(const StepPlan& p, Int mode) {
    if (mode == 1 || mode == 2) chatter_sweep(p, mode == 1);
}

}  // namespace kesta
