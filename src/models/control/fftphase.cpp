// The sine-referenced kinds add a quarter turn (1.570796326794896, the 16-digit
// value) and fold back what passes half a turn.
#include "models/control/fftphase.hpp"

namespace kesta {

Real fft_phase(const Real phi, const Int kind) {
    constexpr Real kPi = 3.141592653589793;
    constexpr Real kDegrees = 57.29577951308232;
    switch (kind) {
    case 1: return phi * kDegrees;
    case 2: {
        const Real p = phi + 1.570796326794896;
        return p > kPi ? p - 2.0 * kPi : p;
    }
    case 3: {
        const Real p = phi * kDegrees + 90.0;
        return p > 180.0 ? p - 360.0 : p;
    }
    default: return phi;
    }
}

}  // namespace kesta
