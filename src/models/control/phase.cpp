// Phase meters.
//
//   PHASEZC   the minima of |X| and of |AMP sin(PHASE + W t)| within 0.2 AMP of
//             zero are the crossings; once both are found the angle is
//             (t_ref - t_x) W. STOR 10: previous |X| and reference (kept every
//             step), window, rising flag, time, pending flag of each, last angle.
//   PHASE3    atan2 of the cross and dot products of set 1 with set 2, each set
//             completed by its quadrature (the line values over sqrt(3)). No
//             storage; 0 when either RMS is 1e-4 or less.
//   ANGLE3PH  projections of the set on a reference angle theta advanced by
//             2 pi F DELT a step: for A = M cos(theta + phi) they are 3 M sin phi
//             and 3 M cos phi; each lagged by LAG_ERL(T); the angle atan2 of the
//             two, 0 when either is within 1e-10 of zero. STORF 1 (theta), then
//             the two LAG_ERL blocks.
//   ANGLE1PH  the same for one signal, with the mid-step value and the quadrature
//             (X - Xp)/(w DELT) on theta taken half a step back. STORF 3 (1/(w
//             DELT), theta, Xp), then the two LAG_ERL blocks.
#include "models/control/phase.hpp"

#include <cmath>
#include <numbers>

#include "models/control/enabled.hpp"
#include "models/control/meters.hpp"
#include "run/blocks.hpp"
#include "run/run.hpp"

namespace kesta {

namespace {

constexpr Real kTwoPi = 2.0 * std::numbers::pi;
constexpr Real kK = 0.577350269189626;

// The minimum of |m| near zero: the crossing search on one signal, its words from
// s: previous magnitude, rising flag, time of the crossing, pending flag.
void crossing_search(const Int prev, const Int rising, const Int time, const Int pending, const Real g,
                     const Real window) {
    if (g <= window) {
        if (STOR(rising) > 0.5) {
            if (g < STOR(prev)) STOR(rising) = 0.0;
        } else if (g > STOR(prev)) {
            STOR(rising) = 1.0;
            STOR(time) = TIME;
            STOR(pending) = 0.0;
        } else {
            STOR(rising) = 0.0;
        }
    }
    // Kept on every step, so a crossing is always judged against the step before.
    STOR(prev) = g;
}

// The lagged projections, their angle converted by UNITS.
Real angle_of(const Int UNITS, const Real T, const Real y1, const Real y2) {
    const Real s1 = LAG_ERL(0, 1, 0, 1.0, T, y1, 0.0, 0.0, 0.0);
    const Real s2 = LAG_ERL(0, 1, 0, 1.0, T, y2, 0.0, 0.0, 0.0);
    const Real a = std::fabs(s1) > 1e-10 && std::fabs(s2) > 1e-10 ? std::atan2(s1, s2) : 0.0;
    return UNITS == 1 ? a * 57.29577951308232 : a;
}

Real reduced(Real th) { return th > kTwoPi ? th - kTwoPi : th; }

}  // namespace

Real PHASEZC(const Real& X, const Real& PHASE, const Real& W, const Real& AMP) {
    constexpr Footprint kFootprint{.STOR = 10};
    enum : Int { kX = 0, kRef = 1, kWin = 2, kRRise = 3, kRTime = 4, kRPend = 5, kXRise = 6, kXTime = 7, kXPend = 8, kAngle = 9 };
    const Int s = take_blocks(kFootprint).STOR;
    if (TIMEZERO) {
        const Real init[10] = {AMP, AMP, 0.2 * AMP, 1, 0, 1, 1, 0, 1, 0};
        for (Int k = 0; k < 10; ++k) STOR(s + k) = init[k];
    }
    const Real g = std::fabs(AMP * std::sin(0.017453292519943 * PHASE + TIME * W));
    crossing_search(s + kRef, s + kRRise, s + kRTime, s + kRPend, g, STOR(s + kWin));
    crossing_search(s + kX, s + kXRise, s + kXTime, s + kXPend, std::fabs(X), STOR(s + kWin));
    if (STOR(s + kRPend) + STOR(s + kXPend) <= 0.5) {
        STOR(s + kRPend) = 1.0;
        STOR(s + kXPend) = 1.0;
        STOR(s + kAngle) = (STOR(s + kRTime) - STOR(s + kXTime)) * W;
    }
    return STOR(s + kAngle);
}

Real PHASE3(const Real& A1, const Real& B1, const Real& C1, const Real& A2, const Real& B2, const Real& C2,
            Real& RMS1, Real& RMS2) {
    RMS1 = RMS3(A1, B1, C1);
    RMS2 = RMS3(A2, B2, C2);
    if (RMS1 <= 1e-4 || RMS2 <= 1e-4) return 0.0;
    const Real l = (C2 - B2) * kK, m = (A2 - C2) * kK, o = (B2 - A2) * kK;
    const Real t = (C1 - B1) * kK, u = (A1 - C1) * kK, v = (B1 - A1) * kK;
    return std::atan2(A1 * l + B1 * m + C1 * o - A2 * t - B2 * u - C2 * v, A1 * A2 + B1 * B2 + C1 * C2 + t * l + u * m + v * o);
}

void ANGLE3PH(const Int& UNITS, const Int& MODE, const Real& A, const Real& B, const Real& C, const Real& T,
              const Real& F, Real& ANGLE) {
    constexpr Footprint kFootprint{.STORF = 1};
    const Int f = take_blocks(kFootprint).STORF;
    const Real th = reduced(TIMEZERO ? (MODE == 1 ? -1.570796326794896 : 0.0) : STORF(f) + kTwoPi * F * DELT);
    STORF(f) = th;
    const Real c0 = std::cos(th), c1 = std::cos(th - 2.094395102393195), c2 = std::cos(th + 1.570796326794896),
               c3 = std::cos(th - 0.523598775598299);
    const Real u = -(c2 + c3), a = -(c0 + c1);
    const Real v = (C - B) * kK, w = (A - C) * kK, z = -(v + w);
    const Real y1 = c2 * A + c3 * B + u * C - c0 * v - c1 * w - a * z;
    const Real y2 = c0 * A + c1 * B + a * C + c2 * v + c3 * w + u * z;
    ANGLE = angle_of(UNITS, T, y1, y2);
}

void ANGLE1PH(const Int& UNITS, const Int& MODE, const Real& X, const Real& T, const Real& F, Real& ANGLE) {
    constexpr Footprint kFootprint{.STORF = 3};
    enum : Int { kScale = 0, kTheta = 1, kPrev = 2 };
    const Int f = take_blocks(kFootprint).STORF;
    if (TIMEZERO) {
        if (!(F > 0.0)) refuse_value("ANGLE1PH", "The frequency should be greater than zero", "F", F);
        STORF(f + kScale) = 1.0 / (kTwoPi * F * DELT);
        STORF(f + kPrev) = 0.0;
    }
    const Real th = reduced(TIMEZERO ? -std::numbers::pi * F * DELT - (MODE == 1 ? 1.570796326794896 : 0.0)
                                     : STORF(f + kTheta) + kTwoPi * F * DELT);
    const Real m = (X + STORF(f + kPrev)) * 0.5, d = (X - STORF(f + kPrev)) * STORF(f + kScale);
    const Real y1 = -m * std::sin(th) - d * std::cos(th), y2 = m * std::cos(th) - d * std::sin(th);
    ANGLE = angle_of(UNITS, T, y1, y2);
    STORF(f + kTheta) = th;
    STORF(f + kPrev) = X;
}

}  // namespace kesta
