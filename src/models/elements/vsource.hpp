// Branch voltage sources: a sine (or constant) written into EBR of a source branch,
// with a linear start-up ramp and an integrated phase; the solution re-evaluates an
// AC source at its solution point through SRC_EVAL. See vsource.cpp.
#pragma once

#include "run/types.hpp"

namespace kesta {

// 1PVSRC: one source on branch BR of SS. TRAMP ramp time (s), AC false for a
// constant, VMAG peak, OMEGA rad/s, ANGLE rad.
void PVSRC1(const Int& SS, const Int& BR, const Real& TRAMP, const Logical& AC, const Real& VMAG, const Real& OMEGA,
            const Real& ANGLE);
// 3PVSRC: three sources, phases B and C 2 pi/3 behind and ahead of A.
void PVSRC3(const Int& SS, const Int& BR1, const Int& BR2, const Int& BR3, const Real& TRAMP, const Logical& AC,
            const Real& VMAG, const Real& OMEGA, const Real& ANGLE);
// Evaluates the source record at NSTORIREC at TSUB + DELT into its branch's EBR.
void SRC_EVAL();
// Positions of the record at NSTORIREC: C, L and F from its words 4, 2 and 3, and
// I = NSTORI = NSTORIREC + 4.
void REC_GETPOS(Int& C, Int& L, Int& I, Int& F);
// Advances NSTORC, NSTORF, NSTORI and NSTORL; NSTORIREC becomes the new NSTORI,
// which is returned.
Int REC_ADVANCE(const Int& NC, const Int& NF, const Int& NI, const Int& NL);

}  // namespace kesta
