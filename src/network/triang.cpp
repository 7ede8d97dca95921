// Sparse factorisation of a subsystem's node conductance matrix.
//
// Gaussian elimination without pivoting in node order, row by row (each row is
// reduced by the earlier pivot rows in increasing order). After ITRIANG:
//   GMTRI(k, k)          = 1 / pivot of row k,
//   GMTRI(k, j), j in BS = upper entry divided by the pivot,
//   GMTRI(k, j), j in FR = lower entry as it stood when pivot row j was applied.
// The forward (FR) and back (BS) lists name, per row, the columns below and above
// the diagonal in the pattern with fill-in; they are built once per run (again for
// subsystems with ideal branches, and when a model marks a new position), so the
// numeric phase walks only the non-zeros. Rows below MXINV keep their factors.
#include <cmath>
#include <string>

#include "network/col.hpp"
#include "network/network.hpp"
#include "run/messages.hpp"
#include "run/records.hpp"

namespace kesta {

namespace {

const Text12 kName("ITRIANG");
constexpr Real kZeroPivot = 1e-20;
constexpr Real kSignificance = 1e-14;
constexpr Real kGroundTotal = 1e-8;

void stars() {
    FreeRecord r;
    r << std::string(52, '*');
    r.write();
}

void advice() {
    COMPMSG(0, 0, 1, 1, "Check Non-Standard Messages");
    static const char* const lines[] = {
        "Look for:",
        " - Isolated nodes or branches in the circuit.",
        " - Nodes connected to nothing but open switches.",
        " - A transformer sub-circuit which is ungrounded.",
        " - Non-ideal transformers where the magnetizing currents",
        "   for each winding are different.",
        " - Ideal (R=0) switches or ammeters near the terminals",
        "   of non-ideal transformers.",
        "Try:",
        " - Grounding a transformer sub-circuit (either by a",
        "   direct ground connection or by elements to ground).",
        " - Changing transformers to ideal type.",
        " - The \"Generating FORTRAN ...\" section of this  ",
        "   Message Tree can generate suspicious isolated node ",
        "   warnings that can help find isolated branches.",
    };
    for (const char* l : lines) {
        FreeRecord r;
        r << l;
        r.write();
    }
    stars();
}

// The list views of one subsystem.
struct Lists {
    Col<Int> frfirst, frlast, frnode, bsfirst, bslast, bsnode;
    Lists(Int ss, Int n)
        : frfirst(col_of(FRFIRST, ss, n)),
          frlast(col_of(FRLAST, ss, n)),
          frnode(col_of(FRNODE, ss, 0)),
          bsfirst(col_of(BSFIRST, ss, n)),
          bslast(col_of(BSLAST, ss, n)),
          bsnode(col_of(BSNODE, ss, 0)) {}
};

// Reduces row i by the pivot rows of its forward list.
inline void reduce_row(const GmView& g, const Lists& l, Int i, Col<Int>& small) {
    for (Int a = l.frfirst[i]; a <= l.frlast[i]; ++a) {
        const Int p = l.frnode[a];
        const Real f = g.at(i, p);
        for (Int b = l.bsfirst[p]; b <= l.bslast[p]; ++b) {
            const Int j = l.bsnode[b];
            Real& x = g.at(i, j);
            const Real old = x;
            x = old - f * g.at(p, j);
            if (j == i && std::fabs(old) * kSignificance > std::fabs(x)) small[i] = 1;
        }
    }
}

inline void pivot(const GmView& g, Int k, Int ss) {
    if (std::fabs(g.at(k, k)) < kZeroPivot) {
        RPTZERODIAG(k, ss);
        ABORTRUN(kName, 0);
    }
    g.at(k, k) = 1.0 / g.at(k, k);
}

// Builds the forward and back lists and the fill-in of GMTRISP; returns the
// longest list total (entries past ND19 are counted, never stored).
Int symbolic(const TriSpView& sp, Int n, Int ss) {
    const Int cap = ND(19);
    Lists l(ss, n);
    Int fr = 0, bs = 0;
    for (Int k = 1; k <= n; ++k) {
        l.bsfirst[k] = bs + 1;
        for (Int j = k + 1; j <= n; ++j)
            if (sp.at(k, j) && ++bs <= cap) l.bsnode[bs] = j;
        l.bslast[k] = bs;
        l.frfirst[k] = fr + 1;
        for (Int j = 1; j < k; ++j)
            if (sp.at(k, j) && ++fr <= cap) l.frnode[fr] = j;
        l.frlast[k] = fr;
        if (k == n) break;
        // Fill-in of row k+1: r runs upward, so fill-in made at a column below k+1
        // is itself used when r reaches it.
        const Int row = k + 1;
        for (Int r = 1; r <= k; ++r) {
            if (!sp.at(row, r)) continue;
            if (bs <= cap) {
                for (Int b = l.bsfirst[r]; b <= l.bslast[r]; ++b) sp.at(row, l.bsnode[b]) = BOOL1_TRUE;
            } else {  // the lists are incomplete: take row r's pattern itself
                for (Int j = r + 1; j <= n; ++j)
                    if (sp.at(r, j)) sp.at(row, j) = BOOL1_TRUE;
            }
        }
    }
    return std::max(fr, bs);
}

}  // namespace

void factorise(Int ss) {
    const Int n = NBUS(ss);
    Col<Int> small = col_of(SMALLDIAG, ss, n);
    Int& mx = MXINV(ss);

    if (FIRSTSTEP) {
        if (IDEALSS(ss)) mx = 1;
        for (Int k = 1; k <= n; ++k) small[k] = 0;
    }
    // A position marked after the lists were built: rebuild them over the whole matrix.
    const bool newpattern = GMSP_CHANGED(ss) && NTRIANG(ss) > 0;
    if (newpattern && mx >= 1) mx = 1;
    if (mx > n && NTRIANG(ss) == 0) clear_pattern_change(ss);  // lists restored as they are

    if (mx <= n) {
        GmView gm, tri;
        SpView sp;
        TriSpView trisp;
        GETGM(ss, gm);
        read_gmtri(ss, tri);  // the packed copy is renewed below whenever rows are factored
        GETGMSP(ss, sp);
        GETGMTRISP(ss, trisp);
        if (n > gm.extent()) {
            const std::int64_t idx = n, ext = gm.extent();
            program_fault("node count exceeds the matrix", "NBUS", &idx, 1, &ext, 1);
        }
        if (mx < 1) {
            COMPWARN(0, 0, 1, "Possible error in a user model, check Non-standard messages");
            FreeRecord a, b, c;
            a << "WARNING: Zero or negative MXINV by a user model";
            b << "Model is used in subsystem:" << ss;
            c << "Correct this problem to increase simulation speed!";
            a.write();
            b.write();
            c.write();
            mx = 1;
        }
        if (IDEALSS(ss)) {
            LOWMXINVID(ss);
            if (NTRIANG(ss) == 0 && FIRSTRUN) {
                FreeRecord r;
                r << "Subsystem" << ss << " has ideal branches";
                r.write();
            }
        }
        const Int m = mx;
        const bool rebuild = NTRIANG(ss) == 0 || IDEALSS(ss) || GMSP_CHANGED(ss);
        Col<Real> gnorton = col_of(GNORTON, ss, n);

        // Reload rows m..n from GM: the whole rows when the lists are rebuilt,
        // else only the positions the lists name (the others are never read).
        if (rebuild) {
            const MatView<Bool1>& pat = sp.raw();
            for (Int j = 1; j <= n; ++j)
                for (Int i = m; i <= n; ++i) {
                    trisp.at(i, j) = pat.at(i, j) ? BOOL1_TRUE : 0;
                    tri.at(i, j) = -gm.at(i, j);
                }
        } else {
            Lists l(ss, n);
            for (Int i = m; i <= n; ++i) {
                for (Int a = l.frfirst[i]; a <= l.frlast[i]; ++a) tri.at(i, l.frnode[a]) = -gm.at(i, l.frnode[a]);
                for (Int a = l.bsfirst[i]; a <= l.bslast[i]; ++a) tri.at(i, l.bsnode[a]) = -gm.at(i, l.bsnode[a]);
            }
        }
        for (Int i = m; i <= n; ++i) tri.at(i, i) = gm.at(i, i) + gnorton[i];

        // Switch conductances, only into the reloaded rows.
        const Int nsw = NSWITCH(ss);
        Col<Int> iswbr = col_of(ISWBR, ss, nsw);
        for (Int s = 1; s <= nsw; ++s) {
            const Int c = iswbr[s];
            const Int t = IET(c, ss), f = IEF(c, ss);
            if (t < m && f < m) continue;
            const Int a = t != 0 ? t : f;
            const Int b = f != 0 ? f : t;
            const Real g = GEQ(c, ss);
            if (a == b) {
                if (a >= m) tri.at(a, a) += g;
            } else {
                if (b >= m) {
                    tri.at(b, b) += g;
                    tri.at(b, a) -= g;
                }
                if (a >= m) {
                    tri.at(a, a) += g;
                    tri.at(a, b) -= g;
                }
            }
        }

        if (IDEALSS(ss)) IDLSRC(ss);

        // Ground test: once, on the first factorisation of a data start, before any
        // row is eliminated. The entries of each column cancel except the
        // conductances to ground, so the total is the conductance to ground.
        if (NSTEP == 0 && NTRIANG(ss) == 0) {
            Real sum = 0.0;
            for (Int j = 1; j <= n; ++j)
                for (Int i = 1; i <= n; ++i) sum += tri.at(i, j);
            if (std::fabs(sum) <= kGroundTotal) {
                compmsg_lines(0, 0, 2,
                              {"Ungrounded subsystem " + std::to_string(ss),
                               ". It may be due an open switch in the ground path."});
                ABORTRUN(kName, 0);
            }
        }

        if (rebuild) {
            const Int total = symbolic(trisp, n, ss);
            if (total >= NDUSE(19)) NDUSE(19) = total + 1;
            if (NDUSE(19) > ND(19)) {
                compmsg_lines(0, 0, 2,
                              {"Sparsity dimension ND19 = " + std::to_string(ND(19)),
                               " exceeded. It should be greater than " + std::to_string(NDUSE(19))});
                ABORTRUN(kName, 0);
            }
            clear_pattern_change(ss);
        }

        // Numeric phase from row m.
        Lists l(ss, n);
        if (m > 1) reduce_row(tri, l, m, small);
        for (Int k = m; k < n; ++k) {
            pivot(tri, k, ss);
            const Real d = tri.at(k, k);
            for (Int b = l.bsfirst[k]; b <= l.bslast[k]; ++b) tri.at(k, l.bsnode[b]) *= d;
            reduce_row(tri, l, k + 1, small);
        }
        pivot(tri, n, ss);

        pack_factors(ss, rebuild || !FACTPACKED(ss) ? 1 : m);
        RETRIANG(ss) = true;
        NTRIANG(ss) += 1;
        mx = n + 1;
    }

    if (LASTSTEP) {
        for (Int k = 1; k <= n; ++k)
            if (small[k] != 0) {
                RPTSMALLDIAG(ss);
                break;
            }
    }
}

void pack_factors(Int ss, Int from) {
    const Int n = NBUS(ss);
    GmView g;
    read_gmtri(ss, g);
    Lists l(ss, n);
    Col<Real> frval = col_of(FRVAL, ss, 0), bsval = col_of(BSVAL, ss, 0), piv = col_of(PIVINV, ss, n);
    for (Int k = std::max<Int>(from, 1); k <= n; ++k) {
        piv[k] = g.at(k, k);
        for (Int a = l.frfirst[k]; a <= l.frlast[k]; ++a) frval[a] = g.at(k, l.frnode[a]);
        for (Int a = l.bsfirst[k]; a <= l.bslast[k]; ++a) bsval[a] = g.at(k, l.bsnode[a]);
    }
    FACTPACKED(ss) = true;
}

void RPTZERODIAG(const Int& node, const Int& ss) {
    if (node < 1) {
        compmsg_lines(0, 0, 2,
                      {"A very small diagonal was encountered ",
                       "during the triangularization of the circuit",
                       "conductance matrix. The simulation results can be ",
                       "incorrect due to numerically ill-conditioned matrices."});
        stars();
        FreeRecord a, b;
        a << "A very small diagonal was encountered";
        a.write();
        b << "For subsystem " << ss << ", this occurred at nodes:";
        b.write();
        const Int n = NBUS(ss);
        Col<Int> small = col_of(SMALLDIAG, ss, n);
        for (Int k = 1; k <= n; ++k)
            if (small[k] != 0) {
                FreeRecord r;
                r << k;
                r.write();
            }
        advice();
        return;
    }
    compmsg_lines(0, 0, 2,
                  {"Singularity (a zero diagonal) encountered",
                   " during the triangularization of the circuit",
                   " conductance matrix. This occured at node ",
                   std::to_string(node) + " in subsystem " + std::to_string(ss),
                   ". The simulation cannot be completed due to ",
                   "numerically ill-conditioned matrices."});
    stars();
    advice();
}

void RPTSMALLDIAG(const Int& ss) { RPTZERODIAG(0, ss); }

}  // namespace kesta
