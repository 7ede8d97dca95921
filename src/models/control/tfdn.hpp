// Transfer functions of order up to 10, discretised by the trapezoidal rule in
// companion form, and the dense inversion they and the scanner's filter use. See
// tfdn.cpp.
#pragma once

#include <span>

#include "run/types.hpp"

namespace kesta {

// The highest order: the work areas hold 10 x 10 matrices.
inline constexpr Int kTfMaxOrder = 10;

// Y = B(s)/A(s) U, B and A of N + 1 coefficients in ascending powers of s. A
// redesign (REDESIGN = 1) leaves both arrays reversed and divided by A(N); at time
// zero it also takes the states X0 (N values). MODE 0 drives the step with U, 1
// with the mean of U and the previous input (the trapezoidal rule), other values
// with nothing.
void TFDN10(const Int& N, std::span<Real> B, std::span<Real> A, std::span<const Real> X0, const Int& MODE,
            const Int& REDESIGN, const Real& U, Real& Y);

// AINV := the inverse of the N x N matrix A, both by columns with leading
// dimension LD; A is unchanged. An N above 10, or an LD below N, stops the run.
void MATINV_LD(std::span<const Real> A, const Int& N, const Int& LD, std::span<Real> AINV);

// The inverse of the n x n matrix a (leading dimension lda) into ainv (leading
// dimension ldi), through MATINVD on a packed copy; returns the determinant, 0 when
// a is singular (ainv then holds no inverse).
Real invert_matrix(std::span<const Real> a, Int n, Int lda, std::span<Real> ainv, Int ldi);

// m := I + f Ac, n x n by columns, with Ac the companion matrix of the normalised
// denominator a (a[0] = 1, then the coefficients of the next lower powers): ones on
// the superdiagonal, last row -a[n] .. -a[1].
void companion_matrix(Real* m, Int n, Real f, std::span<const Real> a);

// TFDN10's refusal of an order above 10 (or below 0), made on every call and by the
// filter blocks before they design anything.
void check_tf_order(Int N);

}  // namespace kesta
