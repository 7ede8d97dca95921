// Sampled measurements: N samples per period of F Hz, each placed at its instant
// by interpolation between the steps around it. See sampled.cpp.
#pragma once

#include "run/types.hpp"

namespace kesta {

// K: the index (1..NE) of the sample due in this step, else 0; FRAC the time since
// its instant in steps; NE the samples per period.
void SAMPCLK(const Int& N, const Real& F, Real& FRAC, Int& NE, Int& K);
// The value of X at the sample instant when K != 0, else the value held.
void SAMPINT(const Int& K, const Real& FRAC, const Real& X, Real& Y);
// The average of the last N samples; sample K replaced by X when K != 0.
void MOVAVG(const Int& K, const Int& N, const Real& X, const Real& INIT, Real& Y);
// GAIN times the sampled RMS over one period of X, of A, B, C, and of the line
// voltages of nodes N1..N3 of SS; the samples start at INIT.
void SRMSX(const Int& N, const Real& F, const Real& X, const Real& GAIN, const Real& INIT, Real& Y);
void SRMS3(const Int& N, const Real& A, const Real& B, const Real& C, const Real& F, const Real& GAIN,
           const Real& INIT, Real& Y);
void SRMSLL(const Int& N, const Int& SS, const Int& N1, const Int& N2, const Int& N3, const Real& F,
            const Real& GAIN, const Real& INIT, Real& Y);

}  // namespace kesta
