// Converter characteristics against values worked by hand, the SVC set-up checks
// and its susceptance against the formula, and the table lookup.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>

#include "models/control/convaids.hpp"
#include "run/messages.hpp"
#include "ctrlcase.hpp"

namespace kesta::test {
namespace {

TEST(Convchar1, MarginsLimitedAndTheSlopeBound) {
    // P4 = 2 gives f = 1 (so h = 0) and P6 = 5 gives g = 0.9 f, m = 0.9. With b = 0.95
    // between m and f: OUT1 = h + b, and OUT2 = min(c/(0.001 + b), (b - m + e k)/(0.001
    // + k), d) with k = (f - m)/(c/(f + 0.001) + 1e-5 - e), e = 0.3.
    Real o1 = 0, o2 = 0;
    CONVCHAR1(0.5, 0.95, 2.0, 2.0, 0.3, 5.0, o1, o2);
    EXPECT_EQ(o1, 0.95);
    const Real k = 0.1 / (0.5 / 1.001 + 1e-5 - 0.3);
    EXPECT_NEAR(o2, (0.05 + 0.3 * k) / (0.001 + k), 1e-12);
    EXPECT_NEAR(o2, 0.3989592840897586, 1e-12);
    // b below the margins: OUT1 raised, OUT2 bounded by e.
    CONVCHAR1(0.5, 0.05, 2.0, 0.5, 0.3, 0.2, o1, o2);
    EXPECT_NEAR(o1, (0.1 / 0.201 + 1) * 0.05, 1e-12);
    EXPECT_EQ(o2, 0.3);
    // A slope whose denominator is exactly 0 is skipped: the other bounds stand.
    CONVCHAR1(0.5, 0.5, 3.0, 0.999, 0.5 + 1e-5, 0.1, o1, o2);
    ASSERT_EQ(0.5 / (0.999 + 0.001) + 1e-5 - (0.5 + 1e-5), 0.0);
    EXPECT_NEAR(o2, 0.5 / 0.501, 1e-12);
    EXPECT_TRUE(std::isfinite(o1));
    // So is one whose own denominator 0.001 + k is 0: here k = 0.4/(1 + 1e-5 - e) =
    // -0.001 (b = 0.3 between m = 0.1 and f = 0.5, OUT1 = h + b).
    CONVCHAR1(0.501, 0.3, 401.00001, 0.5, 401.00001, 0.1, o1, o2);
    ASSERT_EQ(0.001 + 0.4 / (0.501 / 0.501 + 1e-5 - 401.00001), 0.0);
    EXPECT_NEAR(o1, 0.4, 1e-15);
    EXPECT_NEAR(o2, 0.501 / 0.301, 1e-14);
}

TEST(Convchar2, NegativeDiscriminantUsesRootOfZeroAndTheSlopeIsHeld) {
    Real o1 = 0, o2 = 0;
    {
        // l = 1, mc = 1, o = cos(pi/2): t = 1 - 2/0.501 < 0. f = 0.01 <= b: OUT1 kept.
        const std::vector<Real> got = series(
            [&](Int) {
                CONVCHAR2(2.0, 0.5, 0.5, 0.0, 0.0, std::numbers::pi / 2, 10.0, 0.0, 1.0, 0.0, o1, o2);
                return o1;
            },
            1);
        const Real want = 0.5 / (1.0 + std::cos(std::numbers::pi / 2) + 0.001);
        EXPECT_NEAR(got[0], want, 1e-12);
    }
    // f > b > m: the slope k = (f - m)/(1e-5 - e + h/(0.001 + f)) taken on the first
    // call is held while P9 (e) changes, and taken again after f <= b.
    struct Step {
        Real p8, p9;
        Real k_e;  // the e the bound's slope comes from
    };
    const Step steps[] = {{0.8, 0.2, 0.2}, {0.8, 0.4, 0.2}, {0.1, 0.4, 0.0}, {0.8, 0.4, 0.4}};
    std::vector<Real> out2;
    series(
        [&](Int n) {
            const Step& s = steps[n];
            CONVCHAR2(0.3, 0.5, 0.3, 0.2, 0.4, 0.6, 5.0, s.p8, s.p9, 0.05, o1, o2);
            out2.push_back(o2);
            return o2;
        },
        3);
    for (int n : {0, 1, 3}) {
        SCOPED_TRACE(n);
        const Real l = std::cos(0.2), mc = std::cos(0.4), o = std::cos(0.6);
        const Real t = l * l - 0.3 / 0.501 * (mc * mc - o * o);
        const Real y1 = (l + std::sqrt(t)) * 0.3 / (mc + o + 0.001);
        const Real m = 0.05, f = 0.8, ke = steps[n].k_e;
        const Real k = (f - m) / (1e-5 - ke + 0.5 / (0.001 + f));
        const Real want = std::min({0.3 / (y1 + 0.001), (0.3 - (m - ke * k)) / (0.001 + k), 5.0});
        EXPECT_NEAR(out2[n], want, 1e-12);
    }
}

TEST(Svcalloc, EachSetUpErrorWritesItsMessageThenStopsOnce) {
    struct Row {
        Int ncap;
        Real xt, v, ql, qc;
        std::vector<std::string> messages;
    };
    const Row rows[] = {
        {0, 0.1, 1.0, 2.0, 3.0, {"Unrealistic number of capacitor stages", "Unrealistic capacitive reactive power"}},
        {2, 0.0, 1.0, 2.0, 3.0, {"Unrealistic transformer leakage reactance"}},
        {2, 0.1, 1.0, 0.0, 3.0, {"Unrealistic inductive reactive power"}},
        {2, 0.5, 1.0, 2.0, 3.0, {"Unrealistic inductive reactive power"}},  // V/QL - XT = 0
        {2, 0.1, 1.0, 2.0, 1e-21, {"Unrealistic capacitive reactive power"}},
        {-1, -1.0, 1.0, 0.0, 0.0,
         {"Unrealistic number of capacitor stages", "Unrealistic transformer leakage reactance",
          "Unrealistic inductive reactive power", "Unrealistic capacitive reactive power"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.messages.front());
        expect_setup_stops([&] { SVCALLOC(r.ncap, r.xt, r.v, r.ql, r.qc); }, r.messages, "SVCALLOC");
    }
}

// The formula written out: (A - (1 - B C/D) B C)/(1 - (2 B C + E)/D).
Real susceptance(Real A, Real B, Real C, Real D, Real E) {
    return (A - (1 - B * C / D) * B * C) / (1 - (2 * B * C + E) / D);
}

TEST(Svcalloc, RunPartIsTheSusceptanceOfTheStoredTerms) {
    // 3 stages, XT = 0.12, V = 1.1, QL = -0.8 and QC = 0.9 (taken by magnitude).
    const Real a = -1 / 0.12, c = -1 / (1.1 / 0.8 - 0.12), f = 1 / ((1.1 / 0.9 + 0.12) * 3);
    std::vector<std::array<Real, 4>> got;
    ModelCase m(no_network());
    m.begin([] { SVCALLOC(3, 0.12, 1.1, -0.8, 0.9); });
    m.dynamics([&] {
        const Real x = 0.3 + 0.1 * NSTEP, y = 0.5 * NSTEP;
        Real o1 = 0, o2 = 0;
        SVCALLOC_RUN(x, y, o1, o2);
        got.push_back({o1, o2, SVCSUSC(x, y, f, a, c), susceptance(x, y, f, a, c)});
    });
    const ModelRun r = m.run(5);
    ASSERT_FALSE(r.stopped) << r.out;
    // Bit for bit: at step 3, (1 - B C/D) times B C taken as one factor differs from
    // the formula in the last bit.
    for (const auto& g : got) {
        EXPECT_EQ(g[0], g[2]);
        EXPECT_EQ(g[0], g[3]);
        EXPECT_NEAR(g[1], c, 1e-15);
    }
    // D = 0 gives the formula's limit, finite.
    const Real near0 = SVCSUSC(0.3, 0.5, 0.2, 1e-9, 0.7), at0 = SVCSUSC(0.3, 0.5, 0.2, 0.0, 0.7);
    EXPECT_NEAR(at0, -0.01 / 0.9, 1e-15);
    EXPECT_NEAR(near0, at0, 1e-6);
}

TEST(Tablin, BreakpointsSegmentsAndBothEnds) {
    const std::array<Real, 4> xt{1.0, 2.0, 2.0, 4.0};  // a step at 2
    const std::array<Real, 4> yt{10.0, 20.0, 30.0, 50.0};
    struct Row {
        Real x, y;
    };
    for (const Row r : {Row{1.0, 10.0}, Row{2.0, 20.0}, Row{4.0, 50.0}, Row{1.5, 15.0}, Row{3.0, 40.0},
                        Row{0.0, 0.0}, Row{6.0, 70.0}, Row{2.0 + 1e-9, 30.0 + 1e-8}}) {
        EXPECT_NEAR(TABLIN(4, xt, yt, r.x), r.y, 1e-9) << r.x;
    }
    // A last segment of zero length: YT(N) beyond it.
    const std::array<Real, 3> xs{0.0, 1.0, 1.0}, ys{0.0, 5.0, 9.0};
    EXPECT_EQ(TABLIN(3, xs, ys, 2.0), 9.0);
    EXPECT_NEAR(TABLIN(3, xs, ys, 0.5), 2.5, 1e-15);
    EXPECT_EQ(TABLIN(1, xt, yt, 7.0), 10.0);
    EXPECT_EQ(TABLIN(0, xt, yt, 7.0), 0.0);
    EXPECT_EQ(TABLIN(-3, xt, yt, 7.0), 0.0);
}

}  // namespace
}  // namespace kesta::test
