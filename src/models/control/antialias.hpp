// The scanner's sixth-order anti-aliasing filter and the correction of its
// harmonics for the filter's response. See antialias.cpp.
#pragma once

#include <array>
#include <span>

#include "run/types.hpp"

namespace kesta {

// STOR words of one filter block.
inline constexpr Int kPoly6Words = 49;
// The sixth-order Butterworth polynomial, c0 .. c6.
inline constexpr std::array<Real, 7> kButterworth6 = {1.0, 3.863703305156273, 7.464101615137755, 9.141620172685641,
                                                      7.464101615137755, 3.863703305156273, 1.0};

// The filter output of U, with frequency scale F Hz and coefficients C0 .. C6 (C6
// the leading one); the matrices rebuilt at time zero and when REBUILD is odd.
Real POLY6_FILT(const Real& U, const Real& F, const Real& C0, const Real& C1, const Real& C2, const Real& C3,
                const Real& C4, const Real& C5, const Real& C6, const Int& REBUILD);
// The N magnitudes and phases (radians) of a filtered scanner, corrected in place.
void FFT_FILTCORR(const Int& N, std::span<Real> MAG, std::span<Real> PH);

// One step of the filter on the block at w (kPoly6Words words); routine names the
// caller in the stop for a matrix that cannot be inverted.
Real poly6_step(Real* w, Real U, Real F, std::span<const Real, 7> c, bool rebuild, const char* routine);
// The correction tables at k = 1 .. 255: gain and phase (radians) of the Butterworth
// polynomial at s = j k/216.
Real filtcorr_gain(Int k);
Real filtcorr_phase(Int k);

}  // namespace kesta
