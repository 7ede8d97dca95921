// The per-step solution against the trapezoidal rule's closed forms, energy
// conservation and Kirchhoff's current law. R 10 ohm, C 10 uF, L 1 mH,
// DELT 50 us, a 100 V source behind the resistor (branch 0 -> 1 with E).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "netfixture.hpp"
#include "support/testsupport.hpp"
#include "network/stepplan.hpp"

namespace kesta {
namespace {

using test::BranchSpec;
using test::Net;

// 100 V behind 10 ohm into node 1, and C (or L) from node 1 to ground.
struct Charge {
    Net net{2, 4};
    Int src, load;
    explicit Charge(bool inductive) {
        src = net.branch(1, BranchSpec{.from = 0, .to = 1, .R = 10, .source = true, .E = 100});
        load = inductive ? net.branch(1, BranchSpec{.from = 1, .to = 0, .L = 1e-3})
                         : net.branch(1, BranchSpec{.from = 1, .to = 0, .CuF = 10});
    }
};

TEST(Solution, RcAndRlFollowTheTrapezoidalClosedForm) {
    for (bool inductive : {false, true}) {
        Charge c(inductive);
        c.net.options(false, false);
        for (Int k = 0; k < 60; ++k) {
            c.net.step();
            const Real shape = 1 - 0.8 * std::pow(0.6, k);
            if (inductive) {
                EXPECT_NEAR(CBR(c.load, 1), 10 * shape, 1e-12) << "step " << k;
            } else {
                EXPECT_NEAR(VNODE(1, 1), 100 * shape, 1e-12) << "step " << k;
                EXPECT_NEAR(CBR(c.src, 1), 8 * std::pow(0.6, k), 1e-12) << "step " << k;
            }
        }
        EXPECT_EQ(NTRIANG(1), 1);  // nothing changed after the first step
    }
}

// The solution keeps its views of the arrays across steps: a network set up
// afresh in arrays of other sizes, mid-test, must be solved in the new arrays,
// and a branch grouping made afresh must be followed.
TEST(Solution, ViewsFollowNewArraysAndANewGrouping) {
    {
        Charge first(false);
        first.net.options(false, false);
        for (Int k = 0; k < 5; ++k) first.net.step();
    }
    Net net{40, 80};
    net.options(false, false);
    net.branch(1, BranchSpec{.from = 0, .to = 1, .R = 10, .source = true, .E = 100});
    const Int load = net.branch(1, BranchSpec{.from = 1, .to = 0, .CuF = 10});
    for (Int k = 0; k < 10; ++k) {
        net.step();
        EXPECT_NEAR(VNODE(1, 1), 100 * (1 - 0.8 * std::pow(0.6, k)), 1e-12) << "step " << k;
    }
    EXPECT_EQ(&step_plan(1).vnode[1], VNODE.col(1).data());

    // The capacitor made a deferred branch leaves its group for the last one.
    DEFRDBR(load, 1) = true;
    regroup_branches(1);
    net.step();
    for (Int k = kGroupR; k <= kGroupOther; ++k) {
        const auto g = static_cast<BranchGroup>(k);
        const GroupRange want = group_range(1, g), got = step_plan(1).range(g);
        EXPECT_EQ(got.first, want.first) << "group " << k;
        EXPECT_EQ(got.last, want.last) << "group " << k;
    }
}

// The commit's column copies: every entry up to n copied, the kept ones and
// those past n left alone, for runs on both sides of the short-run limit.
TEST(Solution, ColumnCopiesLeaveKeptAndLaterEntriesAlone) {
    for (Int n = 0; n <= 11; ++n) {
        std::vector<Real> from(14), to(14, -1.0);
        std::vector<Int> list(14);
        for (Int k = 0; k < 14; ++k) from[k] = k + 1.0;
        // The last group lists every third branch; those of them at even positions are kept.
        Int m = 0;
        for (Int b = 3; b <= n; b += 3) list[m++] = b;
        auto keep = [](Int b) { return b % 2 == 0; };
        copy_except(Col<Real>(std::span(from)), Col<Real>(std::span(to)), n, Col<Int>(std::span(list)), {1, m},
                    keep);
        for (Int b = 1; b <= 13; ++b) {
            const bool kept = b <= n && b % 3 == 0 && keep(b);
            EXPECT_EQ(to[b - 1], b <= n && !kept ? from[b - 1] : -1.0) << "n " << n << " branch " << b;
        }
    }
}

// A one-winding transformer (an inductor of 1 mH to ground) at node 1 of
// subsystem ss, stamped as branches are before time zero.
void add_winding(Int t, Int ss) {
    NTRFTOT = std::max(NTRFTOT, t);
    TRSS(t) = ss;
    ++NTRAFO(ss);
    TRNWDG(t) = 1;
    TRNODEP(1, t) = 1;
    TRNODEN(1, t) = 0;
    TRWMAT1(1, 1, t) = 1.0;
    TRWMAT2(1, 1, t) = DELT / (2 * 1e-3);
    GmView gm;
    GETGM(ss, gm);
    gm(1, 1) += TRWMAT2(1, 1, t);
}

// The plan keeps the columns of its subsystem's transformers. Transformers that
// change places between steps (no array moved, no count changed) are taken from
// the table: every value after the change is what plans taken afresh give.
TEST(Solution, TransformersThatChangePlacesAreFollowed) {
    auto run = [](bool fresh) {
        Net net{2, 4, 2};
        for (Int ss = 1; ss <= 2; ++ss) {
            net.options(false, false, ss);
            net.branch(ss, BranchSpec{.from = 0, .to = 1, .R = 10, .source = true, .E = 100.0 * ss});
            add_winding(ss, ss);
        }
        for (Int k = 0; k < 4; ++k) net.step();
        std::swap(TRSS(1), TRSS(2));
        if (fresh) {
            drop_step_plan(1);
            drop_step_plan(2);
        }
        std::vector<Real> seen;
        for (Int k = 0; k < 4; ++k) {
            net.step();
            for (Int t = 1; t <= 2; ++t) seen.insert(seen.end(), {TRWCUR(1, t), TRWCURTOT(1, t), TRWHIST2(1, t)});
            for (Int ss = 1; ss <= 2; ++ss) seen.push_back(VNODE(1, ss));
        }
        return seen;
    };
    const std::vector<Real> kept = run(false), fresh = run(true);
    ASSERT_EQ(kept.size(), fresh.size());
    for (std::size_t k = 0; k < kept.size(); ++k) EXPECT_EQ(kept[k], fresh[k]) << "value " << k;
}

// A source that reverses every step drives node 1 of an R-C-L network into
// chatter: taken whole or through the general passes, every step leaves the same
// values, counters, reports and re-factorisations, with chatter removal on (its
// half steps) and off (the counters cleared after the count of six).
TEST(Solution, ChatterInStepsTakenWholeMatchesTheGeneralPasses) {
    for (const bool remove : {false, true}) {
        auto run = [remove](bool whole) {
            whole_steps = whole;
            Net net{2, 4};
            net.options(true, remove);
            const Int src = net.branch(1, BranchSpec{.from = 0, .to = 1, .R = 10, .source = true, .E = 100});
            net.branch(1, BranchSpec{.from = 1, .to = 2, .L = 1e-3});
            net.branch(1, BranchSpec{.from = 2, .to = 0, .CuF = 10});
            PLOTREQ = true;
            test::StdoutCapture cap;
            cap.start();
            std::vector<Real> seen;
            for (Int k = 0; k < 20; ++k) {
                EBR(src, 1) = k % 2 ? -100.0 : 100.0;
                net.step();
                for (Int b = 1; b <= 3; ++b) seen.insert(seen.end(), {CBR(b, 1), CCBR(b, 1), Real(CHATCB(b, 1))});
                for (Int i = 1; i <= 2; ++i) seen.insert(seen.end(), {VNODE(i, 1), Real(CHATVN(i, 1))});
                seen.insert(seen.end(), {Real(NTRIANG(1)), TSUB});
            }
            whole_steps = true;
            return std::pair(seen, cap.stop());
        };
        const auto [general, general_out] = run(false);
        const auto [whole, whole_out] = run(true);
        SCOPED_TRACE(remove ? "chatter removal on" : "chatter removal off");
        EXPECT_NE(general_out.find("Voltage chatter:        SS#  1 Node#    1"), std::string::npos) << general_out;
        EXPECT_EQ(whole_out, general_out);
        ASSERT_EQ(whole.size(), general.size());
        for (std::size_t k = 0; k < whole.size(); ++k)
            ASSERT_EQ(std::memcmp(&whole[k], &general[k], sizeof(Real)), 0) << "value " << k;
    }
}

// The commit takes a sub-step's history values back to the commit point by
// xd + (x - xd) FRAC at every fraction, 1 included (a whole step, or a sub-step
// cut at the step's end): the history current, both part currents, the node
// history sum, and the capacitor voltage formed with the inductor current just
// taken back. On values where xd + (x - xd) is not x itself, each is compared bit
// for bit with the rule written out here.
TEST(Solution, CommitTakesTheHistoryBackAtEveryFraction) {
    struct Case {
        bool usefrac;
        Real frac;
    };
    for (const Case cs : {Case{false, 1.0}, Case{true, 1.0}, Case{true, 0.3}}) {
        SCOPED_TRACE(testing::Message() << "USEFRAC " << cs.usefrac << " FRAC " << cs.frac);
        Net net{2, 4};
        net.options(false, false);
        DETECT_CHATTER(1) = false;
        net.branch(1, BranchSpec{.from = 0, .to = 1, .R = 10, .source = true, .E = 100});
        const Int b = net.branch(1, BranchSpec{.from = 1, .to = 0, .R = 2, .L = 1e-3, .CuF = 10});
        net.step();
        net.step();

        // History values as a step's history update leaves them, and a solution.
        const Real ccbr = 0.1, ccbrd = 3.0, ccl = 0.3, ccld = -7.0, ccc = -0.2, cccd = 5.5;
        const Real ccnode = 0.1, ccnoded = 3.0, v1 = 37.3;
        ASSERT_NE(ccbrd + (ccbr - ccbrd), ccbr);  // the data shows the rounding
        CCBR(b, 1) = ccbr;
        CCBRD(b, 1) = ccbrd;
        CCL(b, 1) = ccl;
        CCLD(b, 1) = ccld;
        CCC(b, 1) = ccc;
        CCCD(b, 1) = cccd;
        CCNODE(1, 1) = ccnode;
        CCNODED(1, 1) = ccnoded;
        VSOL(1) = v1;
        const Real cbr0 = CBR(b, 1), v12l0 = V12L(b, 1), v20l0 = V20L(b, 1);
        const Real f = cs.frac;
        auto commit = [&](Real x, Real y) { return cs.usefrac ? x + (y - x) * f : y; };

        INCALCVI(1, 0.0, f, Logical(true), Logical(cs.usefrac), Logical(false), Logical(false));

        const Real v = 0.0 + v1 - 0.0;
        const Real i = ccbr + GEQ(b, 1) * v;
        const Real vl = RLG(b, 1) * v + RCL(b, 1) * ccc - RSC(b, 1) * ccl;
        const Real ccl_back = ccld + (ccl - ccld) * f;
        const Real vc = RCG(b, 1) * v + RCL(b, 1) * ccl_back - RSL(b, 1) * ccc;
        EXPECT_EQ(CBR(b, 1), commit(cbr0, i));
        EXPECT_EQ(CCBR(b, 1), ccbrd + (ccbr - ccbrd) * f);
        EXPECT_EQ(V12L(b, 1), commit(v12l0, vl));
        EXPECT_EQ(CCL(b, 1), ccl_back);
        EXPECT_EQ(V20L(b, 1), commit(v20l0, vc));
        EXPECT_EQ(CCC(b, 1), cccd + (ccc - cccd) * f);
        EXPECT_EQ(CCNODE(1, 1), cs.usefrac ? ccnoded + (ccnode - ccnoded) * f : ccnode);
    }

    // The same over whole steps of a run, driven by a source that reverses every
    // step so that the history currents change sign: each step's history update,
    // written out here, then its take-back with FRAC 1.
    Net net{2, 4};
    net.options(false, false);
    const Int src = net.branch(1, BranchSpec{.from = 0, .to = 1, .R = 10, .source = true, .E = 100});
    const Int b = net.branch(1, BranchSpec{.from = 1, .to = 0, .R = 2, .L = 1e-3, .CuF = 10});
    Int rounded = 0;
    for (Int k = 0; k < 40; ++k) {
        EBR(src, 1) = k % 2 ? -100.0 : 100.0;
        const Real i = CBR(b, 1), ccbr = CCBR(b, 1), ccl = CCL(b, 1), ccc = CCC(b, 1);
        const Real ccl_new = G2L(b, 1) * V12L(b, 1) + i;
        const Real ccc_new = -G2C(b, 1) * V20L(b, 1) - i;
        const Real h = ccl_new * RLG(b, 1) + ccc_new * RCG(b, 1);
        net.step();
        rounded += ccbr + (h - ccbr) != h;
        EXPECT_EQ(CCBR(b, 1), ccbr + (h - ccbr)) << "step " << k;
        EXPECT_EQ(CCL(b, 1), ccl + (ccl_new - ccl)) << "step " << k;
        EXPECT_EQ(CCC(b, 1), ccc + (ccc_new - ccc)) << "step " << k;
    }
    EXPECT_GT(rounded, 0);  // the run shows the rounding
}

TEST(Solution, OptionMatrixOnTheRcCharge) {
    struct Case {
        bool interpolate, remove;
        Real v[3];
    };
    const Case cases[] = {
        {false, false, {20, 52, 71.2}},
        {true, false, {52, 71.2, 82.72}},
        {false, true, {23.0, 48.8, 69.28}},
        {true, true, {48.8, 69.28, 81.568}},
    };
    for (const Case& cs : cases) {
        Charge c(false);
        c.net.options(cs.interpolate, cs.remove);
        for (Int k = 0; k < 3; ++k) {
            c.net.step();
            EXPECT_NEAR(VNODE(1, 1), cs.v[k], 1e-12)
                << "interpolate " << cs.interpolate << " remove " << cs.remove << " step " << k;
        }
    }
}

TEST(Solution, LcRingKeepsItsEnergy) {
    Net net(1, 2);
    net.options(false, false);
    const Real L = 1e-3, C = 10e-6;
    // A consistent start: 1 A circulating, the capacitor carrying it back.
    const Int l = net.branch(1, BranchSpec{.from = 1, .to = 0, .L = L, .i0 = 1.0});
    const Int c = net.branch(1, BranchSpec{.from = 1, .to = 0, .CuF = 10, .i0 = -1.0});
    net.step();
    // The trapezoidal rule conserves the ring's energy exactly. The solution
    // multiplies by the rounded reciprocal pivot r, which solves the node as if
    // it had 1/r in place of its conductance: a shunt gs = 1/r - (gL + gC) of
    // about 1e-17 S, whose energy dt gs ((v + v')/2)^2 per step the balance
    // takes into account. gs from the error-free residual of r (gL + gC): the
    // sum split into its double and its rounding error, r x sum - 1 exact by fma.
    const Real r = PIVINV(1, 1), gl = GEQ(l, 1), gc = GEQ(c, 1);
    const Real sum = gl + gc, part = sum - gl, sum_err = (gl - (sum - part)) + (gc - part);
    const Real gs = -(std::fma(r, sum, -1.0) + r * sum_err) / r;
    const Real e0 = 0.5 * L * 1.0;
    Real taken = 0, worst = 0, vmax = 0, v = VNODE(1, 1);
    taken += DELT * gs * (v / 2) * (v / 2);  // the first step, from v = 0
    for (Int k = 1; k < 100000; ++k) {
        net.step();
        const Real i = CBR(l, 1), vn = VNODE(1, 1);
        taken += DELT * gs * ((v + vn) / 2) * ((v + vn) / 2);
        v = vn;
        const Real e = 0.5 * L * i * i + 0.5 * C * v * v;
        worst = std::max(worst, std::fabs(e + taken - e0) / e0);
        vmax = std::max(vmax, std::fabs(v));
    }
    // What remains is the rounding of the steps: about 1e-17 of the energy per
    // step here (the energy alone drifts by 2e-11).
    EXPECT_LT(worst, 2e-12);
    EXPECT_NEAR(vmax, std::sqrt(L / C), 0.01 * std::sqrt(L / C));  // it really rings
}

TEST(Solution, KirchhoffHoldsAtEveryNodeAndStep) {
    // A ladder of RLC sections with two sources, solved with every option on.
    Net net(6, 20);
    net.branch(1, BranchSpec{.from = 0, .to = 1, .R = 5, .source = true, .E = 100});
    net.branch(1, BranchSpec{.from = 1, .to = 2, .R = 2, .L = 2e-3});
    net.branch(1, BranchSpec{.from = 2, .to = 0, .CuF = 20});
    net.branch(1, BranchSpec{.from = 2, .to = 3, .R = 1, .L = 1e-3, .CuF = 50});
    net.branch(1, BranchSpec{.from = 3, .to = 0, .R = 30});
    net.branch(1, BranchSpec{.from = 3, .to = 4, .L = 5e-3});
    net.branch(1, BranchSpec{.from = 4, .to = 5, .R = 3, .CuF = 5});
    net.branch(1, BranchSpec{.from = 5, .to = 0, .R = 8, .L = 1e-3, .source = true, .E = -40});
    net.branch(1, BranchSpec{.from = 4, .to = 0, .CuF = 2});
    net.branch(1, BranchSpec{.from = 1, .to = 5, .R = 50});
    for (Int k = 0; k < 400; ++k) {
        net.step();
        for (Int n = 1; n <= NBUS(1); ++n) {
            const auto [residual, big] = test::kcl(1, n);
            ASSERT_LE(std::fabs(residual), 1e-12 * std::max(big, 1.0)) << "node " << n << " step " << k;
        }
    }
}

TEST(Solution, NortonNodeAndPreviousStepCopies) {
    // A Norton model at node 1 (0.1 S, 10 A) charging 10 uF: the same RC charge.
    Net net(1, 2);
    net.options(false, false);
    net.branch(1, BranchSpec{.from = 1, .to = 0, .CuF = 10});
    GNORTON(1, 1) = 0.1;
    CNORTON(1, 1) = 10;
    for (Int k = 0; k < 20; ++k) {
        net.step();
        EXPECT_NEAR(VNODE(1, 1), 100 * (1 - 0.8 * std::pow(0.6, k)), 1e-12);
    }
    EXPECT_EQ(NNORTON(1), 1);
    EXPECT_EQ(GNORTOND(1, 1), 0.1);
    EXPECT_EQ(CNORTOND(1, 1), 10);
    EXPECT_EQ(NTRIANG(1), 1);
    // A Norton conductance that changes lowers MXINV and re-factors from that node.
    GNORTON(1, 1) = 0.2;
    net.step();
    EXPECT_EQ(NTRIANG(1), 2);
    EXPECT_EQ(MXINV(1), 2);
}

TEST(Solution, TwoSubsystemsAreSolvedApart) {
    Net net(2, 4, 2);
    net.options(false, false, 1);
    net.options(false, false, 2);
    for (Int ss : {1, 2}) {
        net.branch(ss, BranchSpec{.from = 0, .to = 1, .R = 10, .source = true, .E = ss * 100.0});
        net.branch(ss, BranchSpec{.from = 1, .to = 0, .CuF = 10});
    }
    for (Int k = 0; k < 5; ++k) net.step();
    const Real shape = 1 - 0.8 * std::pow(0.6, 4);
    EXPECT_NEAR(VNODE(1, 1), 100 * shape, 1e-12);
    EXPECT_NEAR(VNODE(1, 2), 200 * shape, 1e-12);
}

TEST(Solution, TsubEndsAtTheStepTime) {
    Charge c(false);
    for (Int k = 0; k < 3; ++k) {
        c.net.step();
        EXPECT_DOUBLE_EQ(TSUB, TIME);
    }
}

}  // namespace
}  // namespace kesta
