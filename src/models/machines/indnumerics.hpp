// Numerics of the induction machine: the winding inductance matrix and its inverse,
// one integration step of the winding fluxes, the saturation factor of a curve and
// the copy of a small matrix to and from the classic storage.
//
// Matrices are 5 x 5 arrays stored by columns, (i, j) at (i - 1) + 5 (j - 1), of
// which the first n rows and columns are used (n windings per axis, 2 to 5: the
// stator, the rotor winding with terminals, further rotor windings). Routines that
// stop do so under the name "INDUCMC".
#pragma once

#include <array>

#include "run/types.hpp"

namespace kesta {

using Mat5 = std::array<Real, 25>;
inline Real& at5(Real* m, Int i, Int j) { return m[(i - 1) + 5 * (j - 1)]; }
inline Real at5(const Real* m, Int i, Int j) { return m[(i - 1) + 5 * (j - 1)]; }

// L = X/WB per winding pair: X1 (magnetising) everywhere, X2 the stator leakage and
// X3..X6 the rotor leakages on the diagonal, X7..X12 the leakages shared by the
// rotor pairs (2,3), (2,4), (2,5), (3,4), (3,5), (4,5) on the pair and both its
// diagonals. The n x n part of L is written.
void LMATFILL(const Real* X, const Real& WB, Real* L, const Int& N);
// AINV = A^-1 by Gauss-Jordan on [A | I]; a pivot not above 1e-20 is exchanged for
// the first row below whose entry is above 1e-20 (a signed test). A matrix found
// singular stops the run.
void MATINV5(const Real* A, Real* AINV, const Int& N);
// Advances the fluxes PSID, PSIQ (n each) and PSI0 by DELT: Euler prediction from
// the derivatives DD, DQ, D0 at the start of the step, the derivatives at the
// prediction (stator voltages VP at the angle one step ahead, rotor VA, VB), and
// their mean (Heun). G the inverse inductance matrix, R the resistances, W the speed.
void FLUXSTEP(const Real* R, const Real& X2, const Real* G, Real* PSID, Real* PSIQ, Real& PSI0, const Real* DD,
              const Real* DQ, const Real& D0, const Real& W, const Real* VP, const Real& WB, const Real& VA,
              const Real& VB, const Int& N);
// F: the curve's value at X over its first segment's value extended to X (1 up to
// its second point). The curve at STOR(NEXC + 86) for CURVE 1, else STOR(NEXC + 110);
// SATFACT_RTC's at RTCF(NRTCF + OFFSET). A curve is checked at time zero.
void SATFACT(const Real& X, Real& F, const Int& CURVE);
void SATFACT_RTC(const Real& X, Real& F, const Int& OFFSET);
// DIRECTION <= 0: M(i, j) = STOR(NEXC + OFFSET + (i - 1) n + j); otherwise the
// reverse copy (row order in the storage).
void STORMAT(Real* M, const Int& OFFSET, const Int& DIRECTION, const Int& N);

// The saturation factor of the curve x1, y1, .., x10, y10 (ended by an x below
// -1e-20); a bad curve at time zero stops with the report of SATFACT (console
// lines) or SATFACT_RTC (a component message).
enum class CurveReport { Console, Message };
Real sat_factor(Real x, const std::array<Real, 20>& xy, CurveReport report);
// The twenty words of a curve from word `first` of a family.
std::array<Real, 20> curve_words(Family<Real>& family, Int first);
// STORMAT with the block's slot 0 at STOR(base).
void stormat_at(Real* m, Int base, Int direction, Int n);

}  // namespace kesta
