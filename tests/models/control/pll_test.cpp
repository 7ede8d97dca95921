// Phase-locked loops against the linear loop's response and their frequency bands.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>

#include "models/control/pll.hpp"
#include "run/run.hpp"
#include "ctrlcase.hpp"

namespace kesta::test {
namespace {

constexpr Real kPi = std::numbers::pi;
constexpr Real kDeg = 180 / kPi;

struct Out {
    Real theta = 0, err = 0, f = 0;
};

// A balanced set with VA = sin(psi).
std::array<Real, 3> sine_set(Real psi) { return {std::sin(psi), std::sin(psi - 2 * kPi / 3), std::sin(psi + 2 * kPi / 3)}; }

// The angle of an input at f Hz leading by lead rad.
std::function<Real()> input(Real f, Real lead) {
    return [=] { return 2 * kPi * f * TIME + lead; };
}

// The loop on the input angle psi(TIME), every step; `setup` in the begin routine.
using Loop = std::function<void(const std::array<Real, 3>& v, Out& o)>;
std::vector<Out> run_loop(const Loop& loop, const std::function<Real()>& psi, Int nsteps,
                          void (*setup)() = nullptr, std::string* console = nullptr) {
    std::vector<Out> r;
    ModelCase c(no_network());
    if (setup) c.begin(setup);
    c.dynamics([&] {
        Out o;
        loop(sine_set(psi()), o);
        r.push_back(o);
    });
    const ModelRun run = c.run(nsteps);
    EXPECT_FALSE(run.stopped) << run.out;
    if (console) *console = run.out;
    return r;
}

// PLLRUN with KP 100 and KI 2500 around 60 Hz, band 0.8 to 1.2.
Loop pllrun(Real tlock = -1.0, Real upper = 1.2, Real lower = 0.8) {
    return [=](const std::array<Real, 3>& v, Out& o) {
        PLLRUN(v[0], v[1], v[2], 100.0, 2500.0, 0.0, tlock, upper, lower, o.theta, o.err, o.f);
    };
}
void set_60() { PLLSET(1.0, 60.0); }

Real wrapped(Real a) { return std::remainder(a, 2 * kPi); }

Int steps(Real t) { return static_cast<Int>(std::lround(t / kDelt)); }

TEST(PhaseLockedLoops, ErrorDecaysAsTheCriticallyDampedLoop) {
    // t'' + KP t' + KI t = 0 with KP^2 = 4 KI: t = t0 (1 - 50 s) exp(-50 s) from
    // t0 = 30 degrees and t'(0) = -KP t0. The discrete loop lags it by about a step.
    const std::vector<Out> r = run_loop(pllrun(), input(60.0, kPi / 6), steps(0.3), set_60);
    EXPECT_NEAR(r[0].err, 30.0, 1e-12);
    Int settled = 0;
    for (std::size_t n = 0; n < r.size(); ++n) {
        const Real t = n * kDelt;
        ASSERT_NEAR(r[n].err, 30.0 * (1 - 50 * t) * std::exp(-50 * t), 0.05) << n;
        if (std::fabs(r[n].err) >= 0.1) settled = static_cast<Int>(n) + 1;
    }
    EXPECT_NEAR(settled * kDelt, 0.15, 0.02);
    EXPECT_NEAR(r.back().f, 60.0, 1e-3);
}

TEST(PhaseLockedLoops, EveryFormLocksOntoTheSineAngle) {
    // The three STOR forms return the next step's angle, PLLRUN this step's.
    const Real lead = 0.5;
    struct Row {
        const char* name;
        Loop loop;
        Real ahead;  // steps
    } rows[] = {
        {"PLLSIN",
         [](const std::array<Real, 3>& v, Out& o) { PLLSIN(v[0], v[1], v[2], 100.0, 2500.0, 1.0, 60.0, o.f, o.theta, o.err); },
         1},
        {"PLLATN50",
         [](const std::array<Real, 3>& v, Out& o) {
             PLLATN50(v[0], v[1], v[2], 100.0, 2500.0, 1.0, 60.0, 0.0, -1.0, o.theta, o.err, o.f);
         },
         1},
        {"PLLATN20",
         [](const std::array<Real, 3>& v, Out& o) {
             PLLATN20(v[0], v[1], v[2], 100.0, 2500.0, 1.0, 60.0, 0.0, -1.0, o.theta, o.err, o.f);
         },
         1},
        {"PLLRUN", pllrun(), 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<Out> r = run_loop(row.loop, input(60.0, lead), steps(0.4), row.ahead == 0 ? set_60 : nullptr);
        ASSERT_EQ(r.size(), steps(0.4) + 1u);
        for (std::size_t n = steps(0.3); n < r.size(); ++n) {
            const Real psi = 2 * kPi * 60 * (n + row.ahead) * kDelt + lead;
            ASSERT_NEAR(wrapped(r[n].theta - psi), 0.0, 1e-5) << n;
            ASSERT_GE(r[n].theta, 0.0);
            ASSERT_LT(r[n].theta, 2 * kPi);
            ASSERT_NEAR(r[n].err, 0.0, 1e-3) << n;
            ASSERT_NEAR(r[n].f, 60.0, 1e-4) << n;
        }
    }
    // PLLSIN reports asin of the projection over |V|^2 (3/2 for a unit set), from
    // the angle one step before 0.
    const std::vector<Out> r = run_loop(rows[0].loop, input(60.0, kPi / 6), 1);
    const Real d = kPi / 6 + 2 * kPi * 60 * kDelt;
    EXPECT_NEAR(r[0].err, std::asin(std::sin(d) / std::sqrt(1.5)) * kDeg, 1e-12);
}

TEST(PhaseLockedLoops, FrequencyHeldAtTheEdgesOfTheBand) {
    // Out of its band the loop slips, its integral winds up, and w stays at the edge.
    struct Row {
        const char* name;
        Real input, edge;  // Hz
    } rows[] = {{"PLLSIN", 80, 72}, {"PLLSIN", 40, 48}, {"PLLATN50", 100, 90}, {"PLLATN50", 20, 30},
                {"PLLATN20", 80, 72}, {"PLLATN20", 40, 48}, {"PLLRUN", 80, 72}, {"PLLRUN", 40, 48}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " " + std::to_string(row.input));
        const std::string name = row.name;
        const Loop loop = [&](const std::array<Real, 3>& v, Out& o) {
            if (name == "PLLSIN") PLLSIN(v[0], v[1], v[2], 100.0, 2500.0, 1.0, 60.0, o.f, o.theta, o.err);
            if (name == "PLLATN50") PLLATN50(v[0], v[1], v[2], 100.0, 2500.0, 1.0, 60.0, 0.0, -1.0, o.theta, o.err, o.f);
            if (name == "PLLATN20") PLLATN20(v[0], v[1], v[2], 100.0, 2500.0, 1.0, 60.0, 0.0, -1.0, o.theta, o.err, o.f);
            if (name == "PLLRUN") pllrun()(v, o);
        };
        const std::vector<Out> r =
            run_loop(loop, input(row.input, 0.0), steps(1.0), name == "PLLRUN" ? set_60 : nullptr);
        ASSERT_EQ(r.size(), steps(1.0) + 1u);
        const Real lo = std::min(row.edge, 120 - row.edge), hi = std::max(row.edge, 120 - row.edge);
        for (const Out& o : r) {
            ASSERT_GE(o.f, lo - 1e-9);
            ASSERT_LE(o.f, hi + 1e-9);
        }
        EXPECT_NEAR(r.back().f, row.edge, 1e-9);
    }
}

TEST(PhaseLockedLoops, BandOutsideItsLimitsWarnsEveryCallAndFallsBack) {
    const auto counted = [](const std::string& out, const std::string& line) {
        std::size_t k = 0;
        for (std::size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1)) ++k;
        return k;
    };
    const std::string upper = " ***WARN*** Upper tracking boundary must be greater than 1.0";
    const std::string lower = " ***WARN*** Lower tracking boundary must be positive, but smaller than 1.0";
    constexpr Int kSteps = 400;
    const std::vector<Out> good = run_loop(pllrun(), input(80.0, 0.0), kSteps, set_60);
    struct Row {
        Real upper, lower;
        std::size_t upper_warnings, lower_warnings;
    } rows[] = {{1.0, 0.8, kSteps + 1, 0}, {1.2, 1.0, 0, kSteps + 1}, {0.5, 0.0, kSteps + 1, kSteps + 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.upper);
        std::string out;
        const std::vector<Out> r = run_loop(pllrun(-1.0, row.upper, row.lower), input(80.0, 0.0), kSteps, set_60, &out);
        EXPECT_EQ(counted(out, upper), row.upper_warnings);
        EXPECT_EQ(counted(out, lower), row.lower_warnings);
        for (std::size_t n = 0; n < r.size(); ++n) ASSERT_EQ(r[n].f, good[n].f) << n;
    }
}

TEST(PhaseLockedLoops, LockingJumpsOntoTheMeasuredAngle) {
    // While TLOCK >= TIME: PLLRUN returns the measured angle itself, PLLATN20 that
    // angle advanced by a step of its w.
    const Real lead = 2.0, tlock = 0.01;
    const std::vector<Out> run = run_loop(pllrun(tlock), input(61.0, lead), steps(0.02), set_60);
    const std::vector<Out> atn = run_loop(
        [&](const std::array<Real, 3>& v, Out& o) {
            PLLATN20(v[0], v[1], v[2], 100.0, 2500.0, 1.0, 60.0, 0.0, tlock, o.theta, o.err, o.f);
        },
        input(61.0, lead), steps(0.02));
    for (std::size_t n = 0; n < run.size(); ++n) {
        const Real psi = 2 * kPi * 61 * n * kDelt + lead;
        const Real w = 2 * kPi * run[n].f;
        if (n * kDelt <= tlock) {
            ASSERT_NEAR(wrapped(run[n].theta - psi), 0.0, 1e-12) << n;
        } else {
            ASSERT_GT(std::fabs(wrapped(run[n].theta - psi)), 1e-6) << n;
        }
        // The same loop: PLLATN20's angle is the next step's.
        ASSERT_NEAR(wrapped(atn[n].theta - run[n].theta - kDelt * w), 0.0, 1e-9) << n;
        ASSERT_NEAR(atn[n].f, run[n].f, 1e-9) << n;
    }
}

TEST(PhaseLockedLoops, NoVoltageRunsAtTheNominalFrequency) {
    ModelCase c(no_network());
    std::vector<Out> r;
    c.dynamics([&] {
        Out o;
        PLLSIN(0.0, 0.0, 0.0, 100.0, 2500.0, 1.0, 60.0, o.f, o.theta, o.err);
        r.push_back(o);
    });
    ASSERT_FALSE(c.run(1000).stopped);
    for (std::size_t n = 0; n < r.size(); ++n) {
        ASSERT_EQ(r[n].err, 0.0);
        ASSERT_NEAR(r[n].f, 60.0, 1e-12);
        ASSERT_NEAR(wrapped(r[n].theta - 2 * kPi * 60 * n * kDelt), 0.0, 1e-10) << n;
    }
}

}  // namespace
}  // namespace kesta::test
