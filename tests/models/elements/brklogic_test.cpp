// Timed breakers and faults against their windows in exact step arithmetic, the
// breaker operation logic on sampled currents, and the clock gate on a clock of
// the test's own.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <vector>

#include "elemcase.hpp"
#include "models/elements/brklogic.hpp"
#include "run/utility.hpp"

namespace kesta::test {
namespace {

// 1/1024 s: every TIME is exact, and 0.25 s and 0.5 s fall on steps (256, 512).
constexpr Real kBinary = 1.0 / 1024;
const ModelNet kNoNet{.subsystems = 0, .delt = kBinary, .dimensions = kElementDims};

// Outputs of f over the dynamics pass of steps 0 .. nsteps.
std::vector<Int> outputs(const std::function<Int()>& f, Int nsteps, ModelNet net = kNoNet) {
    std::vector<Int> y;
    ModelCase c(net);
    c.dynamics([&] { y.push_back(f()); });
    const ModelRun r = c.run(nsteps);
    EXPECT_FALSE(r.stopped) << r.out;
    EXPECT_EQ(r.out.find("Corrupt"), std::string::npos) << r.out;
    return y;
}

TEST(TBreak, WindowsSwitchOnTheirStepsAndTFaultIsTheInverse) {
    // Times in units of 1/102400 s, where step n is at 100 n.
    struct Row {
        Real t1, t2;
        Int mode;
        std::function<bool(long)> on;  // of the time in units
    };
    const Row rows[] = {
        {0.1, 0.2, 0, [](long u) { return 10240 <= u && u < 20480; }},
        {0.2, 0.1, 0, [](long u) { return u < 10240 || u >= 20480; }},
        // Period 0.02 s (2048 units), on from 0.01 s into each.
        {0.01, 0.02, 1, [](long u) { return u % 2048 >= 1024; }},
        // Period 0.03 s (3072 units), off from 0.01 s into each.
        {0.03, 0.01, 1, [](long u) { return u % 3072 < 1024; }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.t1 << " " << r.t2 << " " << r.mode);
        const std::vector<Int> brk = outputs(
            [&] {
                Int out = -1;
                const Int before = NEXC;
                TBREAK(r.t1, r.t2, r.mode, out);
                EXPECT_EQ(NEXC, before + 1);
                return out;
            },
            600);
        const std::vector<Int> flt = outputs(
            [&] {
                Int out = -1;
                TFAULT(r.t1, r.t2, r.mode, out);
                return out;
            },
            600);
        for (Int n = 0; n <= 600; ++n) {
            const Int want = r.on(100L * n) ? 1 : 0;
            ASSERT_EQ(brk[n], want) << "step " << n;
            ASSERT_EQ(flt[n], 1 - want) << "step " << n;
        }
    }
}

TEST(TBreak, EqualTimesStop) {
    const Real t = 0.1;
    Int out = -1;
    EXPECT_TRUE(stops_with(kNoNet, [&] { TBREAK(t, t, 0, out); }, " ERROR: Breaker on/off times are the same\n",
                           "TBREAK"));
    EXPECT_EQ(out, 0);
    // A fault of no duration is 0, takes no slot at time zero, and stops on the next step.
    std::vector<Int> seen;
    ModelCase c(kNoNet);
    c.dynamics([&] {
        out = -1;
        const Int before = NEXC;
        TFAULT(t, t, 1, out);
        EXPECT_EQ(NEXC, before);
        seen.push_back(out);
    });
    const ModelRun r = c.run(5);
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(seen, std::vector<Int>{0});
    EXPECT_NE(r.out.find(" ERROR: Fault duration is zero\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ERROR: Abnormal termination of KESTA by TFAULT"), std::string::npos) << r.out;
}

// One step of the logic: command and current in, the outputs out.
struct LogicStep {
    Int cmd;
    Real i;
};

constexpr Real kW50 = kTwoPi * 50;

// BRKLOGIC (mode < 0) or BRKLOGICD over the inputs of each step.
std::vector<std::array<Int, 2>> single_phase(const std::function<LogicStep(Int)>& in, Int nsteps, Int mode = -1,
                                             Real d1 = 0.0, Real d2 = 0.0, Real dopen = 0.0) {
    std::vector<std::array<Int, 2>> y;
    ModelCase c({.subsystems = 0, .delt = kDelt, .dimensions = kElementDims});
    c.dynamics([&] {
        const LogicStep s = in(NSTEP);
        std::array<Int, 2> o{-1, -1};
        const Int i = NSTORI, f = NSTORF;
        if (mode < 0)
            BRKLOGIC(s.cmd, d1, d2, s.i, o[0], o[1]);
        else
            BRKLOGICD(s.cmd, mode, d1, d2, dopen, s.i, o[0], o[1]);
        EXPECT_EQ(NSTORI - i, 2);
        EXPECT_EQ(NSTORF - f, 2);
        y.push_back(o);
    });
    const ModelRun r = c.run(nsteps);
    EXPECT_FALSE(r.stopped) << r.out;
    return y;
}

// The first step after `from` whose sample of sin(w t + phase) has the opposite
// sign to the step before's.
Int first_sign_change(Int from, Real phase) {
    for (Int n = from + 1;; ++n)
        if (std::sin(kW50 * n * kDelt + phase) * std::sin(kW50 * (n - 1) * kDelt + phase) < 0) return n;
}

TEST(BrkLogic, OpensAtTheFirstCurrentZeroAfterTheCommandAndClosesAfterItsDelays) {
    // The command rises at step 150 (current positive), falls from 1 at step 900.
    const Real phase = 0.4;
    const auto in = [&](Int n) { return LogicStep{n >= 150 && n < 900 ? 1 : 0, std::sin(kW50 * n * kDelt + phase)}; };
    ASSERT_GT(std::sin(kW50 * 150 * kDelt + phase), 0.0);
    const Int zero = first_sign_change(150, phase);
    const Real d1 = 0.01, d2 = 0.02;  // 200 and 400 steps
    for (const Int mode : {-1, 0}) {  // BRKLOGICD with MODE 0 counts zeros alike
        SCOPED_TRACE(mode);
        const auto y = single_phase(in, 1400, mode, d1, d2, 0.05);
        for (Int n = 0; n <= 1400; ++n) {
            const Int out1 = n < 150 ? 1 : n < 1100 ? 0 : 1;
            const Int out2 = n < zero ? 1 : n < 1300 ? 0 : 1;
            ASSERT_EQ(y[n][0], out1) << "step " << n;
            ASSERT_EQ(y[n][1], out2) << "step " << n;
        }
    }
}

TEST(BrkLogic, ExactZeroCurrentsAndCommandsOtherThanOne) {
    // A current of exactly 0 counts no change; the next real change does.
    const Real seq[] = {1, 1, 1, 0, 1, 1, -1, -1};
    auto y = single_phase([&](Int n) { return LogicStep{n >= 1 ? 1 : 0, seq[std::min<Int>(n, 7)]}; }, 7);
    const Int out2[] = {1, 1, 1, 1, 1, 1, 0, 0};
    for (Int n = 0; n <= 7; ++n) EXPECT_EQ(y[n][1], out2[n]) << "step " << n;
    // A command that falls from 2 restarts no delay: the outputs are 1 at once.
    y = single_phase([](Int n) { return LogicStep{n >= 10 && n < 20 ? 2 : 0, 1.0}; }, 30, -1, 0.01, 0.01);
    for (Int n = 0; n <= 30; ++n) EXPECT_EQ(y[n][0], n >= 10 && n < 20 ? 0 : 1) << "step " << n;
    // A non-zero command at time zero opens at once.
    y = single_phase([](Int) { return LogicStep{1, 1.0}; }, 3);
    for (const auto& o : y) EXPECT_EQ(o, (std::array<Int, 2>{0, 0}));
}

TEST(BrkLogicD, TimedModeOpensAfterDopenWhateverTheCurrent) {
    // Rise at step 100; DOPEN 0.05 s is 1000 steps; the current changes sign every
    // 200 steps in between, a constant current in the second run.
    for (const bool ac : {true, false}) {
        const auto y = single_phase(
            [&](Int n) { return LogicStep{n >= 100 ? 1 : 0, ac ? std::sin(kW50 * n * kDelt + 0.1) : 3.0}; }, 1200, 1,
            0.0, 0.0, 0.05);
        for (Int n = 0; n <= 1200; ++n) ASSERT_EQ(y[n][1], n < 1100 ? 1 : 0) << ac << " step " << n;
    }
    // DOPEN 0 opens on the rise itself.
    const auto y = single_phase([](Int n) { return LogicStep{n >= 5 ? 1 : 0, 3.0}; }, 8, 1, 0.0, 0.0, 0.0);
    for (Int n = 0; n <= 8; ++n) EXPECT_EQ(y[n][1], n < 5 ? 1 : 0) << "step " << n;
}

TEST(BrkLogic3, EachPhaseOpensAtItsOwnZeroAndEachOutputClosesAfterItsDelay) {
    const Real phase[3] = {0.4, 0.4 - kTwoPi / 3, 0.4 + kTwoPi / 3};
    const Real d[6] = {0.001, 0.002, 0.003, 0.004, 0.005, 0.006};  // 20 .. 120 steps
    const auto cmd = [](Int n) { return n >= 150 && n < 900 ? 1 : 0; };
    for (const Int mode : {-1, 0, 1}) {  // BRKLOGIC3; BRKLOGIC3D counting zeros; timed with DOPEN 0.05
        SCOPED_TRACE(mode);
        std::vector<std::array<Int, 6>> y;
        ModelCase c({.subsystems = 0, .delt = kDelt, .dimensions = kElementDims});
        c.dynamics([&] {
            Real i[3];
            for (int k = 0; k < 3; ++k) i[k] = std::sin(kW50 * NSTEP * kDelt + phase[k]);
            std::array<Int, 6> o{};
            o.fill(-1);
            const Int si = NSTORI, sf = NSTORF;
            if (mode < 0)
                BRKLOGIC3(cmd(NSTEP), d[0], d[1], d[2], d[3], d[4], d[5], i[0], i[1], i[2], o[0], o[1], o[2], o[3],
                          o[4], o[5]);
            else
                BRKLOGIC3D(cmd(NSTEP), mode, d[0], d[1], d[2], d[3], d[4], d[5], 0.005, i[0], i[1], i[2], o[0], o[1],
                           o[2], o[3], o[4], o[5]);
            EXPECT_EQ(NSTORI - si, 4);
            EXPECT_EQ(NSTORF - sf, 4);
            y.push_back(o);
        });
        const ModelRun r = c.run(1100);
        ASSERT_FALSE(r.stopped) << r.out;
        for (Int n = 0; n <= 1100; ++n) {
            for (int k = 0; k < 6; ++k) {
                const Int back = 900 + std::lround(d[k] / kDelt);
                Int open_from = 150;
                if (k >= 3) open_from = mode == 1 ? 150 + 100 : first_sign_change(150, phase[k - 3]);
                ASSERT_EQ(y[n][k], n >= open_from && n < back ? 0 : 1) << "output " << k + 1 << " step " << n;
            }
        }
    }
}

// The test's clock: hhmmss.sss of a number of seconds after 23:59:50, or a fixed
// reading.
Real g_clock_seconds = 0.0;
FText<10> test_clock() {
    const long ms = std::lround(g_clock_seconds * 1000) + (23L * 3600 + 59 * 60 + 50) * 1000;
    const long day = ms % (24L * 3600 * 1000);
    char t[16];
    std::snprintf(t, sizeof t, "%02ld%02ld%02ld.%03ld", day / 3600000, day / 60000 % 60, day / 1000 % 60, day % 1000);
    return FText<10>(std::string_view(t, 10));
}

std::vector<Int> gate_steps(Int nsteps, Real intv, const std::function<Real(Int)>& clock) {
    std::vector<Int> on;
    ModelCase c(kNoNet);
    c.begin([] { replace_day_clock(test_clock); });  // the run starts from the process-start clock
    c.dynamics([&] {
        g_clock_seconds = clock(NSTEP);
        if (CLOCKGATE(intv)) on.push_back(NSTEP);
    });
    const ModelRun r = c.run(nsteps);
    EXPECT_FALSE(r.stopped) << r.out;
    return on;
}

TEST(ClockGate, EveryFifthOfTheRunTheLastStepAndTheClock) {
    const auto steady = [](Int) { return 0.0; };
    EXPECT_EQ(gate_steps(100, 1e6, steady), (std::vector<Int>{0, 20, 40, 60, 80, 100}));
    std::vector<Int> all(11);
    for (Int n = 0; n <= 10; ++n) all[n] = n;
    EXPECT_EQ(gate_steps(10, 1e6, steady), all);
    // A clock 0.3 s a step from 23:59:50: beyond INTV 1 (four steps, 1.2 s) after
    // each true, then back past midnight at step 34 (24:00:00.2).
    EXPECT_EQ(gate_steps(100, 1.0, [](Int n) { return 0.3 * n; }),
              (std::vector<Int>{0, 4, 8, 12, 16, 20, 24, 28, 32, 34, 38, 40, 44, 48, 52, 56, 60, 64, 68, 72, 76, 80, 84,
                                88, 92, 96, 100}));
}

TEST(Swint5, IsDiscontinued) {
    EXPECT_TRUE(stops_with(
        kNoNet, [] { SWINT5(1, 2, 3, 1.0, 2.0, 4, 3.0); }, " has been discontinued and cannot be supported",
        "SWINT5"));
}

}  // namespace
}  // namespace kesta::test
