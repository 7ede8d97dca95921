// Sampled measurements: the clock's instants and the RMS of whole periods.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "models/control/sampled.hpp"
#include "network/solution.hpp"
#include "run/run.hpp"
#include "ctrlcase.hpp"

namespace kesta::test {
namespace {

constexpr Real kPi = std::numbers::pi;

TEST(SampledMeters, ClockIntervalAndSamplesPerPeriod) {
    // At 50 Hz a period is 20 ms. With a 62.5 us step, 32 samples fall 625 us apart, which is 10
    // steps. With a 1 ms step only 20 steps fit in a period, so the clock samples on every step
    // and NE drops from the requested 32 to 20.
    struct Row {
        Real delt;
        Int every, ne;  // steps between samples, samples per period
    } rows[] = {{62.5e-6, 10, 32}, {1e-3, 1, 20}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.delt);
        ModelNet net{.subsystems = 0, .delt = row.delt};
        Int taken = 0;
        const std::vector<Real> k = series(
            [&](Int n) {
                Real frac = -1;
                Int ne = 0, kk = -1;
                SAMPCLK(32, 50.0, frac, ne, kk);
                EXPECT_EQ(ne, row.ne);
                // Both rows put the sampling instants exactly on steps, so the fraction stays at
                // zero apart from rounding in TIME.
                EXPECT_NEAR(frac, 0.0, 1e-6);
                // The index runs from 1 to NE and wraps: with NE = 32 the 33rd sample finds taken
                // = 32 and expects 1 again. Steps between samples must give 0, which callers read
                // as no sample.
                if (n % row.every == 0) EXPECT_EQ(kk, taken % row.ne + 1) << n;
                else EXPECT_EQ(kk, 0) << n;
                if (kk) ++taken;
                return Real(kk);
            },
            200, net);
        EXPECT_EQ(k[0], 1.0);  // the first sample on the time-zero step
    }
}

TEST(SampledMeters, RmsOfASineIsExactAfterOnePeriod) {
    const Real a = 3.0;
    // This step puts the samples 10 steps apart, so the 32 samples of the first period are in by
    // step 310; checking from 330 leaves two sample intervals to spare.
    ModelNet net{.subsystems = 0, .delt = 62.5e-6};
    const std::vector<Real> y = series(
        [&](Int) {
            Real out = 0;
            SRMSX(32, 50.0, a * std::sin(2 * kPi * 50 * TIME + 0.3), 1.0, 0.0, out);
            return out;
        },
        1000, net);
    // Over 32 evenly spaced samples of one period the double-frequency part of the squared sine
    // sums to zero, leaving a^2/2 whatever the phase.
    for (std::size_t n = 330; n < y.size(); ++n) ASSERT_NEAR(y[n], a / std::sqrt(2.0), 1e-12) << n;
}

TEST(SampledMeters, ThreePhaseRmsFromTheFirstStep) {
    const Real a = 2.0;
    const std::vector<Real> y = series(
        [&](Int) {
            const Real w = 2 * kPi * 50 * TIME;
            Real out = 0;
            // The squares of a balanced set add up to 1.5 a^2 at every instant, so each sample
            // already carries the final RMS. The start value equals that RMS too, which keeps the
            // average flat before a full period has been sampled.
            SRMS3(32, a * std::cos(w), a * std::cos(w - 2 * kPi / 3), a * std::cos(w + 2 * kPi / 3), 50.0, 1.0,
                  a / std::sqrt(2.0), out);
            return out;
        },
        1000);
    for (std::size_t n = 0; n < y.size(); ++n) ASSERT_NEAR(y[n], a / std::sqrt(2.0), 1e-12) << n;
    // The same set on nodes 1 to 3 gives SRMSLL the line RMS, sqrt 3 times as much.
    const ModelNet net{.nodes = 3, .branches = {" 1 0 RE 1.0 0.0\n 2 0 RE 1.0 0.0\n 3 0 RE 1.0 0.0\n"}};
    const std::vector<Real> line = series(
        [&](Int) {
            const Real w = 2 * kPi * 50 * TIME;
            // The node voltages are overwritten before each call, so the meter sees this set and
            // not the solution of the network, which is there to supply the nodes.
            for (Int k = 1; k <= 3; ++k) VNODE(k, 1) = a * std::cos(w - 2 * kPi / 3 * (k - 1));
            Real out = 0;
            SRMSLL(32, 1, 1, 2, 3, 50.0, 1.0, a * std::sqrt(1.5), out);
            return out;
        },
        1000, net);
    for (std::size_t n = 0; n < line.size(); ++n) ASSERT_NEAR(line[n], a * std::sqrt(1.5), 1e-12) << n;
}

TEST(SampledMeters, MovingAverageKeepsItsStartWithoutSamples) {
    const std::vector<Real> y = series([](Int n) { Real out = 0; MOVAVG(0, 4, n * 1.0, 2.5, out); return out; }, 20);
    for (const Real v : y) ASSERT_EQ(v, 2.5);
    // Slots 1 to 4 are filled in turn, so at n = 20 they hold 20, 17, 18 and 19, whose mean is
    // 18.5.
    const std::vector<Real> m = series([](Int n) { Real out = 0; MOVAVG(n % 4 + 1, 4, n * 1.0, 0.0, out); return out; }, 20);
    EXPECT_NEAR(m[20], (17 + 18 + 19 + 20) / 4.0, 1e-12);
}

TEST(SampledMeters, CountsAndFrequenciesOfZeroAreRefused) {
    Real y;
    Int ne, k;
    expect_setup_stops([&] { SRMSX(0, 50.0, 1.0, 1.0, 0.0, y); },
                       {"The number of samples should be greater than zero: N =  0.00000E+00"}, "SRMSX");
    expect_setup_stops([&] { SAMPCLK(32, 0.0, y, ne, k); },
                       {"The frequency should be greater than zero: F =  0.00000E+00"}, "SAMPCLK");
    // Index 0 is legal and means no sample, so the first index refused for N = 4 is 5.
    expect_setup_stops([&] { MOVAVG(5, 4, 1.0, 0.0, y); },
                       {"The sample index should lie from 0 to N: K =  5.00000E+00"}, "MOVAVG");
}

const Int kMost = std::numeric_limits<Int>::max();

TEST(SampledMeters, BuffersPastTheIntRangeStopTheRunAtTheStorageCheck) {
    // N + 1 and NE + 5 words, N = NE near 2^31 (below one sample a step at 1 uHz).
    expect_storage_stop(nullptr, [] { Real y; MOVAVG(0, kMost, 1.0, 0.0, y); }, "STORF");
    // With N = 2147483645, NE + 5 is 2147483650, just past the largest Int, 2147483647.
    expect_storage_stop(nullptr, [] { Real y; SRMSX(kMost - 2, 1e-6, 1.0, 1.0, 0.0, y); }, "STORF");
}

TEST(SampledMeters, AFrequencyWithNoSampleInAPeriodIsRefused) {
    // Above two periods a step, nint(1/(DELT F)) is 0: no buffer, and a sample would
    // land in the next model's words.
    Real y;
    Int ne, k;
    expect_setup_stops([&] { SRMSX(32, 50e3, 1.0, 1.0, 0.0, y); },
                       {"The frequency should give at least one sample per period: F =  5.00000E+04"}, "SRMSX");
    // Infinity passes the greater-than-zero test, but 1/(DELT F) is then 0, so the
    // samples-per-period check has to catch it.
    expect_setup_stops([&] { SAMPCLK(32, std::numeric_limits<Real>::infinity(), y, ne, k); },
                       {"The frequency should give at least one sample per period: F =     Infinity"}, "SAMPCLK");
    // Two periods a step still gives one sample a period.
    const std::vector<Real> m = series(
        [](Int) {
            Real frac, out;
            Int n, kk;
            // Here 1/(DELT F) is exactly 0.5, the smallest value that nint still rounds up to 1.
            SAMPCLK(32, 2.0 / kDelt, frac, n, kk);
            EXPECT_EQ(n, 1);
            SRMSX(32, 2.0 / kDelt, 2.0, 1.0, 0.0, out);
            return out;
        },
        5);
    EXPECT_EQ(m[5], 2.0);
}

}  // namespace
}  // namespace kesta::test
