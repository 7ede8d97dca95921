// Phase-locked loops.
//
// The phases, scaled by k = 1/VBASE (1 for a base of 1e-20 or less), give the
// orthogonal components Va = (VA - (VB + VC)/2) sqrt(2/3) k and Vb = (VB - VC) k /
// sqrt 2; for a balanced set VA = V sin(psi) they are sqrt(3/2) V k (sin psi,
// -cos psi). On the present angle theta the projections are
//   o = cos(theta) Va + sin(theta) Vb = sqrt(3/2) V k sin(psi - theta),
//   q = Va sin(theta) - cos(theta) Vb = sqrt(3/2) V k cos(psi - theta),
// so the error is o itself (PLLSIN, which reports asin of o / |V|^2) or the angle
// t = atan2(o, q) - THOFF. A PI regulator on the error, w = w0 + KP t + KI int t dt
// (the integral by rectangles, DELT t a step), is limited to the band around
// w0 = 2 pi F0 and advances theta by DELT w a step, kept within one turn.
//
//   PLLSIN, PLLATN50, PLLATN20   STOR 3: theta for the next step, the integral,
//                                k (time zero). PLLSIN starts theta one step
//                                before 0, the others at 0.
//   PLLSET / PLLRUN              RTCF 2: k, w0. STORF 2: theta for the next step,
//                                the integral.
#include "models/control/pll.hpp"

#include <algorithm>
#include <cmath>

#include "models/control/classic.hpp"
#include "run/blocks.hpp"
#include "run/messages.hpp"
#include "run/run.hpp"

namespace kesta {

namespace {

constexpr Real kTwoPi = 6.283185307179586;
constexpr Real kDeg = 57.29577951308232;
constexpr Real kToHz = 0.159154943091895;

Real inverse_base(Real vbase) { return vbase <= 1e-20 ? 1.0 : 1.0 / vbase; }

// theta moved onto the measured angle, within one turn.
Real jumped(Real th, Real t) {
    th += t;
    if (th <= 0.0) {
        th += kTwoPi;
    } else if (th >= kTwoPi) {
        th -= kTwoPi;
    }
    return th;
}

Real within_turn(Real th) { return th >= kTwoPi ? th - kTwoPi : th; }

struct Band {
    Real lo, hi;  // times w0
};

struct AtanLoop {
    Real o_floor, q_floor;  // below both, no angle is measured
    Band band;
};

struct Advance {
    Real th;  // the angle of this step, after any jump
    Real w;   // the limited frequency
};

// One step of the atan2 loop from the stored angle th and integral.
Advance atan_step(const AtanLoop& loop, Real VA, Real VB, Real VC, Real k, Real w0, Real KP, Real KI, Real THOFF,
                  Real TLOCK, Real th, Real& integral, Real& ERR) {
    const Real va = (VA - 0.5 * (VB + VC)) * (1.414213562373095 * 0.577350269189626) * k;
    const Real vb = (VB - VC) * 0.707106781186548 * k;
    const Real c = std::cos(th), s = std::sin(th);
    const Real o = c * va + s * vb, q = va * s - c * vb;
    Real t = std::fabs(o) < loop.o_floor && std::fabs(q) < loop.q_floor ? 0.0 : std::atan2(o, q);
    t -= THOFF;
    if (TLOCK >= TIME) th = jumped(th, t);
    integral += DELT * t;
    ERR = kDeg * t;
    const Real w = HARDLIM(loop.band.lo * w0, loop.band.hi * w0, KI * integral + w0 + KP * t);
    return {th, w};
}

namespace stor {
constexpr Footprint kFootprint{.STOR = 3};
enum : Int { kTheta = 0, kIntegral = 1, kBase = 2 };
}  // namespace stor

namespace paired {
constexpr Footprint kSetup{.RTCF = 2};
constexpr Footprint kRun{.STORF = 2, .RTCF = 2};
enum : Int { kBase = 0, kW0 = 1 };         // RTCF
enum : Int { kTheta = 0, kIntegral = 1 };  // STORF
}  // namespace paired

// PLLATN50 and PLLATN20: the next step's angle kept and returned.
void pll_atan(const AtanLoop& loop, Real VA, Real VB, Real VC, Real KP, Real KI, Real VBASE, Real F0, Real THOFF,
              Real TLOCK, Real& THETA, Real& ERR, Real& F) {
    using namespace stor;
    const Int s = take_blocks(kFootprint).STOR;
    if (TIMEZERO) STOR(s + kBase) = inverse_base(VBASE);
    const Advance a = atan_step(loop, VA, VB, VC, STOR(s + kBase), kTwoPi * F0, KP, KI, THOFF, TLOCK,
                                STOR(s + kTheta), STOR(s + kIntegral), ERR);
    THETA = within_turn(a.th + DELT * a.w);
    STOR(s + kTheta) = THETA;
    F = a.w * kToHz;
}

}  // namespace

void PLLSIN(const Real& VA, const Real& VB, const Real& VC, const Real& KP, const Real& KI, const Real& VBASE,
            const Real& F0, Real& F, Real& THETA, Real& ERR) {
    using namespace stor;
    const Int s = take_blocks(kFootprint).STOR;
    const Real w0 = kTwoPi * F0;
    if (TIMEZERO) {
        STOR(s + kBase) = inverse_base(VBASE);
        STOR(s + kTheta) = -w0 * DELT;
    }
    const Real k = STOR(s + kBase);
    const Real va = (VA - 0.5 * (VB + VC)) * 0.816496580927726 * k;
    const Real vb = (VB - VC) * 0.707106781186547 * k;
    const Real th = STOR(s + kTheta);
    const Real e = std::cos(th) * va + std::sin(th) * vb;
    const Real q = std::fabs(e) >= 1e-10 ? e / std::max(va * va + vb * vb, std::fabs(e)) : 0.0;
    ERR = std::asin(q) * kDeg;
    STOR(s + kIntegral) += DELT * e;
    const Real w = HARDLIM(0.8 * w0, 1.2 * w0, KI * STOR(s + kIntegral) + w0 + KP * e);
    THETA = within_turn(th + DELT * w);
    STOR(s + kTheta) = THETA;
    F = w * kToHz;
}

void PLLATN50(const Real& VA, const Real& VB, const Real& VC, const Real& KP, const Real& KI, const Real& VBASE,
              const Real& F0, const Real& THOFF, const Real& TLOCK, Real& THETA, Real& ERR, Real& F) {
    constexpr AtanLoop kLoop{.o_floor = 1.0, .q_floor = 1e-6, .band = {0.5, 1.5}};
    pll_atan(kLoop, VA, VB, VC, KP, KI, VBASE, F0, THOFF, TLOCK, THETA, ERR, F);
}

void PLLATN20(const Real& VA, const Real& VB, const Real& VC, const Real& KP, const Real& KI, const Real& VBASE,
              const Real& F0, const Real& THOFF, const Real& TLOCK, Real& THETA, Real& ERR, Real& F) {
    constexpr AtanLoop kLoop{.o_floor = 1e-6, .q_floor = 1e-6, .band = {0.8, 1.2}};
    pll_atan(kLoop, VA, VB, VC, KP, KI, VBASE, F0, THOFF, TLOCK, THETA, ERR, F);
}

void PLLSET(const Real& VBASE, const Real& F0) {
    using namespace paired;
    const Int c = take_blocks(kSetup).RTCF;
    RTCF(c + kBase) = inverse_base(VBASE);
    RTCF(c + kW0) = kTwoPi * F0;
}

void PLLRUN(const Real& VA, const Real& VB, const Real& VC, const Real& KP, const Real& KI, const Real& THOFF,
            const Real& TLOCK, const Real& UPPER, const Real& LOWER, Real& THETA, Real& ERR, Real& F) {
    using namespace paired;
    const Blocks b = take_blocks(kRun);
    AtanLoop loop{.o_floor = 1e-32, .q_floor = 1e-32, .band = {LOWER, UPPER}};
    if (UPPER <= 1.0) {
        COMPWARN(COMPINST, COMPMOD, 1, "Upper tracking boundary must be greater than 1.0");
        loop.band.hi = 1.2;
    }
    if (LOWER >= 1.0 || LOWER <= 0.0) {
        COMPWARN(COMPINST, COMPMOD, 1, "Lower tracking boundary must be positive, but smaller than 1.0");
        loop.band.lo = 0.8;
    }
    const Advance a = atan_step(loop, VA, VB, VC, RTCF(b.RTCF + kBase), RTCF(b.RTCF + kW0), KP, KI, THOFF, TLOCK,
                                STORF(b.STORF + kTheta), STORF(b.STORF + kIntegral), ERR);
    THETA = within_turn(a.th);
    STORF(b.STORF + kTheta) = THETA + DELT * a.w;
    F = a.w * kToHz;
}

}  // namespace kesta
