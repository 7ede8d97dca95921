// The classic control functions: small dynamic and static blocks that a case's
// modules call once per call site and step. Each keeps its state by position in
// STOR (RATELIMF in STORF); HARDLIM and LINRAMP keep nothing. The equations, their
// discretisation and the slots each takes are with each routine in classic.cpp.
#pragma once

#include "run/types.hpp"

namespace kesta {

// First-order lag G/(1 + sT) of X.
Real REALPOLE(const Real& G, const Real& T, const Real& X);
// The same on the two STOR words from s, for a meter that takes its lag's words
// within its own block.
Real realpole_at(Int s, Real G, Real T, Real X);
// X minus its first-order lag: sT/(1 + sT).
Real WASHOUT(const Real& T, const Real& X);
// G(1 + sT1)/(1 + sT2) of X.
Real LEADLAG(const Real& T1, const Real& T2, const Real& G, const Real& X);
// G W^2/(s^2 + 2 zeta W s + W^2) of X; KIND 1..9 picks the output.
Real SECORD(const Int& KIND, const Real& G, const Real& Z, const Real& W, const Real& X);
// The same on the five STOR words from s.
Real secord_at(Int s, Int KIND, Real G, Real Z, Real W, Real X);
// Rate of change of G X.
Real DERIV(const Real& G, const Real& X);
// Integral of X/T from Y0, held within [LO, HI].
Real INTEGL(const Real& Y0, const Real& LO, const Real& HI, const Real& T, const Real& X);
// K X plus the integral of X/T from Y0; integral and output held within [LO, HI].
Real PICTRL(const Real& K, const Real& T, const Real& LO, const Real& HI, const Real& Y0, const Real& X);
// First-order lag of X whose output is held within [LO, HI].
Real LAGLIM(const Real& X, const Real& T, const Real& LO, const Real& HI);
// X with its rise limited to RUP and its fall to RDN per second (signs as given).
Real RATELIM(const Real& RUP, const Real& RDN, const Real& X);
// The same with the rates taken by magnitude; the result in Y.
void RATELIMF(const Real& RUP, const Real& RDN, const Real& X, Real& Y);
// HI when X > HI, else LO when LO > X, else X (the upper limit is tested first).
Real HARDLIM(const Real& LO, const Real& HI, const Real& X);
// The line through (X1, Y1) and (X2, Y2), held at Y1 below X1 and at Y2 above X2.
Real LINRAMP(const Real& X, const Real& X1, const Real& Y1, const Real& X2, const Real& Y2);
// Advances the balanced set A, B, C by one step of rotation at F Hz into A2, B2, C2
// (the outputs may be the inputs).
void ROT3PH(const Real& A, const Real& B, const Real& C, Real& A2, Real& B2, Real& C2, const Real& F);

}  // namespace kesta
