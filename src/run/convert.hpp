// Conversions between logical, integer and real values, and phasors in degrees,
// for models and the case code.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "run/types.hpp"

namespace kesta {

// The nearest integer, halves away from zero.
inline Int nint(Real x) { return static_cast<Int>(std::lround(x)); }

inline Int LTOI(const Logical& l) { return l ? 1 : 0; }
inline Logical ITOL(const Int& i) { return Logical(i != 0); }
inline float LTOR(const Logical& l) { return l ? 1.0f : 0.0f; }
// True when x rounded to the nearest integer (halves away from zero) is non-zero.
inline Logical RTOL(const Real& x) {
    const Real r = x >= 0.0 ? x + 0.5 : x - 0.5;
    return Logical(std::trunc(r) != 0.0);
}
// nint(x): half away from zero. False when x is not finite or the result does not
// fit 32 bits (result then unchanged).
inline bool nint32(Real x, Int& result) {
    if (!std::isfinite(x)) return false;
    const Real r = std::trunc(x >= 0.0 ? x + 0.5 : x - 0.5);
    if (r < static_cast<Real>(std::numeric_limits<Int>::min()) ||
        r > static_cast<Real>(std::numeric_limits<Int>::max()))
        return false;
    result = static_cast<Int>(r);
    return true;
}
// A 64-bit value held to the 32-bit range (counters that must not wrap).
inline Int saturate32(std::int64_t v) {
    return static_cast<Int>(std::clamp<std::int64_t>(v, std::numeric_limits<Int>::min(),
                                                     std::numeric_limits<Int>::max()));
}
// |n| without overflow: the most negative value counts as the largest, so a range
// check refuses it as too large.
inline Int magnitude(Int n) { return saturate32(n < 0 ? -static_cast<std::int64_t>(n) : n); }
// A negative 2-byte value with its sign bit cleared when the flag is set.
inline std::int16_t I2CLRSIGN(const std::int16_t& v, const Logical& flag) {
    if (flag && v < 0) return static_cast<std::int16_t>(v + 32768);
    return v;
}

// The degree factor as the engine has always used it (15 significant digits).
inline constexpr Real DEG2RAD = 0.017453292519943;
inline constexpr Real RAD2DEG = 57.29577951308232;

inline Real PCOSD(const Real& p, const Real& angle) { return p * std::cos(angle * DEG2RAD); }
inline Real PSIND(const Real& p, const Real& angle) { return p * std::sin(angle * DEG2RAD); }
inline Real MAGN(const Real& a, const Real& b) { return std::sqrt(a * a + b * b); }
inline Real ANGD(const Real& a, const Real& b) {
    if (std::fabs(a) > 1e-20 || std::fabs(b) > 1e-20) return std::atan2(b, a) * RAD2DEG;
    return 0.0;
}

// A running phase brought back towards [0, 2 pi] by one correction: 2 pi off above
// 2 pi, 2 pi on below 0 (a step of more than 2 pi stays outside).
inline Real wrap_phase_once(const Real phi) {
    constexpr Real two_pi = 6.283185307179586;
    if (phi > two_pi) return phi - two_pi;
    if (phi < 0.0) return phi + two_pi;
    return phi;
}

}  // namespace kesta
