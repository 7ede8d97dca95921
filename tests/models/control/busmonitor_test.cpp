// The bus and branch-flow monitor against sinusoids of known RMS and power.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "models/control/control.hpp"
#include "run/run.hpp"
#include "support/testsupport.hpp"

namespace kesta::test {
namespace {

constexpr Real kPi = std::numbers::pi;
constexpr Real kW = 2 * kPi * 60.0;  // 60 Hz
constexpr Real kDelt = 50e-6;
constexpr Int kStepsPerCycle = 333;  // 1/60 s in steps of 50 us (333.3)

// A case of 6 nodes and 6 branches in each of 2 subsystems, 2 transformers of 3
// windings, one line of 3 conductors in each line family and 2 line table rows,
// with the monitor tables of the given sizes.
void allocate(Int buses, Int groups, Int len1, Int len2, Int len3) {
    RESTORE_START();
    allocate_case({{1, 6}, {2, 2}, {15, 6}, {3, 3}, {4, 2}, {5, 3}, {6, 1}, {36, 3}, {41, 1}, {42, 3}, {53, 1},
                   {54, 3}, {58, 2}});
    RESETSTATE();
    NSUBSYS = 2;
    DELT = kDelt;
    MONALLOC(buses, groups, len1, len2, len3);
}

void bus(Int row, Int ss, std::vector<Int> nodes) {
    MONBUS(row, 1) = ss;
    MONBUS(row, 2) = static_cast<Int>(nodes.size());
    for (std::size_t k = 0; k < nodes.size(); ++k) MONBUSND(row, static_cast<Int>(k + 1)) = nodes[k];
}

// Balanced phase values of peak 1 at step n, lagging by the angle (radians).
Real phase(Int n, Int k, Real lag = 0.0) { return std::cos(kW * n * kDelt - k * 2 * kPi / 3 - lag); }

// The mean of the values over one cycle from the step on.
Real cycle_mean(const std::vector<Real>& v, Int from) {
    Real s = 0;
    for (Int n = from; n < from + kStepsPerCycle; ++n) s += v[static_cast<std::size_t>(n)];
    return s / kStepsPerCycle;
}

TEST(BusMonitor, BusVoltagesSettleAtTheirRms) {
    allocate(4, 0, 1, 1, 1);
    bus(1, 2, {1, 2, 3});  // three-node bus: line-to-line RMS
    bus(2, 2, {4});        // one-node bus
    bus(3, 1, {5, 0});     // two-node bus, second node ground: counts 0
    bus(4, 1, {});         // no nodes: no bus type, its value becomes 0
    MONBUSV(4) = 3.0;
    std::vector<Real> three, one, two;
    const Int steps = static_cast<Int>(0.3 / kDelt) + kStepsPerCycle + 1;
    for (Int n = 0; n < steps; ++n) {
        for (Int k = 0; k < 3; ++k) VNODE(k + 1, 2) = phase(n, k);
        VNODE(4, 2) = phase(n, 0);
        VNODE(5, 1) = phase(n, 0);
        BUSMONITOR();
        three.push_back(MONBUSV(1));
        one.push_back(MONBUSV(2));
        two.push_back(MONBUSV(3));
    }
    const Int from = static_cast<Int>(0.3 / kDelt);
    // sqrt(1.5) for the line-to-line value, sqrt(0.5) for a phase value; the
    // implicit filter of one node ripples by about 7 %, its mean sits within 2e-3.
    EXPECT_NEAR(cycle_mean(three, from), std::sqrt(1.5), 1e-5);
    EXPECT_NEAR(cycle_mean(one, from), std::sqrt(0.5), 2e-3);
    // Two nodes: the mean of |V1| and |V2|, here |V1| / 2.
    EXPECT_NEAR(cycle_mean(two, from), 0.5 * std::sqrt(0.5), 2e-3);
    for (Int n = from; n < steps; ++n) EXPECT_NEAR(three[n] / std::sqrt(1.5), 1.0, 1.5e-3) << n;
    EXPECT_EQ(MONBUSV(4), 0.0);
}

TEST(BusMonitor, MeanSquareFilterReachesADirectValueAtEveryStepLength) {
    // a = 50 DELT below 20 ms, 1 from there on: the root settles at |V| either way.
    for (Real delt : {50e-6, 20e-3, 0.1}) {
        allocate(1, 0, 1, 1, 1);
        DELT = delt;
        bus(1, 1, {2});
        VNODE(2, 1) = -2.0;
        for (int n = 0; n < 20000; ++n) BUSMONITOR();
        EXPECT_NEAR(MONBUSV(1), 2.0, 1e-9) << delt;
    }
}

// A three-phase group whose phase currents come through every kind of list: a
// branch pair, a transformer winding, a line conductor.
TEST(BusMonitor, ThreePhaseGroupGivesCurrentAndPowers) {
    allocate(1, 1, 2, 1, 1);
    bus(1, 2, {1, 2, 3});
    MONGRPBUS(1) = 1;
    // Phase a: 0.6 of it leaving node 1 through branch 1, 0.4 through branch 2
    // entered at its to-node with the opposite sign.
    IEF(1, 2) = 1;
    IET(1, 2) = 0;
    IEF(2, 2) = 0;
    IET(2, 2) = 1;
    MONGRPL1(1, 1, 1) = 1;
    MONGRPL1(1, 1, 2) = 2;
    // Phase b: winding 3 of transformer 2, from node 2.
    TRNODEP(3, 2) = 2;
    MONGRPL2(1, 2, 1, 1) = 2;
    MONGRPL2(1, 2, 1, 2) = 3;
    // Phase c: conductor 2 of line row 2, a modal line (family index 1, first
    // conductor offset 0) whose end 1 lies in subsystem 2 at node 3.
    TLINETAB(2, 1) = 0;
    TLINETAB(2, 2) = 1;
    TLINETAB(2, 3) = 0;
    TLSS1(1) = 2;
    TLNODE1(2) = 3;
    MONGRPL3(1, 3, 1, 1) = 2;
    MONGRPL3(1, 3, 1, 2) = 2;

    const Real lag = kPi / 6;
    std::vector<Real> irms;
    const Int steps = static_cast<Int>(0.5 / kDelt);
    for (Int n = 0; n <= steps; ++n) {
        for (Int k = 0; k < 3; ++k) VNODE(k + 1, 2) = phase(n, k);
        CBR(1, 2) = 0.6 * phase(n, 0, lag);
        CBR(2, 2) = -0.4 * phase(n, 0, lag);
        TRWCURTOT(3, 2) = phase(n, 1, lag);
        TLENDCUR(2, 1, 2) = phase(n, 2, lag);
        BUSMONITOR();
        irms.push_back(MONGRPV(1, 1));
    }
    // Balanced: p = 1.5 cos(lag) and q = 1.5 sin(lag) at every instant.
    EXPECT_NEAR(MONGRPV(1, 2), 1.5 * std::cos(lag), 1e-9);
    EXPECT_NEAR(MONGRPV(1, 3), 1.5 * std::sin(lag), 1e-9);
    EXPECT_NEAR(cycle_mean(irms, static_cast<Int>(0.3 / kDelt)), std::sqrt(0.5), 1e-5);
}

// A line conductor of each family, listed at phase a, seen through either end,
// and a winding entered at its negative node at phase b: the currents into the
// elements give p = sum i v and q = sum i_j (v_next - v_prev) / sqrt 3, settled
// (DELT 1 ms, 1 s: the lag's remainder is e^-50) from constant values.
TEST(BusMonitor, LineEndsOfEveryFamilyAndWindingsAtTheirNegativeNode) {
    const Real v[3] = {1.0, 10.0, 100.0};
    for (const Int kind : {0, 1, 2, 3}) {
        for (const Int end : {1, 2}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << ", end " << end);
            allocate(1, 1, 1, 1, 1);
            DELT = 1e-3;
            bus(1, 2, {1, 2, 3});
            for (Int k = 0; k < 3; ++k) VNODE(k + 1, 2) = v[k];
            MONGRPBUS(1) = 1;
            // Conductor 2 of line row 2, the first line of its family, whose
            // conductors start after one of another line: family conductor 3.
            TLINETAB(2, 1) = kind;
            TLINETAB(2, 2) = 1;
            TLINETAB(2, 3) = 1;
            MONGRPL3(1, 1, 1, 1) = 2;
            MONGRPL3(1, 1, 1, 2) = 2;
            TLENDCUR(2, 1, 2) = 3.0;
            TLENDCUR(2, 2, 2) = 7.0;
            // In every family both ends lie at node 1 of subsystem 1, but in the
            // kind's family the end looked at lies in the bus's subsystem 2, and
            // when that is end 1, end 2 does too (end 1 is taken first).
            const int family = kind <= 1 ? 0 : kind - 1;
            FArray<Int, 1>* const ends[3][4] = {{&TLSS1, &TLSS2, &TLNODE1, &TLNODE2},
                                                {&TLPSS1, &TLPSS2, &TLPNODE1, &TLPNODE2},
                                                {&TLFSS1, &TLFSS2, &TLFNODE1, &TLFNODE2}};
            for (int f = 0; f < 3; ++f) {
                (*ends[f][0])(1) = f == family && end == 1 ? 2 : 1;
                (*ends[f][1])(1) = f == family ? 2 : 1;
                (*ends[f][2])(3) = 1;
                (*ends[f][3])(3) = 1;
            }
            // Winding 2 of transformer 1 from node 5 to node 2.
            TRNODEP(2, 1) = 5;
            TRNODEN(2, 1) = 2;
            TRWCURTOT(2, 1) = 0.5;
            MONGRPL2(1, 2, 1, 1) = 1;
            MONGRPL2(1, 2, 1, 2) = 2;

            for (int n = 0; n < 1000; ++n) BUSMONITOR();
            const Real i[3] = {end == 1 ? 3.0 : 7.0, -0.5, 0.0};
            const Real p = i[0] * v[0] + i[1] * v[1] + i[2] * v[2];
            const Real q = (i[0] * (v[1] - v[2]) + i[1] * (v[2] - v[0]) + i[2] * (v[0] - v[1])) / std::sqrt(3.0);
            EXPECT_NEAR(MONGRPV(1, 2), p, 1e-12 * std::fabs(p));
            EXPECT_NEAR(MONGRPV(1, 3), q, 1e-12 * std::fabs(q));
        }
    }
}

TEST(BusMonitor, OneNodeGroupFollowsItsFormulasBitForBit) {
    // p = i v first, then the lag; S = I V and q = sqrt(S^2 - P^2) from the new I
    // and P, on a current and a voltage that change every step.
    allocate(1, 1, 1, 1, 1);
    bus(1, 1, {2});
    MONGRPBUS(1) = 1;
    IEF(1, 1) = 2;
    MONGRPL1(1, 1, 1) = 1;
    const Real kf = std::exp(-50 * kDelt), a = 50 * kDelt;
    const auto filter = [a](Real x, Real s) { return (x + std::sqrt(x * x + 4 * s * a * (1 + a))) * 0.5 / (1 + a); };
    for (Int n = 0; n < 2000; ++n) {
        const Real v = 1.3 * phase(n, 0), i = 0.7 * phase(n, 0, 0.4) + 0.05;
        VNODE(2, 1) = v;
        CBR(1, 1) = i;
        const Real bus_v = filter(MONBUSV(1), v * v), irms = filter(MONGRPV(1, 1), i * i);
        const Real p = kf * MONGRPV(1, 2) + (1 - kf) * (i * v), s = irms * bus_v;
        const Real q = s > p ? std::sqrt(s * s - p * p) : MONGRPV(1, 3);
        BUSMONITOR();
        ASSERT_EQ(MONBUSV(1), bus_v) << n;
        ASSERT_EQ(MONGRPV(1, 1), irms) << n;
        ASSERT_EQ(MONGRPV(1, 2), p) << n;
        ASSERT_EQ(MONGRPV(1, 3), q) << n;
    }
}

TEST(BusMonitor, GroupsThatMeasureNothing) {
    allocate(3, 5, 2, 1, 2);
    bus(1, 2, {1, 2, 3});
    bus(2, 1, {1, 2});  // two nodes
    bus(3, 1, {4});
    for (Int k = 0; k < 3; ++k) VNODE(k + 1, 2) = 1.0 + k;
    VNODE(4, 1) = 1.0;
    // Group 1: branch 1 joins nodes 4 and 5, neither a node of bus 1; a KOB client
    // end; entries outside their tables.
    IEF(1, 2) = 4;
    IET(1, 2) = 5;
    CBR(1, 2) = 3.0;
    MONGRPBUS(1) = 1;
    MONGRPL1(1, 1, 1) = 1;
    MONGRPL1(1, 2, 1) = 99;  // beyond the branches
    TLINETAB(1, 1) = -1;
    TLENDCUR(1, 1, 1) = 3.0;
    MONGRPL3(1, 1, 1, 1) = 1;
    MONGRPL3(1, 1, 1, 2) = 1;
    MONGRPL3(1, 2, 1, 1) = 5;  // beyond the lines
    MONGRPL3(1, 2, 1, 2) = 1;
    MONGRPL2(1, 3, 1, 1) = 7;  // beyond the transformers
    MONGRPL2(1, 3, 1, 2) = 1;
    // Group 2 at the two-node bus: zeros, whatever it held.
    MONGRPBUS(2) = 2;
    IEF(2, 1) = 1;
    CBR(2, 1) = 5.0;
    MONGRPL1(2, 1, 1) = 2;
    for (Int k = 1; k <= 3; ++k) MONGRPV(2, k) = 4.0;
    // Group 3 on a bus row beyond the buses: its values stay.
    MONGRPBUS(3) = 9;
    MONGRPV(3, 1) = 5.0;
    // Group 4 on a one-node bus whose active power exceeds the apparent power:
    // the reactive power keeps its value.
    MONGRPBUS(4) = 3;
    IEF(3, 1) = 4;
    CBR(3, 1) = 1.0;
    MONGRPL1(4, 1, 1) = 3;
    MONBUSV(3) = 1.0;
    MONGRPV(4, 1) = 1.0;
    MONGRPV(4, 2) = 2.0;
    MONGRPV(4, 3) = 0.75;
    // Group 5 names bus row 0.
    MONGRPV(5, 2) = 6.0;

    for (int n = 0; n < 100; ++n) BUSMONITOR();
    for (Int k = 1; k <= 3; ++k) {
        EXPECT_EQ(MONGRPV(1, k), 0.0) << k;
        EXPECT_EQ(MONGRPV(2, k), 0.0) << k;
    }
    EXPECT_EQ(MONGRPV(3, 1), 5.0);
    EXPECT_GT(MONGRPV(4, 2), 1.0);
    EXPECT_EQ(MONGRPV(4, 3), 0.75);
    EXPECT_EQ(MONGRPV(5, 2), 6.0);
}

}  // namespace
}  // namespace kesta::test
