// Switching inside the solution, step by step: a breaker energising an RC, a
// breaker opening at the current zero of a 50 Hz current, and a two-winding
// transformer against its equivalent network of uncoupled inductors, with a load
// switched in at a located instant.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "netfixture.hpp"
#include "run/upcalls.hpp"

namespace kesta {
namespace {

using test::BranchSpec;
using test::Net;

const Text12 kBreaker("BREAKER");

// 100 V behind 10 ohm at node 2, an ideal breaker 2 -> 3, 10 uF at node 3; node 1
// is an unrelated resistor. The breaker closes before step `close_at`; the
// capacitor voltages of the 30 steps from there are returned.
std::vector<Real> energise(bool interpolate, bool remove, Int close_at, Int& extra_factorisations) {
    Net net(3, 6);
    net.options(interpolate, remove);
    net.branch(1, BranchSpec{.from = 0, .to = 1, .R = 1, .source = true, .E = 5});
    net.branch(1, BranchSpec{.from = 0, .to = 2, .R = 10, .source = true, .E = 100});
    const Int br = net.branch(1, BranchSpec{.from = 2, .to = 3, .sw = true});
    const Int cap = net.branch(1, BranchSpec{.from = 3, .to = 0, .CuF = 10});
    SWSETUP(1, br, 0.0, 1e15, 0.0, 0.0, kBreaker);
    while (NSTEP < close_at) net.step();
    EXPECT_LT(std::fabs(VNODE(3, 1)), 1e-9);
    const Int factored = NTRIANG(1);
    SWON(1, br, SWREQ_NOW, 0.0);
    EXPECT_EQ(MXINV(1), close_at > 0 ? 2 : 1);
    std::vector<Real> v;
    for (Int j = 0; j < 30; ++j) {
        net.step();
        v.push_back(VNODE(3, 1));
        EXPECT_NEAR(CBR(br, 1), CBR(cap, 1), 1e-9);
        // The rows below the breaker keep their factors and their solution (from
        // time zero its first half step still interpolates up from rest).
        if (close_at > 0) {
            EXPECT_DOUBLE_EQ(VNODE(1, 1), 5.0);
        }
    }
    extra_factorisations = NTRIANG(1) - factored;
    return v;
}

TEST(SwitchingRun, BreakerEnergisesAnRcAndTheChargeStartsAfresh) {
    // Closed at the step from 1.00 to 1.05 ms, the RC charges as it does from
    // time zero under every option; without interpolation that is the trapezoidal
    // closed form, with it the step first re-solves its start with the breaker
    // closed, one step ahead.
    for (bool interpolate : {false, true})
        for (bool remove : {false, true}) {
            Int extra = 0, unused = 0;
            const std::vector<Real> late = energise(interpolate, remove, 21, extra);
            const std::vector<Real> fresh = energise(interpolate, remove, 0, unused);
            EXPECT_EQ(extra, 1) << "one more factorisation";
            for (Int j = 0; j < 30; ++j) {
                EXPECT_NEAR(late[j], fresh[j], 1e-9) << interpolate << remove << " step " << j;
                if (!remove) {
                    EXPECT_NEAR(late[j], 100 * (1 - 0.8 * std::pow(0.6, j + (interpolate ? 1 : 0))), 1e-9)
                        << interpolate << " step " << j;
                }
            }
        }
}

// 100 V 50 Hz evaluated at each solution point, its current zero at t0.
constexpr Real kOmega = 2 * std::numbers::pi * 50;
constexpr Real kZero = 10.0123e-3;
Int g_breaker = 0;
Real g_opened = -1;

void ac_source() {
    EBR(1, 1) = 100 * std::sin(kOmega * (TSUB + DELT - kZero));
    // The first evaluation with the breaker open starts at the opening instant.
    if (g_opened < 0 && OPENBR(g_breaker, 1)) g_opened = TSUB;
}

TEST(SwitchingRun, BreakerOpensAtTheCurrentZero) {
    struct Case {
        bool interpolate;
        Real ron;
    };
    for (const Case& c : {Case{true, 0.0}, Case{true, 0.01}, Case{false, 0.0}}) {
        Net net(1, 6);
        net.options(c.interpolate, false);
        const Int src = net.branch(1, BranchSpec{.from = 0, .to = 1, .R = 10, .source = true, .E = 0});
        SRCENTRY(5).type() = SrcEntry::AC;
        own_branch(src, 1, 5);
        UPCALLS.SRC_EVAL = ac_source;
        net.branch(1, BranchSpec{.from = 1, .to = 0, .R = 100});
        g_breaker = net.branch(1, BranchSpec{.from = 1, .to = 0, .sw = true});
        g_opened = -1;
        const Int br = g_breaker;
        SWSETUP(1, br, c.ron, 1e6, 0.0, 0.0, kBreaker);
        SWON(1, br, SWREQ_NOW, 0.0);
        Real last = 0;
        bool armed = false;
        for (Int k = 0; k < 400; ++k) {
            // The breaker model: told to open at 5 ms, it asks the solution for the
            // current zero, or without interpolation watches the sign itself.
            if (NSTEP == 100) {
                armed = true;
                if (c.interpolate) SWON(1, br, SWREQ_IZERO, 0.0);
            }
            if (armed && !c.interpolate && !OPENBR(br, 1) && last * CBR(br, 1) < 0) SWOFF(1, br, SWREQ_NOW, 0.0);
            last = CBR(br, 1);
            net.step();
            if (g_opened >= 0) {
                EXPECT_LE(std::fabs(CBR(br, 1)), GOFF(br, 1) * std::fabs(VNODE(1, 1)) + 1e-12) << "step " << k;
            }
        }
        ASSERT_GE(g_opened, 0) << "never opened";
        EXPECT_TRUE(OPENBR(br, 1));
        EXPECT_EQ(IORV(br, 1), SWREQ_NOW);
        if (c.interpolate) {
            EXPECT_NEAR(g_opened, kZero, 1e-6) << "ron " << c.ron;
        } else {
            // At the first step boundary after the zero is seen: a step late.
            EXPECT_NEAR(g_opened, std::ceil(kZero / DELT) * DELT, 1e-12);
            EXPECT_GT(g_opened - kZero, 1e-6);
        }
        UPCALLS = Upcalls{};
    }
}

// The sub-steps the driver takes, seen through a built-in AC source, which is
// evaluated once at the start of each sub-step solved ahead (never in a
// re-solution): its hook records TSUB as a fraction of the step. Timed requests
// of switches at chosen fractions of one step; after each switching the
// subsystem is re-factored, so that with chatter removal the next sub-step that
// starts before 0.5 and whose group ends more than 0.5001 after its start is cut
// to half a step; a re-factorisation late in a step halves the next step's start.
std::vector<Real> g_starts;

void record_start() { g_starts.push_back(TSUB / DELT - (NSTEP - 1)); }

TEST(SwitchingRun, SubStepsRunToEachGroupOfInstantsAndHalveAfterAFactorisation) {
    struct Case {
        bool remove;
        std::vector<Real> at;  // the fractions of the step at which switches change
        std::vector<Real> step, next;  // the starts of the sub-steps of that step and the next
    };
    const Case cases[] = {
        {false, {0.3}, {0, 0.3}, {0}},
        {true, {0.3}, {0, 0.3, 0.8}, {0}},
        {true, {0.3, 0.9}, {0, 0.3, 0.8, 0.9}, {0, 0.5}},
        {true, {0.3, 0.80005}, {0, 0.3, 0.80005}, {0, 0.5}},
        {false, {0.3, 0.30005, 0.302}, {0, 0.30005, 0.302}, {0}},
        {true, {0.3, 0.30005, 0.302}, {0, 0.30005, 0.302, 0.802}, {0}},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(testing::Message() << "chatter removal " << cs.remove << ", switchings " << cs.at.size()
                                        << " from " << cs.at[0]);
        Net net(3, 8);
        net.options(true, cs.remove);
        const Int src = net.branch(1, BranchSpec{.from = 0, .to = 1, .R = 10, .source = true, .E = 100});
        net.branch(1, BranchSpec{.from = 1, .to = 0, .R = 10});
        SRCENTRY(5).type() = SrcEntry::AC;
        own_branch(src, 1, 5);
        std::vector<Int> sw;
        for (std::size_t k = 0; k < cs.at.size(); ++k) {
            sw.push_back(net.branch(1, BranchSpec{.from = 1, .to = 0, .sw = true}));
            SWSETUP(1, sw.back(), 20.0 + k, 1e6, 0.0, 0.0, kBreaker);
        }
        UPCALLS.SRC_EVAL = record_start;
        while (NSTEP < 5) net.step();
        for (std::size_t k = 0; k < sw.size(); ++k) {
            IORV(sw[k], 1) = SWREQ_TIME;
            SWLEVEL(sw[k], 1) = (NSTEP - 1 + cs.at[k]) * DELT;
        }
        for (const std::vector<Real>* want : {&cs.step, &cs.next}) {
            g_starts.clear();
            net.step();
            ASSERT_EQ(g_starts.size(), want->size()) << "step " << NSTEP - 1;
            for (std::size_t k = 0; k < want->size(); ++k)
                EXPECT_NEAR(g_starts[k], (*want)[k], 1e-9) << "step " << NSTEP - 1 << " sub-step " << k;
        }
        for (const Int b : sw) {
            EXPECT_FALSE(OPENBR(b, 1));  // each closed at its instant
            EXPECT_EQ(NSWLEFT(b), 10);   // and may switch ten times in a step
        }
        UPCALLS = Upcalls{};
    }
}

// A group of instants that runs past the step's end is cut there, and only its
// members up to the cut switch. 100 V behind 10 ohm into 10 ohm, ramped from 0
// over one step; two switches (open, 1 Mohm) watch the node voltage cross levels
// the ramp reaches at 0.99995 and 1.00004 of the step. The first pass finds only
// the first, a half step (after a factorisation, with chatter removal) takes the
// solution to 0.5, and the pass from there, one step ahead, finds both, 1e-4 apart.
TEST(SwitchingRun, AGroupPastTheStepsEndIsCutThere) {
    Net net(1, 6);
    net.options(true, true);
    const Int src = net.branch(1, BranchSpec{.from = 0, .to = 1, .R = 10, .source = true, .E = 0});
    net.branch(1, BranchSpec{.from = 1, .to = 0, .R = 10});
    Int sw[2];
    for (Int& b : sw) {
        b = net.branch(1, BranchSpec{.from = 1, .to = 0, .sw = true});
        SWSETUP(1, b, 1.0, 1e6, 0.0, 0.0, kBreaker);
    }
    while (NSTEP < 5) net.step();
    const Real k = 0.1 / (0.1 + 0.1 + 2e-6);  // the node voltage per source volt
    const Real at[2] = {0.99995, 1.00004};
    for (Int j = 0; j < 2; ++j) {
        IORV(sw[j], 1) = SWREQ_VCROSS;
        SWLEVEL(sw[j], 1) = k * 100 * at[j];
    }
    EBR(src, 1) = 100;
    RETRIANG(1) = true;
    net.step();
    EXPECT_FALSE(OPENBR(sw[0], 1));
    EXPECT_TRUE(OPENBR(sw[1], 1));  // its instant lies after the step's end
    EXPECT_DOUBLE_EQ(TSUB, TIME);
}

// A breaker told to open at a time (request 8): 100 V behind 10 ohm into node 1,
// 10 ohm to ground and the breaker of 10 ohm beside it, so that node 1 stands at
// 100/3 V while it is closed and at 50 V (less 0.25 mV through its 1 Mohm) once
// it is open. Times inside a step and times on a step's end, which the step's own
// arithmetic may place a rounding past its end, must all be carried out: at the
// latest one step later.
TEST(SwitchingRun, TimedOpeningIsCarriedOutAlsoAtAStepEnd) {
    constexpr Real kDelt = 50e-6;
    for (const Real t : {5.3 * kDelt, 8 * kDelt, 0.0123, 0.04, 0.05, 0.1}) {
        Net net(1, 4, 1, 0, kDelt);
        net.branch(1, BranchSpec{.from = 0, .to = 1, .R = 10, .source = true, .E = 100});
        net.branch(1, BranchSpec{.from = 1, .to = 0, .R = 10});
        const Int br = net.branch(1, BranchSpec{.from = 1, .to = 0, .sw = true});
        SWSETUP(1, br, 10.0, 1e6, 0.0, 0.0, kBreaker);
        SWON(1, br, SWREQ_TIME, t);
        while (NSTEP * kDelt < t + 3 * kDelt) {
            net.step();
            const Real end = (NSTEP - 1) * kDelt;
            if (end < t - kDelt / 2) {
                ASSERT_NEAR(VNODE(1, 1), 100.0 / 3.0, 1e-6) << "opened early: t " << t << " step end " << end;
            } else if (end > t + kDelt / 2) {
                EXPECT_TRUE(OPENBR(br, 1)) << "never opened: t " << t << " step end " << end;
                if (!OPENBR(br, 1)) break;
                ASSERT_NEAR(VNODE(1, 1), 50.0, 1e-3) << "t " << t << " step end " << end;
                EXPECT_EQ(IORV(br, 1), SWREQ_NOW);
            }
        }
    }
}

// Windings 1 -> 0 and 2 -> 0 with L1 10 mH, L2 40 mH, M 8 mH; its T equivalent
// is 2 mH from node 1 and 32 mH from node 2 to a node 3, and 8 mH from 3 to ground.
constexpr Real kL1 = 10e-3, kL2 = 40e-3, kM = 8e-3;
constexpr Real kSat = 0.5;  // constant saturation current of winding 1

void constant_saturation(const Int&, const Int& t) {
    TRSATINJD(1, t) = TRSATINJ(1, t);
    TRSATINJ(1, t) = kSat;
}

void add_transformer(Int ss, bool saturable) {
    NTRFTOT = 1;
    TRSS(1) = ss;
    NTRAFO(ss) = 1;
    TRNWDG(1) = 2;
    TRSATTYP(1) = saturable ? 1 : 0;
    for (Int w = 1; w <= 2; ++w) {
        TRNODEP(w, 1) = w;
        TRNODEN(w, 1) = 0;
    }
    // Trapezoidal winding conductances G = DELT/2 x inverse(L).
    const Real det = kL1 * kL2 - kM * kM, h = DELT / 2;
    const Real g[2][2] = {{h * kL2 / det, -h * kM / det}, {-h * kM / det, h * kL1 / det}};
    GmView gm;
    SpView sp;
    GETGM(ss, gm);
    GETGMSP(ss, sp);
    for (Int w = 1; w <= 2; ++w)
        for (Int j = 1; j <= 2; ++j) {
            TRWMAT1(w, j, 1) = w == j ? 1.0 : 0.0;
            TRWMAT2(w, j, 1) = g[w - 1][j - 1];
        }
    // Stamped as branches are before time zero: the mutual term between the
    // nodes, and the diagonals so that their completion gives the self terms.
    gm(1, 2) = gm(2, 1) = -g[0][1];
    gm(1, 1) += g[0][0] + g[0][1];
    gm(2, 2) += g[1][1] + g[1][0];
    sp(1, 2) = true;
    sp(2, 1) = true;
}

TEST(SwitchingRun, TwoWindingTransformerMatchesItsEquivalentNetwork) {
    for (bool saturable : {false, true}) {
        // Subsystem 1: the transformer; subsystem 2: the T equivalent. Both fed by
        // 100 V behind 10 ohm at node 1, loaded by 20 ohm at node 2, with a
        // further 5 ohm switched in at 1.03 ms.
        Net net(3, 12, 2);
        Int wind1 = 0, wind2 = 0, br[3] = {};
        for (Int ss : {1, 2}) {
            net.branch(ss, BranchSpec{.from = 0, .to = 1, .R = 10, .source = true, .E = 100});
            net.branch(ss, BranchSpec{.from = 2, .to = 0, .R = 20});
            br[ss] = net.branch(ss, BranchSpec{.from = 2, .to = 0, .sw = true});
            SWSETUP(ss, br[ss], 5.0, 1e9, 0.0, 0.0, kBreaker);
            SWOFF(ss, br[ss], SWREQ_TIME, 1.03e-3);
        }
        add_transformer(1, saturable);
        wind1 = net.branch(2, BranchSpec{.from = 1, .to = 3, .L = kL1 - kM});
        wind2 = net.branch(2, BranchSpec{.from = 2, .to = 3, .L = kL2 - kM});
        net.branch(2, BranchSpec{.from = 3, .to = 0, .L = kM});
        NBUS(1) = 2;
        if (saturable) {
            UPCALLS.DSMSAT = constant_saturation;
            CNORTON(1, 2) = -kSat;  // the same current drawn from node 1
            // Start at rest with the saturation current flowing, as a previous
            // step's winding update leaves it in the node history sum.
            TRSATINJ(1, 1) = kSat;
            CCNODE(1, 1) = kSat;
        }
        for (Int k = 0; k < 200; ++k) {
            net.step();
            for (Int n : {1, 2}) {
                const Real a = VNODE(n, 1), b = VNODE(n, 2);
                ASSERT_NEAR(a, b, 1e-9 * std::max(1.0, std::fabs(b))) << "node " << n << " step " << k;
            }
            ASSERT_NEAR(TRWCURTOT(1, 1), CBR(wind1, 2) + (saturable ? kSat : 0.0), 1e-9) << "step " << k;
            ASSERT_NEAR(TRWCURTOT(2, 1), CBR(wind2, 2), 1e-9) << "step " << k;
        }
        for (Int ss : {1, 2}) EXPECT_FALSE(OPENBR(br[ss], ss));
        EXPECT_GT(std::fabs(TRWCURTOT(2, 1)), 0.1);  // the load really draws current
        UPCALLS = Upcalls{};
    }
}

// The winding currents of a solution are the winding conductance terms summed,
// then the history current added: i(w) = (G(w,1) v(1) + G(w,2) v(2)) + h(w), bit
// for bit (two windings, so the sum is the same in either order). The source
// reverses every step so that the history current and the terms differ widely.
TEST(SwitchingRun, WindingCurrentIsItsConductanceTermsThenItsHistory) {
    Net net(2, 4);
    net.options(false, false);
    const Int src = net.branch(1, BranchSpec{.from = 0, .to = 1, .R = 10, .source = true, .E = 100});
    net.branch(1, BranchSpec{.from = 2, .to = 0, .R = 20});
    add_transformer(1, false);
    Int differs = 0;
    for (Int k = 0; k < 60; ++k) {
        EBR(src, 1) = k % 2 ? -100.0 : 100.0;
        net.step();
        for (Int w = 1; w <= 2; ++w) {
            const Real terms = TRWMAT2(w, 1, 1) * VNODE(1, 1) + TRWMAT2(w, 2, 1) * VNODE(2, 1);
            const Real h = TRWHIST2(w, 1);
            differs += terms + h != (h + TRWMAT2(w, 1, 1) * VNODE(1, 1)) + TRWMAT2(w, 2, 1) * VNODE(2, 1);
            EXPECT_EQ(TRWCUR(w, 1), terms + h) << "winding " << w << " step " << k;
        }
    }
    EXPECT_GT(differs, 0);  // the data tells the two groupings apart
}

// A sub-step's commit takes a saturable transformer's values back to the commit
// point as it does the history, xd + (x - xd) FRAC: the winding history, the
// saturation current, the winding voltages (into both copies) and the branch
// fluxes; a re-solution, at the instant already reached, leaves them as they are.
TEST(SwitchingRun, SubStepCommitTakesTheSaturationValuesBack) {
    for (const bool resolve : {false, true}) {
        Net net(2, 4);
        net.options(false, false);
        net.branch(1, BranchSpec{.from = 0, .to = 1, .R = 10, .source = true, .E = 100});
        net.branch(1, BranchSpec{.from = 2, .to = 0, .R = 20});
        add_transformer(1, true);
        net.step();
        const Real f = 0.25;  // the values below are exact in binary
        for (Int w = 1; w <= 2; ++w) {
            TRWHIST1(w, 1) = 2.0 * w;
            TRWHIST2(w, 1) = 6.0 * w;
            TRSATINJ(w, 1) = 3.0 * w;
            TRSATINJD(w, 1) = -1.0 * w;
            TRWVOLT(w, 1) = 8.0 * w;
            TRWVOLTD(w, 1) = 4.0 * w;
        }
        for (Int r = 1; r <= TRBRFLUX_LEN; ++r) {
            TRBRFLUX(r, 1) = r;
            TRBRFLUXD(r, 1) = -r;
        }
        INCALCVI(1, 0.0, f, Logical(false), Logical(true), Logical(false), Logical(resolve));
        for (Int w = 1; w <= 2; ++w) {
            SCOPED_TRACE(testing::Message() << "re-solution " << resolve << " winding " << w);
            EXPECT_EQ(TRWHIST2(w, 1), resolve ? 6.0 * w : 2.0 * w + 4.0 * w * f);
            EXPECT_EQ(TRSATINJ(w, 1), resolve ? 3.0 * w : -1.0 * w + 4.0 * w * f);
            EXPECT_EQ(TRWVOLT(w, 1), resolve ? 8.0 * w : 4.0 * w + 4.0 * w * f);
            EXPECT_EQ(TRWVOLTD(w, 1), resolve ? 4.0 * w : TRWVOLT(w, 1));
        }
        for (Int r = 1; r <= TRBRFLUX_LEN; ++r) EXPECT_EQ(TRBRFLUX(r, 1), resolve ? r : -r + 2.0 * r * f) << r;
    }
}

TEST(SwitchingRun, ArresterEnergyGrowsByPowerTimesTime) {
    // 100 V behind 10 ohm at node 1, an arrester of one segment (10 ohm, every
    // voltage) from node 1 to ground: 50 V across it and 5 A through it, so that
    // its account grows by 1000 v i per second (v and i in kV and kA give MJ).
    Net net(1, 4);
    net.branch(1, BranchSpec{.from = 0, .to = 1, .R = 10, .source = true, .E = 100});
    const Int b = net.branch(1, BranchSpec{.from = 1, .to = 0, .sw = true});
    SWSETUP(1, b, 10.0, 1e6, 0.0, 0.0, kBreaker);
    SWON(1, b, SWREQ_VSEG, 0.0);
    const ArresterTable table = place_arrester_table(b, 1, 10, 1);
    table.conductance(0) = 0.1;
    table.breakpoint(0) = 0.0;
    table.breakpoint(1) = 1e9;
    own_branch(b, 1, 5);
    const ArresterEnergy account = place_arrester_energy(5, 20, 30);
    account.accounting() = 1.0;
    std::vector<Real> energy;
    for (Int k = 0; k < 20; ++k) {
        net.step();
        energy.push_back(account.energy());
    }
    EXPECT_NEAR(VNODE(1, 1), 50.0, 1e-9);
    EXPECT_NEAR(CBR(b, 1), 5.0, 1e-9);
    EXPECT_EQ(account.last_voltage(), VNODE(1, 1));
    EXPECT_EQ(account.last_current(), CBR(b, 1));
    EXPECT_NEAR(energy[19] - energy[9], 1000 * 50 * 5 * 10 * DELT, 1e-9);
    EXPECT_NEAR(account.updated(), TSUB, 1e-15);
    EXPECT_FALSE(OPENBR(b, 1));  // it never left its segment
}

}  // namespace
}  // namespace kesta
