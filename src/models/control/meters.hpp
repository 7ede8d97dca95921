// RMS, peak and distortion meters. See meters.cpp.
#pragma once

#include <span>

#include "run/types.hpp"

namespace kesta {

// A parameter refused at set-up: "<text>: <name> = <value>" as a message of the
// running component, then the stop under routine.
[[noreturn]] void refuse_value(const char* routine, const char* text, const char* name, Real v);

// One step of the running RMS filter on its last value s (updated): the positive
// root y of (1 + a) y^2 - s y - a x^2 = 0, a = DELT/max(DELT, T).
Real rms_filter(Real& s, Real x, Real T);

// Running RMS of X with time constant T.
Real RMSF(const Real& X, const Real& T);
// RMS of three phase values.
Real RMS3(const Real& A, const Real& B, const Real& C);
// Smoothed peak-to-peak magnitude of the voltages of N1..N3 of SS.
Real VPP3(const Int& SS, const Int& N1, const Int& N2, const Int& N3, const Real& T);
// Held peak of |X|, started at the expected peak P0.
Real PEAKHOLD(const Real& X, const Real& P0);
// Filtered three-phase voltage magnitude in per unit of the line-to-line base VBASE.
void VMAGF(const Int& N1, const Int& N2, const Int& N3, const Int& SS, const Real& MODE, const Real& VBASE,
           const Real& W0, Real& Y);
// Fundamental RMS at F Hz of V(N1) - V(N2), CDC(N1, N2), X and CBR(BR).
Real CRMSV(const Int& SS, const Int& N1, const Int& N2, const Real& TM, const Real& F, const Real& TF);
Real CRMSN(const Int& SS, const Int& N1, const Int& N2, const Real& TM, const Real& F, const Real& TF);
Real CRMSX(const Real& X, const Real& TM, const Real& F, const Real& TF);
Real CRMS11(const Int& SS, const Int& BR, const Real& TM, const Real& F, const Real& TF);
// Total harmonic distortion of the magnitudes MAG(1..N); RATIO(k) = MAG(k)/MAG(1).
Real THD(const Int& N, const Int& PCT, std::span<const Real> MAG, std::span<Real> RATIO);

}  // namespace kesta
