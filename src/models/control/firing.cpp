// Converter firing and event timing.
//
// The crossing test and its interpolation time are those of the switching
// functions (zero_crossing); nothing is reported on the time-zero step.
//
// Storage per call (every call, every branch):
//   SIXANG      none
//   FIRE6       STOR 6 (previous X(k) - P), STORI 6 (firing pending per valve),
//               STORF 6 (conduction per valve, 1.0 or 0.0)
//   FPULSE      STOR 3 (previous trigger - 0.5, pulse state, pulse end), STORI 1
//               (pulse state)
//   FPULSE2_SET RTCI 1 (the count limit C)
//   FPULSE2     as FPULSE, and RTCI 1
//   ZCANGLE     STOR 2 (previous X1, X2), STORF 2 (start time, last angle),
//               STORI 4 (started, started by X1, started by X2, armed)
//   SAMPHOLD    STOR 5 (time of the last sample, previous X, held value, sample
//               interval, the rate the interval is for)
#include "models/control/firing.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "models/control/switching.hpp"
#include "run/blocks.hpp"
#include "run/run.hpp"
#include "run/storage_model.hpp"

namespace kesta {

namespace {

void restore_results() { ZCANG_RES.fill(0.0); }
const bool restorable = on_restore_start(&restore_results);

constexpr Real kDegPerRad = 57.29577951308232;

namespace pulse {
constexpr Footprint kFootprint{.STOR = 3, .STORI = 1};
constexpr Footprint kSetup{.RTCI = 1};
constexpr Footprint kRun{.STOR = 3, .STORI = 1, .RTCI = 1};
enum : Int { kTrigger = 0, kState = 1, kEnd = 2 };  // STOR
}  // namespace pulse

struct Trigger {
    Int t, state;
};

// The trigger of FPULSE and FPULSE2 and its pulse, on the blocks b.
Trigger fire_pulse(const Blocks& b, const Int A, const Int B, const Int C, const Int D, const Real WIDTH) {
    using namespace pulse;
    Int t = 0;
    if (STORI(b.STORI) == 0) {
        if (A > 0 && D < C) t = 1;
        if (B > 0 && D > 0) t = -1;
    }
    const Crossing c = zero_crossing(STOR(b.STOR + kTrigger), (t != 0 ? 1.0 : 0.0) - 0.5);
    EDGE_RES(1) = c.dir;
    EDGE_RES(2) = c.time;
    if (c.dir == 1) {
        STOR(b.STOR + kEnd) = TIME + WIDTH;
        STOR(b.STOR + kState) = 1.0;
    }
    if (time_reached(STOR(b.STOR + kEnd))) STOR(b.STOR + kState) = 0.0;
    const Int state = STOR(b.STOR + kState) > 0.5 ? 1 : 0;
    STORI(b.STORI) = state;
    return {t, state};
}

}  // namespace

void SIXANG(const Int& UNITS, std::span<Real, 6> ANG) {
    const bool degrees = UNITS != 0;
    const Real step = degrees ? 60.0 : 1.047197551196598;
    const Real turn = degrees ? 360.0 : 2.0 * std::numbers::pi;
    if (degrees) ANG[0] *= kDegPerRad;
    for (int k = 1; k < 6; ++k) {
        Real a = ANG[k - 1] - step;
        if (a < 0.0) a += turn;
        ANG[k] = a;
    }
}

// A valve whose X(k) - P rose through zero is marked pending and fires on the next
// step (then, if it rose again, it stays pending). A valve firing while no other
// fires becomes conducting; one not firing while another fires stops conducting.
void FIRE6(std::span<const Real, 6> X, std::span<const Real, 6> E, const Real& P, const Real& F, Real& SUM,
           Real& AVG, Real& MIN) {
    constexpr Footprint kFootprint{.STOR = 6, .STORI = 6, .STORF = 6};
    const Blocks b = take_blocks(kFootprint);
    bool fires[6];
    Int firing = 0;
    for (int k = 0; k < 6; ++k) {
        const bool up = zero_crossing(STOR(b.STOR + k), X[k] - P).dir == 1;
        Int& pending = STORI(b.STORI + k);
        fires[k] = pending == 1;
        pending = up ? 1 : 0;
        firing += fires[k];
    }
    Real sum = 0.0, all = 0.0, least = 0.0;
    for (int k = 0; k < 6; ++k) {
        Real& conducting = STORF(b.STORF + k);
        const bool others = firing - fires[k] > 0;
        if (!TIMEZERO) {
            if (fires[k] && !others) conducting = 1.0;
            if (!fires[k] && others) conducting = 0.0;
        }
        const Real e = E[k] * 360.0 * F;
        sum += e * conducting;
        all += e;
        least = k == 0 ? e : std::min(least, e);
    }
    SUM = sum;
    AVG = all * 0.5 * 0.333333333333333;
    MIN = least;
}

Int FPULSE(const Int& A, const Int& B, const Int& C, const Int& D, const Real& WIDTH) {
    return fire_pulse(take_blocks(pulse::kFootprint), A, B, C, D, WIDTH).t;
}

void FPULSE2_SET(const Int& C) { RTCI(take_blocks(pulse::kSetup).RTCI) = C; }

Int FPULSE2(const Int& A, const Int& B, const Int& D, Int& OUT, const Real& WIDTH) {
    const Blocks b = take_blocks(pulse::kRun);
    const Trigger r = fire_pulse(b, A, B, RTCI(b.RTCI), D, WIDTH);
    OUT = r.t;
    return r.state;
}

// A falling crossing of X1 (j = +1) with X2 not rising starts the measurement by X1;
// a rising crossing of X2 (n = +1) with X1 not falling starts it by X2. The other
// signal's crossing ends it: the angle is the time between them at 360 F degrees a
// second, negative when X2 came first. START arms a measurement in the same call.
Int ZCANGLE(const Real& X1, const Real& X2, Real& ANGLE, const Int& START, const Real& F, Int& VALID) {
    constexpr Footprint kFootprint{.STOR = 2, .STORI = 4, .STORF = 2};
    enum : Int { kX1 = 0, kX2 = 1 };                                 // STOR
    enum : Int { kStart = 0, kLast = 1 };                            // STORF
    enum : Int { kStarted = 0, kByX1 = 1, kByX2 = 2, kArmed = 3 };  // STORI
    const Blocks b = take_blocks(kFootprint);
    if (TIMEZERO) {
        STORF(b.STORF + kStart) = 0.0;
        STORF(b.STORF + kLast) = 0.0;
        for (Int k = 0; k < 4; ++k) STORI(b.STORI + k) = 0;
    }
    const Crossing c1 = zero_crossing(STOR(b.STOR + kX1), X1);
    const Crossing c2 = zero_crossing(STOR(b.STOR + kX2), X2);
    ZCANG_RES(1) = c2.dir;
    ZCANG_RES(2) = c2.time;
    const Int j = -c1.dir, n = c2.dir;
    Int& started = STORI(b.STORI + kStarted);
    Int& by_x1 = STORI(b.STORI + kByX1);
    Int& by_x2 = STORI(b.STORI + kByX2);
    Int& armed = STORI(b.STORI + kArmed);
    if (START >= 1) armed = 1;
    Real angle = STORF(b.STORF + kLast);
    Int valid = 0;
    if (armed != 0) {
        if (j == 1 && started == 0 && n <= 0) {
            STORF(b.STORF + kStart) = TIME;
            started = 1;
            by_x1 = 1;
        } else if (j <= 0 && started == 0 && n == 1) {
            STORF(b.STORF + kStart) = TIME;
            started = 1;
            by_x2 = 1;
        }
        const Real span = TIME - STORF(b.STORF + kStart);
        const bool done_x1 = by_x1 != 0 && n == 1, done_x2 = by_x2 != 0 && j == 1;
        if (done_x1 || done_x2) {
            angle = span * (done_x1 ? 360.0 : -360.0) * F;
            valid = 1;
            started = by_x1 = by_x2 = armed = 0;
        }
    }
    STORF(b.STORF + kLast) = angle;
    ANGLE = angle;
    VALID = valid;
    return by_x2;
}

// Free running: a sample falls due each interval max(DELT, 1/F) after the last
// (none for F < 1e-10); the value at the due instant is interpolated between this
// step's X and the last, except right after the rate changed, when X is taken.
// Triggered: the value TOFF before the end of the step.
Real SAMPHOLD(const Real& X, const Real& F, const Int& TRIG, const Real& TOFF, const Int& MODE) {
    constexpr Footprint kFootprint{.STOR = 5};
    enum : Int { kLast = 0, kPrev = 1, kHeld = 2, kInterval = 3, kRate = 4 };
    const Int s = take_blocks(kFootprint).STOR;
    if (TIMEZERO) {
        STOR(s + kPrev) = X;
        STOR(s + kHeld) = X;
    }
    const Real xp = STOR(s + kPrev);
    if (MODE == 0) {
        const bool changed = TIMEZERO || std::fabs(F - STOR(s + kRate)) > 1e-6;
        if (changed) {
            STOR(s + kInterval) = F >= 1e-10 ? std::max(DELT, 1.0 / F) : 1e10;
            STOR(s + kRate) = F;
        }
        const Real due = STOR(s + kLast) + STOR(s + kInterval);
        if (TIME >= due) {
            STOR(s + kHeld) = changed ? X : (TIME - due) / DELT * (xp - X) + X;
            STOR(s + kLast) = due;
        }
    } else if (TRIG > 0 && TOFF >= 0.0 && TOFF < DELT) {
        STOR(s + kHeld) = TOFF / DELT * (xp - X) + X;
    }
    STOR(s + kPrev) = X;
    return STOR(s + kHeld);
}

}  // namespace kesta
