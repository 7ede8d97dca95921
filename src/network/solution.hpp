// The routines of the network solution. Step variables (FRAC0, FRACSW, FRACGRP,
// FRAC, USEFRAC, RESOLVE, ATSTART, STEPDONE) belong to one subsystem's pass of
// SOLVENET and are passed by reference to the services.
#pragma once

#include <span>

#include "network/gmstore.hpp"
#include "network/records.hpp"
#include "run/scalars.hpp"
#include "run/storage.hpp"
#include "run/types.hpp"

namespace kesta {

// Solves every subsystem for one time step; called once per step by the run loop.
void SOLVENET();
// Stores the subsystem's values as those of the previous step.
void FINISHUP(const Int& ss);

// Factorisation of subsystem ss's matrix from row MXINV(ss). The test for a call
// with no row to factor, no new position and neither the first nor the last step
// (the factors stand, nothing is reported) is inline: most calls end there.
void factorise(Int ss);
inline void ITRIANG(const Int& ss) {
    if (MXINV(ss) > NBUS(ss) && !GMSP_CHANGED(ss) && !FIRSTSTEP && !LASTSTEP) return;
    factorise(ss);
}
void RPTZERODIAG(const Int& node, const Int& ss);
void RPTSMALLDIAG(const Int& ss);
// Copies the factors of rows from..NBUS(ss) into the packed lists of the substitution.
void pack_factors(Int ss, Int from);

// Right-hand side, substitution and history.
void BUILDRHS(const Int& ss, const Real& FRAC0, const Logical& USEFRAC, const Logical& RESOLVE,
              const Logical& ATSTART);
void SOLVEV(const Int& ss, const Real& FRAC0, const Logical& USEFRAC, const Logical& RESOLVE,
            const Logical& ATSTART);
void BRHIST(const Int& ss);
Real CCBRVAL(const Int& br, const Int& ss, const Logical& RESOLVE, const Logical& USEFRAC,
             const Logical& ATSTART, const Real& FRAC0);
Real EBRVAL(const Int& br, const Int& ss, const Logical& RESOLVE, const Logical& IS101, const Logical& USEFRAC,
            const Logical& EVAL, const Logical& ATSTART, const Real& FRAC0);
Real VBRANCH(const Int& ss, const Int& br);
Real IBRANCH(const Int& ss, const Int& br);
// True when the branch's owner record is a built-in AC source (src101).
bool is_src101(Int br, Int ss);

// The branch groups of the per-step sweeps. A plain branch (no switch, ideal
// branch, source or deferred branch) keeps its kind through a run, so its group
// is fixed; every other branch is in the last group, in branch order. Neither
// does any branch change whether it has a history current (L or C, not
// deferred), so the node lists of these currents are fixed too.
enum BranchGroup : Int { kGroupR = 1, kGroupL, kGroupC, kGroupLC, kGroupOther };
// Groups the branches of subsystem ss afresh.
void regroup_branches(Int ss);
// Groups the branches of subsystem ss: always when `force`, else only when the
// branch or node count has changed since the last grouping (checked inline: the
// sweeps ask every step).
inline void group_branches(Int ss, bool force) {
    if (force || BRGROUPEND(kGroupOther, ss) != NBRANCH(ss) || BRGROUPNB(ss) != NBUS(ss)) regroup_branches(ss);
}
// The positions in BRGROUP(., ss) of group g.
struct GroupRange {
    Int first, last;
};
inline GroupRange group_range(Int ss, BranchGroup g) {
    return {g == kGroupR ? 1 : BRGROUPEND(g - 1, ss) + 1, BRGROUPEND(g, ss)};
}

// Transformer winding history (moves CCNODE into CCNODED first).
void DSMDYN(const Int& ss);

// Switching instants, commit and chatter. INTERPOL gives FRACSW = FRACGRP =
// kNoSwitching when no switch is located; a subsystem without switches, the
// common case, is answered inline.
constexpr Real kNoSwitching = 1.5;
void locate_switchings(Int ss, Int nsw, Real FRAC0, Real& FRACSW, Real& FRACGRP, const Logical& ATSTART,
                       const Logical& RESOLVE);
inline void INTERPOL(const Int& ss, const Real& FRAC0, Real& FRACSW, Real& FRACGRP, const Logical& ATSTART,
                     const Logical& RESOLVE) {
    const Int nsw = NSWITCH(ss);
    if (nsw < 1) {
        FRACSW = FRACGRP = kNoSwitching;
        return;
    }
    locate_switchings(ss, nsw, FRAC0, FRACSW, FRACGRP, ATSTART, RESOLVE);
}
void INCALCVI(const Int& ss, const Real& FRAC0, const Real& FRAC, const Logical& STEPDONE, const Logical& USEFRAC,
              const Logical& ATSTART, const Logical& RESOLVE);
void CHATTEST(const Int& ss, const Int& mode);
void SETSSFLAGS(const Int& ss, const Int& i, const Int& r);
Real FRACCROSS(const Real& xold, const Real& xnew, const Real& level);
void FRACREFINE(Real& f, const Real& k, const Real& a0, const Real& a1, const Real& b0, const Real& b1,
                const Real& level);

// Ideal branches.
void LOWMXINVID(const Int& ss);
void IDLSRC(const Int& ss);
void SCTEST(const Int& ss);
void IDLCUR(const Int& ss, const Real& FRAC, const Int& br, Real& CUR, const Logical& CHAT, const Logical& NOHIST);

// Switch changes at the located instant.
void SWITCHBR(const Int& ss, const Real& FRACSW);

// Run-time accessors for models, node 0 being ground. Inline: a model's output
// pass calls them for every channel of every step.
inline Real GVDIFF(const Int& a, const Int& b) { return (a != 0 ? VSOL(a) : 0.0) - (b != 0 ? VSOL(b) : 0.0); }
inline Real GVNODE(const Int& node) { return node != 0 ? VSOL(node) : 0.0; }
inline Real SSVDIFF(const Int& ss, const Int& a, const Int& b) {
    return (a != 0 ? VNODE(a, ss) : 0.0) - (b != 0 ? VNODE(b, ss) : 0.0);
}
inline Real SSVNODE(const Int& ss, const Int& node) { return node != 0 ? VNODE(node, ss) : 0.0; }
Real BRCURR(const Int& ss, const Int& br, const Real& FRAC0, const Logical& ATSTART, const Logical& RESOLVE);
Real CDC(const Int& a, const Int& b, const Int& ss);

// Dense matrices stored by columns, element (i, j) at i + n(j-1) counted from 1.
// MATINVD inverts A in place (Gauss-Jordan, full pivoting) and gives its
// determinant in D (0 at an exactly zero pivot); X is not used.
void MATINVD(std::span<Real> A, std::span<Real> X, const Int& N, Real& D, std::span<Int> L, std::span<Int> M);
// B := inverse of A, A unchanged; W is an N x N work matrix.
void MATINVT(std::span<const Real> A, std::span<Real> B, const Int& N, std::span<Real> X, std::span<Real> W,
             std::span<Int> L, std::span<Int> M);
// The same, for callers that pass the element count NN = N x N in place of the
// unused argument.
inline void MATINVD(std::span<Real> A, const Int& NN, const Int& N, Real& D, std::span<Int> L, std::span<Int> M) {
    MATINVD(A, std::span<Real>(), N, D, L, M);
}
inline void MATINVT(std::span<const Real> A, std::span<Real> B, const Int& N, const Int& NN, std::span<Real> W,
                    std::span<Int> L, std::span<Int> M) {
    MATINVT(A, B, N, std::span<Real>(), W, L, M);
}
// C := S x A x B for A NA x NB, B NB x NC; C must not share storage with A or B.
void MATMULS(std::span<const Real> A, std::span<const Real> B, const Int& NA, const Int& NB, const Int& NC,
             std::span<Real> C, const Real& S);
inline void MATMULS2(std::span<const Real> A, std::span<const Real> B, const Int& NA, const Int& NB, const Int& NC,
                     std::span<Real> C, const Real& S) {
    MATMULS(A, B, NA, NB, NC, C, S);
}
inline void MATMULS3(std::span<const Real> A, std::span<const Real> B, const Int& NA, const Int& NB, const Int& NC,
                     std::span<Real> C, const Real& S) {
    MATMULS(A, B, NA, NB, NC, C, S);
}

}  // namespace kesta
