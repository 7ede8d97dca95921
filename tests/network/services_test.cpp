// Accessors for models, the dense matrix services, the chatter test, and the
// solution's hooks into sources and lines.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "netfixture.hpp"
#include "stopcapture.hpp"
#include "run/stops.hpp"
#include "run/upcalls.hpp"
#include "support/testsupport.hpp"

namespace kesta {
namespace {

using test::BranchSpec;
using test::Net;

TEST(Accessors, NodeVoltagesTreatGroundAsZero) {
    Net net(4, 4);
    NBUS(1) = 4;
    for (Int i = 1; i <= 4; ++i) {
        VSOL(i) = 10.0 * i;
        VNODE(i, 1) = -1.0 * i;
    }
    EXPECT_EQ(GVDIFF(0, 0), 0.0);
    EXPECT_EQ(GVDIFF(0, 4), -40.0);
    EXPECT_EQ(GVDIFF(3, 1), 20.0);
    EXPECT_EQ(GVNODE(0), 0.0);
    EXPECT_EQ(SSVDIFF(1, 0, 0), 0.0);
    EXPECT_EQ(SSVNODE(1, 0), 0.0);
    EXPECT_EQ(SSVDIFF(1, 2, 4), 2.0);
    EXPECT_EQ(SSVNODE(1, 3), -3.0);
}

TEST(Accessors, CdcGivesTheCurrentFromTheSecondNodeToTheFirst) {
    Net net(3, 6);
    const Int b30 = net.branch(1, BranchSpec{.from = 3, .to = 0, .R = 1});
    const Int b21 = net.branch(1, BranchSpec{.from = 2, .to = 1, .R = 1});
    CBR(b30, 1) = 1.5;
    CBR(b21, 1) = 2.5;
    EXPECT_EQ(CDC(3, 3, 1), 1.5);   // between ground and 3: a branch stored 3 -> 0
    EXPECT_EQ(CDC(1, 2, 1), 2.5);   // branch stored 2 -> 1
    EXPECT_EQ(CDC(2, 1, 1), -2.5);  // the same branch the other way
    // Two parallel branches: a warning at time zero, the lower-numbered one counts.
    const Int b12 = net.branch(1, BranchSpec{.from = 1, .to = 2, .R = 1});
    CBR(b12, 1) = 9.0;
    TIMEZERO = true;
    test::StdoutCapture cap;
    cap.start();
    EXPECT_EQ(CDC(1, 2, 1), 2.5);
    const std::string out = cap.stop();
    EXPECT_NE(out.find(" Inappropriate use of obsolete function CDC\n"), std::string::npos);
    EXPECT_NE(out.find(" between nodes:            1           2\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" See KESTA Help on Writing Your Own Model\n"), std::string::npos);
    TIMEZERO = false;
    EXPECT_NE(test::output_of_stop([] { CDC(1, 3, 1); }).find(" No branch between nodes           1           3\n"),
              std::string::npos);
}

TEST(Accessors, BranchCurrentAtTheSolutionPoint) {
    // BRCURR = history + (source + voltage) x GEQ, from the new solution.
    Net net(2, 4);
    const Int b = net.branch(1, BranchSpec{.from = 1, .to = 2, .R = 4, .source = true, .E = 2});
    CCBR(b, 1) = 0.5;
    VSOL(1) = 10;
    VSOL(2) = 3;
    EXPECT_DOUBLE_EQ(BRCURR(1, b, 0.0, Logical(false), Logical(false)), 0.5 + (2 + 7) / 4.0);
    EXPECT_EQ(NSTORIREC, 0);
}

TEST(DenseMatrices, InversionAndDeterminant) {
    {
        std::array<Real, 4> a{0, 1, 1, 0};
        std::array<Int, 2> l{}, m{};
        Real d = 0;
        MATINVD(a, 4, 2, d, l, m);  // the form with the element count
        EXPECT_EQ(d, -1.0);
        EXPECT_EQ(a, (std::array<Real, 4>{0, 1, 1, 0}));
    }
    {
        std::array<Real, 9> a{0, 0, 0, 1, 2, 3, 4, 5, 7};  // first column zero
        std::array<Int, 3> l{}, m{};
        Real d = 1;
        MATINVD(a, std::span<Real>(), 3, d, l, m);
        EXPECT_EQ(d, 0.0);
    }
    // A general matrix: A x inverse = I, and the determinant by cofactors.
    const std::array<Real, 9> a0{4, -2, 1, 3, 6, -4, 2, 1, 8};
    std::array<Real, 9> a = a0, inv{}, w{}, prod{};
    std::array<Int, 3> l{}, m{};
    Real d = 0;
    MATINVD(a, std::span<Real>(), 3, d, l, m);
    auto A = [&](int i, int j) { return a0[(i - 1) + 3 * (j - 1)]; };
    const Real det = A(1, 1) * (A(2, 2) * A(3, 3) - A(2, 3) * A(3, 2)) - A(1, 2) * (A(2, 1) * A(3, 3) - A(2, 3) * A(3, 1)) +
                     A(1, 3) * (A(2, 1) * A(3, 2) - A(2, 2) * A(3, 1));
    EXPECT_NEAR(d, det, 1e-12 * std::fabs(det));
    MATMULS(a0, a, 3, 3, 3, prod, 1.0);
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(prod[i + 3 * j], i == j ? 1.0 : 0.0, 1e-14);
    // MATINVT gives the same inverse and leaves A as it was.
    std::array<Real, 9> keep = a0;
    MATINVT(keep, inv, 3, 9, w, l, m);
    EXPECT_EQ(keep, a0);
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(inv[k], a[k], 1e-14);
    std::array<Real, 4> sing{1, 2, 2, 4}, sing0 = sing, out{}, w2{};
    MATINVT(sing, out, 2, std::span<Real>(), w2, l, m);
    EXPECT_EQ(sing, sing0);
}

TEST(DenseMatrices, ScaledProduct) {
    const std::array<Real, 6> a{1, 2, 3, 4, 5, 6};  // 2 x 3
    const std::array<Real, 3> b{1, 0, -1};           // 3 x 1
    std::array<Real, 2> c{7, 7};
    MATMULS(a, b, 2, 3, 1, c, 2.0);
    EXPECT_EQ(c, (std::array<Real, 2>{2 * (1 - 5), 2 * (2 - 6)}));
    MATMULS2(a, b, 2, 3, 1, c, 0.0);
    EXPECT_EQ(c, (std::array<Real, 2>{0, 0}));
    c = {7, 7};
    MATMULS3(a, b, 0, 3, 1, c, 1.0);  // nothing happens for NA < 1
    EXPECT_EQ(c, (std::array<Real, 2>{7, 7}));
}

TEST(Chatter, AlternatingSwingsAboveTheLevelReachSix) {
    // Node voltages (mode 1) and branch currents (mode 2) alike; each is reported once.
    for (const Int mode : {2, 1}) {
        Net net(2, 2);
        NBUS(1) = 2;
        net.branch(1, BranchSpec{.from = 1, .to = 0, .R = 1});
        net.branch(1, BranchSpec{.from = 2, .to = 0, .R = 1});
        RETRIANG(1) = false;
        CHATTER_LEVEL(1) = 1.0;
        PLOTREQ = true;
        Real& old_value = mode == 1 ? VNODE(1, 1) : CBR(1, 1);
        Real& new_value = mode == 1 ? VSOL(1) : CBRSOL(1);
        Int& count = mode == 1 ? CHATVN(1, 1) : CHATCB(1, 1);
        test::StdoutCapture cap;
        cap.start();
        Real v = 0;
        for (int swing = 1; swing <= 6; ++swing) {
            old_value = v;
            v += (swing % 2 ? 2.2 : -2.2) * 1.0;  // half-swing 1.1 above the level
            new_value = v;
            VNODE(2, 1) = VSOL(2) = CBR(2, 1) = CBRSOL(2) = 0;
            CHATTEST(1, mode);
            if (swing < 6) {
                EXPECT_EQ(std::abs(count), swing);
                EXPECT_FALSE(RETRIANG(1));
            }
        }
        EXPECT_TRUE(RETRIANG(1));
        EXPECT_EQ(count, 0);
        EXPECT_FALSE(mode == 1 ? CHATVNREP(1, 1) : CHATCBREP(1, 1));
        EXPECT_EQ(cap.stop(), mode == 1 ? "Voltage chatter:        SS#  1 Node#    1\n"
                                        : "Current chatter:        SS#  1   Br#    1\n");
        if (mode == 2) continue;
        // With RETRIANG set the counters are cleared; a repeated direction starts again at 1.
        CHATVN(1, 1) = 3;
        CHATTEST(1, 1);
        EXPECT_EQ(CHATVN(1, 1), 0);
        RETRIANG(1) = false;
        CHATVN(1, 1) = 3;
        VNODE(1, 1) = 0;
        VSOL(1) = 5;
        CHATTEST(1, 1);
        EXPECT_EQ(CHATVN(1, 1), 1);
        VSOL(1) = -0.5;  // down but only a small swing
        CHATTEST(1, 1);
        EXPECT_EQ(CHATVN(1, 1), -1);
    }
}

// The counters of a sweep follow the rule entry by entry, for short sweeps (plain
// code) and a long one (the wide build and its tail): a reversal with a half-swing
// above the level adds one to |count|, anything else restarts at 1, the sign tells
// the direction (no change counts as a rise). Swings of exactly twice the level,
// and repeated values, are included.
TEST(Chatter, EveryCounterOfASweepFollowsTheRule) {
    for (const Int n : {1, 3, 4, 37}) {
        Net net(n, 2);
        NBUS(1) = n;
        RETRIANG(1) = false;
        CHATTER_LEVEL(1) = 0.25;
        std::vector<Int> before(n + 1), expected(n + 1);
        unsigned seed = 12345;
        auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
        for (Int k = 1; k <= n; ++k) {
            const Real steps[] = {0.0, 0.5, -0.5, 0.75, -2.0, 0.4, 1e-3};
            VNODE(k, 1) = static_cast<Real>(next() % 7) - 3.0;
            VSOL(k) = VNODE(k, 1) + steps[next() % 7];
            CHATVN(k, 1) = before[k] = static_cast<Int>(next() % 9) - 4;
            const Real a = VNODE(k, 1), x = VSOL(k);
            const bool up = !(x < a), fell = before[k] < 0;
            const Int count = up == fell && std::fabs(x - a) > 2 * CHATTER_LEVEL(1) ? std::abs(before[k]) + 1 : 1;
            expected[k] = up ? count : -count;
        }
        CHATTEST(1, 1);
        for (Int k = 1; k <= n; ++k)
            EXPECT_EQ(CHATVN(k, 1), expected[k]) << "n " << n << " entry " << k << " from " << before[k] << ", "
                                                  << VNODE(k, 1) << " to " << VSOL(k);
        EXPECT_FALSE(RETRIANG(1));
    }
}

// A re-solution at a switching instant is no end of a step: the chatter test
// sees each step's last sub-step only. After steady steps (each counted a rise),
// the source steps from 100 to 200 V as a switch adds 20 ohm to ground at 0.3 of
// the step: the re-solution there falls (65 to 52 V), the rest of the step rises
// (towards 92 V), and the count stays 1; counted at the re-solution as well, the
// fall and the rise would make it 3.
TEST(Chatter, AReSolutionIsNoEndOfAStep) {
    Net net(1, 4);
    net.options(true, false);
    const Int src = net.branch(1, BranchSpec{.from = 0, .to = 1, .R = 10, .source = true, .E = 100});
    net.branch(1, BranchSpec{.from = 1, .to = 0, .R = 10});
    const Int sw = net.branch(1, BranchSpec{.from = 1, .to = 0, .sw = true});
    SWSETUP(1, sw, 20.0, 1e6, 0.0, 0.0, Text12("BREAKER"));
    while (NSTEP < 5) net.step();
    EXPECT_EQ(CHATVN(1, 1), 1);
    EBR(src, 1) = 200;
    IORV(sw, 1) = SWREQ_TIME;
    SWLEVEL(sw, 1) = (NSTEP - 1 + 0.3) * DELT;
    net.step();
    EXPECT_FALSE(OPENBR(sw, 1));
    EXPECT_NEAR(VNODE(1, 1), 200 * 0.1 / 0.25, 1e-3);  // the step's end, 20 A into 0.25 S
    EXPECT_EQ(CHATVN(1, 1), 1);
}

// The commit tests for chatter only on the last sub-step of a step, and only with
// DETECT_CHATTER: a swing of 5 (above the level 1) counts once or not at all; the
// committed values (half-way, FRAC 0.5) are the same either way.
TEST(Chatter, CommitTestsOnlyAStepsLastSubStepWhenDetecting) {
    for (const bool detect : {false, true})
        for (const bool done : {false, true}) {
            Net net(1, 2);
            NBUS(1) = 1;
            const Int b = net.branch(1, BranchSpec{.from = 1, .to = 0, .R = 1});
            RETRIANG(1) = false;
            DETECT_CHATTER(1) = detect;
            CHATTER_LEVEL(1) = 1.0;
            CHATVN(1, 1) = CHATCB(b, 1) = 0;
            VNODE(1, 1) = CBR(b, 1) = 0;
            VSOL(1) = 5;
            INCALCVI(1, 0.0, 0.5, Logical(done), Logical(true), Logical(false), Logical(false));
            const Int want = detect && done ? 1 : 0;
            EXPECT_EQ(CHATVN(1, 1), want) << "detect " << detect << " step done " << done;
            EXPECT_EQ(CHATCB(b, 1), want) << "detect " << detect << " step done " << done;
            EXPECT_DOUBLE_EQ(VNODE(1, 1), 2.5);
            EXPECT_DOUBLE_EQ(CBR(b, 1), 2.5);  // 5 V across 1 ohm
        }
}

// Every cell of the table of values at a solution point: the history current of
// a deferred and of a plain branch, the source voltage of a plain source and of a
// built-in AC source, the Norton current and the line injection, each through its
// value routine and through the right-hand side it forms, for every point a pass
// takes, with and without EXTRAPOLATE and changed conductances. The table is
// written out here from x (present), xd (previous) and f; the values are exact in
// binary, so the sums compare to the last bit.
TEST(SolutionPoint, EveryValueFollowsItsCellOfTheTable) {
    Net net(3, 6);
    const Int dfr = net.branch(1, BranchSpec{.from = 1, .to = 0, .R = 4});
    const Int plain = net.branch(1, BranchSpec{.from = 2, .to = 1, .L = 1e-3});
    const Int src = net.branch(1, BranchSpec{.from = 0, .to = 3, .R = 4, .source = true});
    const Int ac = net.branch(1, BranchSpec{.from = 0, .to = 2, .R = 2, .source = true});
    DEFRDBR(dfr, 1) = true;
    SRCENTRY(5).type() = SrcEntry::AC;
    own_branch(ac, 1, 5);
    NORTONBUS(1, 1) = 3;
    NNORTON(1) = 1;
    GNORTON(3, 1) = GNORTOND(3, 1) = 0.5;
    struct Pair {
        Real x, xd;
    };
    const Pair hist{2.0, 0.5}, hplain{-3.0, 1.0}, esrc{7.0, 3.0}, eac{11.0, -2.0}, norton{1.25, 0.25};
    const Pair line[4] = {{}, {6.0, 2.0}, {-4.0, 1.0}, {0.5, 8.0}};
    const Real ccnode[4] = {0, 0.75, -1.5, 2.25};
    CCBR(dfr, 1) = hist.x;
    CCBRD(dfr, 1) = hist.xd;
    CCBR(plain, 1) = hplain.x;
    CCBRD(plain, 1) = hplain.xd;
    EBR(src, 1) = esrc.x;
    EBRD(src, 1) = esrc.xd;
    EBR(ac, 1) = eac.x;
    EBRD(ac, 1) = eac.xd;
    CNORTON(3, 1) = norton.x;
    CNORTOND(3, 1) = norton.xd;
    for (Int n = 1; n <= 3; ++n) {
        CLINE(n, 1) = line[n].x;
        CLINED(n, 1) = line[n].xd;
        CCNODE(n, 1) = ccnode[n];
    }

    struct Point {
        bool atstart, resolve, usefrac;
        Real f;
    };
    const Point points[] = {{false, false, false, 0.0}, {false, false, true, 0.25}, {false, true, true, 0.25},
                            {false, true, false, 0.25}, {true, true, false, 0.0},   {true, true, true, 0.25}};
    for (const Point& pt : points)
        for (const bool extr : {false, true})
            for (const bool chg : {false, true}) {
                SCOPED_TRACE(testing::Message() << "ATSTART " << pt.atstart << " RESOLVE " << pt.resolve << " USEFRAC "
                                                << pt.usefrac << " f " << pt.f << " EXTRAPOLATE " << extr
                                                << " changed " << chg);
                EXTRAPOLATE(1) = extr;
                GEQCHG(dfr) = GEQCHG(src) = GEQCHG(ac) = chg;
                GNORTCHG(3) = chg;
                const Real f = pt.f;
                auto lerp = [f](Pair p) { return p.xd + (p.x - p.xd) * f; };
                auto ahead = [f](Pair p) { return p.x + (p.x - p.xd) * f; };
                auto history = [&](Pair p) {
                    if (pt.atstart) return chg ? p.x : p.xd;
                    if (pt.resolve) return pt.usefrac ? lerp(p) : p.xd;
                    return pt.usefrac ? ahead(p) : p.x;
                };
                auto source = [&](Pair p, bool is101) {
                    const bool fresh = is101 && extr;
                    if (pt.atstart) return chg ? p.x : p.xd;
                    if (pt.resolve) return fresh || !pt.usefrac ? p.xd : lerp(p);
                    if (fresh) return p.x;
                    return pt.usefrac ? ahead(p) : p.x;
                };
                auto nort = [&](Pair p) {
                    if (pt.atstart) return chg ? p.x : p.xd;
                    if (pt.resolve) return extr && pt.usefrac ? lerp(p) : p.xd;
                    return extr && pt.usefrac ? ahead(p) : p.x;
                };
                auto injection = [&](Pair p) { return pt.atstart ? p.xd : pt.resolve ? lerp(p) : ahead(p); };
                const Logical at(pt.atstart), re(pt.resolve), uf(pt.usefrac);

                EXPECT_EQ(CCBRVAL(dfr, 1, re, uf, at, f), history(hist));
                EXPECT_EQ(CCBRVAL(plain, 1, re, uf, at, f), hplain.x);  // not deferred: its own
                for (const bool is101 : {false, true}) {
                    EXPECT_EQ(EBRVAL(src, 1, re, Logical(is101), uf, Logical(false), at, f), source(esrc, is101))
                        << "IS101 " << is101;
                }
                EXPECT_EQ(EBRVAL(ac, 1, re, Logical(true), uf, Logical(false), at, f), source(eac, true));

                BUILDRHS(1, f, uf, re, at);
                const Real g = 1.0 / 4, gac = 1.0 / 2;
                EXPECT_EQ(RHS(1), injection(line[1]) - ccnode[1] - history(hist));
                EXPECT_EQ(RHS(2), injection(line[2]) - ccnode[2] + source(eac, true) * gac);
                EXPECT_EQ(RHS(3), injection(line[3]) - ccnode[3] + source(esrc, false) * g + nort(norton));
            }
}

TEST(SolutionHooks, BuiltInSourceIsEvaluatedOncePerSolutionPoint) {
    // An AC source record (device type 101) behind 10 ohm into 10 uF.
    static int calls;
    calls = 0;
    Net net(1, 4);
    net.options(false, false);
    const Int src = net.branch(1, BranchSpec{.from = 0, .to = 1, .R = 10, .source = true, .E = 0});
    net.branch(1, BranchSpec{.from = 1, .to = 0, .CuF = 10});
    SRCENTRY(5).type() = SrcEntry::AC;
    own_branch(src, 1, 5);
    UPCALLS.SRC_EVAL = [] {
        ++calls;
        EXPECT_EQ(NSTORIREC, 5);
        EBR(1, 1) = 100.0 * std::sin(2e3 * (TSUB + DELT));
    };
    static int ends;
    ends = 0;
    UPCALLS.TLINE_STEP = [] { ADD_FAILURE() << "no lines in this case"; };
    UPCALLS.TLINE_ENDI = [] { ++ends; };
    for (Int k = 0; k < 10; ++k) net.step();
    EXPECT_EQ(calls, 10);
    EXPECT_EQ(ends, 10);
    // The commit moves EBRD of an afresh-evaluated source to the committed point.
    EXPECT_EQ(EBRD(src, 1), EBR(src, 1));
    UPCALLS = Upcalls{};
}

TEST(SolutionHooks, NonFiniteVoltageStopsNamingNodeAndTime) {
    Net net(2, 4);
    net.options(false, false);
    net.branch(1, BranchSpec{.from = 1, .to = 0, .R = 1});
    net.branch(1, BranchSpec{.from = 0, .to = 2, .R = 1, .source = true, .E = 1});
    EBR(2, 1) = std::nan("");
    EBRD(2, 1) = std::nan("");
    const std::string out = test::output_of_stop([&] { net.step(); });
    EXPECT_NE(out.find("Non-finite node voltage in subsystem 1 at node 2"), std::string::npos) << out;
    EXPECT_NE(out.find("SOLVEV"), std::string::npos);
}

TEST(SolutionHooks, TransformerCountMismatchStops) {
    // The history update meets the extra transformer first; with a re-solution at
    // the start of the step the commit does.
    struct Case {
        bool interpolate;
        const char* text;
    };
    for (const Case& c : {Case{false, " ERROR during solution of transformers!\n"
                                      " Transformer Subsystem Numbers are mis-aligned!\n"},
                          Case{true, "Error during solution of transformers. "}}) {
        Net net(2, 4);
        net.options(c.interpolate, false);
        net.branch(1, BranchSpec{.from = 1, .to = 0, .R = 1});
        net.branch(1, BranchSpec{.from = 2, .to = 0, .R = 1});
        NTRFTOT = 2;
        TRSS(1) = 1;
        TRSS(2) = -1;  // the sign does not count
        TRNWDG(1) = TRNWDG(2) = 1;
        TRNODEP(1, 1) = 1;
        TRNODEP(1, 2) = 2;
        NTRAFO(1) = 1;
        const std::string out = test::output_of_stop([&] { net.step(); });
        EXPECT_NE(out.find(c.text), std::string::npos) << out;
        EXPECT_NE(out.find(c.interpolate ? "INCALCVI" : "DSMDYN"), std::string::npos);
    }
}

}  // namespace
}  // namespace kesta
