// Ideal (zero-impedance) branches.
//
// An ideal branch b imposes V(IEF) - V(IET) + EBR = 0. Its constraint replaces the
// row of one end node (normally the lower-numbered one), and that node's current
// balance is added to the row of the other end, which then stands for both nodes.
// A constraint row r with other node o holds GMTRI(r, r) = 1, GMTRI(r, o) = -1.
// A grounded ideal branch keeps only GMTRI(x, x) = 1: the ground takes node x's
// balance. The substitution places the branch voltages into the right-hand side
// from the lists built here; the currents follow after a solution from the
// current balance at leaf nodes of the ideal-branch graph.
#include <cmath>
#include <string>

#include "network/col.hpp"
#include "network/network.hpp"
#include "run/messages.hpp"

namespace kesta {

namespace {

// Counts rotations of a work list: a whole cycle at one length means that no
// entry at the end of the list could be removed.
class Rotations {
public:
    // Records a rotation at list length a; true once a whole cycle has been made.
    bool note(Int a) {
        if (!any_)
            count_ = 1;
        else if (a == len_)
            ++count_;
        else
            count_ = 0;
        any_ = true;
        len_ = a;
        return count_ >= a;
    }

private:
    bool any_ = false;
    Int count_ = 0, len_ = -1;
};


// Moves entry a of the lists to the front, the others up one place.
template <class... C>
void rotate_to_front(Int a, C&... cols) {
    auto one = [a](auto& c) {
        auto x = c[a];
        for (Int i = a; i > 1; --i) c[i] = c[i - 1];
        c[1] = x;
    };
    (one(cols), ...);
}

void clear_row(const GmView& tri, const TriSpView& sp, Int r, Int n) {
    for (Int c = 1; c <= n; ++c) {
        tri.at(r, c) = 0.0;
        sp.at(r, c) = 0;
    }
}

}  // namespace

void LOWMXINVID(const Int& ss) {
    Int m = MXINV(ss);
    if (m < 2 || !IDEALSS(ss)) return;
    const Int nbr = NBRANCH(ss);
    Col<Int> ief = col_of(IEF, ss, nbr), iet = col_of(IET, ss, nbr);
    Col<Logical> ideal = col_of(IDEALBR, ss, nbr);
    // Lowering m can make another branch straddle it: scan again until none does.
    for (bool lowered = true; lowered;) {
        lowered = false;
        for (Int b = 1; b <= nbr; ++b) {
            if (!ideal[b] || ief[b] == 0 || iet[b] == 0) continue;
            const Int lo = std::min(ief[b], iet[b]), hi = std::max(ief[b], iet[b]);
            if (hi >= m && lo < m) {
                m = lo;
                lowered = true;
            }
        }
    }
    MXINV(ss) = m;
}

void IDLSRC(const Int& ss) {
    if (!IDEALSS(ss)) return;
    const Int m = MXINV(ss), n = NBUS(ss), nbr = NBRANCH(ss);
    GmView tri;
    TriSpView sp;
    GETGMTRI(ss, tri);
    GETGMTRISP(ss, sp);
    if (n > tri.extent()) {
        const std::int64_t idx = n, ext = tri.extent();
        program_fault("node count exceeds the matrix", "NBUS", &idx, 1, &ext, 1);
    }
    Col<Int> ief = col_of(IEF, ss, nbr), iet = col_of(IET, ss, nbr), list = col_of(IDLLIST2, ss, nbr);
    Col<Logical> ideal = col_of(IDEALBR, ss, nbr), flip = col_of(FLIPIDLBR, ss, nbr);
    Col<Int> r1(IDLLIST1.col(1)), r2(IDLLIST1.col(2));
    Col<Logical> marked = work_of(IDLLIST8, n);
    for (Int i = m; i <= n; ++i) marked[i] = false;

    // Entries between two nodes first, then the grounded ones, each in branch order.
    Int k = 0;
    for (Int b = 1; b <= nbr; ++b) {
        const Int f = ief[b], t = iet[b];
        if (!ideal[b] || f == 0 || t == 0) continue;
        ++k;
        if (f >= m || t >= m) {
            flip[b] = tri.at(t, t) + tri.at(f, t) == 0.0 || t < f;
            if (f < m || t < m) {
                compmsg_lines(0, 0, 2,
                              {"Internal problem in IDLSRC processing",
                               " branch " + std::to_string(b) + " of subsystem " + std::to_string(ss)});
                ABORTRUN(Text12("IDLSRC"), 0);
            }
        }
        r1[k] = flip[b] ? t : f;
        r2[k] = flip[b] ? f : t;
        list[k] = flip[b] ? -b : b;
    }
    const Int nmerge = k;
    for (Int b = 1; b <= nbr; ++b) {
        const Int f = ief[b], t = iet[b];
        if (!ideal[b] || (f != 0 && t != 0)) continue;
        ++k;
        flip[b] = f == 0;
        list[k] = f != 0 ? b : -b;
        r1[k] = f;
        r2[k] = t;
    }
    IDLLIST4(ss) = nmerge;
    IDLLIST3(ss) = k;
    const Int total = k;

    for (k = 1; k <= nmerge; ++k) {
        Int r = r1[k], o = r2[k];
        if (r < m || o < m) continue;  // rows kept from the earlier factorisation
        if (r == o || (marked[r] && marked[o])) {  // closes a loop of ideal branches
            list[k] = 0;
            SCTEST(ss);
            continue;
        }
        if (!marked[r] && !marked[o]) {
            for (Int c = 1; c <= n; ++c) {
                if (sp.at(r, c)) sp.at(o, c) = BOOL1_TRUE;
                tri.at(o, c) += tri.at(r, c);
            }
            clear_row(tri, sp, r, n);
        } else if (!marked[r]) {
            clear_row(tri, sp, r, n);
        } else {
            std::swap(r, o);
            r1[k] = r;
            r2[k] = o;
            list[k] = -list[k];
            clear_row(tri, sp, r, n);
        }
        tri.at(r, o) = -1.0;
        tri.at(r, r) = 1.0;
        sp.at(r, o) = BOOL1_TRUE;
        sp.at(r, r) = BOOL1_TRUE;
        marked[r] = true;
        for (Int j = k + 1; j <= total; ++j) {
            if (r1[j] == r) r1[j] = o;
            if (r2[j] == r) r2[j] = o;
        }
    }

    for (k = nmerge + 1; k <= total; ++k) {
        const Int x = r1[k] + r2[k];
        if (x < m) continue;
        if (marked[x]) {  // a second ideal path from the node to ground
            list[k] = 0;
            SCTEST(ss);
            continue;
        }
        clear_row(tri, sp, x, n);
        tri.at(x, x) = 1.0;
        sp.at(x, x) = BOOL1_TRUE;
        marked[x] = true;
    }
}

void SCTEST(const Int& ss) {
    if (!IDEALSS(ss)) return;
    const Int nbr = NBRANCH(ss);
    Col<Int> ief = col_of(IEF, ss, nbr), iet = col_of(IET, ss, nbr);
    Col<Logical> ideal = col_of(IDEALBR, ss, nbr), source = col_of(SOURCE, ss, nbr);
    Col<Int> e1(IDLLIST7.col(1)), e2(IDLLIST7.col(2));
    Col<Logical> src(IDLLIST6.all());
    Col<Int> brw(IDLLIST5.all());
    const Int cap = std::min({e1.size(), src.size(), brw.size()});
    Int a = 0;
    for (Int b = 1; b <= nbr; ++b) {
        if (!ideal[b]) continue;
        if (++a > cap) {
            COMPMSG(0, 0, 2, 1, "Problem in SCTEST, Temporary dimensions exceed");
            ABORTRUN(Text12("SCTEST"), 0);
        }
        e1[a] = ief[b];
        e2[a] = iet[b];
        src[a] = source[b];
        brw[a] = b;
    }
    // Prune branches with an end that no other branch touches; what remains are
    // loops (and the paths joining them).
    Rotations rot;
    while (a > 0) {
        bool drop = a == 1;
        if (!drop) {
            Int c1 = 0, c2 = 0;
            for (Int i = 1; i < a; ++i) {
                if (e1[i] == e1[a] || e2[i] == e1[a]) ++c1;
                if (e1[i] == e2[a] || e2[i] == e2[a]) ++c2;
            }
            drop = c1 == 0 || c2 == 0;
        }
        if (drop) {
            --a;
            continue;
        }
        rotate_to_front(a, e1, e2, src, brw);
        std::swap(e1[1], e2[1]);
        if (rot.note(a)) break;
    }
    for (Int i = 1; i <= a; ++i) {
        if (!src[i]) continue;
        compmsg_lines(0, 0, 2,
                      {"Short circuited votlage source ",
                       "branch " + std::to_string(brw[i]) + " of subsystem " + std::to_string(ss)});
        ABORTRUN(Text12("SCTEST"), 0);
    }
}

void IDLCUR(const Int& ss, const Real& FRAC, const Int& br, Real& CUR, const Logical& CHAT, const Logical& NOHIST) {
    if (!IDEALSS(ss)) return;
    const Int n = NBUS(ss), nbr = NBRANCH(ss), nsw = NSWITCH(ss);
    GmView gm;
    GETGM(ss, gm);
    if (n > gm.extent()) {
        const std::int64_t idx = n, ext = gm.extent();
        program_fault("node count exceeds the matrix", "NBUS", &idx, 1, &ext, 1);
    }
    Col<Int> ief = col_of(IEF, ss, nbr), iet = col_of(IET, ss, nbr), iswbr = col_of(ISWBR, ss, nsw);
    Col<Logical> ideal = col_of(IDEALBR, ss, nbr);
    Col<Int> list = work_of(IDLLIST5, nbr);
    Col<Real> rhs = work_of(RHS, n), vsol = work_of(VSOL, n), gn = col_of(GNORTON, ss, n),
              cbrsol = work_of(CBRSOL, nbr), geq = col_of(GEQ, ss, nbr);
    auto v = [&](Int node) { return node != 0 ? vsol[node] : 0.0; };

    Int u = 0;
    for (Int b = 1; b <= nbr; ++b)
        if (ideal[b]) {
            list[++u] = b;
            cbrsol[b] = 0.0;
        }
    const Int total = u;

    // Entries 1..u are unsolved; those after u are solved. A node touched by fewer
    // than `allowance` other unsolved branches is a leaf: its current balance
    // gives the branch current.
    Int allowance = 1, stalls = 0, lastrot = 0;
    Rotations rot;
    auto touches = [&](Int J) {
        Int c = 0;
        for (Int i = 1; i < u; ++i) {
            const Int o = list[i];
            if (ief[o] == J || iet[o] == J) ++c;
        }
        return c;
    };
    while (u > 0) {
        const Int b = list[u], f = ief[b], t = iet[b];
        if (f == 0 && t == 0) {  // both ends grounded: no current
            --u;
            continue;
        }
        Int J = f != 0 ? f : t;
        bool leaf = touches(J) < allowance;
        if (!leaf && f != 0 && t != 0) {
            J = t;
            leaf = touches(J) < allowance;
        }
        if (leaf) {
            Real p = rhs[J] - (gm.at(J, J) + gn[J]) * vsol[J];
            for (Int i = 1; i <= n; ++i)
                if (i != J) p += gm.at(J, i) * vsol[i];
            for (Int k = 1; k <= nsw; ++k) {
                const Int s = iswbr[k];
                if (ideal[s]) continue;
                if (ief[s] == J)
                    p -= (vsol[J] - v(iet[s])) * geq[s];
                else if (iet[s] == J)
                    p -= (vsol[J] - v(ief[s])) * geq[s];
            }
            for (Int i = u + 1; i <= total; ++i) {
                const Int o = list[i];
                if (ief[o] == J)
                    p -= cbrsol[o];
                else if (iet[o] == J)
                    p += cbrsol[o];
            }
            cbrsol[b] = J == f ? p : -p;
            --u;
            allowance = 1;
            continue;
        }
        rotate_to_front(u, list);
        lastrot = u;
        if (rot.note(u)) {
            ++allowance;
            rot = Rotations();
            if (++stalls >= 2) {
                compmsg_lines(0, 0, 2, {"More than 1 loops entirely ", "consisting of ideal branches"});
                ABORTRUN(Text12("IDLCUR"), 0);
            }
        }
    }
    if (stalls > 0 && lastrot > 2) {
        COMPMSG(0, 0, 2, 1, "Ideal loop processing is incomplete");
        ABORTRUN(Text12("IDLCUR"), 0);
    }
    if (CHAT && DETECT_CHATTER(ss)) CHATTEST(ss, 3);

    if (br >= 1) {
        CUR = cbrsol[br];
        return;
    }
    Col<Real> cbr = col_of(CBR, ss, nbr), ccbr = col_of(CCBR, ss, nbr), ccbrd = col_of(CCBRD, ss, nbr);
    Col<Logical> defrd = col_of(DEFRDBR, ss, nbr);
    for (Int i = 1; i <= total; ++i) {
        const Int b = list[i];
        cbr[b] += (cbrsol[b] - cbr[b]) * FRAC;
        if (!defrd[b] && !NOHIST) ccbr[b] = ccbrd[b] + (ccbr[b] - ccbrd[b]) * FRAC;
    }
}

}  // namespace kesta
