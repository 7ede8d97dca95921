// Logic gates and timers at step resolution: their truth tables and the steps on
// which each timer turns on and off.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>

#include "models/control/logic.hpp"
#include "ctrlcase.hpp"

namespace kesta::test {
namespace {

// The steps 0 .. n on which f gives a positive value.
std::vector<Int> on_steps(const std::function<Real(Int)>& f, Int n) {
    const std::vector<Real> y = series(f, n);
    std::vector<Int> on;
    for (Int k = 0; k <= n; ++k) {
        if (y[k] > 0.5) on.push_back(k);
    }
    return on;
}

std::vector<Int> range(Int a, Int b) {
    std::vector<Int> v;
    for (Int k = a; k <= b; ++k) v.push_back(k);
    return v;
}

TEST(Gates, EquivAndAndor) {
    struct Eq {
        Int a, b, want;
    };
    for (const Eq r : {Eq{1, 1, 1}, Eq{2, 3, 1}, Eq{0, 0, 1}, Eq{1, 0, 0}, Eq{0, 1, 0}, Eq{-1, -1, 0}, Eq{-1, 0, 0}}) {
        EXPECT_EQ(EQUIV(r.a, r.b), r.want) << r.a << " " << r.b;
    }
    struct Ao {
        Int a, b, c, d, want;
    };
    for (const Ao r : {Ao{1, 1, 0, 0, 1}, Ao{0, 1, 1, 0, 0}, Ao{0, 1, 1, 1, 1}, Ao{1, 0, 0, 1, 0}, Ao{2, 3, 1, 1, 6},
                       Ao{-1, 1, -2, 1, -1}, Ao{70000, 70000, 0, 0, INT_MAX}}) {
        EXPECT_EQ(ANDOR(r.a, r.b, r.c, r.d), r.want) << r.a << " " << r.b << " " << r.c << " " << r.d;
    }
}

TEST(Ondelay, OnAfterItsDelayCountingTimeZeroAndResetWhenTheInputDrops) {
    struct Row {
        Real T;
        Int in_from, drop;  // IN on from in_from, off on step drop
        std::vector<Int> on;
    };
    const Row rows[] = {
        {9.5 * kDelt, 0, -1, range(9, 30)},    // the 10th step counting time zero
        {10 * kDelt, 0, -1, range(9, 30)},     // ten whole steps: the same step
        {kDelt, 4, -1, range(4, 30)},          // T <= DELT: the first step IN is on
        {0.2 * kDelt, 4, -1, range(4, 30)},
        {3 * kDelt, 2, 4, range(7, 30)},       // dropped at 4: three steps again from 5
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.T / kDelt);
        EXPECT_EQ(on_steps([&](Int n) { return Real(ONDELAY(n >= r.in_from && n != r.drop ? 1 : 0, r.T)); }, 30),
                  r.on);
    }
}

TEST(Monostab, PulseOfItsWidthFromTheLastTriggerReadFromTheReturnedBlock) {
    struct Row {
        Real width;
        std::vector<Int> trig;
        std::vector<Int> on;
    };
    const Row rows[] = {
        {4 * kDelt, {3}, range(3, 6)},
        {4 * kDelt, {3, 5}, range(3, 8)},                // retriggered
        {2.5 * kDelt, {3, 4, 5, 6}, range(3, 8)},        // held high keeps restarting
        {0.0, {3, 4, 9}, {}},                            // WIDTH 0: never on after the call
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.width / kDelt);
        const auto trig = [&](Int n) { return std::find(r.trig.begin(), r.trig.end(), n) != r.trig.end() ? 1 : 0; };
        EXPECT_EQ(on_steps([&](Int n) { return STOR(MONOSTAB(trig(n), r.width).STOR + kMonostabState); }, 20), r.on);
    }
}

TEST(Pulsedly, DelayedPulseOfAMinimumWidthWhileArmed) {
    struct Row {
        Real delay, width;
        Int armed_from, armed_to;  // A <= B on these steps
        std::vector<Int> on;
    };
    const Row rows[] = {
        {3 * kDelt, 5 * kDelt, 2, 4, range(5, 9)},     // at least WIDTH from DELAY after arming
        {3 * kDelt, 5 * kDelt, 2, 20, range(5, 20)},   // and as long after as A <= B
        {0.0, 2 * kDelt, 2, 2, range(2, 3)},           // DELAY 0: on in the arming step
        {0.0, 0.0, 2, 6, range(2, 6)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.delay / kDelt << " " << r.armed_to);
        EXPECT_EQ(on_steps(
                      [&](Int n) {
                          const bool armed = n >= r.armed_from && n <= r.armed_to;
                          return PULSEDLY(r.delay, r.width, armed ? 1.0 : 2.0, 1.5, -1.0, 1.0);
                      },
                      30),
                  r.on);
    }
}

TEST(Onoffdly, TurnOnAndTurnOffDelays) {
    struct Row {
        Real ton, toff;
        Int init, on_at, off_at;  // ON on step on_at, OFF on step off_at
        std::vector<Int> out;
    };
    const Row rows[] = {
        {3 * kDelt, 2 * kDelt, 0, 2, 10, range(5, 11)},  // on 3 steps after ON, off 2 after OFF
        {0.3 * kDelt, 0.3 * kDelt, 0, 2, 10, range(3, 10)},  // below half a step: the next step
        {3 * kDelt, 2 * kDelt, 1, -1, 4, range(0, 5)},   // INIT 1 starts on
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.ton / kDelt << " " << r.init);
        std::vector<Int> states;
        EXPECT_EQ(on_steps(
                      [&](Int n) {
                          Int out = -1;
                          states.push_back(ONOFFDLY(n == r.on_at, n == r.off_at, r.ton, r.toff, r.init, out));
                          return Real(out);
                      },
                      20),
                  r.out);
        for (Int s : states) EXPECT_TRUE(s >= 0 && s <= 3);
    }
}

TEST(Hystimer, OnRaAfterRisingFromTheBottomOffThreeSixteenthsRbFromTheTop) {
    // RA = 40 steps, RB = 320 steps: on 40 steps after A rises at 5, off 60 after B
    // rises at 200 (A off), each to one step; the level stays in [-8, 11].
    const Real RA = 40 * kDelt, RB = 320 * kDelt;
    const std::vector<Real> y = series(
        [&](Int n) {
            const Int a = n >= 5 && n < 200 ? 1 : 0, b = n >= 200 ? 1 : 0;
            const Int out = HYSTIMER(a, b, RA, RB, 0);
            const Real level = STOR(NEXC);
            EXPECT_TRUE(level >= -8.0 && level <= 11.0) << n << " " << level;
            return Real(out);
        },
        400);
    Int on = -1, off = -1;
    for (Int n = 1; n <= 400; ++n) {
        if (y[n] == 1.0 && y[n - 1] == 0.0) on = n;
        if (y[n] == 0.0 && y[n - 1] == 1.0) off = n;
    }
    EXPECT_LE(std::abs(on - (5 + 40)), 1) << on;
    EXPECT_LE(std::abs(off - (200 + 60)), 1) << off;
}

TEST(Hystimer, ZeroRatesSwitchAtOnceAndTheLevelStaysFinite) {
    struct Row {
        Real ra, rb;
        Int init;
        std::vector<Int> on;
    };
    // A on at steps 3..5, B on at 8..9.
    const Row rows[] = {
        {0.0, 0.0, 0, range(3, 7)},          // on at A's first step, off at B's
        {0.0, 320 * kDelt, 0, range(3, 30)}, // slow fall: still on at the end
        {40 * kDelt, 0.0, 1, range(0, 7)},   // from the top, off at once with B
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.ra << " " << r.rb);
        EXPECT_EQ(on_steps(
                      [&](Int n) {
                          const Int a = n >= 3 && n <= 5 ? 1 : 0, b = n >= 8 && n <= 9 ? 1 : 0;
                          const Int out = HYSTIMER(a, b, r.ra, r.rb, r.init);
                          EXPECT_TRUE(std::isfinite(STOR(NEXC)));
                          return Real(out);
                      },
                      30),
                  r.on);
    }
}

}  // namespace
}  // namespace kesta::test
