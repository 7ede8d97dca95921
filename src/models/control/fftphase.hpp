// The phase kinds of the harmonic spectra: how the frequency scanner and the
// sequence components give their phases.
#pragma once

#include "run/types.hpp"

namespace kesta {

// A phase phi in radians against a cosine, in (-pi, pi], converted by kind: 1
// degrees; 2 radians against a sine; 3 degrees against a sine; others unchanged.
Real fft_phase(Real phi, Int kind);

}  // namespace kesta
