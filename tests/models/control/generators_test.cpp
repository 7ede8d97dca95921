// Signal and surge generators against the waveforms they stand for: harmonic sums,
// the peaks of the double exponentials, and a surge front that the tail joins in
// value and slope.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

#include "models/control/generators.hpp"
#include "run/messages.hpp"
#include "ctrlcase.hpp"

namespace kesta::test {
namespace {

constexpr Real kPi = std::numbers::pi;

ModelNet no_network() { return {.subsystems = 0, .dimensions = kControlDims}; }

// SGEN11's outputs over a run, and what the run wrote.
struct Wave {
    std::vector<Real> y;
    std::string out;
};
Wave sgen(Int kind, Real amp, Real f, Int n, Int np1, Int np2, Real tstart, Int nsteps) {
    Wave w;
    ModelCase c(no_network());
    c.dynamics([&] { w.y.push_back(SGEN11(kind, amp, f, n, np1, np2, tstart)); });
    const ModelRun r = c.run(nsteps);
    EXPECT_FALSE(r.stopped) << r.out;
    w.out = r.out;
    return w;
}

TEST(Sgen11, HarmonicBandOfOneHarmonicIsThatHarmonicAtAmpOver0_7285) {
    // KIND 3, N 3 at 50 Hz: the third harmonic alone, from phase 0 at time zero, for
    // 30 periods of 1/150 s (4000 steps).
    const Wave w = sgen(3, 2.0, 50.0, 3, 0, 30, 0.0, 4100);
    Real worst = 0.0;
    for (Int k = 0; k <= 4000; ++k) {
        const Real want = 2.0 / 0.7285 * std::sin(2 * kPi * 150.0 * k * kDelt);
        worst = std::max(worst, std::fabs(w.y[k] - want));
    }
    EXPECT_LT(worst, 1e-5 * 2.0);
    for (Int k = 4001; k <= 4100; ++k) EXPECT_EQ(w.y[k], 0.0) << k;
    for (const char* line : {"\n ****  3 HARMONIC FUNCTION GENERATOR BASED ON F =  50.00     ****\n",
                             " AND STARTING AT F =  150.0     HERTZ.\n",
                             " **** EACH HARMONIC HAS AN AMPLITUDE OF   2.745    \n",
                             " 30 PERIODS OF  0.6667E-02SECS START AT TIME =  0.000    \n"})
        EXPECT_NE(w.out.find(line), std::string::npos) << line << w.out;
    // A band of harmonics 1 to 4 is their sum, each at AMP/(0.7285 4).
    const Wave b = sgen(4, 1.0, 50.0, 0, 0, 5, 0.0, 2000);
    worst = 0.0;
    for (Int k = 0; k <= 2000; ++k) {
        Real want = 0;
        for (Int h = 1; h <= 4; ++h) want += std::sin(2 * kPi * 50.0 * h * k * kDelt);
        worst = std::max(worst, std::fabs(b.y[k] - want / (0.7285 * 4)));
    }
    EXPECT_LT(worst, 1e-5);
}

TEST(Sgen11, SineRunsUpOverNp1PeriodsAndStopsAfterNp1PlusNp2) {
    // 50 Hz from TSTART half a step after step 200: phase 0 on step 201; the run-up
    // (t - TSTART)/(2 P) for two periods of 20 ms, full for three, 0 after 0.110025 s.
    constexpr Real tstart = 200.5 * kDelt;
    const Wave w = sgen(1, 3.0, 50.0, 0, 2, 3, tstart, 2300);
    for (Int k = 0; k <= 2300; ++k) {
        const Real t = k * kDelt;
        Real want = 0.0;
        if (k >= 201 && k <= 2200) {
            const Real r = std::min(1.0, (t - tstart) / 0.04);
            want = 3.0 * r * std::sin(2 * kPi * 50.0 * (k - 201) * kDelt);
        }
        ASSERT_NEAR(w.y[k], want, 1e-9) << k;
    }
    // NP1 = 0: full amplitude at the first quarter period.
    const Wave f = sgen(1, 3.0, 50.0, 0, 0, 3, 0.0, 100);
    EXPECT_NEAR(f.y[100], 3.0, 1e-9);
    EXPECT_NE(f.out.find(" **** SIN WAVE SIGNAL OF FREQ =   50.00     & AMPLITUDE   3.000     ****\n"), std::string::npos)
        << f.out;
}

TEST(Sgen11, PeriodCountsNearTheIntegerLimitKeepTheGeneratorOn) {
    // NP2 at the largest 4-byte count means "for the whole run"; added to NP1 it
    // must not wrap to an end time before the start.
    const Wave w = sgen(1, 3.0, 50.0, 0, 1, std::numeric_limits<Int>::max(), 0.0, 1000);
    for (Int k = 0; k <= 1000; ++k) {
        const Real want = 3.0 * std::min(1.0, k * kDelt / 0.02) * std::sin(2 * kPi * 50.0 * k * kDelt);
        ASSERT_NEAR(w.y[k], want, 1e-9) << k;
    }
}

TEST(Sgen11, AHarmonicCountAtTheIntegerLimitKeepsItsBand) {
    // KIND at the Int limit, a band from harmonic 1 (N 0) and from harmonic 2 (N 2):
    // the first step after time zero is the band's closed form at x = pi F DELT,
    // sin((K+1)x) sin(Kx) less sin((N-1)x) sin(Nx), over 0.7285 (K - N + 1) and the
    // generator's sin(x + 1e-6), which keeps the divisor off 0.
    const Int most = std::numeric_limits<Int>::max();
    const Real K = most, x = kPi * 50.0 * kDelt;
    for (const Int n : {0, 2}) {
        SCOPED_TRACE(n);
        const Wave w = sgen(most, 1.0, 50.0, n, 0, 5, 0.0, 1);
        const Real up = std::sin((K + 1.0) * x), lo = n > 1 ? std::sin((n - 1) * x) * std::sin(n * x) : 0.0;
        const Real want = (up * std::sin(K * x) - lo) / (std::sin(x + 1e-6) * 0.7285 * (n > 1 ? K + 1 - n : K));
        ASSERT_GT(std::fabs(up), 0.1);  // far from a zero, so a wrong sign shows
        EXPECT_NEAR(w.y[1], want, 1e-6 * std::fabs(want));
    }
}

TEST(Sgen11, SquareWaveIsThreeLevel) {
    const Wave w = sgen(2, 2.0, 50.0, 0, 0, 4, 0.0, 1700);
    for (Int k = 0; k <= 1600; ++k) {
        const Real s = std::sin(2 * kPi * 50.0 * k * kDelt);
        if (std::fabs(std::fabs(s) - 0.7071) < 1e-9) continue;
        ASSERT_EQ(w.y[k], s > 0.7071 ? 2.0 : s < -0.7071 ? -2.0 : 0.0) << k;
    }
    EXPECT_NE(w.out.find(" **** SQUARE WAVE SIGNAL OF FREQ =   50.00     & AMPLITUDE   2.000     ****\n"),
              std::string::npos);
}

TEST(Sgen11, BadArgumentsWriteMessage248AndTheOutputStaysZero) {
    struct Row {
        const char* why;
        Int kind, n;
        Real f, tstart;
    };
    for (const Row r : {Row{"F = 0", 1, 0, 0.0, 0.0}, Row{"F < 0", 3, 1, -50.0, 0.0}, Row{"TSTART < 0", 1, 0, 50.0, -1.0},
                        Row{"KIND 0", 0, 0, 50.0, 0.0}, Row{"KIND < N", 3, 5, 50.0, 0.0}}) {
        SCOPED_TRACE(r.why);
        const Wave w = sgen(r.kind, 1.0, r.f, r.n, 0, 10, r.tstart, 200);
        for (Real v : w.y) ASSERT_EQ(v, 0.0);
        EXPECT_NE(w.out.find(" **** YOU HAVE A MISTAKE IN THE SGEN11 ARGUMENTS! ****\n"
                             "      SGEN11 IS THEREFORE INOPERATIVE FOR THIS CASE\n"),
                  std::string::npos)
            << w.out;
        EXPECT_EQ(w.out.find("PERIODS OF"), std::string::npos);
    }
}

// SURGE_I1_RUN of each set-up, all read on step `at`.
std::vector<Real> surges(const std::vector<std::function<void()>>& setups, Int at, std::string* out = nullptr) {
    std::vector<Real> y(setups.size());
    ModelCase c(no_network());
    c.begin([&] {
        for (const auto& s : setups) s();
    });
    c.dynamics([&] {
        for (std::size_t k = 0; k < setups.size(); ++k) {
            Real v = -1;
            SURGE_I1_RUN(v);
            if (NSTEP == at) y[k] = v;
        }
    });
    const ModelRun r = c.run(at);
    EXPECT_FALSE(r.stopped) << r.out;
    if (out) *out = r.out;
    return y;
}

TEST(SurgeIeee1, EachShapePeaksAtOneAtItsPeakTime) {
    // alpha, beta of each shape; the peak of exp(-alpha t) - exp(-beta t) is at
    // tp = ln(alpha/beta)/(alpha - beta). TSTART is set tp before step 200.
    const Real ab[7][2] = {{0.0145, 2.8353},         {0.0866, 0.1732},        {0.014576, 2.5293},
                           {0.00035239, 0.0080519}, {0.00072065, 0.0065795}, {0.0010222, 0.3063},
                           {0.0022548, 0.51343}};
    std::vector<std::function<void()>> s;
    for (Int kind = 1; kind <= 7; ++kind) {
        const Real a = ab[kind - 1][0], b = ab[kind - 1][1];
        const Real tp = std::log(a / b) / (a - b);
        s.push_back([=] { SURGE_IEEE1(kind, 0, 0.0, 0.0, 1.0, 200 * kDelt - tp * 1e-6); });
    }
    // KIND -1 with either order of its rates reaches AMP at its peak.
    for (const auto& [a, b] : {std::pair{0.02, 1.5}, std::pair{1.5, 0.02}}) {
        const Real tp = std::log(a / b) / (a - b);
        s.push_back([=, a = a, b = b] { SURGE_IEEE1(-1, 0, a, b, 2.5, 200 * kDelt - tp * 1e-6); });
    }
    const std::vector<Real> y = surges(s, 200);
    for (Int k = 0; k < 7; ++k) EXPECT_NEAR(y[k], 1.0, 1e-4) << "KIND " << k + 1;
    EXPECT_NEAR(y[7], 2.5, 1e-12);
    EXPECT_NEAR(y[8], 2.5, 1e-12);
}

TEST(SurgeIeee1, ZeroBeforeItsStartAndForUnknownShapes) {
    // KIND 0 and 8 give 0 throughout; KIND 2 from 1 ms is 0 before it and
    // 4 (e^(-0.0866 t) - e^(-0.1732 t)) after.
    for (const Int at : {5, 40}) {
        const std::vector<Real> y = surges({[] { SURGE_IEEE1(0, 0, 1.0, 2.0, 1.0, 0.0); },
                                            [] { SURGE_IEEE1(8, 0, 1.0, 2.0, 1.0, 0.0); },
                                            [] { SURGE_IEEE1(2, 0, 0.0, 0.0, 1.0, 1e-3); }},
                                           at);
        EXPECT_EQ(y[0], 0.0);
        EXPECT_EQ(y[1], 0.0);
        const Real t = (at * kDelt - 1e-3) * 1e6;
        EXPECT_NEAR(y[2], at * kDelt < 1e-3 ? 0.0 : 4 * (std::exp(-0.0866 * t) - std::exp(-0.1732 * t)), 1e-12) << at;
    }
    // KIND -2 from front and tail times (FLAG 0): e^(-ln 2 t/TT) halves by t = TT.
    const std::vector<Real> h = surges({[] { SURGE_IEEE1(-2, 0, 1.2, 50.0, 1.0, 0.0); }}, 1);
    EXPECT_NEAR(h[0], 0.5 - std::exp(-3.24318 / 1.2 * 50.0), 1e-6);
}

TEST(SurgeIeee1, FrontTailAndRateErrorsStopAfterTheirMessages) {
    struct Row {
        Int kind;
        Real tf, tt;
        std::vector<std::string> messages;
    };
    const Row rows[] = {
        {-2, 0.0, 50.0, {"The Wavefront time should be greater than zero"}},
        {-2, 1.2, 0.0, {"The Wavetail time should be greater than zero: TT =  0.00000E+00"}},
        {-2, -1.0, -5.0, {"The Wavefront time should be greater than zero",
                          "The Wavetail time should be greater than zero: TT = -5.00000E+00"}},
        {-1, 0.5, 0.5, {"The Alpha and Beta values should be different"}},
        {-1, -0.5, 2.0, {"The Alpha value should be greater than zero: TF = -5.00000E-01"}},
        {-1, 0.0, 0.0, {"The Alpha value should be greater than zero: TF =  0.00000E+00",
                        "The Beta value should be greater than zero: TT =  0.00000E+00",
                        "The Alpha and Beta values should be different"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.kind << " " << r.tf << " " << r.tt);
        ModelCase c(no_network());
        c.begin([&] {
            SETCOMPID(6, 2);
            SURGE_IEEE1(r.kind, 0, r.tf, r.tt, 1.0, 0.0);
        });
        const ModelRun run = c.run(2);
        EXPECT_TRUE(run.stopped);
        std::string want;
        for (const std::string& m : r.messages) want += " ***INFO*** " + m + "[           6:           2]\n";
        want += " " + std::string(57, '=') + "\n";
        EXPECT_NE(run.out.find(want), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("ERROR: Abnormal termination of KESTA by SURGE_IEEE1"), std::string::npos);
    }
}

// ISURGE with SM 10, TH 50, TF 8, IPEAK 20: m = 4, tn = 13.5529... us, front
// 0.9 IPEAK = 18 reached at SM = 10 per us.
constexpr Real kTn = 0.6 * 8 * 3 * 16.0 / 17.0;

TEST(Isurge, TailJoinsTheFrontInValueAndSlope) {
    // Sites read on step 100, each started so that step 100 falls at its offset
    // from tn.
    const Real offsets[] = {-2e-3, -1e-3, -1e-9, 1e-9, 1e-3, 2e-3};
    constexpr Int kAt = 100;
    std::vector<Real> y(6);
    ModelCase c(no_network());
    c.begin([&] {
        for (Real d : offsets) ISURGE(10.0, 50.0, 8.0, 20.0, kAt * DELT - (kTn + d) * 1e-6);
    });
    c.dynamics([&] {
        for (std::size_t k = 0; k < 6; ++k) {
            Real v = 0;
            ISURGE_RUN(v);
            if (NSTEP == kAt) y[k] = v;
        }
    });
    const ModelRun r = c.run(kAt);
    ASSERT_FALSE(r.stopped) << r.out;
    EXPECT_EQ(r.out.find("WARN"), std::string::npos) << r.out;
    // Value 18 on both sides; one-sided slopes (second order, h = 1e-3 us) of 10.
    EXPECT_NEAR(y[2], 18.0, 1e-7);
    EXPECT_NEAR(y[3], 18.0, 1e-7);
    const Real h = 1e-3;
    EXPECT_NEAR((3 * y[2] - 4 * y[1] + y[0]) / (2 * h), 10.0, 1e-3);
    EXPECT_NEAR((-3 * y[3] + 4 * y[4] - y[5]) / (2 * h), 10.0, 1e-3);
}

TEST(Isurge, EqualTailConstantsStillJoinTheFront) {
    // TH = tn + 0.2 ln 2 makes tau1 = tau2 = 0.2 us: the tail is still finite and
    // starts at 18 rising at 10 per us.
    constexpr Int kAt = 100;
    const Real th = kTn + 0.2 * 0.6931471805599453;
    std::vector<Real> y(3);
    ModelCase c(no_network());
    c.begin([&] {
        for (const Real d : {1e-9, 1e-3, 2e-3}) ISURGE(10.0, th, 8.0, 20.0, kAt * DELT - (kTn + d) * 1e-6);
    });
    c.dynamics([&] {
        for (Real& v : y) ISURGE_RUN(v);
    });
    ASSERT_FALSE(c.run(kAt).stopped);
    for (Real v : y) ASSERT_TRUE(std::isfinite(v));
    EXPECT_NEAR(y[0], 18.0, 1e-6);
    EXPECT_NEAR((-3 * y[0] + 4 * y[1] - y[2]) / 2e-3, 10.0, 1e-2);
}

TEST(Isurge, ConstantsFollowTheirFormulasToTheLastBit) {
    // SM 20, TH 50, TF 1.2, IPEAK 10 (m = 2.4): tn = 0.6 TF 3 m^2/(m^2 + 1) with m^2
    // as one factor, which differs in the last bit from multiplying by m twice, and
    // the constants made from tn with it.
    const Real sm = 20.0, th = 50.0, tf = 1.2, ip = 10.0;
    const Real m = sm * tf / ip, m2 = m * m;
    const Real tn = 0.6 * tf * 3 * m2 / (m2 + 1);
    const Real t1 = (th - tn) / 0.6931471805599453, t2 = 0.1 * ip / sm;
    const Real q = t1 * t2 / (t1 - t2);
    const Real n = 1 + 2 * (m - 1) * (1 / m + 2);
    const Real want[8] = {(0.9 * ip * n / tn - sm) / (n - 1), (sm * tn - 0.9 * ip) / (n - 1), n, tn, t1, t2,
                          q * (0.9 * ip / t2 + sm), q * (0.9 * ip / t1 + sm)};
    ModelCase c(no_network());
    c.begin([&] {
        const Int b = NRTCF;
        ISURGE(sm, th, tf, ip, 0.0);
        for (Int k = 0; k < 8; ++k) EXPECT_EQ(RTCF(b + k), want[k]) << k;
    });
    c.dynamics([] {
        Real v = 0;
        ISURGE_RUN(v);
    });
    ASSERT_FALSE(c.run(1).stopped);
}

TEST(Isurge, AtTnItselfTheTailIsTaken) {
    // SM 7, TH 43, TF 6.3, IPEAK 17, whose front and tail differ at tn in their last
    // bits. A step of DELT = tn/1e6 (to the last bit of tn as the set-up forms it),
    // from TSTART = 0: step 1 is t = tn, where the tail gives I1 - I2.
    const Real m = 7.0 * 6.3 / 17.0;
    const Real tn = 0.6 * 6.3 * 3.0 * (m * m) / (m * m + 1.0);
    Real delt = tn * 1e-6;
    for (Int i = 0; i < 100 && delt * 1000000.0 != tn; ++i) delt = std::nextafter(delt, delt * 1e6 < tn ? 1.0 : 0.0);
    ASSERT_EQ(delt * 1000000.0, tn);
    Real y1 = 0, tail = 0, front = 0;
    ModelCase c({.subsystems = 0, .delt = delt, .dimensions = kControlDims});
    c.begin([&] {
        const Int b = NRTCF;
        ISURGE(7.0, 43.0, 6.3, 17.0, 0.0);
        ASSERT_EQ(RTCF(b + 3), tn);
        tail = RTCF(b + 6) - RTCF(b + 7);
        front = RTCF(b + 0) * tn + RTCF(b + 1);
    });
    c.dynamics([&] {
        Real v = 0;
        ISURGE_RUN(v);
        if (NSTEP == 1) y1 = v;
    });
    ASSERT_FALSE(c.run(1).stopped);
    ASSERT_NE(front, tail);
    EXPECT_NEAR(front, tail, 1e-12);
    EXPECT_EQ(y1, tail);
}

TEST(Isurge, FrontStartsAtZeroAndTheTailHalvesByTh) {
    // From 0 before TSTART, along A t + B (t/tn)^n, to a tail below 10 at TH = 50 us
    // (it passes half the peak near TH as it nears the exponential of tau1).
    std::vector<Real> y;
    ModelCase c({.subsystems = 0, .delt = 1e-7, .dimensions = kControlDims});
    c.begin([] { ISURGE(10.0, 50.0, 8.0, 20.0, 1e-6); });
    c.dynamics([&] {
        Real v = 0;
        ISURGE_RUN(v);
        y.push_back(v);
    });
    ASSERT_FALSE(c.run(1000).stopped);
    for (Int k = 0; k < 10; ++k) EXPECT_EQ(y[k], 0.0) << k;
    EXPECT_NEAR(y[10], 0.0, 1e-12);
    Real peak = 0;
    for (Real v : y) peak = std::max(peak, v);
    EXPECT_NEAR(peak, 20.0, 0.5);
    EXPECT_NEAR(y[510], 10.0, 0.5);  // t = 50 us
    for (Int k = 11; k <= 10 + 135; ++k) ASSERT_GT(y[k + 1], y[k]) << k;  // rising through the front
}

TEST(Isurge, DataWithoutAConcaveFrontWarnAndGiveZero) {
    struct Row {
        const char* why;
        Real sm, th, tf, ipeak;
    };
    for (const Row r : {Row{"m = 1", 2.5, 50.0, 8.0, 20.0}, Row{"m < 1", 1.0, 50.0, 8.0, 20.0},
                        Row{"TH before tn", 10.0, 10.0, 8.0, 20.0}, Row{"IPEAK about 0", 10.0, 50.0, 8.0, 1e-7},
                        Row{"SM 0", 0.0, 50.0, 8.0, 20.0}, Row{"negative peak", 10.0, 50.0, 8.0, -20.0}}) {
        SCOPED_TRACE(r.why);
        std::vector<Real> y;
        ModelCase c(no_network());
        c.begin([&] {
            SETCOMPID(2, 3);
            ISURGE(r.sm, r.th, r.tf, r.ipeak, 0.0);
        });
        c.dynamics([&] {
            Real v = -1;
            ISURGE_RUN(v);
            y.push_back(v);
        });
        const ModelRun run = c.run(20);
        ASSERT_FALSE(run.stopped) << run.out;
        EXPECT_NE(run.out.find(" ***WARN*** Specified parameters are unrealistically low. Output is set to zero."
                               "[           2:           3]\n"),
                  std::string::npos)
            << run.out;
        for (Real v : y) ASSERT_EQ(v, 0.0);
    }
}

}  // namespace
}  // namespace kesta::test
