// Power meters on the solution of a test case.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

#include "models/control/power.hpp"
#include "run/run.hpp"
#include "ctrlcase.hpp"

namespace kesta::test {
namespace {

constexpr Real kPi = std::numbers::pi;
constexpr Real kW = 2 * kPi * 60;

// Three branches from ground to nodes 1..3 whose voltages and currents the test
// writes before each call: a balanced set of unit peaks, the current lagging 30 deg.
ModelNet from_ground() {
    return {.nodes = 3, .branches = {" 0 1 R 1.0\n 0 2 R 1.0\n 0 3 R 1.0\n"}, .dimensions = kControlDims};
}
void balanced_set() {
    for (Int k = 1; k <= 3; ++k) {
        const Real th = kW * TIME - 2 * kPi / 3 * (k - 1);
        VNODE(k, 1) = std::cos(th);
        CBR(k, 1) = std::cos(th - kPi / 6);
    }
}

TEST(PowerMeters, ThreePhasePowerOfABalancedSetAndItsSignConventions) {
    const Real p = 1.5 * std::cos(kPi / 6), q = 1.5 * std::sin(kPi / 6);
    Int steps = 0;
    ModelCase c(from_ground());
    c.dynamics([&] {
        balanced_set();
        EXPECT_NEAR(P3PH3(1, 1, 2, 3, 0.0, 1), p, 1e-12);
        EXPECT_NEAR(Q3PH3(1, 1, 2, 3, 0.0, 1), q, 1e-12);
        // A negative BR1 with END = 0 takes the to-nodes and negates.
        EXPECT_NEAR(P3PH3(1, -1, 2, 3, 0.0, 0), -p, 1e-12);
        EXPECT_NEAR(Q3PH3(1, -1, 2, 3, 0.0, 0), -q, 1e-12);
        // The from-nodes are ground: no power there.
        EXPECT_EQ(P3PH3(1, 1, 2, 3, 0.0, 0), 0.0);
        // The node meter with the currents from ground: its constant has five digits.
        const Real q3 = Q3PH3(1, 1, 2, 3, 0.0, 1);
        EXPECT_NEAR(Q3PH2(1, 1, 2, 3, 0, 0, 0, 0.0), q3 * 0.999999533750, 1e-12);
        EXPECT_NEAR(P3PH2(1, 1, 2, 3, 0, 0, 0, 0.0), p, 1e-12);
        ++steps;
    });
    const ModelRun r = c.run(200);
    EXPECT_FALSE(r.stopped) << r.out;
    EXPECT_EQ(steps, 201);
}

TEST(PowerMeters, SmoothedFromTheUnsmoothedValueAtTimeZero) {
    // REALPOLE starts at its input; the third word keeps the unsmoothed value.
    ModelCase c(from_ground());
    c.dynamics([&] {
        balanced_set();
        VNODE(1, 1) += NSTEP == 0 ? 0.0 : 1.0;  // a step after time zero
        const Int s = NEXC + 1;
        const Real y = P3PH3(1, 1, 2, 3, 0.01, 1);
        const Real raw = STOR(s + 2);
        if (NSTEP == 0) {
            EXPECT_DOUBLE_EQ(y, raw);
        }
        if (NSTEP == 1) {
            EXPECT_GT(std::fabs(raw - y), 0.9 * std::fabs(CBR(1, 1)));  // lagging the jump
        }
    });
    const ModelRun r = c.run(3);
    EXPECT_FALSE(r.stopped) << r.out;
}

TEST(PowerMeters, PowerIntoResistiveLoadsFromTheSolution) {
    // Sources of 100, 200, 300 V behind 10 ohm into 10 ohm loads: the loads take
    // V^2/10 with V = 50, 100, 150; line currents in phase, so no reactive power
    // from the node meter's cross terms beyond what the set gives.
    ModelNet net{.nodes = 3,
                 .branches = {" 0 1 RE 10.0 100.0\n 0 2 RE 10.0 200.0\n 0 3 RE 10.0 300.0\n"
                              " 1 0 R 10.0\n 2 0 R 10.0\n 3 0 R 10.0\n"},
                 .dimensions = kControlDims};
    Real p = 0, q = 0;
    ModelCase c(net);
    c.dynamics([&] {
        p = P3PH3(1, 4, 5, 6, 0.0, 0);
        q = Q3PH3(1, 4, 5, 6, 0.0, 0);
    });
    c.each_step([&] {
        if (NSTEP >= 1) {
            EXPECT_NEAR(p, (50.0 * 50 + 100.0 * 100 + 150.0 * 150) / 10, 1e-9);
            EXPECT_NEAR(q, (-50.0 * 5 + 100.0 * 10 - 50.0 * 15) / std::sqrt(3.0), 1e-9);
        }
    });
    const ModelRun r = c.run(5);
    EXPECT_FALSE(r.stopped) << r.out;
}

TEST(PowerMeters, AGroundPhaseNodeIsReportedAndTheMeterGoesOn) {
    Real p = -1;
    ModelCase c(from_ground());
    c.dynamics([&] {
        balanced_set();
        p = P3PH2(1, 1, 0, 3, 0, 0, 0, 0.0);
    });
    const ModelRun r = c.run(3);
    EXPECT_FALSE(r.stopped) << r.out;
    EXPECT_NE(r.out.find("ERROR IN FUNCTION P3PH2!"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("ERROR IN FUNCTION P3PH2!"), r.out.rfind("ERROR IN FUNCTION P3PH2!"));
}

// A phase node or branch that the subsystem does not have stops the run at time
// zero under the meter's name; a ground phase node is only reported (above). The
// most negative branch number has no magnitude of its own and counts as too large.
TEST(PowerMeters, NodesAndBranchesOutsideTheSubsystemAreRefusedAtTimeZero) {
    struct Row {
        const char* routine;
        std::function<void()> call;
        const char* line;
    } rows[] = {
        {"P3PH2", [] { P3PH2(1, 1, 2, -3, 0, 0, 0, 0.0); }, "Negative Node Number:   -3"},
        {"Q3PH2", [] { Q3PH2(2, 1, 2, 3, 0, 0, 0, 0.0); }, "Current SS# (  2 ) is greater than max SS#   1"},
        {"PQVI1PH", [] { PQVI1PH(1, 7, 1, 0.1); }, "Current Node# (    7 ) > max Node#    3 in SS  1"},
        {"PQVI1PH", [] { PQVI1PH(1, 1, std::numeric_limits<Int>::min(), 0.1); },
         "Current Branch# (***** ) > max Br#    3 in SS  1"},
        {"P3PH3", [] { P3PH3(1, std::numeric_limits<Int>::min(), 2, 3, 0.0, 1); },
         "Current Branch# (***** ) > max Br#    3 in SS  1"},
    };
    for (const Row& row : rows) EXPECT_TRUE(stops_with(from_ground(), row.call, row.line, row.routine));
}

TEST(PowerMeters, SinglePhaseMeterLeavesItsResultsInStorage) {
    // Unit peaks: Vrms = Irms -> 1/sqrt(2); P -> 0.5 cos phi; Q -> 0.5 sin phi.
    struct Row {
        Real lag;
        Real p, q;
    } rows[] = {{0.0, 0.5, 0.0}, {kPi / 2, 0.0, 0.5}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.lag);
        Real vrms = 0, irms = 0, p = 0, q = 0;
        ModelCase c(from_ground());
        c.dynamics([&] {
            VNODE(1, 1) = std::cos(kW * TIME);
            CBR(1, 1) = std::cos(kW * TIME - row.lag);
            const Blocks b = PQVI1PH(1, 1, 1, 0.1);
            vrms = STOR(b.STOR + kPqviVrms);
            irms = STOR(b.STOR + kPqviIrms);
            p = STORF(b.STORF + kPqviP);
            q = STORF(b.STORF + kPqviQ);
        });
        EXPECT_FALSE(c.run(20000).stopped);
        EXPECT_NEAR(vrms, std::sqrt(0.5), 5e-3);
        EXPECT_NEAR(irms, std::sqrt(0.5), 5e-3);
        EXPECT_NEAR(p, row.p, 7e-3);  // the lag leaves 0.5/(2 w T) of the 120 Hz ripple
        EXPECT_NEAR(q, row.q, 5e-3);
    }
}

}  // namespace
}  // namespace kesta::test
