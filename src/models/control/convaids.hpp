// Converter and SVC control aids: two converter control characteristics, the SVC
// susceptance allocation as a set-up/run pair and its free-standing formula, and a
// piecewise-linear table. See convaids.cpp.
#pragma once

#include <span>

#include "run/types.hpp"

namespace kesta {

// The pair of control outputs of a converter characteristic, each bounded by its
// margins (the meaning of P1 .. P6 as in the case's converter controls).
void CONVCHAR1(const Real& P1, const Real& P2, const Real& P3, const Real& P4, const Real& P5, const Real& P6,
               Real& OUT1, Real& OUT2);
// The same from angles P4, P5, P6 (rad), with a slope held until the margin changes.
void CONVCHAR2(const Real& P1, const Real& P2, const Real& P3, const Real& P4, const Real& P5, const Real& P6,
               const Real& P7, const Real& P8, const Real& P9, const Real& P10, Real& OUT1, Real& OUT2);
// (A - (1 - B C/D) B C)/(1 - (2 B C + E)/D).
Real SVCSUSC(const Real& A, const Real& B, const Real& C, const Real& D, const Real& E);
// Set-up: NCAP capacitor stages behind a transformer of leakage reactance XT; V
// over each reactive power gives its reactance.
void SVCALLOC(const Int& NCAP, const Real& XT, const Real& V, const Real& QL, const Real& QC);
// OUT1 = SVCSUSC(X, Y, f, a, c) of the stored terms, OUT2 = c.
void SVCALLOC_RUN(const Real& X, const Real& Y, Real& OUT1, Real& OUT2);
// Y at X on the table (XT(i), YT(i)), i = 1 .. N, XT ascending, the end segments
// extended; YT(1) for N = 1, 0 for N < 1.
Real TABLIN(const Int& N, std::span<const Real> XT, std::span<const Real> YT, const Real& X);

}  // namespace kesta
