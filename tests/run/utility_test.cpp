#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <ctime>
#include <string>

#include <unistd.h>

#include "run/run.hpp"
#include "run/utility.hpp"

using namespace kesta;

TEST(Uniform, MinimalStandardCheckValues) {
    Int seed = 1;
    EXPECT_DOUBLE_EQ(UNIFORM(seed), 16807.0 / 2147483647.0);
    EXPECT_EQ(seed, 16807);
    for (int i = 2; i <= 10000; ++i) UNIFORM(seed);
    EXPECT_EQ(seed, 1043618065);  // the published check value after 10000 steps

    // A seed of 0 gives exactly 1.0 and lands on 2^31 - 1, which maps to itself.
    seed = 0;
    EXPECT_EQ(UNIFORM(seed), 1.0);
    EXPECT_EQ(seed, 2147483647);
    EXPECT_EQ(UNIFORM(seed), 1.0);
    EXPECT_EQ(seed, 2147483647);
}

TEST(Uniform, StaysInsideTheOpenIntervalAtTheSeedLimits) {
    for (Int s : {1, 2, 127773, 127774, 2147483646, INT_MIN, -1}) {
        Int seed = s;
        const Real u = UNIFORM(seed);
        EXPECT_GT(u, 0.0) << s;
        EXPECT_LE(u, 1.0) << s;
        EXPECT_GE(seed, 1) << s;
        // Independent 64-bit product modulo 2^31 - 1 for the positive seeds.
        if (s > 0) {
            EXPECT_EQ(seed, static_cast<Int>(16807LL * s % 2147483647LL)) << s;
        }
    }
}

namespace {
struct Moments {
    double mean = 0, var = 0, maxabs = 0;
};
Moments gauss_moments(Int seed, Real width, int n) {
    double s = 0, s2 = 0, m = 0;
    for (int i = 0; i < n; ++i) {
        const double x = GAUSSDEV(seed, width);
        s += x;
        s2 += x * x;
        m = std::max(m, std::fabs(x));
    }
    Moments r;
    r.mean = s / n;
    r.var = s2 / n - r.mean * r.mean;
    r.maxabs = m;
    return r;
}
}  // namespace

TEST(Gaussian, TruncatedNormalMoments) {
    const int n = 200000;
    // Width 10: practically untruncated; the value is g/10, so its variance is 0.01.
    Moments wide = gauss_moments(12345, 10.0, n);
    EXPECT_NEAR(wide.mean, 0.0, 4 * 0.1 / std::sqrt(n));
    EXPECT_NEAR(wide.var, 0.01, 0.01 * 0.02);
    // Width 1: a standard normal cut at +-1 has variance 1 - 2 phi(1) / (2 Phi(1) - 1).
    const double phi1 = std::exp(-0.5) / std::sqrt(2 * M_PI);
    const double cut_var = 1 - 2 * phi1 / std::erf(1 / std::sqrt(2.0));
    Moments narrow = gauss_moments(777, 1.0, n);
    EXPECT_LE(narrow.maxabs, 1.0);
    EXPECT_NEAR(narrow.var, cut_var, cut_var * 0.02);
}

TEST(Gaussian, WidthIsClampedToOneAndTen) {
    auto sequence = [](Real width) {
        restore_utility_state();
        Int seed = 4242;
        std::string out;
        for (int i = 0; i < 50; ++i) out += std::to_string(GAUSSDEV(seed, width)) + " ";
        return out + std::to_string(seed);
    };
    EXPECT_EQ(sequence(0.5), sequence(1.0));
    EXPECT_EQ(sequence(-3.0), sequence(1.0));
    EXPECT_EQ(sequence(25.0), sequence(10.0));
    EXPECT_NE(sequence(2.0), sequence(1.0));
}

TEST(Gaussian, SecondDrawUsesTheSavedDeviateWithoutMovingTheSeed) {
    restore_utility_state();
    Int seed = 1;
    GAUSSDEV(seed, 10.0);
    const Int after_first = seed;
    EXPECT_NE(after_first, 1);
    // The pairs consumed are whole: an even number of steps from seed 1.
    Int probe = 1;
    int steps = 0;
    while (probe != after_first && steps < 1000) {
        UNIFORM(probe);
        ++steps;
    }
    EXPECT_EQ(steps % 2, 0);
    // The saved deviate is shared by every caller, whatever its seed: this draw
    // takes it and moves no seed; the next one needs a new pair again.
    Int other = 99;
    GAUSSDEV(other, 10.0);
    EXPECT_EQ(other, 99);
    GAUSSDEV(seed, 10.0);
    EXPECT_NE(seed, after_first);
}

TEST(Gaussian, FixedPointSeedsAreReplacedInsteadOfLoopingForEver) {
    for (Int s : {0, 2147483647}) {
        restore_utility_state();  // no saved deviate: a new pair must be drawn
        Int seed = s;
        const Real x = GAUSSDEV(seed, 3.0);
        EXPECT_LE(std::fabs(x), 1.0);
        EXPECT_GE(seed, 1);
        EXPECT_LT(seed, 2147483647);
    }
    restore_utility_state();
    Int seed = 2147483647;
    Real v = -1;
    RANDVAL(seed, 1, 0.0, 1.0, 3.0, v);
    EXPECT_GE(v, 0.0);
    EXPECT_LE(v, 1.0);
}

// A width that is not a number is neither above 10 nor below 1, so it stays as it
// is; no deviate lies beyond it, and the draw ends at once with a value that is not
// a number. Each draw runs in a child that gives itself 10 s, so a draw that never
// ends fails the test instead of holding it.
TEST(GaussianDeathTest, WidthThatIsNotANumberEndsTheDraw) {
    const Real nan = std::nan("");
    const auto draw = [nan](bool through_randval) {
        alarm(10);
        Int seed = 4242;
        Real v = 0.0;
        if (through_randval) {
            RANDVAL(seed, 1, 0.0, 1.0, nan, v);
        } else {
            v = GAUSSDEV(seed, nan);
        }
        std::exit(std::isnan(v) ? 0 : 1);
    };
    EXPECT_EXIT(draw(false), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(draw(true), ::testing::ExitedWithCode(0), "");
}

TEST(Randval, UniformGaussianAndUnknownModes) {
    Int seed = 1;
    Real v = -99;
    RANDVAL(seed, 0, 2.0, 6.0, 1.0, v);
    EXPECT_DOUBLE_EQ(v, 4.0 * 16807.0 / 2147483647.0 + 2.0);
    EXPECT_EQ(seed, 16807);

    // Mode 1: the Gaussian draw mapped onto the range, centred on its middle.
    double s = 0;
    const int n = 50000;
    for (int i = 0; i < n; ++i) {
        RANDVAL(seed, 1, 10.0, 20.0, 3.0, v);
        ASSERT_GE(v, 10.0);
        ASSERT_LE(v, 20.0);
        s += v;
    }
    EXPECT_NEAR(s / n, 15.0, 0.02);

    // Another mode writes no value and leaves a set seed alone.
    v = -99;
    seed = 5;
    RANDVAL(seed, 2, 0.0, 1.0, 1.0, v);
    EXPECT_EQ(v, -99);
    EXPECT_EQ(seed, 5);
    // A seed of 0 is set from the clock first, to an odd value.
    seed = 0;
    RANDVAL(seed, 2, 0.0, 1.0, 1.0, v);
    EXPECT_EQ(v, -99);
    EXPECT_EQ(seed % 2, 1);
    EXPECT_GE(seed, 909);
}

TEST(Randval, PrivateSeedIsSetOnceFromTheClock) {
    Real a = -1, b = -1;
    RANDVAL2(0, 0.0, 1.0, 1.0, a);
    RANDVAL2(0, 0.0, 1.0, 1.0, b);
    EXPECT_GT(a, 0.0);
    EXPECT_LT(a, 1.0);
    EXPECT_NE(a, b);  // the second call runs on from the first, not from a new clock seed
    // b is the uniform step that follows a's seed.
    Int seed = static_cast<Int>(std::llround(a * 2147483647.0));
    EXPECT_DOUBLE_EQ(UNIFORM(seed), b);
}

TEST(ClockSeed, FormulaIsOddAndWithinTheModulus) {
    struct Case {
        Int mo, d, h, mi, s, ms, seed;
    } cases[] = {
        {1, 1, 0, 0, 0, 0, 909},                // 910 is even
        {1, 1, 0, 0, 0, 1, 911},                // already odd
        {12, 31, 23, 59, 59, 999, 2120803599},  // the largest
        {6, 15, 12, 30, 30, 500, ((((30 * 59 + 30) * 23 + 12) * 31 + 15) * 12 + 6) * 70 + 500 - 1},
    };
    for (const Case& c : cases) EXPECT_EQ(clockseed_of(c.mo, c.d, c.h, c.mi, c.s, c.ms), c.seed);
    Int seed = 0;
    CLOCKSEED(seed);
    EXPECT_EQ(seed % 2, 1);
    EXPECT_GE(seed, 909);
    EXPECT_LE(seed, 2120803599);
}

TEST(Clock, BuildTimeAndStamp) {
    const std::time_t t = build_time_of("Mar  7 2025", "13:04:05");
    std::tm tm{};
    localtime_r(&t, &tm);
    EXPECT_EQ(tm.tm_year + 1900, 2025);
    EXPECT_EQ(tm.tm_mon + 1, 3);
    EXPECT_EQ(tm.tm_mday, 7);
    EXPECT_EQ(tm.tm_hour, 13);
    EXPECT_EQ(tm.tm_min, 4);
    EXPECT_EQ(tm.tm_sec, 5);

    testing::internal::CaptureStderr();
    const std::time_t bad = build_time_of("Foo 12 2024", "00:00:00");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING: wrong time stamp 'Foo 12 2024' in code!\n");
    localtime_r(&bad, &tm);
    EXPECT_EQ(tm.tm_mon, 0);
    EXPECT_EQ(tm.tm_mday, 12);

    char text[20];
    MakeBuildStamp(text, 20);
    const std::time_t bt = BuildTime();
    localtime_r(&bt, &tm);
    char expect[64];
    std::snprintf(expect, sizeof expect, "Build# %4d%02d%02d     ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    EXPECT_EQ(std::string(text, 20), expect);
    char shortstamp[9];
    MakeBuildStamp(shortstamp, 9);
    EXPECT_EQ(std::string(shortstamp, 9), std::string(expect, 9));
}

TEST(Clock, LocalDateTimeAndProcessorTime) {
    Int y, mo, d, h, mi, s;
    LocalDateTime(y, mo, d, h, mi, s);
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    EXPECT_EQ(y, tm.tm_year + 1900);
    EXPECT_EQ(mo, tm.tm_mon + 1);
    EXPECT_GE(d, 1);
    EXPECT_LE(d, 31);

    // Processor time grows with work done; the four fields are in range.
    volatile double x = 0;
    const std::clock_t until = std::clock() + CLOCKS_PER_SEC / 20;
    while (std::clock() < until) x = x + 1;
    Int ph, pm, ps, pms;
    ProcessorTime(ph, pm, ps, pms);
    EXPECT_GE(ph * 3600000LL + pm * 60000LL + ps * 1000LL + pms, 40);
    EXPECT_LT(pm, 60);
    EXPECT_LT(ps, 60);
    EXPECT_LT(pms, 1000);
}

TEST(Clock, TimeOfDayIsHhmmssMillisecondsAndReplaceable) {
    // Read on the clock TimeOfDay reads: time() may take a coarser one, a tick behind.
    const auto now = [] { return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()); };
    const std::time_t before = now();
    const std::string t(TimeOfDay().view());
    const std::time_t after = now();
    ASSERT_EQ(t.size(), 10u);
    for (int k : {0, 1, 2, 3, 4, 5, 7, 8, 9}) EXPECT_TRUE(t[k] >= '0' && t[k] <= '9') << t;
    EXPECT_EQ(t[6], '.');
    // The seconds of the day it stands for lie between the two readings around it.
    std::tm a{}, b{};
    localtime_r(&before, &a);
    localtime_r(&after, &b);
    const int secs = std::stoi(t.substr(0, 2)) * 3600 + std::stoi(t.substr(2, 2)) * 60 + std::stoi(t.substr(4, 2));
    const int lo = a.tm_hour * 3600 + a.tm_min * 60 + a.tm_sec, hi = b.tm_hour * 3600 + b.tm_min * 60 + b.tm_sec;
    if (lo <= hi) {  // not across midnight
        EXPECT_GE(secs, lo);
        EXPECT_LE(secs, hi);
    }
    replace_day_clock([] { return FText<10>("123456.789"); });
    EXPECT_EQ(TimeOfDay().view(), "123456.789");
    restore_utility_state();
    EXPECT_NE(TimeOfDay().view(), "123456.789");
}

TEST(TextHelpers, IntegersBlanksAndLengths) {
    EXPECT_EQ(ITOCHAR(-42).view(), "-42" + std::string(69, ' '));
    EXPECT_EQ(ITOCHAR(0).view(), "0" + std::string(71, ' '));
    EXPECT_EQ(ITOCHAR(INT_MIN).trimmed(), "-2147483648");
    EXPECT_EQ(BLANK72().view(), std::string(72, ' '));
    EXPECT_FALSE(NOTBLANK72(BLANK72()));
    Text72 t;
    t[71] = 'x';
    EXPECT_TRUE(NOTBLANK72(t));

    EXPECT_EQ(TrimmedLength("ab  ", 4), 2);
    EXPECT_EQ(TrimmedLength("ab  ", 0), 0);
    EXPECT_EQ(TrimmedLength("ab  ", -3), 0);
    EXPECT_EQ(TrimmedLength("    ", 4), 0);
    EXPECT_EQ(TrimmedLength("abcd", 3), 3);
}

TEST(TextHelpers, RoundSig) {
    EXPECT_NEAR(ROUNDSIG(123.456789123), 123.45679, 1e-12);
    EXPECT_NEAR(ROUNDSIG(-123.456789123), -123.45679, 1e-12);
    // log10 rounds up to 0 here (k = -7): only 7 significant digits survive.
    EXPECT_NEAR(ROUNDSIG(0.987654321), 0.9876543, 1e-15);
    EXPECT_EQ(ROUNDSIG(1e-31), 1e-31);
    EXPECT_EQ(ROUNDSIG(0.0), 0.0);
    EXPECT_TRUE(std::isnan(ROUNDSIG(NAN)));
    EXPECT_TRUE(std::isinf(ROUNDSIG(INFINITY)));
}
