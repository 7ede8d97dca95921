// Transport delays and samplers: a ramp comes out T late, held samples change on
// the steps their count gives, and a delay with no sample interval passes X.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "models/control/delays.hpp"
#include "run/messages.hpp"
#include "ctrlcase.hpp"

namespace kesta::test {
namespace {

constexpr Real kD20 = 20e-6;  // the step of the long runs

ModelNet at_20us(const std::string& dims = kControlDims) {
    return {.subsystems = 0, .delt = kD20, .dimensions = dims};
}

// One delay of the tests: its set-up (none for the classic forms), its call on X,
// and whether it keeps a write position (DELAYS shifts instead).
struct Delay {
    const char* name;
    std::function<void()> setup;
    std::function<Real(Real x)> call;
    bool indexed = true;
};

// Runs the delays side by side for nsteps at 20 us on X = x(step); y[k][n].
// inside is false if a write position ever left its block.
std::vector<std::vector<Real>> run_delays(const std::vector<Delay>& v, Int nsteps, const std::function<Real(Int)>& x,
                                          const std::string& dims, bool& inside) {
    std::vector<std::vector<Real>> y(v.size());
    for (auto& s : y) s.reserve(static_cast<std::size_t>(nsteps) + 1);
    inside = true;
    ModelCase c(at_20us(dims));
    c.begin([&] {
        for (const Delay& d : v) {
            if (d.setup) d.setup();
        }
    });
    c.dynamics([&] {
        const Real xn = x(NSTEP);
        for (std::size_t k = 0; k < v.size(); ++k) {
            const Blocks before = pointer_values();
            y[k].push_back(v[k].call(xn));
            const Blocks after = pointer_values();
            // The classic forms keep the position in s2 (STOR) when they have a buffer,
            // the run parts in STORI.
            if (after.STOR - before.STOR > 3 && v[k].indexed) {
                const Real p = STOR(before.STOR + 2);
                inside = inside && p >= before.STOR + 3 && p <= after.STOR;
            } else if (after.STORI > before.STORI) {
                const Int p = STORI(before.STORI);
                inside = inside && p > before.STORF && p < after.STORF;
            }
        }
    });
    const ModelRun r = c.run(nsteps);
    EXPECT_FALSE(r.stopped) << r.out;
    EXPECT_EQ(r.out.find("Corrupt"), std::string::npos) << r.out;
    return y;
}

Real run_out(void (*f)(const Real&, Real&), Real x) {
    Real y = 0;
    f(x, y);
    return y;
}

TEST(Delays, RampComesOutDelayedByTForTwoHundredThousandSteps) {
    // X = t with T = 20 DELT at DELT = 20 us: Y = t - T from t = 2T on. N = 20 takes
    // a sample every step, N = 1000 is cut to the same; N = 5 samples every 4 steps.
    static constexpr Real T = 20 * kD20;
    const std::vector<Delay> v = {
        {"DELAY", {}, [](Real x) { return DELAY(T, 20, x); }},
        {"DELAY N > T/DELT", {}, [](Real x) { return DELAY(T, 1000, x); }},
        {"DELAYI", {}, [](Real x) { return DELAYI(T, 20, x); }},
        {"DELAYI N = 5", {}, [](Real x) { return DELAYI(T, 5, x); }},
        {"TDELAY", [] { TDELAY(0, 20, T); }, [](Real x) { return run_out(TDELAY_RUN, x); }},
        {"TDELAY interpolated", [] { TDELAY(1, 20, T); }, [](Real x) { return run_out(TDELAY_RUN, x); }},
        {"TDELAY interpolated N = 5", [] { TDELAY(1, 5, T); }, [](Real x) { return run_out(TDELAY_RUN, x); }},
        {"TDELAY2", [] { TDELAY2(0, 20, 0, T, 0.0); }, [](Real x) { return run_out(TDELAY2_RUN, x); }},
        {"TDELAY2 interpolated", [] { TDELAY2(1, 20, 0, T, 0.0); }, [](Real x) { return run_out(TDELAY2_RUN, x); }},
        {"TDELAY2 interpolated N = 5", [] { TDELAY2(1, 5, 0, T, 0.0); }, [](Real x) { return run_out(TDELAY2_RUN, x); }},
    };
    constexpr Int kSteps = 200000;
    bool inside = false;
    const auto y = run_delays(v, kSteps, [](Int n) { return n * kD20; }, " STOR = 200\n STORF = 200\n", inside);
    EXPECT_TRUE(inside);
    for (std::size_t k = 0; k < v.size(); ++k) {
        SCOPED_TRACE(v[k].name);
        ASSERT_EQ(y[k].size(), static_cast<std::size_t>(kSteps + 1));
        for (Int n = 40; n <= kSteps; ++n) {
            const Real want = n * kD20 - T;
            ASSERT_NEAR(y[k][n], want, 1e-12 * want) << n;
        }
    }
}

TEST(Delays, HeldOutputsStartFromTheirFillAndPassXBelowHalfAStep) {
    // Over the first T: TDELAY_RUN 0, TDELAY2_RUN its fill (the first X, or Y0),
    // the classic forms the first X. A delay below half a step, no samples, or a
    // negative delay passes X.
    static constexpr Real T = 20 * kD20;
    const auto x = [](Int n) { return 7.0 + std::sin(0.3 * n); };
    struct Row {
        Delay d;
        std::function<Real(Int n)> want;  // for steps 0 .. 20
    };
    const auto first = [&](Int) { return x(0); };
    const auto same = [&](Int n) { return x(n); };
    const std::vector<Row> rows = {
        {{"TDELAY", [] { TDELAY(0, 20, T); }, [](Real v) { return run_out(TDELAY_RUN, v); }}, [](Int) { return 0.0; }},
        {{"TDELAY interpolated", [] { TDELAY(1, 20, T); }, [](Real v) { return run_out(TDELAY_RUN, v); }},
         [](Int) { return 0.0; }},
        {{"TDELAY2 first X", [] { TDELAY2(0, 20, 0, T, -3.0); }, [](Real v) { return run_out(TDELAY2_RUN, v); }}, first},
        {{"TDELAY2 Y0", [] { TDELAY2(1, 20, 2, T, -3.0); }, [](Real v) { return run_out(TDELAY2_RUN, v); }},
         [](Int) { return -3.0; }},
        {{"DELAY", {}, [](Real v) { return DELAY(T, 20, v); }}, first},
        {{"DELAYI", {}, [](Real v) { return DELAYI(T, 20, v); }}, first},
        {{"DELAYS", {}, [](Real v) { return DELAYS(T, 20, v); }, false}, first},
        {{"DELAY below half a step", {}, [](Real v) { return DELAY(0.4 * kD20, 5, v); }}, same},
        {{"DELAY N = 0", {}, [](Real v) { return DELAY(T, 0, v); }}, same},
        {{"DELAY negative", {}, [](Real v) { return DELAY(-T, 5, v); }}, same},
        {{"DELAYI N = -2", {}, [](Real v) { return DELAYI(T, -2, v); }}, same},
        {{"DELAYI below half a step", {}, [](Real v) { return DELAYI(0.4 * kD20, 5, v); }}, same},
        {{"DELAYS N = 0", {}, [](Real v) { return DELAYS(T, 0, v); }}, same},
        {{"DELAYS N = -1", {}, [](Real v) { return DELAYS(T, -1, v); }}, same},
        {{"TDELAY below half a step", [] { TDELAY(0, 5, 0.4 * kD20); }, [](Real v) { return run_out(TDELAY_RUN, v); }},
         same},
        {{"TDELAY interpolated below a step", [] { TDELAY(1, 5, 0.9 * kD20); },
          [](Real v) { return run_out(TDELAY_RUN, v); }},
         same},
        {{"TDELAY N = 0", [] { TDELAY(0, 0, T); }, [](Real v) { return run_out(TDELAY_RUN, v); }}, same},
        {{"TDELAY negative", [] { TDELAY(1, 5, -T); }, [](Real v) { return run_out(TDELAY_RUN, v); }}, same},
        {{"TDELAY2 N = 0", [] { TDELAY2(1, 0, 1, T, -3.0); }, [](Real v) { return run_out(TDELAY2_RUN, v); }}, same},
    };
    std::vector<Delay> v;
    for (const Row& r : rows) v.push_back(r.d);
    bool inside = false;
    const auto y = run_delays(v, 20, x, kControlDims, inside);
    EXPECT_TRUE(inside);
    for (std::size_t k = 0; k < rows.size(); ++k) {
        SCOPED_TRACE(rows[k].d.name);
        for (Int n = 0; n < 20; ++n) EXPECT_NEAR(y[k][n], rows[k].want(n), 1e-14 * std::fabs(rows[k].want(n))) << n;
    }
}

TEST(Delays, HeldSamplesLandOnTheirStepsOverFourMillionSteps) {
    // T = 20 DELT at 20 us in one sample (four samples for DELAY and DELAYS: every 5
    // steps), X = the step number. With w the samples written before step s, on the
    // steps m, 2m, ...: w = (s - 1) div m; a delay of n samples gives sample
    // w - n + 1 (m times its index), the register of N + 1 samples sample w - N, and
    // the fill (0) before the first.
    static constexpr Real T = 20 * kD20;
    struct Row {
        Delay d;
        Int m, behind;  // steps between samples; the sample given is w - behind
    };
    const std::vector<Row> rows = {
        {{"DELAY", {}, [](Real x) { return DELAY(T, 1, x); }}, 20, 0},
        {{"DELAY four", {}, [](Real x) { return DELAY(T, 4, x); }}, 5, 3},
        {{"DELAYS", {}, [](Real x) { return DELAYS(T, 1, x); }}, 20, 1},
        {{"DELAYS four", {}, [](Real x) { return DELAYS(T, 4, x); }}, 5, 4},
        {{"TDELAY", [] { TDELAY(0, 1, T); }, [](Real x) { return run_out(TDELAY_RUN, x); }}, 20, 0},
        {{"TDELAY2", [] { TDELAY2(0, 1, 0, T, 0.0); }, [](Real x) { return run_out(TDELAY2_RUN, x); }}, 20, 0},
    };
    std::vector<Delay> v;
    for (const Row& r : rows) v.push_back(r.d);
    constexpr Int kSteps = 4000000;
    std::vector<Int> late(rows.size(), -1);
    bool inside = true;
    {
        ModelCase c(at_20us());
        c.begin([&] {
            for (const Delay& d : v) {
                if (d.setup) d.setup();
            }
        });
        c.dynamics([&] {
            const Int s = NSTEP;
            for (std::size_t k = 0; k < v.size(); ++k) {
                const Real y = v[k].call(static_cast<Real>(s));
                const Int w = s == 0 ? 0 : (s - 1) / rows[k].m;
                const Int j = w - rows[k].behind;
                const Real want = j >= 1 ? static_cast<Real>(j * rows[k].m) : 0.0;
                if (y != want && late[k] < 0) late[k] = s;
            }
        });
        const ModelRun r = c.run(kSteps);
        ASSERT_FALSE(r.stopped) << r.out;
        inside = r.out.find("Corrupt") == std::string::npos;
    }
    EXPECT_TRUE(inside);
    for (std::size_t k = 0; k < rows.size(); ++k) EXPECT_EQ(late[k], -1) << rows[k].d.name;
}

TEST(Delays, SamplerHoldsForItsPeriodAndSamplesEveryStepBelowHalfAStep) {
    std::vector<Real> five, every;
    series(
        [&](Int n) {
            five.push_back(SAMPLER(5 * kDelt, n));
            every.push_back(SAMPLER(0.4 * kDelt, n));
            return 0.0;
        },
        60);
    for (Int n = 0; n <= 60; ++n) {
        EXPECT_EQ(five[n], 5 * (n / 5)) << n;
        EXPECT_EQ(every[n], n) << n;
    }
}

TEST(Delays, SetUpsRefuseANegativeSampleCount) {
    for (const bool second : {false, true}) {
        SCOPED_TRACE(second);
        ModelCase c({.subsystems = 0, .dimensions = kControlDims});
        c.begin([&] {
            SETCOMPID(4, 9);
            if (second) {
                TDELAY2(0, -3, 0, 1e-3, 0.0);
            } else {
                TDELAY(1, -3, 1e-3);
            }
        });
        const ModelRun r = c.run(2);
        EXPECT_TRUE(r.stopped);
        EXPECT_NE(r.out.find(" ***INFO*** The number of samples should not be negative: N = -3[           4:           9]\n"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find(std::string("ERROR: Abnormal termination of KESTA by ") + (second ? "TDELAY2" : "TDELAY")),
                  std::string::npos);
    }
}

// A buffer of more samples than the Int range can index (a count near 2^31) is
// one no table holds: the storage check reports it after the first pass and
// stops the run, and no pointer wraps round past the check in between.
const Int kMost = std::numeric_limits<Int>::max();

TEST(Delays, BuffersPastTheIntRangeStopTheRunAtTheStorageCheck) {
    const struct {
        const char* what;
        std::function<void()> setup;
        std::function<void()> call;
        const char* table;
    } cases[] = {
        {"DELAY", nullptr, [] { DELAY(1e6, kMost, 1.0); }, "STOR"},
        {"DELAYI", nullptr, [] { DELAYI(1e6, kMost, 1.0); }, "STOR"},
        {"DELAYS", nullptr, [] { DELAYS(1.0, kMost, 1.0); }, "STOR"},
        {"TDELAY_RUN", [] { TDELAY(1, kMost, 1e6); }, [] { run_out(TDELAY_RUN, 1.0); }, "STORF"},
        {"TDELAY2_RUN", [] { TDELAY2(1, kMost, 0, 1e6, 0.0); }, [] { run_out(TDELAY2_RUN, 1.0); }, "STORF"},
        // Both pointers wrapped round to a start below 1 before, and the run went on.
        {"DELAY and TDELAY_RUN", [] { TDELAY(0, kMost, 1e6); },
         [] {
             DELAY(1e6, kMost, 1.0);
             run_out(TDELAY_RUN, 1.0);
         },
         "STOR"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        expect_storage_stop(k.setup, k.call, k.table);
    }
}

}  // namespace
}  // namespace kesta::test
