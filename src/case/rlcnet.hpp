// The case's R-L-C multi-port component and the routines it builds on. See rlcnet.cpp.
#pragma once

#include "run/types.hpp"

namespace kesta::thecase {

// N ports at NODES(1..N) of SS (0 = ground), described by NROWS rows of the file
// FNAME (FNAME_LEN characters; '\' separates folders). Called once per step from a
// dynamics routine.
void RLCNET(const Int& N, const char* FNAME, const Int& NROWS, const Int* NODES, const Int& SS, int FNAME_LEN);

// The case's entry to the N-port conductance addition: stops with "DIMENSION
// MISMATCH" when NPACK is not N(N+1)/2. Time zero only.
void KESTA_ADD_GM(const Int& NPACK, const Int& N, const Int& SS, const Int* NODES, const Real* GPACK);

// Tables and matrices are column-major, first index fastest, as the case passes them.
// OUT := the rows of TABLE (NROWS x NCOLS) by ascending column KEYCOL (selection sort).
void RLC_SORT(const Int* TABLE, const Int& KEYCOL, const Int& NROWS, const Int& NCOLS, Int* OUT);
// Nodal N x N matrices from the renumbered NROWS x 5 table T (ports, R, L, C).
void RLC_GR(const Int& N, const Int& NROWS, const Real* T, Real* GR);
void RLC_GL(const Int& N, const Int& NROWS, const Real* T, Real* GL);
void RLC_GC(const Int& N, const Int& NROWS, const Real* T, Real* GC);
// AINV := A^-1 by elimination without pivoting; A is overwritten. Stops on a pivot
// below 1e-12 of the largest diagonal entry.
void RLC_INV(Real* A, Real* AINV, const Int& n);

}  // namespace kesta::thecase
