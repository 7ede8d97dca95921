// Right-hand side, forward and back substitution, branch and winding history.
//
// Values at the solution point (x present, xD previous, f = FRAC0):
//   ATSTART: the start of the step, re-solved after a change of the network:
//            previous values, except where the conductance changed;
//   RESOLVE: the instant already reached, re-solved: xD + (x - xD) f;
//   neither: one full step past that instant: x + (x - xD) f.
// Series R-L-C branch history (trapezoidal): CCL = G2L V12L + i,
// CCC = -G2C V20L - i, CCBR = RLG CCL + RCG CCC.
#include <algorithm>
#include <cmath>
#include <string>

#include "network/col.hpp"
#include "network/network.hpp"
#include "network/stepplan.hpp"
#include "run/messages.hpp"
#include "run/records.hpp"
#include "run/upcalls.hpp"

namespace kesta {

bool is_src101(Int br, Int ss) { return src101(THISBR(br, ss)); }

Real CCBRVAL(const Int& br, const Int& ss, const Logical& RESOLVE, const Logical& USEFRAC, const Logical& ATSTART,
             const Real& FRAC0) {
    return ccbr_value(step_plan(ss), br, {bool(ATSTART), bool(RESOLVE), bool(USEFRAC), FRAC0});
}

Real EBRVAL(const Int& br, const Int& ss, const Logical& RESOLVE, const Logical& IS101, const Logical& USEFRAC,
            const Logical& EVAL, const Logical& ATSTART, const Real& FRAC0) {
    return ebr_value(step_plan(ss), br, {bool(ATSTART), bool(RESOLVE), bool(USEFRAC), FRAC0}, IS101, EVAL);
}

Real VBRANCH(const Int& ss, const Int& br) {
    const Int f = IEF(br, ss), t = IET(br, ss);
    return (f != 0 ? VNODE(f, ss) : 0.0) - (t != 0 ? VNODE(t, ss) : 0.0);
}

Real IBRANCH(const Int& ss, const Int& br) { return CBR(br, ss); }

void BUILDRHS(const Int& ss, const Real& FRAC0, const Logical& USEFRAC, const Logical& RESOLVE,
              const Logical& ATSTART) {
    BUILDRHS(step_plan(ss), FRAC0, USEFRAC, RESOLVE, ATSTART);
}

namespace {

// The point as plain values: the loops store integers, which the compiler must
// otherwise assume may change flags behind references. Inline in both callers, so
// that the whole step's constant point folds its tests away.
[[gnu::always_inline]] inline void build_rhs(const StepPlan& p, const SolutionPoint at) {
    const Int n = p.n, nbr = p.nbr;
    const Real f = at.frac0;
    const Col<Real> rhs = p.rhs, cline = p.cline, clined = p.clined, ccnode = p.ccnode;
    for (Int i = 1; i <= n; ++i) {
        const Real x = cline[i], xd = clined[i];
        const Real inj = at.atstart ? xd : at.resolve ? lerp(xd, x, f) : x + (x - xd) * f;
        rhs[i] = inj - ccnode[i];
    }

    // Only sources and deferred branches inject here: the plain groups are left
    // out. The component record is set only where a model may read it, and left
    // at the last branch's, as a visit of every branch would leave it.
    const GroupRange other = p.range(kGroupOther);
    for (Int k = other.first; k <= other.last; ++k) {
        const Int b = p.list[k];
        Real g = 0.0;
        if (p.defrd[b]) {
            NSTORIREC = p.thisbr[b];
            g = ccbr_value(p, b, at);
        }
        // An ideal branch's source enters through the substitution (evaluated there once).
        if (p.source[b] && !p.ideal[b]) {
            NSTORIREC = p.thisbr[b];
            g += ebr_value(p, b, at, src101(p.thisbr[b]), true) * p.br.geq[b];
        }
        if (g == 0.0) continue;
        if (p.br.iet[b] != 0) rhs[p.br.iet[b]] += g;
        if (p.br.ief[b] != 0) rhs[p.br.ief[b]] -= g;
    }
    if (nbr > 0) NSTORIREC = p.thisbr[nbr];

    const bool extr = *p.sub.extrapolate;
    for (Int k = 1; k <= p.nn; ++k) {
        const Int u = p.nortonbus[k];
        const Real x = p.cnorton[u], xd = p.cnortond[u];
        Real v;
        if (at.atstart)
            v = p.gnortchg[u] ? x : xd;
        else if (at.resolve)
            v = extr && at.usefrac ? lerp(xd, x, f) : xd;
        else
            v = extr && at.usefrac ? x + (x - xd) * f : x;
        rhs[u] += v;
    }
}

}  // namespace

void BUILDRHS(const StepPlan& p, const Real& FRAC0, const Logical& USEFRAC, const Logical& RESOLVE,
              const Logical& ATSTART) {
    build_rhs(p, {bool(ATSTART), bool(RESOLVE), bool(USEFRAC), FRAC0});
}

void whole_step_rhs(const StepPlan& p) { build_rhs(p, kWholeStep); }

void SOLVEV(const Int& ss, const Real& FRAC0, const Logical& USEFRAC, const Logical& RESOLVE,
            const Logical& ATSTART) {
    SOLVEV(step_plan(ss), FRAC0, USEFRAC, RESOLVE, ATSTART);
}

void SOLVEV(const StepPlan& p, const Real& FRAC0, const Logical& USEFRAC, const Logical& RESOLVE,
            const Logical& ATSTART) {
    const Int ss = p.ss, n = p.n;
    if (n < 1) return;
    if (!*p.sub.factpacked) pack_factors(ss, 1);
    const Col<Real> w = p.work, vsol = p.vsol;

    // Ideal branches: place the branch voltages into the right-hand side (a
    // copy of it). Without them the forward pass reads RHS itself: it writes
    // every entry of the work vector, so the copy would leave no trace.
    const Int nid = *p.sub.idealss ? IDLLIST3(ss) : 0;
    const Col<Real> in = nid > 0 ? w : p.rhs;
    if (nid > 0) {
        std::copy_n(&p.rhs[1], n, &w[1]);
        const Int nmerge = IDLLIST4(ss);
        Col<Real> off = work_of(SOLVWK2, nid);
        Col<Int> list = col_of(IDLLIST2, ss, nid);
        Col<Int> n1 = Col<Int>(IDLLIST1.col(1)), n2 = Col<Int>(IDLLIST1.col(2));
        if (nid > n1.size()) {
            const std::int64_t idx = nid, ext = n1.size();
            program_fault("count exceeds dimension", "IDLLIST1", &idx, 1, &ext, 1);
        }
        for (Int k = 1; k <= nid; ++k) {
            off[k] = 0.0;
            const Int b = std::abs(list[k]);
            if (b != 0) {
                n1[k] = IEF(b, ss);
                n2[k] = IET(b, ss);
            }
        }
        const SolutionPoint at{bool(ATSTART), bool(RESOLVE), bool(USEFRAC), FRAC0};
        auto source_value = [&](Int b) {
            NSTORIREC = p.thisbr[b];
            return ebr_value(p, b, at, src101(p.thisbr[b]), true);
        };
        for (Int k = 1; k <= nmerge; ++k) {
            const Int b = list[k];
            if (b == 0) continue;
            const Real e = source_value(std::abs(b));
            const Int kept = b > 0 ? n2[k] : n1[k];
            const Int removed = b > 0 ? n1[k] : n2[k];
            const Real value = b > 0 ? -e : e;
            w[kept] += w[removed];
            w[removed] = value + off[k];
            for (Int j = k + 1; j <= nid; ++j) {
                const Int bj = list[j];
                if (bj == 0) continue;
                const Int a = n1[j], c = n2[j];
                if (a != removed && c != removed) continue;
                const Int from = bj > 0 ? a : c, to = bj > 0 ? c : a;
                if (from == removed)
                    off[j] -= w[removed];
                else if (to == removed)
                    off[j] += w[removed];
                if (n1[j] == removed) n1[j] = kept;
                if (n2[j] == removed) n2[j] = kept;
            }
        }
        for (Int k = nmerge + 1; k <= nid; ++k) {
            const Int b = list[k];
            if (b == 0) continue;
            const Real e = source_value(std::abs(b));
            if (b > 0)
                w[n1[k]] = -e + off[k];
            else
                w[n2[k]] = e + off[k];
        }
    }

    // Forward reduction and back substitution over the packed factors.
    const Col<Int> frfirst = p.frfirst, frlast = p.frlast, frnode = p.frnode;
    const Col<Int> bsfirst = p.bsfirst, bslast = p.bslast, bsnode = p.bsnode;
    const Col<Real> frval = p.frval, bsval = p.bsval, piv = p.piv;
    // The value just found is taken from a register where the next row names it
    // (the last entry of its forward list, the first of its back list), so the
    // chain from row to row does not wait for a store to be read back.
    Real last = w[1] = in[1] * piv[1];
    for (Int i = 2; i <= n; ++i) {
        Real s = in[i];
        const Int a0 = frfirst[i], a1 = frlast[i];
        for (Int a = a0; a < a1; ++a) s -= frval[a] * w[frnode[a]];
        if (a1 >= a0) s -= frval[a1] * (frnode[a1] == i - 1 ? last : w[frnode[a1]]);
        last = w[i] = s * piv[i];
    }
    vsol[n] = last;
    bool finite = std::isfinite(last);
    for (Int i = n - 1; i >= 1; --i) {
        Real s = w[i];
        const Int a0 = bsfirst[i], a1 = bslast[i];
        if (a0 <= a1) s -= bsval[a0] * (bsnode[a0] == i + 1 ? last : vsol[bsnode[a0]]);
        for (Int a = a0 + 1; a <= a1; ++a) s -= bsval[a] * vsol[bsnode[a]];
        last = vsol[i] = s;
        finite = finite && std::isfinite(s);
    }
    if (!finite) {
        Int bad = 1;
        while (std::isfinite(vsol[bad])) ++bad;
        FreeRecord t;
        t << "at time" << TSUB;
        compmsg_lines(0, 0, 2,
                      {"Non-finite node voltage in subsystem " + std::to_string(ss) + " at node " + std::to_string(bad),
                       t.str()});
        ABORTRUN(Text12("SOLVEV"), 0);
    }
}

void DSMDYN(const Int& ss) { DSMDYN(step_plan(ss)); }

namespace {

bool has_windings(const StepPlan& p) { return *p.sub.ntrafo != 0 && NTRFTOT >= 1; }

}  // namespace

void DSMDYN(const StepPlan& plan) {
    const Int ss = plan.ss, n = plan.n;
    const Col<Real> cc = plan.ccnode;
    std::copy_n(&cc[1], n, &plan.ccnoded[1]);
    std::fill_n(&cc[1], n, 0.0);
    if (!has_windings(plan)) return;
    auto stop = [] {
        FreeRecord a, b;
        a << "ERROR during solution of transformers!";
        b << "Transformer Subsystem Numbers are mis-aligned!";
        a.write();
        b.write();
        ABORTRUN(Text12("DSMDYN"), 0);
    };
    const Col<Real> vnode = plan.vnode;
    auto node_v = [&](Int k) { return k != 0 ? vnode[k] : 0.0; };
    each_trafo(plan, stop, [&](Int t, const WindingCols& c) {
        const Int nw = TRNWDG(t);
        const Col<Real> i1 = c.i1, v2 = c.v2;
        for (Int w = 1; w <= nw; ++w) {
            v2[w] = node_v(c.pos[w]) - node_v(c.neg[w]);
            i1[w] = c.cur[w];
        }
        if (TRSATTYP(t) == 1 && UPCALLS.DSMSAT) UPCALLS.DSMSAT(ss, t);
        for (Int w = 1; w <= nw; ++w) {
            Real h = 0.0;
            for (Int j = 1; j <= nw; ++j) h += c.mat1(w, j) * i1[j] + c.mat2(w, j) * v2[j];
            c.hist1[w] = c.hist2[w];
            c.hist2[w] = h;
            const Real inj = h + c.satinj[w];
            if (c.pos[w] != 0) cc[c.pos[w]] += inj;
            if (c.neg[w] != 0) cc[c.neg[w]] -= inj;
        }
    });
}

namespace {

template <bool kInd, bool kCap>
inline void new_history(const BranchCols& c, Int b) {
    const Real i = c.cbr[b];
    Real h = 0.0;
    if (kInd) {
        c.ccld[b] = c.ccl[b];
        c.ccl[b] = c.g2l[b] * c.v12l[b] + i;
        h = c.ccl[b] * c.rlg[b];
    }
    if (kCap) {
        c.cccd[b] = c.ccc[b];
        c.ccc[b] = -c.g2c[b] * c.v20l[b] - i;
        h += c.ccc[b] * c.rcg[b];
    }
    c.ccbrd[b] = c.ccbr[b];
    c.ccbr[b] = h;
}

template <bool kInd, bool kCap>
void new_history(const BranchCols& c, Col<Int> list, GroupRange r) {
    for (Int p = r.first; p <= r.last; ++p) new_history<kInd, kCap>(c, list[p]);
}

}  // namespace

void BRHIST(const Int& ss) { BRHIST(step_plan(ss)); }

void BRHIST(const StepPlan& p) {
    // Without windings the node history starts at 0, and CCNODE is kept as
    // CCNODED in the sweep of the injections below.
    const bool windings = has_windings(p);
    if (windings) DSMDYN(p);
    const BranchCols& c = p.br;
    new_history<true, false>(c, p.list, p.range(kGroupL));
    new_history<false, true>(c, p.list, p.range(kGroupC));
    new_history<true, true>(c, p.list, p.range(kGroupLC));
    const GroupRange other = p.range(kGroupOther);
    for (Int q = other.first; q <= other.last; ++q) {
        const Int b = p.list[q];
        if (p.defrd[b] || !(p.ind[b] || p.cap[b])) continue;  // a purely resistive branch keeps its history (0)
        with_parts(p.ind[b], p.cap[b], [&](auto l, auto k) { new_history<l(), k()>(c, b); });
    }

    // The injections, node by node, each node's in branch order: the sums one
    // sweep over the branches would form, without its chain of additions
    // through memory from one branch to the next. The sign as a factor needs no
    // branch, and s + (-1 x h) is s - h exactly.
    const Col<Real> cc = p.ccnode, ccd = p.ccnoded;
    auto inject = [&](auto start) {
        Int k = 1;
        for (Int i = 1; i <= p.n; ++i) {
            Real s = start(i);
            for (; k <= p.nodeend[i]; ++k) s += p.sign[k] * c.ccbr[p.nodebr[k]];
            cc[i] = s;
        }
    };
    if (windings)
        inject([&](Int i) { return cc[i]; });
    else
        inject([&](Int i) { return ccd[i] = cc[i], 0.0; });
}

}  // namespace kesta
