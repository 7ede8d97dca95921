// The compensator's building blocks: the thyristor toggle's rule, the stage switch's
// charge balance, the loops locking onto a balanced set, the saturation slope and
// the 8 x 8 inversion.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "models/powerelec/svcblocks.hpp"
#include "run/run.hpp"
#include "support/modelcase.hpp"

namespace kesta::test {
namespace {

constexpr Real kTwoPi = 2.0 * std::numbers::pi;

TEST(Thyrtoggle, OnTurnsOffOnNegativeCurrentOffFiresOnPulseAndPositiveCurrent) {
    constexpr Real kOn = 0.01, kOff = 1e6;
    struct Row {
        Real r, i, pulse, r_after;
        Int event;
    };
    for (const Row c : {Row{kOn, 0.0, 0.0, kOn, 0}, Row{kOn, -1e-9, 1.0, kOff, -1}, Row{kOn, 5.0, 0.0, kOn, 0},
                        Row{kOff, 0.0, 1.0, kOff, 0}, Row{kOff, 1.0, 0.5, kOff, 0}, Row{kOff, 1.0, 0.6, kOn, 1},
                        Row{kOff, -1.0, 1.0, kOff, 0}, Row{5.0, 1.0, 1.0, 5.0, 0}, Row{5.0, -1.0, 0.0, 5.0, 0}}) {
        Real r = c.r;
        Int event = 7;
        THYRTOGGLE(c.i, c.pulse, r, kOn, kOff, event);
        EXPECT_EQ(r, c.r_after) << c.r << " " << c.i << " " << c.pulse;
        EXPECT_EQ(event, c.event) << c.r << " " << c.i << " " << c.pulse;
    }
}

TEST(Svcderiv, WindingCurrentDerivativeAddsTheTerminalSumToTheStateVoltageSum) {
    // di_r/dt = (F(r,1) VP1 + F(r,2) VP2 + F(r,3) VP3) + (G(r,1) u1 + ... + G(r,4) u4),
    // each sum formed on its own, bit for bit. Running the G terms on from the F sum
    // moves the last bit of rows 2 and 7 here.
    SvcCom& c = SVCCOM;
    c = SvcCom{};
    for (Int r = 0; r < 8; ++r) {
        for (Int k = 0; k < 8; ++k) c.F[r][k] = ((r * k) % 2 ? -1.0 : 1.0) / (1 + r + 2 * k);
        const Real* f = c.F[r];
        c.G[r][0] = f[3] - f[5], c.G[r][1] = f[4] - f[5], c.G[r][2] = -f[6], c.G[r][3] = -f[6] - f[7];
    }
    c.VP[0] = 93.1e3, c.VP[1] = -41.7e3, c.VP[2] = -51.4e3;
    const std::array<Real, 4> u{1234.5, -777.0, 500.0, 1500.0};
    const std::array<Real, 3> ip{};
    const std::array<Real, 5> iw{};
    const std::array<Real, 6> vs{}, il{};
    std::array<Real, 3> dip{};
    std::array<Real, 5> diw{};
    std::array<Real, 6> dvs{}, dil{};
    std::array<Real, 4> du{};
    SVCDERIV(ip, iw, vs, il, u, dip, diw, dvs, dil, du);
    for (Int r = 0; r < 8; ++r) {
        const Real* f = c.F[r];
        const Real* g = c.G[r];
        const Real want = (f[0] * c.VP[0] + f[1] * c.VP[1] + f[2] * c.VP[2]) +
                          (g[0] * u[0] + g[1] * u[1] + g[2] * u[2] + g[3] * u[3]);
        EXPECT_EQ(r < 3 ? dip[r] : diw[r - 3], want) << "row " << r + 1;
    }
}

// Valve voltages of both deltas from u1..u4: XV4..XV6 referred to a star phase c of 0.
void set_valves(SvcCom& c, const std::array<Real, 4>& u) {
    c.u[0] = u[0], c.u[1] = u[1], c.u[2] = u[2], c.u[3] = u[3];
    c.XV[0] = u[0], c.XV[1] = u[1], c.XV[2] = -u[0] - u[1];
    c.XV[3] = -u[2] - u[3], c.XV[4] = -u[3], c.XV[5] = 0.0;
}

// Four stages, one of them (of capacitance stage) in at each valve, and the valve
// voltages from u1..u4 = 3000, -1000, 500 and 1500 V.
SvcCom& one_stage_each(Real stage) {
    SvcCom& c = SVCCOM;
    c = SvcCom{};
    c.NCAP = 4;
    for (Int k = 0; k < 6; ++k) c.NSTG[k] = 1, c.CV[k] = stage;
    set_valves(c, {3000.0, -1000.0, 500.0, 1500.0});
    return c;
}

TEST(Tscstage, SwitchesAtTheNaturalInstantAndKeepsEachDeltasLoopCharge) {
    constexpr Real kStage = 2.5e-5, kMin = 1.25e-6;
    SvcCom& c = one_stage_each(kStage);
    // A command in: the first call records the next stage's thyristor voltage.
    Int changed = -1;
    TSCSTAGE(1, 2, kStage, kMin, 1, changed);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(c.VD[0], 3000.0);
    // Its sign changes: the stage (charged to 2000 V) goes in.
    c.VC[0][1] = 2000.0;
    set_valves(c, {1900.0, -1000.0, 500.0, 1500.0});
    const Real q[3] = {kStage * 1900.0, kStage * -1000.0, kStage * -900.0};
    TSCSTAGE(1, 2, kStage, kMin, 1, changed);
    ASSERT_EQ(changed, 1);
    EXPECT_EQ(c.NSTG[0], 2);
    EXPECT_EQ(c.CV[0], 2 * kStage);
    // The valve's charge gained the stage's; the three valves shed one common loop
    // charge, so that their voltages sum to 0.
    const Real v[3] = {c.u[0], c.u[1], -c.u[0] - c.u[1]};
    const Real loop0 = q[0] + kStage * 2000.0 - c.CV[0] * v[0];
    EXPECT_NEAR(q[1] - c.CV[1] * v[1], loop0, 1e-12);
    EXPECT_NEAR(q[2] - c.CV[2] * v[2], loop0, 1e-12);
    // Out: a valve whose last stage goes out keeps its residual capacitance, one
    // with stages left keeps those even below 1 uF each.
    c.IA[3] = 1.0, c.IB[3] = -1.0;
    TSCSTAGE(4, 0, kStage, kMin, -1, changed);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(c.CV[3], kMin);
    EXPECT_EQ(c.NSTG[3], 0);
    EXPECT_EQ(c.VC[3][0], 500.0);  // XV5 - XV4 = u3 at the switching
    c.NSTG[4] = 2;
    c.IA[4] = 1.0, c.IB[4] = -1.0;
    TSCSTAGE(5, 1, 5e-7, kMin, -1, changed);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(c.CV[4], 5e-7);
    // No current zero since the last step: no switching out.
    c.NSTG[5] = 2;
    c.IA[5] = 1.0, c.IB[5] = 2.0;
    TSCSTAGE(6, 1, kStage, kMin, -1, changed);
    EXPECT_EQ(changed, 0);
}

TEST(Tscstage, ValveOutsideOneToSixStops) {
    // The valve number indexes the six valves' words of the shared block.
    const ModelNet net{.nodes = 1, .branches = {" 1 0 R 1.0\n"}};
    for (const Int k : {0, 7, 1 << 30}) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(stops_with(net, [k] {
            Int changed = 0;
            TSCSTAGE(k, 1, 2.5e-5, 1.25e-6, 1, changed);
        }, "TSCSTAGE valve number must be from 1 to 6: " + std::to_string(k), "TSCSTAGE"));
    }
}

TEST(Tscstage, RedistributedVoltagesKeepTheOrderOfTheirFormula) {
    // Bit for bit, per delta: Ceq = 1/(1/C1 + 1/C2 + 1/C3),
    // u1 = ((1/C2 + 1/C3) Q1 - Q2/C2 - Q3/C3) Ceq/C1, u2 likewise. Multiplying by
    // the reciprocals instead moves the last bit of u2 here.
    constexpr Real kStage = 2.7e-5, kMin = 1e-6;
    SvcCom& c = one_stage_each(kStage);
    Int changed = -1;
    TSCSTAGE(1, 2, kStage, kMin, 1, changed);
    c.VC[0][1] = 2000.0;
    set_valves(c, {1234.5, -777.0, 500.0, 1500.0});
    auto redistributed = [](const Real (&cv)[3], const Real (&q)[3]) {
        const Real ceq = 1.0 / (1.0 / cv[0] + 1.0 / cv[1] + 1.0 / cv[2]);
        return std::array<Real, 2>{((1.0 / cv[1] + 1.0 / cv[2]) * q[0] - q[1] / cv[1] - q[2] / cv[2]) * ceq / cv[0],
                                   ((1.0 / cv[2] + 1.0 / cv[0]) * q[1] - q[2] / cv[2] - q[0] / cv[0]) * ceq / cv[1]};
    };
    const Real qd[3] = {kStage * c.XV[0] + kStage * 2000.0, kStage * c.XV[1], kStage * c.XV[2]};
    const Real qs[3] = {kStage * (c.XV[4] - c.XV[3]), kStage * (c.XV[5] - c.XV[4]), kStage * (c.XV[3] - c.XV[5])};
    const std::array<Real, 2> delta = redistributed({2 * kStage, kStage, kStage}, qd);
    const std::array<Real, 2> star = redistributed({kStage, kStage, kStage}, qs);
    TSCSTAGE(1, 2, kStage, kMin, 1, changed);
    ASSERT_EQ(changed, 1);
    EXPECT_EQ(c.u[0], delta[0]);
    EXPECT_EQ(c.u[1], delta[1]);
    EXPECT_EQ(c.u[2], star[0]);
    EXPECT_EQ(c.u[3], star[1]);
}

// A balanced set of peak vm at 60 Hz, phase a at angle w t.
std::array<Real, 3> phases(Real vm, Real t) {
    const Real w = kTwoPi * 60.0;
    return {vm * std::sin(w * t), vm * std::sin(w * t - kTwoPi / 3), vm * std::sin(w * t + kTwoPi / 3)};
}

TEST(SvcLoops, FiringLoopAndPll3phLockOntoTheSet) {
    const Real vm = 115.0 * std::sqrt(2.0 / 3.0), w = kTwoPi * 60.0;
    Real worst_fire = 0.0, worst_pll = 0.0, sint = 0.0, cost = 0.0, entry = 0.0;
    std::vector<Real> pulses;
    ModelCase c({.subsystems = 0});
    c.dynamics([&] {
        const std::array<Real, 3> e = phases(vm, TIME);
        const Int enab = NSTEP < 8000 ? 1 : 0;
        SVCFIRE(1.9, 100.0, 2000.0, enab, e[0], e[1], e[2]);
        const Real want = std::fmod(w * (TIME + DELT), kTwoPi);
        auto err = [&](Real th) { return std::fabs(std::remainder(th - want, kTwoPi)); };
        if (TIME >= 0.3) worst_fire = std::max(worst_fire, err(STOR(NEXC + 29)));
        Real sum = 0.0;
        for (Int k : {1, 2, 3, 4, 5, 6, 31, 32, 33, 34, 35, 36}) sum += STOR(NEXC + k);
        pulses.push_back(sum);
        NEXC += 40;
        entry = STOR(NEXC + 29);
        Real theta = 0.0;
        PLL3PH(e[0], e[1], e[2], sint, cost, 100.0, 2000.0, 100.0, 60.0, theta);
        EXPECT_EQ(sint, std::sin(entry));
        EXPECT_EQ(cost, std::cos(entry));
        EXPECT_EQ(theta, STOR(NEXC + 29));
        if (TIME >= 0.3) worst_pll = std::max(worst_pll, err(theta));
        NEXC += 40;
    });
    const ModelRun run = c.run(10000);
    ASSERT_FALSE(run.stopped) << run.out;
    EXPECT_LT(worst_fire, 1e-5);
    EXPECT_LT(worst_pll, 1e-5);
    // Firing at 1.9 rad: each thyristor pulses while its angle lies in (1.9, pi);
    // ENAB 0 clears the pulses but the loop runs on (it stays locked).
    EXPECT_GT(pulses[7000], 0.0);
    for (std::size_t n = 8000; n < pulses.size(); ++n) ASSERT_EQ(pulses[n], 0.0) << n;
}

TEST(SvcLoops, AHeldSpeedIsTheLimitFormedFromItsFactorsInTurn) {
    // From theta = 0, an error far off either way holds the speed at 0.8 2pi f0 or
    // 1.2 2pi f0 (taken from the left), so the new angle is that limit times DELT,
    // bit for bit. Grouped as 1.2 (2pi f0) the limit differs in its last bit.
    struct Row {
        bool pll;
        Real f0, ea, factor;
    };
    for (const Row r : {Row{false, 60.0, 100.0, 1.2}, Row{false, 60.0, -100.0, 0.8}, Row{true, 50.0, 100.0, 1.2},
                        Row{true, 50.0, -100.0, 0.8}, Row{true, 60.0, 100.0, 1.2}}) {
        ModelCase c({.subsystems = 0});
        Real theta = -1.0, dt = 0.0;
        c.dynamics([&] {
            if (!TIMEZERO) return;
            dt = DELT;
            if (r.pll) {
                Real sint = 0.0, cost = 0.0;
                PLL3PH(r.ea, -0.5 * r.ea, -0.5 * r.ea, sint, cost, 1000.0, 0.0, 100.0, r.f0, theta);
            } else {
                SVCFIRE(1.0, 1000.0, 0.0, 1, r.ea, -0.5 * r.ea, -0.5 * r.ea);
                theta = STOR(NEXC + 29);
            }
        });
        ASSERT_FALSE(c.run(1).stopped);
        EXPECT_EQ(theta, r.factor * kTwoPi * r.f0 * dt) << r.pll << " " << r.f0 << " " << r.ea;
    }
}

TEST(Fluxsat, NoCurrentUpToTheKneeAndTheAirCoreSlopeBeyond) {
    constexpr Real kKnee = 1.1, kXair = 0.2, kIbase = 502.0;
    struct Row {
        Real y, current;
    };
    // The flux after the call is y + DELT/2 (x + x_new) with x = x_new = 0 for a
    // decay-free integrator at zero input: y itself.
    for (const Row r : {Row{kKnee, 0.0}, Row{-kKnee, 0.0}, Row{0.5, 0.0}, Row{kKnee + 0.1, -0.1 * (5.0 - 0.001) * kIbase},
                        Row{-kKnee - 0.2, 0.2 * (5.0 - 0.001) * kIbase}}) {
        ModelCase c({.subsystems = 0});
        Real i = 1.0, flux = 0.0;
        c.dynamics([&] {
            if (TIMEZERO) STOR(1) = 0.0, STOR(2) = r.y;
            const Real got = FLUXSAT(0.0, kXair, kKnee, 115.0, kIbase, 60.0, 1e99, flux);
            if (TIMEZERO) i = got;
            EXPECT_EQ(NEXC, 2);
        });
        ASSERT_FALSE(c.run(1).stopped);
        EXPECT_NEAR(i, r.current, 1e-9) << r.y;
    }
}

TEST(Matinv8, InverseTimesMatrixIsTheIdentityAndASingularMatrixGivesZero) {
    std::array<Real, 64> a{}, inv{}, work{};
    std::array<Int, 8> p1{}, p2{};
    for (Int r = 0; r < 8; ++r)
        for (Int c = 0; c < 8; ++c) a[r + 8 * c] = r == c ? 10.0 + r : 1.0 / (1 + r + 2 * c);
    EXPECT_NE(MATINV8(a, inv, 8, work, p1, p2), 0.0);
    for (Int r = 0; r < 8; ++r)
        for (Int c = 0; c < 8; ++c) {
            Real s = 0.0;
            for (Int k = 0; k < 8; ++k) s += a[r + 8 * k] * inv[k + 8 * c];
            EXPECT_NEAR(s, r == c ? 1.0 : 0.0, 1e-13) << r << " " << c;
        }
    for (Int c = 0; c < 8; ++c) a[3 + 8 * c] = a[5 + 8 * c];
    EXPECT_EQ(MATINV8(a, inv, 8, work, p1, p2), 0.0);
}

TEST(Matinv8, OrderAboveEightStops) {
    // The work areas hold an 8 x 8 matrix: a larger order would run past them
    // (65536 also past the 4-byte range of N N).
    const ModelNet net{.nodes = 1, .branches = {" 1 0 R 1.0\n"}};
    for (const Int n : {9, 65536}) {
        SCOPED_TRACE(n);
        EXPECT_TRUE(stops_with(net, [n] {
            std::array<Real, 64> a{}, inv{}, work{};
            std::array<Int, 8> p1{}, p2{};
            for (Int r = 0; r < 8; ++r) a[r + 8 * r] = 1.0;
            MATINV8(a, inv, n, work, p1, p2);
        }, "MATINV8 inverts matrices of order 8 at most: N = " + std::to_string(n), "MATINV8"));
    }
}

}  // namespace
}  // namespace kesta::test
