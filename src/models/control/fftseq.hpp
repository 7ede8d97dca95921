// Harmonic sequence components and frequency tracking on the frequency scanner's
// spectra and phases. See fftseq.cpp.
#pragma once

#include <span>

#include "run/types.hpp"

namespace kesta {

// The sequence components of harmonics 1 .. N, in place: in, the magnitudes MA, MB,
// MC and angles AA, AB, AC (radians against a cosine) of phases a, b and c; out,
// the positive-, negative- and zero-sequence magnitudes and angles, the angles
// converted by MODE as the scanner's phase kinds.
void FFT_SEQCOMP(const Int& N, const Int& MODE, std::span<Real> MA, std::span<Real> MB, std::span<Real> MC,
                 std::span<Real> AA, std::span<Real> AB, std::span<Real> AC);
// The frequency F (Hz), from F0, corrected on every enabled call (ENABLE 1) by the
// fraction of a turn through which PHASE (UNIT 0 or 2 radians, else degrees) moved
// since the call before.
void FFT_FREQ(const Int& ENABLE, const Int& UNIT, const Real& PHASE, const Real& F0, Real& F);

}  // namespace kesta
