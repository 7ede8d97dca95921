// Sector frequency and voltage measurement on balanced sets of known frequency.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numbers>

#include "models/control/sector.hpp"
#include "run/run.hpp"
#include "ctrlcase.hpp"

namespace kesta::test {
namespace {

constexpr Real kPi = std::numbers::pi;
constexpr Real kW60 = 2 * kPi * 60;
constexpr Real kVR = 230.0;  // kV line RMS
const Real kPeak = kVR * std::sqrt(2.0 / 3.0);

using Phases = std::array<Real, 3>;
using Angle = std::function<Real(Real t)>;  // the angle of phase A at time t (rad)

// A balanced positive-sequence set of peak a on the angle th.
Phases balanced(Real th, Real a = kPeak) {
    return {a * std::cos(th), a * std::cos(th - 2 * kPi / 3), a * std::cos(th + 2 * kPi / 3)};
}

Angle steady(Real w, Real start) {
    return [=](Real t) { return start + w * t; };
}

struct Reading {
    Real w, dw, v;
};

// FWAV22_RUN (set up with VR, 60 Hz, TS) or FWAV22 on the phases v(t), every step.
std::vector<Reading> run_interpolated(const std::function<Phases(Real)>& v, Int nsteps, Real ts = 1.0,
                                      std::string* out = nullptr) {
    std::vector<Reading> r;
    ModelCase c(no_network());
    c.begin([&] { FWAV22_SET(kVR, 60.0, ts); });
    c.dynamics([&] {
        Reading x{};
        const Phases p = v(TIME);
        FWAV22_RUN(p, x.w, x.dw, x.v);
        r.push_back(x);
    });
    const ModelRun run = c.run(nsteps);
    EXPECT_FALSE(run.stopped) << run.out;
    if (out) *out = run.out;
    return r;
}

std::vector<Reading> run_classic(const std::function<Phases(Real)>& v, Int nsteps, Real ts = 1.0,
                                 std::string* out = nullptr, Real vr = kVR) {
    std::vector<Reading> r;
    ModelCase c(no_network());
    c.dynamics([&] {
        Reading x{};
        Real f = 0;
        const Phases p = v(TIME);
        FWAV22(p[0], p[1], p[2], vr, kW60, ts, f, x.w, x.dw, x.v);
        EXPECT_NEAR(f, x.w / (2 * kPi), 1e-13 * x.w);
        r.push_back(x);
    });
    const ModelRun run = c.run(nsteps);
    EXPECT_FALSE(run.stopped) << run.out;
    if (out) *out = run.out;
    return r;
}

// Steps of a run of t seconds, and the index of the step at time t.
Int steps(Real t) { return static_cast<Int>(std::lround(t / kDelt)); }
std::size_t step_at(Real t) { return static_cast<std::size_t>(steps(t)); }

TEST(SectorMeasurement, InterpolatedBoundariesReadTheNominalFrequencyExactly) {
    for (const Real start : {0.0, 45.0, 90.0}) {
        SCOPED_TRACE(start);
        const Angle th = steady(kW60, start * kPi / 180);
        const std::vector<Reading> r = run_interpolated([&](Real t) { return balanced(th(t)); }, steps(1.0));
        for (std::size_t n = 0; n < r.size(); ++n) {
            ASSERT_NEAR(r[n].w, kW60, 1e-5) << n;
            ASSERT_NEAR(r[n].dw, 0.0, 1e-5) << n;
        }
        // The voltage, (max - min) pi / (3 sqrt 2) filtered, is the line RMS within
        // what is left of its sector ripple (0.6 %).
        for (std::size_t n = step_at(0.2); n < r.size(); ++n) ASSERT_NEAR(r[n].v, 1.0, 1e-2) << n;
    }
}

TEST(SectorMeasurement, InterpolatedFrequencyFollowsAStep) {
    // 60 Hz, then 59 Hz from 0.5 s, the angle continuous.
    const auto th = [](Real t) { return t < 0.5 ? kW60 * t : kW60 * 0.5 + 2 * kPi * 59 * (t - 0.5); };
    const std::vector<Reading> r = run_interpolated([&](Real t) { return balanced(th(t)); }, steps(0.8));
    for (std::size_t n = step_at(0.6); n < r.size(); ++n) ASSERT_NEAR(r[n].w / (2 * kPi), 59.0, 1e-3) << n;
    EXPECT_NEAR(r[step_at(0.5) - 1].w, kW60, 1e-5);
    // The slow estimate (TS = 1, a time constant of 1 s) has moved part of the way.
    const Real slow = r.back().dw + kW60;
    EXPECT_GT(slow, 2 * kPi * 59);
    EXPECT_LT(slow, kW60 - 0.5);
}

TEST(SectorMeasurement, ADipFreezesTheEstimatesAndResetsTheDurations) {
    // At 60 Hz up to 0.3 s, then in a dip and at 55 Hz up to 0.4 s, then back at
    // full voltage and 60 Hz. Reset to sectors of the fast estimate every update,
    // the buffer holds at most one sector timed in the dip when the voltage returns:
    // the estimate dips by 2.6 rad/s, 0.5 with whole-step boundaries (by 16 and 12
    // with the 55 Hz sectors of the dip). The interpolated form freezes below 1 % of
    // VR once its filtered voltage has fallen there (a few ms); the whole-step form
    // below 80 % at once, since it takes the lower of the step's and the filtered
    // voltage.
    struct Row {
        bool interpolated;
        Real depth, frozen_from, v_below, dip, settled;
    } rows[] = {{true, 0.005, 0.33, 0.01, 5.0, 1e-3}, {false, 0.7, 0.301, 0.8 * kVR, 2.0, 1e-3 * kW60}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.interpolated);
        const auto v = [&](Real t) {
            if (t < 0.3) return balanced(kW60 * t);
            if (t < 0.4) return balanced(kW60 * 0.3 + 2 * kPi * 55 * (t - 0.3), row.depth * kPeak);
            return balanced(kW60 * 0.3 + 2 * kPi * 55 * 0.1 + kW60 * (t - 0.4));
        };
        const std::vector<Reading> r = row.interpolated ? run_interpolated(v, steps(0.6)) : run_classic(v, steps(0.6));
        const Reading before = r[step_at(0.3) - 1];
        for (std::size_t n = step_at(row.frozen_from); n < step_at(0.4); ++n) {
            ASSERT_EQ(r[n].w, before.w) << n;
            ASSERT_EQ(r[n].dw, before.dw) << n;
        }
        EXPECT_LT(r[step_at(0.39)].v, row.v_below);
        for (std::size_t n = step_at(0.4); n < r.size(); ++n) ASSERT_GT(r[n].w, kW60 - row.dip) << n;
        for (std::size_t n = step_at(0.55); n < r.size(); ++n) ASSERT_NEAR(r[n].w, kW60, row.settled) << n;
    }
}

TEST(SectorMeasurement, ADurationOutsideTheBandIsDiscarded) {
    // The set stops for a while at 0.2 s and then goes on: the sector that holds the
    // stop lasts 1 + hold sector times. Up to 2.9 it is timed (and the estimate
    // falls), beyond it is dropped.
    struct Row {
        Real hold;  // sectors
        bool kept;
    } rows[] = {{1.5, true}, {2.0, false}, {3.5, false}};
    const Real sector = 1.0 / 360;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.hold);
        const Real t0 = 0.2, t1 = t0 + row.hold * sector;
        const auto v = [&](Real t) { return balanced(kW60 * (t < t0 ? t : t < t1 ? t0 : t - (t1 - t0))); };
        const std::vector<Reading> r = run_interpolated(v, steps(0.25));
        Real low = kW60;
        for (std::size_t n = step_at(t0); n < r.size(); ++n) low = std::min(low, r[n].w);
        if (row.kept) {
            EXPECT_LT(low, kW60 - 5.0);
        } else {
            EXPECT_NEAR(low, kW60, 1e-4);
        }
    }
}

TEST(SectorMeasurement, WholeStepBoundariesStayNearTheNominalFrequency) {
    const Angle th = steady(kW60, 0.3);
    std::string out;
    const std::vector<Reading> r = run_classic([&](Real t) { return balanced(th(t)); }, steps(10.0), 1.0, &out);
    Real worst_w = 0, worst_dw = 0;
    for (const Reading& x : r) {
        worst_w = std::max(worst_w, std::fabs(x.w - kW60));
        worst_dw = std::max(worst_dw, std::fabs(x.dw));
    }
    EXPECT_LT(worst_w, 1e-3 * kW60);
    EXPECT_LT(worst_dw, 0.1);
    EXPECT_NEAR(r.back().v, kVR, 0.01 * kVR);
    EXPECT_EQ(out.find("UNBALANCE"), std::string::npos);
}

TEST(SectorMeasurement, UnbalanceIsReportedWithItsValues) {
    // A zero-sequence offset of 0.1 VR / 3 in every phase: 0.1 per unit.
    const Angle th = steady(kW60, 0.0);
    const auto v = [&](Real t) {
        Phases p = balanced(th(t));
        for (Real& x : p) x += 0.1 * kVR / 3;
        return p;
    };
    const std::string line = " FWAV22 MEASURING 230.00KV BUS DETECTS0.100 PU UNBALANCE\n";
    for (const bool interpolated : {false, true}) {
        SCOPED_TRACE(interpolated);
        std::string out;
        if (interpolated) {
            run_interpolated(v, steps(0.12), 1.0, &out);
        } else {
            run_classic(v, steps(0.12), 1.0, &out);
        }
        // Once a millisecond from the first update at 0.1 s.
        std::size_t count = 0;
        for (std::size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1)) ++count;
        EXPECT_GE(count, 19u) << out;
        EXPECT_LE(count, 21u) << out;
    }
}

TEST(SectorMeasurement, ParametersTooSmallAreReportedAndTheOutputsHeld) {
    const Angle th = steady(kW60, 0.0);
    for (const Real vr : {kVR, 0.0}) {
        SCOPED_TRACE(vr);
        const Real ts = vr == 0.0 ? 1.0 : 0.0;
        std::string out;
        const std::vector<Reading> r =
            run_classic([&](Real t) { return balanced(th(t)); }, steps(0.2), ts, &out, vr);
        EXPECT_NE(out.find("\n **** YOU HAVE EITHER TS, WO OR VR EQUAL ZERO ****\n"
                           "      IN ARGUMENT OF FWAV22 SUBROUTINE\n"),
                  std::string::npos)
            << out;
        EXPECT_EQ(out.find("TERMINATING"), std::string::npos) << out;
        for (const Reading& x : r) {
            ASSERT_EQ(x.w, kW60);
            ASSERT_EQ(x.dw, 0.0);
            ASSERT_EQ(x.v, r[0].v);
        }
        EXPECT_NEAR(r[0].v, kVR, 1e-9);
    }
    for (const auto& [vr, f, ts] : {std::tuple{kVR, 60.0, 0.0005}, {kVR, 0.0, 1.0}, {0.0, 60.0, 1.0}}) {
        expect_setup_stops([vr = vr, f = f, ts = ts] { FWAV22_SET(vr, f, ts); },
                           {"Exteremely small values in Time constant, voltage or Frequency"}, "FWAV22");
    }
}

}  // namespace
}  // namespace kesta::test
