// Bergeron lines run end to end against the travelling-wave closed form: a wave
// leaves an end with the share Zc/(Rs + Zc) of the source, arrives at the far end
// exactly one travel time later, and is reflected there with (R - Zc)/(R + Zc).
#include <gtest/gtest.h>

#include <cmath>

#include "linecase.hpp"
#include "network/network.hpp"
#include "run/run.hpp"

namespace kesta::test {
namespace {

constexpr Real kTol = 1e-12;

const std::string kLossless = "60.0 60.0 100.0 1e-9 1e-9";

TEST(BergeronRun, MismatchedLineFollowsTheLattice) {
    LineCase c;
    c.file("l1.tlo", bergeron_block(1, kLossless, {"0.4 300.0 0.0 0.0 1.0"}));
    const Trace t = run_traced(c, two_ends("100.0", "900.0") + one_line(), 100);
    ASSERT_EQ(t.v1.size(), 101u);
    const Lattice want(300, 8, 100, reflection(900, 300), 100, unit_step);
    for (Int k = 0; k <= 100; ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(t.v1[k], want.v1[k], kTol);
        EXPECT_NEAR(t.v2[k], want.v2[k], kTol);
        // Current from each end node into the line: the source's and the load's.
        EXPECT_NEAR(t.i1[k], (1.0 - t.v1[k]) / 100.0, kTol);
        EXPECT_NEAR(t.i2[k], -t.v2[k] / 900.0, kTol);
    }
    // The figures of the lattice diagram itself.
    for (auto [k, v] : {std::pair{0, 0.75}, {15, 0.75}, {16, 0.9375}, {31, 0.9375}, {32, 0.890625}, {47, 0.890625}})
        EXPECT_NEAR(t.v1[k], v, kTol) << k;
    for (auto [k, v] : {std::pair{7, 0.0}, {8, 1.125}, {23, 1.125}, {24, 0.84375}, {39, 0.84375}})
        EXPECT_NEAR(t.v2[k], v, kTol) << k;
    EXPECT_NEAR(t.i1[0], 0.0025, kTol);
    EXPECT_NEAR(t.i1[15], 0.0025, kTol);
    EXPECT_NEAR(t.i2[8], -0.00125, kTol);
    EXPECT_NEAR(t.i2[23], -0.00125, kTol);
}

// Two 600 ohm lines side by side on the same nodes are one 300 ohm line: their
// injections add at the shared nodes.
TEST(BergeronRun, ParallelLinesAddAtTheirNodes) {
    LineCase c;
    c.file("p1.tlo", bergeron_block(1, kLossless, {"0.4 600.0 0.0 0.0 1.0"}));
    c.file("p2.tlo", bergeron_block(1, kLossless, {"0.4 600.0 0.0 0.0 1.0"}));
    const std::string page = two_ends("100.0", "900.0") + "TLINES:\n" + header_entry("p1", 1, " 1 1 /", " 2 2 /") +
                             header_entry("p2", 1, " 1 1 /", " 2 2 /");
    const Trace t = run_traced(c, page, 60);
    const Lattice want(300, 8, 100, reflection(900, 300), 60, unit_step);
    ASSERT_EQ(t.v1.size(), 61u);
    for (Int k = 0; k <= 60; ++k) {
        EXPECT_NEAR(t.v1[k], want.v1[k], kTol) << k;
        EXPECT_NEAR(t.v2[k], want.v2[k], kTol) << k;
        EXPECT_NEAR(t.i1[k], (1.0 - t.v1[k]) / 200.0, kTol) << k;  // each line takes half
    }
}

// A matched line of 3.3 steps: the far end sees the source's half, delayed by the
// travel time, interpolated between the two samples around it.
TEST(BergeronRun, FractionalDelayNointAndInfiniteLength) {
    struct Case {
        const char* what;
        const char* options;
        bool ramp;
        std::function<Real(Int)> v1, v2;
        bool from_end2 = false;  // the source at end 2, end 1 loaded
    };
    const Case cases[] = {
        {"step", "", false, [](Int) { return 0.5; },
         [](Int k) { return k < 3 ? 0.0 : k == 3 ? 0.35 : 0.5; }},
        {"ramp", "", true, [](Int k) { return 0.5 * k; }, [](Int k) { return k < 4 ? 0.0 : 0.5 * (k - 3.3); }},
        {"ramp from end 2", "", true, [](Int k) { return k < 4 ? 0.0 : 0.5 * (k - 3.3); },
         [](Int k) { return 0.5 * k; }, true},
        {"NOINT", "NoInt\n", false, [](Int) { return 0.5; }, [](Int k) { return k < 3 ? 0.0 : 0.5; }},
        {"INFLENGTH", "INFLENGTH\n", false, [](Int) { return 0.5; }, [](Int) { return 0.0; }},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.what);
        LineCase c;
        c.file("l1.tlo", bergeron_block(1, kLossless, {"0.165 300.0 0.0 0.0 1.0"}, cs.options));
        const Int ss = cs.from_end2 ? 2 : 1;
        if (cs.ramp) LINE_DYN = [ss] { EBR(1, ss) = EBRD(1, ss) = NSTEP; };
        const std::string ends =
            cs.from_end2 ? "BRANCHES:\n 1 0 R 300.0\n 0 2 RE 300.0 1.0\n" : two_ends("300.0", "300.0");
        const Trace t = run_traced(c, ends + one_line(), 40);
        ASSERT_EQ(t.v2.size(), 41u);
        for (Int k = 0; k <= 40; ++k) {
            EXPECT_NEAR(t.v1[k], cs.v1(k), kTol) << k;
            EXPECT_NEAR(t.v2[k], cs.v2(k), kTol) << k;
        }
    }
}

// Series resistance lumped as R len/4: matched at Zc + R len/4, the first arrival
// carries ((1 + h)/2)^2 of the half, and the steady state is the resistive divider.
TEST(BergeronRun, LossyLineArrivalAndSteadyState) {
    struct Case {
        const char* data;
        Int steady_step;
    };
    const Case cases[] = {{"60.0 60.0 300.0 1e-9 1e-9", 4000}, {"0.1 5000.0 300.0 1e-9 1e-9", 20000}};
    const char* modes[] = {"0.75 500.0 0.1 0.1 1.0", "0.75 500.0 0.1 1.0 1.0"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(cases[i].data);
        LineCase c;
        c.file("l1.tlo", bergeron_block(1, cases[i].data, {modes[i]}));
        const Trace t = run_traced(c, two_ends("507.5", "507.5") + one_line(), cases[i].steady_step);
        const Real h = 492.5 / 507.5;
        if (i == 0) {
            for (Int k = 0; k < 15; ++k) EXPECT_NEAR(t.v2[k], 0.0, kTol) << k;
            EXPECT_NEAR(t.v2[15], 0.5 * std::pow((1 + h) / 2, 2), kTol);
        }
        // DC: 507.5 + 0.1 x 300 + 507.5 ohm, whatever the high band's resistance.
        EXPECT_NEAR(t.v1.back(), 537.5 / 1045, 1e-9);
        EXPECT_NEAR(t.v2.back(), 507.5 / 1045, 1e-9);
    }
}

// Three conductors, default transformation: each mode is a line of its own between
// 100 ohm at every near-end conductor and an open far end.
TEST(BergeronRun, ThreeConductorsFollowEachModesLattice) {
    LineCase c;
    c.nodes = 3;
    c.file("l3.tlo", bergeron_block(3, kLossless,
                                    {"0.75 450.0 0.0 0.0 0 0 0", "0.5 250.0 0.0 0.0 0 0 0", "0.5 250.0 0.0 0.0 0 0 0"}));
    const std::string page = "BRANCHES:\n 0 1 RE 100.0 1.0\n 2 0 R 100.0\n 3 0 R 100.0\nTLINES:\n" +
                             header_entry("l3", 3, " 1 1 2 3 /", " 2 4 5 6 /");
    std::vector<std::array<Real, 3>> v1, v2;
    std::array<Real, 9> ifmat{}, gdiag{}, gpair{};
    std::array<Int, 8> keys{};
    LINE_STEP_SEEN = [&] {
        v1.push_back({VNODE(1, 1), VNODE(2, 1), VNODE(3, 1)});
        v2.push_back({VNODE(1, 2), VNODE(2, 2), VNODE(3, 2)});
        if (NSTEP != 0) return;
        for (Int i = 1; i <= 3; ++i)
            for (Int j = 1; j <= 3; ++j) ifmat[3 * (i - 1) + j - 1] = TLIFMAT(i, j, 1);
        GmView gm;
        GETGM(2, gm);
        for (Int i = 1; i <= 3; ++i) {
            gdiag[i - 1] = GMDIAG(i, 2);
            gpair[i - 1] = gm(i, i % 3 + 1);
        }
        keys = {NDUSE(ND_TLINES), NDUSE(ND_NUMMODES), NDUSE(ND_TRANSFORMS), NDUSE(ND_MAXMODES), NDUSE(ND_TLINES_TOTAL), NDUSE(ND_TRAVWAVES), TLINECNT, NTLMODES};
    };
    const ModelRun r = c.run(page, 40);
    ASSERT_FALSE(r.stopped) << r.out;
    ASSERT_EQ(v2.size(), 41u);

    const Real g0 = 1.0 / 450, g1 = 1.0 / 250;
    for (Int i = 0; i < 9; ++i) EXPECT_NEAR(ifmat[i], i % 4 == 0 ? (g0 + 2 * g1) / 3 : (g0 - g1) / 3, 1e-15) << i;
    EXPECT_NEAR(ifmat[0], 0.00340740741, 1e-11);
    EXPECT_NEAR(ifmat[1], -0.000592592593, 1e-12);
    for (Int i = 0; i < 3; ++i) {
        EXPECT_NEAR(gdiag[i], g0, 1e-15) << i;
        EXPECT_NEAR(gpair[i], 0.000592592593, 1e-12) << i;
    }
    // The pre-scan's keys: TLINES, NUMMODES, TRANSFORMS, MAXMODES, TLINES-TOTAL,
    // TRAVWAVES (15 + 10 + 10 slots); the set-up's rows and modes.
    EXPECT_EQ(keys, (std::array<Int, 8>{1, 3, 9, 3, 1, 35, 1, 3}));

    // The default transformation, conductors by rows, modes by columns.
    const Real s3 = std::sqrt(3.0), s15 = std::sqrt(1.5), s2 = std::sqrt(2.0);
    const Real t[3][3] = {{1 / s3, 1 / s15, 0}, {1 / s3, -0.5 / s15, 1 / s2}, {1 / s3, -0.5 / s15, -1 / s2}};
    const Lattice m0(450, 15, 100, 1.0, 40, [&](Int) { return t[0][0]; });
    const Lattice m1(250, 10, 100, 1.0, 40, [&](Int) { return t[0][1]; });
    for (Int k = 0; k <= 40; ++k) {
        for (int p = 0; p < 3; ++p) {
            SCOPED_TRACE(testing::Message() << "step " << k << " conductor " << p + 1);
            EXPECT_NEAR(v1[k][p], t[p][0] * m0.v1[k] + t[p][1] * m1.v1[k], kTol);
            EXPECT_NEAR(v2[k][p], t[p][0] * m0.v2[k] + t[p][1] * m1.v2[k], kTol);
        }
    }
    for (Int k = 10; k <= 14; ++k) {
        EXPECT_NEAR(v2[k][0], 0.952380952, 1e-9);
        EXPECT_NEAR(v2[k][1], -0.476190476, 1e-9);
        EXPECT_NEAR(v2[k][2], -0.476190476, 1e-9);
    }
    for (Int k = 15; k <= 29; ++k) {
        EXPECT_NEAR(v2[k][0], 1.497835498, 1e-9);
        EXPECT_NEAR(v2[k][1], 0.069264069, 1e-9);
        EXPECT_NEAR(v2[k][2], 0.069264069, 1e-9);
    }
}

// Four conductors, identity transformation: the step's general kernel (beyond the
// three conductors of its fixed-size ones) runs each as a line of its own between
// 100 ohm and 900 ohm, each with its own surge impedance and source.
TEST(BergeronRun, FourConductorsAreFourLattices) {
    LineCase c;
    c.nodes = 4;
    const Real zc[4] = {300, 400, 500, 600}, e[4] = {1.0, -0.5, 0.8, 0.3};
    std::vector<std::string> modes;
    std::string page = "BRANCHES:\n";
    for (int m = 0; m < 4; ++m) {
        std::string row = "0.4 " + num(zc[m]) + " 0.0 0.0";
        for (int j = 0; j < 4; ++j) row += j == m ? " 1" : " 0";
        modes.push_back(row);
        page += " 0 " + std::to_string(m + 1) + " RE 100.0 " + num(e[m]) + "\n " + std::to_string(m + 5) +
                " 0 R 900.0\n";
    }
    c.file("l4.tlo", bergeron_block(4, kLossless, modes));
    page += "TLINES:\n" + header_entry("l4", 4, " 1 1 2 3 4 /", " 2 5 6 7 8 /");
    std::vector<std::array<Real, 8>> seen;
    LINE_STEP_SEEN = [&] {
        seen.push_back({VNODE(1, 1), VNODE(2, 1), VNODE(3, 1), VNODE(4, 1), VNODE(1, 2), VNODE(2, 2), VNODE(3, 2),
                        VNODE(4, 2)});
    };
    const ModelRun r = c.run(page, 40);
    ASSERT_FALSE(r.stopped) << r.out;
    ASSERT_EQ(seen.size(), 41u);
    for (int m = 0; m < 4; ++m) {
        const Lattice want(zc[m], 8, 100, reflection(900, zc[m]), 40, [&](Int) { return e[m]; });
        for (Int k = 0; k <= 40; ++k) {
            EXPECT_NEAR(seen[k][m], want.v1[k], kTol) << m << " " << k;
            EXPECT_NEAR(seen[k][m + 4], want.v2[k], kTol) << m << " " << k;
        }
    }
}

// The first case as two 0.2 ms lines in series through a node of their own: one
// line of each page, or a TLINES: and a GLOBAL_TLINES: section of one page (its
// global numbers must not go through the page's node map); run twice.
TEST(BergeronRun, TwoHalvesInSeriesAreTheWholeLine) {
    const Lattice want(300, 8, 100, reflection(900, 300), 60, unit_step);
    const std::string half = bergeron_block(1, kLossless, {"0.2 300.0 0.0 0.0 1.0"});
    const std::string source = "BRANCHES:\n 0 1 RE 100.0 1.0\n";
    const std::string global_b = "GLOBAL_TLINES:\n" + header_entry("b", 1, " 2 1 /", " 3 1 /");
    struct Case {
        const char* what;
        Int pages;
        std::string page1, page2;
    };
    const Case cases[] = {
        {"two pages", 2, source + "TLINES:\n" + header_entry("a", 1, " 1 1 /", " 2 2 /"),
         "BRANCHES:\n 3 0 R 900.0\nTLINES:\n" + header_entry("b", 1, " 2 2 /", " 3 3 /")},
        {"TLINES: then GLOBAL_TLINES:", 1,
         source + " 3 0 R 900.0\nTLINES:\n" + header_entry("a", 1, " 1 1 /", " 2 2 /") + global_b, ""},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.what);
        LineCase c;
        c.subsystems = 3;
        c.pages = cs.pages;
        c.file("a.tlo", half);
        c.file("b.tlo", half);
        const Trace t = run_traced(c, cs.page1, 60, cs.page2, 2, 3);
        ASSERT_EQ(t.v1.size(), 122u);
        for (Int run = 0; run < 2; ++run)
            for (Int k = 0; k <= 60; ++k) {
                SCOPED_TRACE(testing::Message() << "run " << run + 1 << " step " << k);
                EXPECT_NEAR(t.v1[61 * run + k], want.v1[k], kTol);
                EXPECT_NEAR(t.v2[61 * run + k], want.v2[k], kTol);
            }
    }
}

// Control signals of an ordinary line arrive at the other end in the same step,
// in the slots the page's offsets move them to.
TEST(BergeronRun, ControlSignalsArriveInTheStep) {
    LineCase c;
    c.pages = 2;
    c.offsets2 = "1 2";
    c.file("l1.tlo", bergeron_block(1, kLossless, {"0.4 300.0 0.0 0.0 1.0"}));
    // End 1 sends slot 1 (+1), end 2 receives one signal at slot 1 (+2).
    const std::string page2 = "TLINES:\n" + header_entry("l1", 1, " 1 1 1 1 1 0", " 2 2 1 0 1 1");
    std::vector<std::pair<Real, Real>> seen;
    std::array<Int, 8> cols{};
    LINE_DYN = [] { CSC_SEND(2) = NSTEP + 0.5; };
    LINE_STEP_SEEN = [&] {
        seen.emplace_back(NSTEP + 0.5, CSC_RECV(3));
        for (Int k = 0; k < 8; ++k) cols[k] = TLINETAB(1, 6 + k);
    };
    const ModelRun r = c.run(two_ends("100.0", "900.0"), 5, page2);
    ASSERT_FALSE(r.stopped) << r.out;
    ASSERT_EQ(seen.size(), 6u);
    for (const auto& [sent, received] : seen) EXPECT_EQ(received, sent);
    EXPECT_EQ(cols, (std::array<Int, 8>{2, 1, 3, 0, 2, 0, 3, 1}));
}

}  // namespace
}  // namespace kesta::test
