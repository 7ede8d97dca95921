// The on-line frequency scanner: harmonics 1 .. N and the DC component of a
// signal sampled synchronously with its fundamental. See onlinefft.cpp.
#pragma once

#include <span>

#include "run/types.hpp"

namespace kesta {

// MAGKIND 0 gives RMS magnitudes, others peak; PHKIND converts the phases (see
// fft_phase in fftphase.hpp); FILTER 1 puts the anti-aliasing filter before the sampling and
// corrects the harmonics for it; the fifth argument is not used. SAMPLE is the slot
// of the sample taken in this step plus 1, or 0 on a step without one, when the
// outputs repeat those of the last sample.
void ON_LINE_FFT(const Int& MAGKIND, const Int& PHKIND, const Int& N, const Int& FILTER, const Int& UNUSED,
                 const Real& F, const Real& X, Int& SAMPLE, std::span<Real> MAG, std::span<Real> PH, Real& DC);
// Peak magnitudes and phases (radians against a cosine) of harmonics 1 .. N, and
// the DC component, of the M = 2N + 2 samples X of one period.
void FFT_MAGPH(std::span<const Real> X, const Int& N, std::span<Real> MAG, std::span<Real> PH, Real& DC);

// The scanner's numbers of harmonics, 7, 15, 31, 63, 127 and 255 (M = 2N + 2 a
// power of two from 16 to 512); any other stops the run under ON_LINE_FFT.
void check_harmonics(Int N);

}  // namespace kesta
