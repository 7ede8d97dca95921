// A small network built the way the branch reader and the run loop build it:
// every storage array allocated, the store created, branches in branch form
// (positive conductances off the diagonal, conductances to ground on it), the
// time-zero diagonal completion, then SOLVENET step by step.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "network/network.hpp"
#include "run/storage_model.hpp"

namespace kesta::test {

struct BranchSpec {
    Int from = 0, to = 0;
    Real R = 0, L = 0, CuF = 0;  // ohm, henry, microfarad
    bool source = false;
    Real E = 0;
    bool sw = false;  // switch branch: listed, not stamped
    Real i0 = 0;      // initial current
};

class Net {
public:
    // Sets the working dimensions, allocates every storage array and the store;
    // `sources` built-in source records find room in STORI, STORF and STORL.
    Net(Int nodes, Int branches, Int nss = 1, Int sparsity = 0, Real delt = 50e-6, Int sources = 0) {
        for (Int k = 1; k <= NDIMS; ++k) NDUSE(k) = 0;
        NDUSE(1) = nodes;
        NDUSE(2) = nss;
        NDUSE(15) = branches;
        NDUSE(19) = sparsity > 0 ? sparsity : 4 * nodes + 10;
        NDUSE(3) = 3;
        NDUSE(4) = 2;
        NDUSE(10) = 50;
        NDUSE(27) = sources;
        NDUSE(28) = std::max<Int>(20, 6 * sources);
        NDUSE(29) = 8 * sources;
        Int st = 0;
        DYNALLOC(st);
        RESETSTATE();
        NDUSE(19) = 0;
        FREEGM(st);  // a store of other dimensions from an earlier network
        ALLOCSSDIM(nss, st);
        for (Int k = 1; k <= nss; ++k) SSDIM(k) = nodes;
        ALLOCGM(nss, SSDIM, st);
        NSUBSYS = nss;
        DELT = delt;
        NSTEP = 0;
        for (Int s = 1; s <= nss; ++s) {
            CHATTER_LEVEL(s) = 0.001;
            SHORT_CIRCUIT(s) = 1e8;
            INTERPOLATE(s) = EXTRAPOLATE(s) = DETECT_CHATTER(s) = REMOVE_CHATTER(s) = true;
            MXINV(s) = 1;
            NTRIANG(s) = 0;
            RETRIANG(s) = true;
        }
        CHATVNREP.fill(Logical(true));
        CHATCBREP.fill(Logical(true));
        SWFRAC.fill(1.5);
    }

    void options(bool interpolate, bool remove_chatter, Int ss = 1) {
        INTERPOLATE(ss) = interpolate;
        REMOVE_CHATTER(ss) = remove_chatter;
    }

    void nodes(Int ss, Int n) { NBUS(ss) = n; }

    // Adds a branch with its trapezoidal companion model, as the branch reader does.
    Int branch(Int ss, const BranchSpec& b) {
        const Int e = ++NBRANCH(ss);
        IEF(e, ss) = b.from;
        IET(e, ss) = b.to;
        NBUS(ss) = std::max({NBUS(ss), b.from, b.to});
        SOURCE(e, ss) = b.source;
        SWITCH(e, ss) = b.sw;
        set_rlc_companion(ss, e, RlcParts{b.R != 0, b.L != 0, b.CuF != 0, b.R, b.L, b.CuF});
        CBR(e, ss) = b.i0;
        EBR(e, ss) = EBRD(e, ss) = EON(e, ss) = EOFF(e, ss) = b.E;
        SWFRAC(e, ss) = 1.5;
        if (b.from != 0 && b.to != 0) {
            SpView sp;
            GETGMSP(ss, sp);
            sp(b.to, b.from) = true;
            sp(b.from, b.to) = true;
        }
        if (b.sw) {
            ISWBR(++NSWITCH(ss), ss) = e;
        } else {
            add_conductance(ss, b.from, b.to, GEQ(e, ss));
        }
        return e;
    }

    // The run loop's time-zero step: diagonal completion, then the solution.
    void step() {
        TIMEZERO = NSTEP == 0;
        FIRSTSTEP = NSTEP == 0;
        TIME = NSTEP * DELT;
        if (TIMEZERO) complete_diagonals();
        SOLVENET();
        ++NSTEP;
    }

    static void complete_diagonals() {
        for (Int s = 1; s <= NSUBSYS; ++s) {
            GmView gm;
            GETGM(s, gm);
            const Int n = NBUS(s);
            for (Int i = 1; i <= n; ++i) {
                GMDIAG(i, s) = gm(i, i);
                Real sum = 0;
                for (Int k = 1; k <= n; ++k) sum += gm(k, i);
                gm(i, i) = sum;
            }
        }
        set_gm_form(GmForm::Completed);
    }

};

// Kirchhoff's current law at node n of subsystem ss from the committed branch
// currents and the injections: the residual and the largest current seen.
inline std::pair<Real, Real> kcl(Int ss, Int n) {
    Real sum = CNORTON(n, ss) - GNORTON(n, ss) * VNODE(n, ss), big = std::fabs(sum);
    for (Int b = 1; b <= NBRANCH(ss); ++b) {
        const Real i = CBR(b, ss);
        if (IEF(b, ss) == n) sum -= i;
        if (IET(b, ss) == n) sum += i;
        if (IEF(b, ss) == n || IET(b, ss) == n) big = std::max(big, std::fabs(i));
    }
    return {sum, big};
}

}  // namespace kesta::test
