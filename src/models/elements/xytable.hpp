// X-Y tables: up to ten outputs interpolated in X between tabulated points.
// XYTABLE reads its table from a file through a two-row window; XY_TABLE_T stores a
// table of the case's data for XY_TABLE_RUN. See xytable.cpp.
#pragma once

#include "run/types.hpp"

namespace kesta {

// Y(1 .. 10) for X from the table in FNAME (len characters as passed), NY columns;
// MODE non-zero takes the nearer point.
void XYTABLE(const char* FNAME, const Int& PATHFLAG, const Int& NY, const Int& MODE, const Real& X, Real* Y, int len);
// Stores N points of NY columns of TABLE (10 rows by 11 columns, column after column).
void XY_TABLE_T(const Int& N, const Int& NY, const Real* TABLE);
// Looks the stored table up at X.
void XY_TABLE_RUN(const Int& N, const Int& NY, const Int& MODE, const Real& X, Real* Y);

}  // namespace kesta
