// Right-hand side, forward and back substitution, branch and winding history.
//
// Values at the solution point (x present, xD previous, f = FRAC0):
//   ATSTART: the start of the step, re-solved after a change of the network:
//            previous values, except where the conductance changed;
//   RESOLVE: the instant already reached, re-solved: xD + (x - xD) f;
//   neither: one full step past that instant: x + (x - xD) f.
// Series R-L-C branch history (trapezoidal): CCL = G2L V12L + i,
// CCC = -G2C V20L - i, CCBR = RLG CCL + RCG CCC.
#include <cmath>
#include <string>

#include "network/branchcols.hpp"
#include "network/col.hpp"
#include "network/network.hpp"
#include "run/messages.hpp"
#include "run/records.hpp"
#include "run/upcalls.hpp"

namespace kesta {

namespace {

inline Real lerp(Real from, Real to, Real f) { return from + (to - from) * f; }

}  // namespace

bool is_src101(Int br, Int ss) { return src101(THISBR(br, ss)); }

Real CCBRVAL(const Int& br, const Int& ss, const Logical& RESOLVE, const Logical& USEFRAC, const Logical& ATSTART,
             const Real& FRAC0) {
    const Real x = CCBR(br, ss);
    if (!DEFRDBR(br, ss)) return x;
    const Real xd = CCBRD(br, ss);
    if (ATSTART) return GEQCHG(br) ? x : xd;
    if (RESOLVE) return USEFRAC ? lerp(xd, x, FRAC0) : xd;
    return USEFRAC ? x + (x - xd) * FRAC0 : x;
}

Real EBRVAL(const Int& br, const Int& ss, const Logical& RESOLVE, const Logical& IS101, const Logical& USEFRAC,
            const Logical& EVAL, const Logical& ATSTART, const Real& FRAC0) {
    const bool fresh = IS101 && EXTRAPOLATE(ss);
    if (ATSTART) return GEQCHG(br) ? EBR(br, ss) : EBRD(br, ss);
    if (RESOLVE) {
        if (fresh || !USEFRAC) return EBRD(br, ss);
        return lerp(EBRD(br, ss), EBR(br, ss), FRAC0);
    }
    if (fresh) {
        if (EVAL && UPCALLS.SRC_EVAL) UPCALLS.SRC_EVAL();
        return EBR(br, ss);
    }
    const Real x = EBR(br, ss);
    return USEFRAC ? x + (x - EBRD(br, ss)) * FRAC0 : x;
}

Real VBRANCH(const Int& ss, const Int& br) {
    const Int f = IEF(br, ss), t = IET(br, ss);
    return (f != 0 ? VNODE(f, ss) : 0.0) - (t != 0 ? VNODE(t, ss) : 0.0);
}

Real IBRANCH(const Int& ss, const Int& br) { return CBR(br, ss); }

void BUILDRHS(const Int& ss, const Real& FRAC0, const Logical& USEFRAC, const Logical& RESOLVE,
              const Logical& ATSTART) {
    const Int n = NBUS(ss), nbr = NBRANCH(ss);
    // Flags as plain values: the loops store integers, which the compiler must
    // otherwise assume may change the flags behind the references.
    const bool usefrac = USEFRAC, atstart = ATSTART, resolve = RESOLVE;
    const Real f = FRAC0;
    Col<Real> rhs = work_of(RHS, n);
    Col<Real> cline = col_of(CLINE, ss, n), clined = col_of(CLINED, ss, n), ccnode = col_of(CCNODE, ss, n);
    for (Int i = 1; i <= n; ++i) {
        const Real x = cline[i], xd = clined[i];
        const Real inj = atstart ? xd : resolve ? lerp(xd, x, f) : x + (x - xd) * f;
        rhs[i] = inj - ccnode[i];
    }

    Col<Int> ief = col_of(IEF, ss, nbr), iet = col_of(IET, ss, nbr), thisbr = col_of(THISBR, ss, nbr);
    Col<Logical> defrd = col_of(DEFRDBR, ss, nbr), source = col_of(SOURCE, ss, nbr),
                 ideal = col_of(IDEALBR, ss, nbr);
    Col<Real> geq = col_of(GEQ, ss, nbr);
    // Only sources and deferred branches inject here: the plain groups are left
    // out. The component record is set only where a model may read it, and left
    // at the last branch's, as a visit of every branch would leave it.
    group_branches(ss, false);
    Col<Int> list = col_of(BRGROUP, ss, nbr);
    const GroupRange other = group_range(ss, kGroupOther);
    for (Int p = other.first; p <= other.last; ++p) {
        const Int b = list[p];
        Real g = 0.0;
        if (defrd[b]) {
            NSTORIREC = thisbr[b];
            g = CCBRVAL(b, ss, RESOLVE, USEFRAC, ATSTART, FRAC0);
        }
        // An ideal branch's source enters through the substitution (evaluated there once).
        if (source[b] && !ideal[b]) {
            NSTORIREC = thisbr[b];
            const Logical is101 = src101(thisbr[b]);
            g += EBRVAL(b, ss, RESOLVE, is101, USEFRAC, Logical(true), ATSTART, FRAC0) * geq[b];
        }
        if (g == 0.0) continue;
        if (iet[b] != 0) rhs[iet[b]] += g;
        if (ief[b] != 0) rhs[ief[b]] -= g;
    }
    if (nbr > 0) NSTORIREC = thisbr[nbr];

    const Int nn = NNORTON(ss);
    Col<Int> buses = col_of(NORTONBUS, ss, nn);
    Col<Real> cn = col_of(CNORTON, ss, n), cnd = col_of(CNORTOND, ss, n);
    Col<Logical> chg = work_of(GNORTCHG, n);
    const bool extr = EXTRAPOLATE(ss);
    for (Int k = 1; k <= nn; ++k) {
        const Int u = buses[k];
        const Real x = cn[u], xd = cnd[u];
        Real v;
        if (atstart)
            v = chg[u] ? x : xd;
        else if (resolve)
            v = extr && usefrac ? lerp(xd, x, f) : xd;
        else
            v = extr && usefrac ? x + (x - xd) * f : x;
        rhs[u] += v;
    }
}

void SOLVEV(const Int& ss, const Real& FRAC0, const Logical& USEFRAC, const Logical& RESOLVE,
            const Logical& ATSTART) {
    const Int n = NBUS(ss);
    if (n < 1) return;
    if (!FACTPACKED(ss)) pack_factors(ss, 1);
    Col<Real> rhs = work_of(RHS, n), w = work_of(SOLVWK1, n), vsol = work_of(VSOL, n);
    for (Int i = 1; i <= n; ++i) w[i] = rhs[i];

    // Ideal branches: place the branch voltages into the right-hand side.
    const Int nid = IDEALSS(ss) ? IDLLIST3(ss) : 0;
    if (nid > 0) {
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
        auto source_value = [&](Int b) {
            NSTORIREC = THISBR(b, ss);
            const Logical is101 = is_src101(b, ss);
            return EBRVAL(b, ss, RESOLVE, is101, USEFRAC, Logical(true), ATSTART, FRAC0);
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
    Col<Int> frfirst = col_of(FRFIRST, ss, n), frlast = col_of(FRLAST, ss, n), frnode = col_of(FRNODE, ss, 0);
    Col<Int> bsfirst = col_of(BSFIRST, ss, n), bslast = col_of(BSLAST, ss, n), bsnode = col_of(BSNODE, ss, 0);
    Col<Real> frval = col_of(FRVAL, ss, 0), bsval = col_of(BSVAL, ss, 0), piv = col_of(PIVINV, ss, n);
    // The value just found is taken from a register where the next row names it
    // (the last entry of its forward list, the first of its back list), so the
    // chain from row to row does not wait for a store to be read back.
    Real last = w[1] *= piv[1];
    for (Int i = 2; i <= n; ++i) {
        Real s = w[i];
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

void DSMDYN(const Int& ss) {
    const Int n = NBUS(ss);
    Col<Real> cc = col_of(CCNODE, ss, n), ccd = col_of(CCNODED, ss, n);
    for (Int i = 1; i <= n; ++i) {
        ccd[i] = cc[i];
        cc[i] = 0.0;
    }
    if (NTRAFO(ss) == 0 || NTRFTOT < 1) return;
    auto stop = [] {
        FreeRecord a, b;
        a << "ERROR during solution of transformers!";
        b << "Transformer Subsystem Numbers are mis-aligned!";
        a.write();
        b.write();
        ABORTRUN(Text12("DSMDYN"), 0);
    };
    each_transformer(ss, NTRFTOT, TRSS, NTRAFO(ss), stop, [&](Int t) {
        const Int nw = TRNWDG(t);
        for (Int w = 1; w <= nw; ++w) {
            const Int p = TRNODEP(w, t), q = TRNODEN(w, t);
            TRDYNWK2(w) = (p != 0 ? VNODE(p, ss) : 0.0) - (q != 0 ? VNODE(q, ss) : 0.0);
            TRDYNWK1(w) = TRWCUR(w, t);
        }
        if (TRSATTYP(t) == 1 && UPCALLS.DSMSAT) UPCALLS.DSMSAT(ss, t);
        if (nw < 1) return;
        // The winding matrices by column, their extents checked once at the last entry.
        (void)TRWMAT1(nw, nw, t);
        (void)TRWMAT2(nw, nw, t);
        (void)TRDYNWK1(nw);
        (void)TRDYNWK2(nw);
        const Int ld = TRWMAT1.extent(1);
        const Real *m1 = &TRWMAT1(1, 1, t), *m2 = &TRWMAT2(1, 1, t), *i1 = &TRDYNWK1(1), *v2 = &TRDYNWK2(1);
        for (Int w = 1; w <= nw; ++w) {
            Real h = 0.0;
            for (Int j = 1; j <= nw; ++j)
                h += m1[(j - 1) * ld + (w - 1)] * i1[j - 1] + m2[(j - 1) * ld + (w - 1)] * v2[j - 1];
            TRWHIST1(w, t) = TRWHIST2(w, t);
            TRWHIST2(w, t) = h;
            const Real inj = h + TRSATINJ(w, t);
            if (TRNODEP(w, t) != 0) cc[TRNODEP(w, t)] += inj;
            if (TRNODEN(w, t) != 0) cc[TRNODEN(w, t)] -= inj;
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

void BRHIST(const Int& ss) { BRHIST(ss, BranchCols(ss, NBRANCH(ss))); }

void BRHIST(const Int& ss, const BranchCols& c) {
    DSMDYN(ss);
    group_branches(ss, false);
    const Int n = NBUS(ss), nbr = NBRANCH(ss);
    Col<Int> list = col_of(BRGROUP, ss, nbr);
    new_history<true, false>(c, list, group_range(ss, kGroupL));
    new_history<false, true>(c, list, group_range(ss, kGroupC));
    new_history<true, true>(c, list, group_range(ss, kGroupLC));
    Col<Logical> defrd = col_of(DEFRDBR, ss, nbr), ind = col_of(INDUCTOR, ss, nbr), cap = col_of(CAPACITR, ss, nbr);
    const GroupRange other = group_range(ss, kGroupOther);
    for (Int p = other.first; p <= other.last; ++p) {
        const Int b = list[p];
        if (defrd[b] || !(ind[b] || cap[b])) continue;  // a purely resistive branch keeps its history (0)
        with_parts(ind[b], cap[b], [&](auto l, auto k) { new_history<l(), k()>(c, b); });
    }

    // The injections, node by node, each node's in branch order: the sums one
    // sweep over the branches would form, without its chain of additions
    // through memory from one branch to the next. The sign as a factor needs no
    // branch, and s + (-1 x h) is s - h exactly.
    Col<Real> cc = col_of(CCNODE, ss, n);
    Col<Int> nodeend = col_of(NODEBREND, ss, n);
    const Int total = n > 0 ? nodeend[n] : 0;
    Col<Int> nodebr = col_of(NODEBR, ss, total);
    Col<Real> sign = col_of(NODEBRSIGN, ss, total);
    Int p = 1;
    for (Int i = 1; i <= n; ++i) {
        Real s = cc[i];
        for (; p <= nodeend[i]; ++p) s += sign[p] * c.ccbr[nodebr[p]];
        cc[i] = s;
    }
}

}  // namespace kesta
