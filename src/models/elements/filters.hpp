// Harmonic filters from their ratings: element values for the branch set-up. They
// keep no state and take no storage. See filters.cpp.
#pragma once

#include "run/types.hpp"

namespace kesta {

// Single-tuned filter: R, L (H), C (uF) from Q, F0, FT (Hz), MVAR and KV.
void TUNED_FILTER(const Real& Q, const Real& F0, const Real& FT, const Real& MVAR, const Real& KV, Real& R, Real& L,
                  Real& C);
// Band-pass filter: the single-tuned L and C, R in parallel with L.
void BPASS_FILTER(const Real& Q, const Real& F0, const Real& FT, const Real& MVAR, const Real& KV, Real& R, Real& L,
                  Real& C);
// C-type filter tuned to harmonic H: R, L (H), auxiliary CA and main CM (uF).
void CTYPE_FILTER(const Real& Q, const Real& F0, const Real& H, const Real& MVAR, const Real& KV, Real& R, Real& L,
                  Real& CA, Real& CM);

}  // namespace kesta
