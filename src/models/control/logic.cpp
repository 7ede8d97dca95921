// Logic gates and timers, at step resolution (no interpolation time). End times are
// compared with time_reached, so a time k steps ahead is reached after k steps.
//
// Storage per call (every call, every branch):
//   EQUIV, ANDOR  none
//   ONDELAY       STOR 1 (time still to run: T, less DELT each step IN is on)
//   MONOSTAB      STOR 2 (state 1.0 or 0.0, end time)
//   PULSEDLY      STOR 3 (pulse start, pulse end, armed 1.0 or 0.0); no time-zero
//                 setting, it starts from the reset's zeros
//   ONOFFDLY      STORI 1 (state 0 .. 3), STORF 1 (timer)
//   HYSTIMER      STOR 3 (rising rate 16/RA, falling rate 16/RB, level)
#include "models/control/logic.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "models/control/classic.hpp"
#include "models/control/switching.hpp"
#include "run/run.hpp"

namespace kesta {

Int EQUIV(const Int& A, const Int& B) { return (A > 0 && B > 0) || (A == 0 && B == 0) ? 1 : 0; }

Int ANDOR(const Int& A, const Int& B, const Int& C, const Int& D) {
    // In 8 bytes: a product of two 4-byte signals does not overflow.
    const std::int64_t m = std::max(std::int64_t{A} * B, std::int64_t{C} * D);
    return static_cast<Int>(std::clamp<std::int64_t>(m, std::numeric_limits<Int>::min(), std::numeric_limits<Int>::max()));
}

Int ONDELAY(const Int& IN, const Real& T) {
    constexpr Footprint kFootprint{.STOR = 1};
    const Int s = take_blocks(kFootprint).STOR;
    if (TIMEZERO) STOR(s) = T;
    if (IN <= 0) {
        STOR(s) = T;
        return 0;
    }
    STOR(s) -= DELT;
    return STOR(s) <= 1e-6 * DELT ? 1 : 0;
}

Blocks MONOSTAB(const Int& TRIG, const Real& WIDTH) {
    constexpr Footprint kFootprint{.STOR = 2};
    enum : Int { kState = kMonostabState, kEnd = 1 };
    const Blocks b = take_blocks(kFootprint);
    if (TRIG > 0) {
        STOR(b.STOR + kEnd) = TIME + WIDTH;
        STOR(b.STOR + kState) = 1.0;
    }
    if (time_reached(STOR(b.STOR + kEnd))) STOR(b.STOR + kState) = 0.0;
    return b;
}

// The tests in order; arming (the last) sets the start and end and tests again,
// which then ends at the first, the second or the fourth.
Real PULSEDLY(const Real& DELAY, const Real& WIDTH, const Real& A, const Real& B, const Real& YOFF,
              const Real& YON) {
    constexpr Footprint kFootprint{.STOR = 3};
    enum : Int { kStart = 0, kEnd = 1, kArmed = 2 };
    const Int s = take_blocks(kFootprint).STOR;
    for (int pass = 0; pass < 2; ++pass) {
        if (!time_reached(STOR(s + kStart))) return YOFF;
        if (!time_reached(STOR(s + kEnd))) {
            STOR(s + kEnd) = STOR(s + kStart) + WIDTH;
            return YON;
        }
        if (A > B) {
            STOR(s + kArmed) = 0.0;
            return YOFF;
        }
        if (STOR(s + kArmed) > 0.5) {
            STOR(s + kEnd) = STOR(s + kStart) + WIDTH;
            return YON;
        }
        STOR(s + kArmed) = 1.0;
        STOR(s + kStart) = TIME + DELAY;
        STOR(s + kEnd) = STOR(s + kStart) + WIDTH;
    }
    return YON;  // not reached: the second pass finds the element armed
}

namespace {

// One step of a turn-on or turn-off delay: over once less than half a step is left.
bool delay_over(Real& timer) {
    timer -= DELT;
    return timer < 0.5 * DELT;
}

}  // namespace

Int ONOFFDLY(const Int& ON, const Int& OFF, const Real& TON, const Real& TOFF, const Int& INIT, Int& OUT) {
    constexpr Footprint kFootprint{.STORI = 1, .STORF = 1};
    enum : Int { kOff = 0, kTurningOn = 1, kOn = 2, kTurningOff = 3 };
    const Blocks b = take_blocks(kFootprint);
    Int& state = STORI(b.STORI);
    Real& timer = STORF(b.STORF);
    if (TIMEZERO && INIT == 1) state = kOn;
    if (TIMEZERO && INIT == 0) state = kOff;
    Int out = 0;
    switch (state) {
        case kOff:
            if (ON > 0) {
                state = kTurningOn;
                timer = TON;
            }
            break;
        case kTurningOn:
            if (delay_over(timer)) {
                out = 1;
                state = kOn;
            }
            break;
        case kOn:
            out = 1;
            if (OFF > 0) {
                state = kTurningOff;
                timer = TOFF;
            }
            break;
        case kTurningOff:
            if (delay_over(timer)) {
                state = kOff;
            } else {
                out = 1;
            }
            break;
        default: break;
    }
    OUT = out;
    return state;
}

namespace {

// 16/R a second; for R = 0 (or so small that 16/R overflows) a rate that crosses the
// whole range in one step, finite so that a rate times an input of 0 stays 0.
Real hysteresis_rate(const Real R) {
    constexpr Real kAtOnce = 1e30;
    const Real r = 16.0 / R;
    return std::isfinite(r) ? r : std::copysign(kAtOnce, r);
}

}  // namespace

// Level y' = 16 A/RA - 16 B/RB, advanced by Euler steps of DELT and held in
// [-8, 11]; on at 8 and above. From the bottom A = 1 reaches 8 after RA; from the
// top B = 1 reaches 8 after 3 RB/16.
Int HYSTIMER(const Int& A, const Int& B, const Real& RA, const Real& RB, const Int& INIT) {
    constexpr Footprint kFootprint{.STOR = 3};
    enum : Int { kRise = 0, kFall = 1, kLevel = 2 };
    const Int s = take_blocks(kFootprint).STOR;
    if (TIMEZERO) {
        STOR(s + kRise) = hysteresis_rate(RA);
        STOR(s + kFall) = hysteresis_rate(RB);
        STOR(s + kLevel) = INIT > 0 ? 11.0 : -8.0;
    }
    const Real rate = A * STOR(s + kRise) - B * STOR(s + kFall);
    STOR(s + kLevel) = HARDLIM(-8.0, 11.0, STOR(s + kLevel) + rate * DELT);
    return STOR(s + kLevel) >= 8.0 ? 1 : 0;
}

}  // namespace kesta
