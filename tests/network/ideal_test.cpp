// Ideal branches: node voltages and branch currents of networks with ideal
// sources, jumpers, series and parallel ideal branches against their closed-form
// solutions; the orientation and loop rules; the stops on short circuits and
// unresolved loops.
#include <gtest/gtest.h>

#include <cmath>

#include "netfixture.hpp"
#include "stopcapture.hpp"

namespace kesta {
namespace {

using test::BranchSpec;
using test::Net;

// An ideal branch (an ideal source when E is not 0), as the branch reader makes it.
Int ideal(Net& net, Int from, Int to, Real E = 0) {
    const Int b = net.branch(1, BranchSpec{.from = from, .to = to, .source = E != 0, .E = E});
    IDEALBR(b, 1) = true;
    IDEALSS(1) = true;
    return b;
}
Int R(Net& net, Int from, Int to, Real r) { return net.branch(1, BranchSpec{.from = from, .to = to, .R = r}); }

void expect_kcl(Int step) {
    for (Int n = 1; n <= NBUS(1); ++n) {
        const auto [residual, big] = test::kcl(1, n);
        EXPECT_LE(std::fabs(residual), 1e-12 * std::max(big, 1.0)) << "node " << n << " step " << step;
    }
}

TEST(IdealBranches, SeriesIdealSourcesGiveExactVoltagesAndCurrents) {
    // 0 1 E 60, 1 2 E 40, 2 0 R 10.
    Net net(2, 4);
    net.options(false, false);
    const Int e1 = ideal(net, 0, 1, 60), e2 = ideal(net, 1, 2, 40), r = R(net, 2, 0, 10);
    for (Int k = 0; k < 3; ++k) {
        net.step();
        EXPECT_EQ(VNODE(1, 1), 60.0);
        EXPECT_EQ(VNODE(2, 1), 100.0);
        EXPECT_EQ(CBR(r, 1), 10.0);
        EXPECT_EQ(CBR(e1, 1), 10.0);
        EXPECT_EQ(CBR(e2, 1), 10.0);
    }
    EXPECT_EQ(IDLLIST4(1), 1);  // one node merge, one grounded entry
    EXPECT_EQ(IDLLIST3(1), 2);
}

TEST(IdealBranches, ChainOfIdealSourcesGivesItsVoltagesInEitherBranchOrder) {
    // 0 1 E 20, 1 2 E 5, 2 3 E 10 with 10 ohm from nodes 2 and 3 to ground: 20, 25
    // and 35 V; 2.5 A and 3.5 A in the resistors. Listed from the far end, the later
    // source ends at the node the earlier one removed.
    for (const bool far_first : {false, true}) {
        Net net(3, 6);
        net.options(false, false);
        Int e01 = 0, e12 = 0, e23 = 0;
        if (far_first) {
            e23 = ideal(net, 2, 3, 10);
            e12 = ideal(net, 1, 2, 5);
            e01 = ideal(net, 0, 1, 20);
        } else {
            e01 = ideal(net, 0, 1, 20);
            e12 = ideal(net, 1, 2, 5);
            e23 = ideal(net, 2, 3, 10);
        }
        R(net, 2, 0, 10);
        R(net, 3, 0, 10);
        for (Int k = 0; k < 2; ++k) {
            net.step();
            EXPECT_EQ(VNODE(1, 1), 20.0) << far_first;
            EXPECT_EQ(VNODE(2, 1), 25.0) << far_first;
            EXPECT_EQ(VNODE(3, 1), 35.0) << far_first;
            EXPECT_NEAR(CBR(e23, 1), 3.5, 1e-12) << far_first;
            EXPECT_NEAR(CBR(e12, 1), 6.0, 1e-12) << far_first;
            EXPECT_NEAR(CBR(e01, 1), 6.0, 1e-12) << far_first;
            expect_kcl(k);
        }
    }
}

TEST(IdealBranches, IdealSourceFeedingRcFollowsTheTrapezoidalClosedForm) {
    // 100 V ideal source, R 10 ohm, C 10 uF, DELT 50 us: the trapezoidal rule gives
    // i_k = 10 x 0.6^k x 0.8 at the end of step k.
    for (bool interpolate : {false, true}) {
        Net net(2, 4);
        net.options(interpolate, false);
        const Int src = ideal(net, 0, 1, 100);
        R(net, 1, 2, 10);
        net.branch(1, BranchSpec{.from = 2, .to = 0, .CuF = 10});
        // With interpolation the first step is first re-solved at its start.
        const Int shift = interpolate ? 1 : 0;
        for (Int k = 0; k < 40; ++k) {
            net.step();
            EXPECT_EQ(VNODE(1, 1), 100.0) << "step " << k;
            EXPECT_NEAR(CBR(src, 1), 8 * std::pow(0.6, k + shift), 1e-12) << "step " << k;
            expect_kcl(k);
        }
    }
}

TEST(IdealBranches, JumpersJoinTheirNodesWhateverTheirOrientation) {
    // 100 V behind 10 ohm into node 2; node 2 joined to node 5 by ideal branches
    // given in several ways; 10 ohm from 2 and from 5 to ground: V = 100/3 at both,
    // and 10/3 A through the jumper towards node 5.
    struct Case {
        const char* what;
        Int a, b;  // the jumper's ends
    };
    const Case cases[] = {{"5 -> 2 (reversed)", 5, 2}, {"2 -> 5", 2, 5}};
    for (const Case& c : cases) {
        Net net(5, 10);
        net.options(false, false);
        net.branch(1, BranchSpec{.from = 0, .to = 1, .R = 10, .source = true, .E = 100});
        ideal(net, 1, 2);  // a second jumper in front: two merges in series
        const Int j = ideal(net, c.a, c.b);
        R(net, 2, 0, 10);
        R(net, 5, 0, 10);
        R(net, 3, 0, 1);
        R(net, 4, 0, 1);
        net.step();
        EXPECT_NEAR(VNODE(2, 1), 100.0 / 3, 1e-12) << c.what;
        EXPECT_NEAR(VNODE(5, 1), 100.0 / 3, 1e-12) << c.what;
        EXPECT_NEAR(VNODE(1, 1), 100.0 / 3, 1e-12) << c.what;
        EXPECT_NEAR(CBR(j, 1), (c.a == 2 ? 1 : -1) * 10.0 / 3, 1e-12) << c.what;
        expect_kcl(0);
        // The constraint row lies at the lower end.
        EXPECT_EQ(bool(FLIPIDLBR(j, 1)), c.a > c.b) << c.what;
    }
}

TEST(IdealBranches, JumpersListedOutOfChainOrderAreSolvedAfterARotation) {
    // 100 V behind 10 ohm into node 1; jumpers 1-2, 3-4 and 2-3 in that order, so
    // the last listed touches other jumpers at both ends; 10 ohm from node 4 to
    // ground, and 20 ohm from node 1 to node 4, which the jumpers leave without
    // current but which enters node 4's balance. Every node at 50 V, 5 A through
    // every jumper towards node 4.
    Net net(4, 8);
    net.options(false, false);
    net.branch(1, BranchSpec{.from = 0, .to = 1, .R = 10, .source = true, .E = 100});
    const Int j12 = ideal(net, 1, 2), j34 = ideal(net, 3, 4), j23 = ideal(net, 2, 3);
    R(net, 4, 0, 10);
    R(net, 1, 4, 20);
    for (Int k = 0; k < 2; ++k) {
        net.step();
        for (Int n = 1; n <= 4; ++n) EXPECT_NEAR(VNODE(n, 1), 50.0, 1e-12) << "node " << n;
        for (const Int j : {j12, j23, j34}) EXPECT_NEAR(CBR(j, 1), 5.0, 1e-12) << "jumper " << j;
        expect_kcl(k);
    }
}

TEST(IdealBranches, ConstraintGoesToAnEndWithNothingElseAttached) {
    // Ideal 2 -> 5 where node 5 has no other connection: reversed.
    Net net(5, 10);
    net.options(false, false);
    net.branch(1, BranchSpec{.from = 0, .to = 2, .R = 10, .source = true, .E = 100});
    R(net, 2, 0, 10);
    for (Int n : {1, 3, 4}) R(net, n, 0, 1);
    const Int j = ideal(net, 2, 5);
    net.step();
    EXPECT_TRUE(FLIPIDLBR(j, 1));
    EXPECT_EQ(IDLLIST2(1, 1), -j);
    EXPECT_NEAR(VNODE(5, 1), 50.0, 1e-12);
    EXPECT_NEAR(CBR(j, 1), 0.0, 1e-12);
}

TEST(IdealBranches, ParallelIdealBranchesCarryTheCurrentInTheOneFoundFirst) {
    for (bool grounded : {false, true}) {
        Net net(4, 10);
        net.options(false, false);
        net.branch(1, BranchSpec{.from = 0, .to = 2, .R = 10, .source = true, .E = 100});
        const Int far = grounded ? 0 : 4;
        const Int a = ideal(net, 2, far), b = ideal(net, 2, far);
        for (Int n : {1, 3}) R(net, n, 0, 1);
        if (!grounded) R(net, 4, 0, 10);
        net.step();
        const Real i = grounded ? 10.0 : 5.0;
        EXPECT_NEAR(VNODE(2, 1), grounded ? 0.0 : 50.0, 1e-12);
        // The second entry closes the loop: no constraint of its own.
        EXPECT_EQ(IDLLIST2(grounded ? 2 : 2, 1), 0) << "grounded " << grounded;
        EXPECT_NEAR(CBR(b, 1), i, 1e-12) << "grounded " << grounded;
        EXPECT_NEAR(CBR(a, 1), 0.0, 1e-12) << "grounded " << grounded;
        expect_kcl(0);
    }
}

TEST(IdealBranches, IdealSwitchCurrentComesFromTheNodeBalance) {
    // A closed ideal switch from node 1 to node 2 in the RC charge; IDLCUR for one
    // branch reports its current and commits nothing.
    Net net(2, 4);
    net.options(false, false);
    net.branch(1, BranchSpec{.from = 0, .to = 1, .R = 10, .source = true, .E = 100});
    const Int sw = net.branch(1, BranchSpec{.from = 1, .to = 2, .sw = true});
    net.branch(1, BranchSpec{.from = 2, .to = 0, .CuF = 10});
    SWSETUP(1, sw, 0.0, 1e6, 0.0, 0.0, Text12("BREAKER"));
    SWON(1, sw, SWREQ_NOW, 0.0);
    EXPECT_TRUE(IDEALBR(sw, 1));
    for (Int k = 0; k < 20; ++k) {
        net.step();
        EXPECT_NEAR(CBR(sw, 1), 8 * std::pow(0.6, k), 1e-12) << "step " << k;
    }
    const Real before = CBR(sw, 1), hist = CCBR(sw, 1);
    Real cur = -1;
    IDLCUR(1, 0.5, sw, cur, Logical(false), Logical(false));
    EXPECT_NEAR(cur, 8 * std::pow(0.6, 19), 1e-12);
    EXPECT_EQ(CBR(sw, 1), before);
    EXPECT_EQ(CCBR(sw, 1), hist);
}

TEST(IdealBranches, IdealSwitchCurrentCountsAnOpenSwitchAtItsNode) {
    // The same charge with an open switch of 100 ohm from node 1 to ground, given
    // either way round: the Thevenin source 100 x 100/110 V behind 10 x 100/110 ohm
    // charges C, i_k = (V/R)/(1 + a) x ((1 - a)/(1 + a))^k with a = DELT/(2RC).
    const Real r = 10.0 * 100.0 / 110.0, v = 100.0 * 100.0 / 110.0, a = 50e-6 / (2 * r * 10e-6);
    for (const auto& [from, to] : {std::pair{0, 1}, std::pair{1, 0}}) {
        Net net(2, 6);
        net.options(false, false);
        net.branch(1, BranchSpec{.from = 0, .to = 1, .R = 10, .source = true, .E = 100});
        const Int sw = net.branch(1, BranchSpec{.from = 1, .to = 2, .sw = true});
        net.branch(1, BranchSpec{.from = 2, .to = 0, .CuF = 10});
        const Int leak = net.branch(1, BranchSpec{.from = from, .to = to, .sw = true});
        SWSETUP(1, sw, 0.0, 1e6, 0.0, 0.0, Text12("BREAKER"));
        SWSETUP(1, leak, 1.0, 100.0, 0.0, 0.0, Text12("BREAKER"));
        SWON(1, sw, SWREQ_NOW, 0.0);
        for (Int k = 0; k < 10; ++k) {
            net.step();
            const Real want = v / r / (1 + a) * std::pow((1 - a) / (1 + a), k);
            EXPECT_NEAR(CBR(sw, 1), want, 1e-12) << from << to << " step " << k;
            Real cur = -1;
            IDLCUR(1, 1.0, sw, cur, Logical(false), Logical(false));
            EXPECT_NEAR(cur, want, 1e-12) << from << to << " step " << k;
        }
    }
}

TEST(IdealBranches, LowestRowIsWidenedOverIdealBranches) {
    struct Case {
        Int mxinv;
        bool second;  // a further ideal branch 2-3
        Int expect;
    };
    const Case cases[] = {{4, false, 3}, {4, true, 2}, {6, true, 6}, {3, true, 2}, {1, true, 1}};
    for (const Case& c : cases) {
        Net net(6, 10);
        ideal(net, 3, 5);
        if (c.second) ideal(net, 2, 3);
        ideal(net, 4, 0);                                        // grounded: never cut
        net.branch(1, BranchSpec{.from = 1, .to = 6, .R = 1});  // not ideal
        MXINV(1) = c.mxinv;
        LOWMXINVID(1);
        EXPECT_EQ(MXINV(1), c.expect) << "MXINV " << c.mxinv << " second " << c.second;
    }
}

TEST(IdealBranches, PartialRefactorisationKeepsTheIdealRows) {
    // The jumper network of above, with a resistor at node 4 changed afterwards:
    // re-factoring from node 4 gives the voltages of a fresh factorisation.
    Net net(5, 10);
    net.options(false, false);
    ideal(net, 0, 1, 100);
    ideal(net, 1, 2);
    ideal(net, 5, 3);
    R(net, 2, 0, 10);
    R(net, 3, 0, 10);
    R(net, 2, 3, 5);
    const Int sw = net.branch(1, BranchSpec{.from = 4, .to = 0, .sw = true});
    R(net, 4, 5, 10);
    SWSETUP(1, sw, 1.0, 1e6, 0.0, 0.0, Text12("BREAKER"));
    net.step();
    // 100 V at nodes 1 and 2; node 3 = 5 fed through 5 ohm, 10 ohm to ground and
    // 10 ohm on through the open switch.
    const Real open = 1.0 / (0.1 + 1.0 / (10 + 1e6));
    EXPECT_EQ(VNODE(2, 1), 100.0);
    EXPECT_NEAR(VNODE(3, 1), 100 * open / (5 + open), 1e-10);
    EXPECT_EQ(VNODE(3, 1), VNODE(5, 1));
    SWON(1, sw, SWREQ_NOW, 0.0);
    EXPECT_EQ(MXINV(1), 4);
    net.step();
    // Node 3 = 5: 100 V through 5 ohm into 10 ohm // (10 + 1) ohm.
    const Real par = 10.0 * 11.0 / 21.0;
    EXPECT_NEAR(VNODE(3, 1), 100 * par / (5 + par), 1e-10);
    EXPECT_NEAR(VNODE(4, 1), 100 * par / (5 + par) / 11.0, 1e-10);
    expect_kcl(1);
}

TEST(IdealBranchStops, ShortCircuitedSourceAndUnresolvedLoops) {
    // A closed ideal switch across an ideal source; an ideal source hanging from the
    // loop (listed first), to a node no other ideal branch touches, is not the one
    // short-circuited.
    for (const bool hanging : {false, true}) {
        Net net(3, 6);
        net.options(false, false);
        if (hanging) ideal(net, 3, 1, 50);
        const Int src = ideal(net, 0, 1, 100);
        const Int sw = net.branch(1, BranchSpec{.from = 1, .to = 0, .sw = true});
        R(net, 1, 2, 1);
        R(net, 2, 0, 1);
        R(net, 3, 0, 1);
        SWSETUP(1, sw, 0.0, 1e6, 0.0, 0.0, Text12("BREAKER"));
        SWON(1, sw, SWREQ_NOW, 0.0);
        const std::string out = test::output_of_stop([&] { net.step(); });
        EXPECT_NE(out.find("Short circuited votlage source "), std::string::npos) << hanging << out;
        EXPECT_NE(out.find("branch " + std::to_string(src) + " of subsystem 1"), std::string::npos) << hanging << out;
        EXPECT_NE(out.find("SCTEST"), std::string::npos) << hanging << out;
    }
    {
        // A triangle of ideal branches without sources: the factorisation passes,
        // the currents cannot be found.
        Net net(3, 6);
        net.options(false, false);
        net.branch(1, BranchSpec{.from = 0, .to = 1, .R = 10, .source = true, .E = 100});
        ideal(net, 1, 2);
        ideal(net, 2, 3);
        ideal(net, 3, 1);
        R(net, 3, 0, 10);
        const std::string out = test::output_of_stop([&] { net.step(); });
        EXPECT_NE(out.find("Ideal loop processing is incomplete"), std::string::npos) << out;
        EXPECT_NE(out.find("IDLCUR"), std::string::npos) << out;
    }
    {
        // Four nodes all joined by ideal branches: no leaf even when a node touched
        // by one other branch counts as one.
        Net net(4, 10);
        net.options(false, false);
        net.branch(1, BranchSpec{.from = 0, .to = 1, .R = 10, .source = true, .E = 100});
        for (Int a = 1; a <= 4; ++a)
            for (Int b = a + 1; b <= 4; ++b) ideal(net, a, b);
        R(net, 4, 0, 10);
        const std::string out = test::output_of_stop([&] { net.step(); });
        EXPECT_NE(out.find("More than 1 loops entirely "), std::string::npos) << out;
        EXPECT_NE(out.find("consisting of ideal branches"), std::string::npos) << out;
        EXPECT_NE(out.find("IDLCUR"), std::string::npos) << out;
    }
}

}  // namespace
}  // namespace kesta
