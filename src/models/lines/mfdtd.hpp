// The MFDTD line: a multi-conductor line cut into M equal segments, its conductor
// voltages at the M + 1 points and currents in the M segments advanced by a
// leapfrog scheme whose series branch carries a sum of complex poles with matrix
// residues, realised by recursive convolution. Set-up from its data block, the
// pre-scan's count of it, and the family's per-step update.
#pragma once

#include <string_view>

#include "models/lines/entries.hpp"
#include "run/types.hpp"

namespace kesta {

// The recursive-convolution coefficients of MFDTD line l from its poles Alpha and
// residues Ai: C1 into TLFC1MAT, Zeta1, Xhi1 (K x K), Zeta2, Xhi2 (per pole).
void MFDTD_CNV1(const Int& P, const Int& K, const Int& l);
void MFDTD_CNV2(const Int& P, const Int& K, const Real& DELT, const Int& l);
void MFDTD_CNV3(const Int& P, const Int& K, const Real& DELT, const Int& l);
void MFDTD_CNV4(const Int& P, const Real& DELT, const Int& l);
void MFDTD_CNV5(const Int& P, const Real& DELT, const Int& l);

// Inverts the leading K x K block of slice l of a stacked matrix array in place
// (Gauss-Jordan, full pivoting); a singular block stops the run.
void MMAT_INV(FArray<Real, 3>& A, const Int& K, const Int& l);

// One segment's convolution of line l: the states in TLFPSI(1..K, 1..P) advanced
// with the segment's currents h1 (latest), h2, h3 (older), the term in TLFCONV.
void MFDTD_STEP(const Int& P, const Int& K, const Real* h1, const Real* h2, const Real* h3, const Real& DELT,
                const Int& l);

}  // namespace kesta

namespace kesta::lines {

// Reads the data block of MFDTD line l after its keyword record and prepares the
// line; leaves its terminal matrix in TLWGMAT.
void mfdtd_setup(EntryReader& rd, std::string_view keyword, Int l);

// The pre-scan of one MFDTD entry: lines, conductors, poles and points counted
// into the MFDTD keys; the rest of the block read as the set-up reads it.
void count_mfdtd(EntryReader& rd, std::string_view keyword);

// e^(alpha dt) and 1/alpha of every pole of line l, as the update uses them.
void mfdtd_pole_factors(Int l);

// Advances every MFDTD line by one step from the end voltages of the last
// solution: new segment currents and interior voltages, the end history currents
// into CLINE and TLENDCUR. A KOB server end takes its far voltages from KOBSVOLT
// and sends its end-2 current instead of injecting it.
void mfdtd_step();

}  // namespace kesta::lines
