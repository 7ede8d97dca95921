// The R-L-C branch updater and the loads: the branch arrays and GM they leave,
// checked against the companion formulas, and the networks they make against
// independent recurrences and closed forms.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "elemcase.hpp"
#include "models/elements/rlcbranch.hpp"
#include "models/elements/vsource.hpp"
#include "network/network.hpp"

namespace kesta::test {
namespace {

const Logical T(true), F(false);

Real gm(Int i, Int j) {
    GmView v;
    GETGM(1, v);
    return v(i, j);
}

// Node 1 fed by 100 V behind 1 ohm; branch 2 (1-2), branch 3 (2-0) and a switch
// branch 4 (2-0) for the updater to set.
ModelNet feeder() {
    return {.nodes = 2,
            .branches = {" 0 1 RE 1.0 100.0\n 1 2 R 1000.0\n 2 0 R 1000.0\n 2 0 S\n"},
            .dimensions = kElementDims};
}

TEST(SetRlcbr, BranchArraysAndGmChangeByTheNewConductance) {
    ModelCase c(feeder());
    c.begin([] {
        const Real g12 = gm(1, 2), g22 = gm(2, 2), g11 = gm(1, 1);
        // R-L-C between two nodes: companion 2L/DELT and 5e5 DELT/C in series with R.
        SET_RLCBR(2, 1, T, T, T, 3.0, 1e-3, 10.0);
        const Real rl = 2e-3 / kDelt, rc = 5e5 * kDelt / 10.0, g = 1 / (3.0 + rl + rc);
        EXPECT_DOUBLE_EQ(GEQ(2, 1), g);
        EXPECT_DOUBLE_EQ(G2L(2, 1), 1 / rl);
        EXPECT_DOUBLE_EQ(G2C(2, 1), 1 / rc);
        EXPECT_DOUBLE_EQ(RSC(2, 1), rl * (rc + 3.0) * g);
        EXPECT_DOUBLE_EQ(RSL(2, 1), rc * (rl + 3.0) * g);
        EXPECT_DOUBLE_EQ(BRANCH_C(2, 1), 10e-6);
        EXPECT_NEAR(gm(1, 2), g12 + g - 1e-3, 1e-15);
        EXPECT_NEAR(gm(2, 1), g12 + g - 1e-3, 1e-15);
        EXPECT_EQ(gm(1, 1), g11);
        EXPECT_EQ(gm(2, 2), g22);
        // To ground: only the node's own entry; the same values again change nothing.
        SET_RLCBR(3, 1, T, F, F, 50.0, 0.0, 0.0);
        EXPECT_NEAR(gm(2, 2), g22 + 0.02 - 1e-3, 1e-15);
        SET_RLCBR(3, 1, T, F, F, 50.0, 0.0, 0.0);
        EXPECT_NEAR(gm(2, 2), g22 + 0.02 - 1e-3, 1e-15);
        // A switch: its arrays change, GM does not.
        SET_RLCBR(4, 1, T, F, F, 5.0, 0.0, 0.0);
        EXPECT_DOUBLE_EQ(GEQ(4, 1), 0.2);
        EXPECT_NEAR(gm(2, 2), g22 + 0.02 - 1e-3, 1e-15);
        // A capacitance of 0 leaves the branch open, every coefficient 0.
        SET_RLCBR(3, 1, F, T, T, 0.0, 1e-3, 0.0);
        for (const FArray<Real, 2>* a : {&GEQ, &RLG, &RCG, &RCL, &RSC, &RSL}) EXPECT_EQ((*a)(3, 1), 0.0) << a->name();
        EXPECT_NEAR(gm(2, 2), g22 - 1e-3, 1e-15);
    });
    const ModelRun run = c.run(1);
    report(run);
    ASSERT_FALSE(run.stopped) << run.out;
    EXPECT_EQ(run.out.find("WARN"), std::string::npos) << run.out;
}

TEST(SetRlcbr, CompanionValuesKeepTheOrderOfTheirFactors) {
    // Bit for bit: T = RL + RC + R, G = 1/T, RLG = RL G, RCG = RC G, RCL = RL RC G,
    // RSC = RL (RC + R) G, RSL = RC (RL + R) G. In the first row T summed as
    // R + RL + RC differs in the last bit; in the second the three products
    // grouped as (G RL) RC and so on do.
    struct Row {
        Real r, l, c;
    };
    for (const Row& row : {Row{0.3, 1e-5, 3.3}, Row{0.3, 7e-3, 3.3}}) {
        SCOPED_TRACE(row.l);
        ModelCase c(feeder());
        c.begin([&] {
            SET_RLCBR(2, 1, T, T, T, row.r, row.l, row.c);
            const Real rl = 2.0 * row.l / kDelt, rc = 5e5 * kDelt / row.c;
            const Real g = 1.0 / (rl + rc + row.r);
            for (const FArray<Real, 2>* a : {&GEQ, &GEQD, &GON, &GOFF}) EXPECT_EQ((*a)(2, 1), g) << a->name();
            EXPECT_EQ(RLG(2, 1), rl * g);
            EXPECT_EQ(RCG(2, 1), rc * g);
            EXPECT_EQ(RCL(2, 1), rl * rc * g);
            EXPECT_EQ(RSC(2, 1), rl * (rc + row.r) * g);
            EXPECT_EQ(RSL(2, 1), rc * (rl + row.r) * g);
        });
        const ModelRun run = c.run(1);
        report(run);
        ASSERT_FALSE(run.stopped) << run.out;
    }
}

TEST(SetRlcbr, ResistanceAtTheIdealLimitIsConvertedWithItsNotice) {
    const std::string rule(47, '-');
    const std::string lone = " " + rule + "\n Branch            3 in SS            1\n has been converted to an ideal branch "
                             "because\n R value is less than the user defined limit!\n " + rule + "\n";
    ModelCase c(feeder());
    c.begin([] {
        SET_RLCBR(3, 1, T, F, F, 1e-8, 0.0, 0.0);  // 1/SHORT_CIRCUIT exactly
        EXPECT_TRUE(IDEALBR(3, 1));
        EXPECT_TRUE(IDEALSS(1));
        EXPECT_EQ(GEQ(3, 1), 0.0);
        EXPECT_EQ(BRANCH_R(3, 1), 0.0);
        SET_RLCBR(2, 1, T, T, F, 1e-9, 1e-3, 0.0);  // below, with an inductance
        EXPECT_FALSE(RESISTOR(2, 1));
        EXPECT_FALSE(IDEALBR(2, 1));
        EXPECT_DOUBLE_EQ(GEQ(2, 1), kDelt / 2e-3);
    });
    const ModelRun run = c.run(1);
    report(run);
    ASSERT_FALSE(run.stopped) << run.out;
    EXPECT_NE(run.out.find(lone), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(" Branch            2 in SS            1\n Resistive portion\n has been converted"),
              std::string::npos)
        << run.out;
}

// Changes at step boundaries only: with interpolation the solution re-solves the
// start of a step whose matrix changed, which these recurrences do not model.
const std::string kStepBoundaries = " INTERPOLATE = NO\n REMOVE_CHATTER = NO\n";

// 100 V behind Rs into a series R-C branch: the trapezoidal recurrence, written
// apart from the code (i = C dv/dt integrated by the trapezoid, from rest before
// time zero).
std::vector<Real> rc_charge_current(Real rtot, Real cuf, Int nsteps) {
    const Real c = cuf * 1e-6;
    std::vector<Real> i;
    Real v = 0.0, ip = 0.0;
    for (Int n = 0; n <= nsteps; ++n) {
        // i = (E - v)/rtot with v = vp + DELT/(2C) (i + ip).
        const Real k = kDelt / (2 * c);
        const Real in = (100.0 - v - k * ip) / (rtot + k);
        v += k * (in + ip);
        ip = in;
        i.push_back(in);
    }
    return i;
}

TEST(SetRlcbr, SeriesRcSetAtTimeZeroChargesAsTheTrapezoidSays) {
    ModelCase c({.nodes = 1,
                 .branches = {" 0 1 RE 1.0 100.0\n 1 0 R 1e6\n"},
                 .dimensions = kElementDims,
                 .parameters = kStepBoundaries});
    c.begin([] { SET_RLCBR(2, 1, T, F, T, 9.0, 0.0, 10.0); });
    std::vector<Real> i;
    c.each_step([&] { i.push_back(CBR(2, 1)); });
    const ModelRun run = c.run(100);
    report(run);
    ASSERT_FALSE(run.stopped) << run.out;
    const std::vector<Real> want = rc_charge_current(10.0, 10.0, 100);
    for (Int n = 0; n <= 100; ++n) ASSERT_NEAR(i[n], want[n], 1e-10) << n;
}

TEST(SetRlcbr, ChangedDuringTheRunActsInThatStep) {
    // 100 V behind 1 ohm into branch 2 to ground: 9 ohm, then 4 ohm from step 50,
    // then 4 ohm with 10 mH from step 100 (the branch becomes an R-L branch).
    ModelCase c({.nodes = 1,
                 .branches = {" 0 1 RE 1.0 100.0\n 1 0 R 9.0\n"},
                 .dimensions = kElementDims,
                 .parameters = kStepBoundaries});
    c.dynamics([] {
        if (NSTEP == 50) SET_RLCBR(2, 1, T, F, F, 4.0, 0.0, 0.0);
        if (NSTEP == 100) SET_RLCBR(2, 1, T, T, F, 4.0, 10e-3, 0.0);
    });
    std::vector<Real> v;
    c.each_step([&] { v.push_back(VNODE(1, 1)); });
    const ModelRun run = c.run(200);
    report(run);
    ASSERT_FALSE(run.stopped) << run.out;
    for (Int n = 0; n < 50; ++n) ASSERT_NEAR(v[n], 90.0, 1e-10) << n;
    for (Int n = 50; n < 100; ++n) ASSERT_NEAR(v[n], 80.0, 1e-10) << n;
    // Then L di/dt = 100 - 5 i from 20 A with no voltage across L, by the trapezoid:
    // vL + vLp = (2L/DELT) (i - ip) with vL = 100 - 5 i.
    Real i = 20.0, vl = 0.0;
    const Real rl = 2 * 10e-3 / kDelt;
    for (Int n = 100; n <= 200; ++n) {
        const Real in = (100.0 + rl * i + vl) / (5.0 + rl);
        vl = 100.0 - 5.0 * in;
        i = in;
        ASSERT_NEAR(v[n], 100.0 - i, 1e-9) << n;
    }
}

struct LoadRow {
    const char* what;
    std::function<void()> call;
    Real r, l, c;           // per branch, as the load should set them (0: not present)
    const char* warning;    // nullptr: none
};

TEST(Loads, RatingsGiveTheirBranchValuesOrOpenBranchesWithTheWarning) {
    const Real w = kTwoPi * 60;
    const LoadRow rows[] = {
        {"R star", [] { LOAD_R3(1, 1, 2, 3, 0, 10.0, 13.8); }, 19.044, 0, 0, nullptr},
        {"R delta", [] { LOAD_R3(1, 1, 2, 3, 1, 10.0, 13.8); }, 57.132, 0, 0, nullptr},
        {"R negative P", [] { LOAD_R3(1, 1, 2, 3, 1, -10.0, 10.0); }, 30.0, 0, 0, nullptr},
        {"L star", [] { LOAD_L3(1, 1, 2, 3, 0, 5.0, 13.8, 60.0); }, 0, 13.8 * 13.8 / (w * 5.0), 0, nullptr},
        {"L delta", [] { LOAD_L3(1, 1, 2, 3, 1, -5.0, 13.8, 60.0); }, 0, 3 * 13.8 * 13.8 / (w * 5.0), 0, nullptr},
        {"C star", [] { LOAD_C3(1, 1, 2, 3, 0, 5.0, 13.8, 60.0); }, 0, 0, 5.0 * 1e6 / (w * 13.8 * 13.8), nullptr},
        {"C delta", [] { LOAD_C3(1, 1, 2, 3, 1, 5.0, 13.8, 60.0); }, 0, 0, 5.0 * 1e6 / (w * 13.8 * 13.8) / 3,
         nullptr},
        {"R P 0", [] { LOAD_R3(1, 1, 2, 3, 0, 0.0, 13.8); }, 0, 0, 0, "Resistive load disabled due to unrealistic data"},
        {"R V 0", [] { LOAD_R3(1, 1, 2, 3, 0, 10.0, 0.0); }, 0, 0, 0, "Resistive load disabled due to unrealistic data"},
        {"L F 0", [] { LOAD_L3(1, 1, 2, 3, 0, 5.0, 13.8, 0.0); }, 0, 0, 0,
         "Reactive load disabled due to unrealistic load or frequency"},
        {"C Q 0", [] { LOAD_C3(1, 1, 2, 3, 0, 0.0, 13.8, 60.0); }, 0, 0, 0,
         "Capacitive load disabled due to unrealistic voltage or frequency"},
        {"C V 0", [] { LOAD_C3(1, 1, 2, 3, 0, 5.0, 0.0, 60.0); }, 0, 0, 0,
         "Capacitive load disabled due to unrealistic voltage or frequency"},
    };
    for (const LoadRow& row : rows) {
        SCOPED_TRACE(row.what);
        ModelCase c({.nodes = 3,
                     .branches = {" 1 0 R 1e9\n 2 0 R 1e9\n 3 0 R 1e9\n 0 1 RE 1.0 1.0\n 0 2 RE 1.0 1.0\n 0 3 RE 1.0 1.0\n"},
                     .dimensions = kElementDims});
        c.begin([&] {
            row.call();
            for (Int b = 1; b <= 3; ++b) {
                EXPECT_NEAR(BRANCH_R(b, 1), row.r, 1e-12 * row.r);
                EXPECT_NEAR(BRANCH_L(b, 1), row.l, 1e-12 * row.l);
                EXPECT_NEAR(BRANCH_C(b, 1), row.c * 1e-6, 1e-18 * row.c);
                const Real z = row.r + 2 * row.l / kDelt + (row.c > 0 ? 5e5 * kDelt / row.c : 0.0);
                EXPECT_NEAR(GEQ(b, 1), z > 0 ? 1 / z : 0.0, 1e-12 / std::max(z, 1.0));
                for (const FArray<Real, 2>* a : {&GEQ, &RLG, &RCG, &RCL, &RSC, &RSL}) EXPECT_TRUE(std::isfinite((*a)(b, 1)));
                EXPECT_FALSE(IDEALBR(b, 1));
            }
        });
        Real v1 = 0.0;
        c.each_step([&] { v1 = VNODE(1, 1); });
        const ModelRun run = c.run(1);
        report(run);
        ASSERT_FALSE(run.stopped) << run.out;
        if (row.warning) {
            EXPECT_NE(run.out.find(std::string("***WARN*** ") + row.warning), std::string::npos) << run.out;
            EXPECT_NEAR(v1, 1.0, 1e-12);  // the open branches draw nothing from 1 V behind 1 ohm
        } else {
            EXPECT_EQ(run.out.find("WARN"), std::string::npos) << run.out;
        }
        if (row.r > 0) {
            EXPECT_NEAR(v1, row.r / (row.r + 1.0), 1e-12);
        }
    }
}

TEST(Loads, ElementValuesKeepTheOrderOfTheirFactors) {
    // Bit for bit: R = V^2/|P|, L = V^2/(w |Q|), C = |Q| 1e6/(w V^2) with V^2
    // formed first, then the delta factors 3 and 0.333333333333333. At 13.8 kV
    // and 230 kV, C with (w V) V in place of w (V V) differs in the last bit.
    const Real w = kTwoPi * 60;
    const Real v1 = 13.8, v2 = 230.0;
    const LoadRow rows[] = {
        {"R", [] { LOAD_R3(1, 1, 2, 3, 1, 7.3, 13.8); }, v1 * v1 / 7.3 * 3, 0, 0, nullptr},
        {"L", [] { LOAD_L3(1, 1, 2, 3, 1, 7.3, 230.0, 60.0); }, 0, v2 * v2 / (w * 7.3) * 3, 0, nullptr},
        {"C star", [] { LOAD_C3(1, 1, 2, 3, 0, 5.0, 13.8, 60.0); }, 0, 0, 5.0 * 1e6 / (w * (v1 * v1)), nullptr},
        {"C delta", [] { LOAD_C3(1, 1, 2, 3, 1, -2.5, 230.0, 60.0); }, 0, 0,
         2.5 * 1e6 / (w * (v2 * v2)) * 0.333333333333333, nullptr},
    };
    for (const LoadRow& row : rows) {
        SCOPED_TRACE(row.what);
        ModelCase c({.nodes = 3, .branches = {" 1 0 R 1e9\n 2 0 R 1e9\n 3 0 R 1e9\n"}, .dimensions = kElementDims});
        c.begin([&] {
            row.call();
            for (Int b = 1; b <= 3; ++b) {
                EXPECT_EQ(BRANCH_R(b, 1), row.r);
                EXPECT_EQ(BRANCH_L(b, 1), row.l);
                EXPECT_EQ(BRANCH_C(b, 1), row.c * 1e-6);
            }
        });
        const ModelRun run = c.run(1);
        report(run);
        ASSERT_FALSE(run.stopped) << run.out;
    }
}

TEST(SetRlcbr, IdealBranchContinuesFromASnapshotBitForBit) {
    // Branch 3 made ideal at set-up: the ideal subsystem's lists and the merged
    // nodes come back from a snapshot start.
    ModelCase c({.nodes = 3,
                 .branches = {" 0 1 RE 1.0 0.0\n 1 2 L 0.01\n 2 3 R 1.0\n 3 0 L 0.005\n 3 0 C 20.0\n"},
                 .dimensions = kElementDims,
                 .parameters = " REMOVE_CHATTER = NO\n"});
    c.begin([] { SET_RLCBR(3, 1, T, F, F, 1e-8, 0.0, 0.0); });
    c.dynamics([] { PVSRC1(1, 1, 0.0, T, 100.0, kTwoPi * 60, 0.0); });
    std::vector<Real> whole, continued;
    c.each_step([&] {
        std::vector<Real>& out = STARTMODE == "SNAP" ? continued : whole;
        for (Int k = 1; k <= 3; ++k) out.push_back(VNODE(k, 1));
        for (Int b = 1; b <= 5; ++b) out.push_back(CBR(b, 1));
        EXPECT_TRUE(IDEALSS(1));
    });
    constexpr Int kAt = 120, kSteps = 300;
    constexpr std::size_t kItems = 8;
    const ContinuedRuns r = c.run_continued(kSteps, kAt);
    ASSERT_FALSE(r.whole.stopped) << r.whole.out;
    ASSERT_FALSE(r.continued.stopped) << r.continued.out;
    ASSERT_EQ(whole.size(), (kSteps + 1) * kItems);
    ASSERT_EQ(continued.size(), (kSteps - kAt) * kItems);
    for (std::size_t k = 0; k < continued.size(); ++k)
        ASSERT_EQ(continued[k], whole[(kAt + 1) * kItems + k])
            << "step " << kAt + 1 + k / kItems << " item " << k % kItems;
}

TEST(Loads, BranchNumbersOutsideTheSubsystemStop) {
    struct Case {
        const char* routine;
        std::function<void()> call;
        const char* message;
    };
    const Case cases[] = {
        {"LOAD_R3", [] { LOAD_R3(1, 2, 0, 3, 0, 10.0, 13.8); }, "Zero Branch Number"},
        {"LOAD_L3", [] { LOAD_L3(1, 2, 3, 5, 0, 5.0, 13.8, 60.0); },
         "Current Branch# (    5 ) > max Br#    4 in SS  1"},
        {"LOAD_C3", [] { LOAD_C3(2, 1, 2, 3, 1, 5.0, 13.8, 60.0); }, "Current SS# (  2 ) is greater than max SS#   1"},
        // A disabled load still sets its branches open.
        {"LOAD_R3", [] { LOAD_R3(1, -2, 2, 3, 0, 0.0, 13.8); }, "Negative Branch #   -2 in SS  1"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.message);
        EXPECT_TRUE(stops_with(feeder(), [&] { if (TIMEZERO) k.call(); }, k.message, k.routine));
    }
}

}  // namespace
}  // namespace kesta::test
