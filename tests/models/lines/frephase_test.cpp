// Phase-domain lines: lossless and one-conductor cases against the travelling-wave
// lattice and the first-order lag, two conductors against the Bergeron line of the
// same transformation, an infinitely long cable against its characteristic
// admittance, the pre-scan's keys against the set-up's use, the time-step report,
// a second run, and a later run beyond a dimension.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "linecase.hpp"
#include "models/lines/lines.hpp"
#include "network/network.hpp"
#include "run/run.hpp"

namespace kesta::test {
namespace {

std::string num(Real x) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", x);
    return buf;
}
std::string rec(Real x) { return " " + num(x) + "\n"; }
std::string rec(Complex c) { return rec(c.real()) + rec(c.imag()); }

// A Yc pole (as the file gives it: its location q) with its residues by row.
struct YcPole {
    Complex q;
    std::vector<Complex> r;
};
// A delay group: travel time (s), poles (locations), residues by column, row, pole.
struct Group {
    Real tau;
    std::vector<Complex> q;
    std::vector<std::vector<std::vector<Complex>>> r;
};

const Complex kInf(-1e15);  // an infinite pole

// A FRE-PHASE file of n conductors: Yc columns, D by column, the groups.
std::string phase_file(Int n, const std::vector<std::vector<YcPole>>& yc, const std::vector<std::vector<Real>>& d,
                       const std::vector<Group>& groups, const std::string& options = "") {
    std::string s = "FRE-PHASE\n" + options + "Admittance\nYc\n " + std::to_string(n) + "\nPoles\n";
    for (const auto& col : yc) {
        s += " " + std::to_string(col.size()) + "\n";
        for (const YcPole& p : col) {
            s += rec(p.q);
            for (Complex r : p.r) s += rec(r);
        }
    }
    for (const auto& col : d)
        for (Real x : col) s += rec(x);
    s += "Propagation\nFunction\n " + std::to_string(groups.size()) + "\nDelays\n";
    for (const Group& g : groups) s += rec(g.tau);
    s += "Poles\n";
    for (const Group& g : groups) {
        s += " " + std::to_string(g.q.size()) + "\n";
        for (Complex q : g.q) s += rec(q);
    }
    s += "Residues\n";
    for (const Group& g : groups)
        for (const auto& col : g.r)
            for (const auto& row : col)
                for (Complex r : row) s += rec(r);
    return s;
}

// One conductor: D 1/300, one group of travel time tau with the given poles and
// residues.
std::string one_conductor(Real tau, const std::vector<Complex>& q, const std::vector<Complex>& r,
                          const std::string& options = "") {
    return phase_file(1, {{}}, {{1.0 / 300}}, {{tau, q, {{r}}}}, options);
}
// A lossless group: its only pole infinite, residue 1e15 (constant term 1).
std::string lossless(Real tau, const std::string& options = "") { return one_conductor(tau, {kInf}, {1e15}, options); }

TEST(FrePhaseRun, LosslessIsTheLattice) {
    LineCase c;
    c.file("p1.tlo", lossless(0.4e-3));
    const Trace t = run_traced(c, two_ends("100.0", "900.0") + one_line("p1"), 60);
    ASSERT_EQ(t.v1.size(), 61u);
    const Lattice want(300, 8, 100, reflection(900, 300), 60, unit_step);
    for (Int k = 0; k <= 60; ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(t.v1[k], want.v1[k], 1e-12);
        EXPECT_NEAR(t.v2[k], want.v2[k], 1e-12);
        if (k >= 8 && k <= 23) {
            EXPECT_NEAR(t.i2[k], -0.00125, 1e-12);
        }
    }
    for (auto [k, v] : {std::pair{0, 0.75}, {16, 0.9375}}) EXPECT_NEAR(t.v1[k], v, 1e-12) << k;
    for (auto [k, v] : {std::pair{7, 0.0}, {8, 1.125}, {24, 0.84375}}) EXPECT_NEAR(t.v2[k], v, 1e-12) << k;
}

// One pole 2000/(s + 2000) on a matched line, delays of 8 and 8.4 steps.
TEST(FrePhaseRun, OnePoleOfAMatchedLine) {
    struct Case {
        Real tau;
        Complex hb, hc;
        Real hk0;
        std::vector<std::pair<Int, Real>> v2;
        Int delay;
        Real frac;
    };
    const Case cases[] = {
        {0.4e-3, 0.0, 4.52795850303e-5, 0.0483741803596, {{8, 0.0241870902}, {40, 0.4806048171}}, 8, 0.0},
        {0.42e-3, 2.37066091110e-5, 2.24753687724e-5, 0.0294088930708, {{9, 0.0518962769}}, 8, 0.4},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.tau);
        LineCase c;
        c.file("p1.tlo", one_conductor(cs.tau, {Complex(-2000.0)}, {Complex(2000.0)}));
        std::array<Complex, 3> h{};
        Real hk0 = 0, frac = -1;
        Int delay = 0;
        LINE_DYN = [&] {
            h = {TLPHA(1, 1, 1), TLPHB(1, 1, 1), TLPHC(1, 1, 1)};
            hk0 = TLPHK0(1);
            delay = TLPDELAY(1, 1);
            frac = TLPFRAC(1, 1);
        };
        const Trace t = run_traced(c, two_ends("300.0", "300.0") + one_line("p1"), 60);
        ASSERT_EQ(t.v2.size(), 61u);
        EXPECT_NEAR(std::abs(h[0] - 0.904837418036), 0.0, 1e-12);
        EXPECT_NEAR(std::abs(h[1] - cs.hb), 0.0, 1e-12 * 2.4e-5);
        EXPECT_NEAR(std::abs(h[2] - cs.hc), 0.0, 1e-12 * 4.5e-5);
        EXPECT_NEAR(hk0, cs.hk0, 1e-12 * cs.hk0);
        EXPECT_EQ(delay, cs.delay);
        EXPECT_NEAR(frac, cs.frac, 1e-9);
        for (auto [k, v] : cs.v2) EXPECT_NEAR(t.v2[k], v, 1e-9) << k;
        for (Int k = 0; k <= 60; ++k) {
            // Between two samples the interpolation spreads the front over its step.
            if (cs.frac > 0 && k == cs.delay) continue;
            const Real lag = k * 50e-6 - cs.tau + 25e-6;
            EXPECT_NEAR(t.v2[k], lag < 0 ? 0.0 : 0.5 * (1 - std::exp(-2000 * lag)), 2.5e-4) << k;
            EXPECT_NEAR(t.v1[k], 0.5, 1e-12) << k;
        }
    }
}

// A delay between two samples: the pole's factors over the two parts of the step,
// formed from p f dt and p (1 - f) dt in the order of their factors (grouping f and
// dt first moves the last bits of every factor).
TEST(FrePhaseRun, SplitStepFactorsKeepTheOrderOfTheirFactors) {
    LineCase c;
    const Real pole = 777.7;
    c.file("p1.tlo", one_conductor(0.42e-3, {Complex(-pole)}, {Complex(pole)}));
    std::array<Complex, 3> h{};
    Real hk0 = 0, f = 0, dt = 0;
    LINE_DYN = [&] {
        h = {TLPHA(1, 1, 1), TLPHB(1, 1, 1), TLPHC(1, 1, 1)};
        hk0 = TLPHK0(1);
        f = TLPFRAC(1, 1);
        dt = DELT;
    };
    run_traced(c, two_ends("300.0", "300.0") + one_line("p1"), 2);
    ASSERT_GT(f, 0.01);
    ASSERT_LT(f, 0.99);
    const Complex p(pole), one(1.0), r(pole);
    const Complex w1 = p * f * dt, e1 = std::exp(-w1);
    const Complex l1 = (one - (one - e1) / w1) / p, m1 = ((one - e1) / w1 - e1) / p;
    const Complex w2 = p * (1.0 - f) * dt, e2 = std::exp(-w2);
    const Complex l2 = (one - (one - e2) / w2) / p, m2 = ((one - e2) / w2 - e2) / p;
    EXPECT_EQ(h[0], e1 * e2);
    EXPECT_EQ(h[1], l1 * e2 + m2);
    EXPECT_EQ(h[2], (m1 + l2 * e1) * e2);
    EXPECT_EQ(hk0, std::real(l2 * r));
}

// A lossless line of 8.4 steps under a ramp: the far end is the ramp's half 8.4
// steps late; NOINT rounds the delay.
TEST(FrePhaseRun, FractionalDelayAndNoint) {
    LineCase c;
    c.file("p1.tlo", lossless(0.42e-3));
    LINE_DYN = [] { EBR(1, 1) = EBRD(1, 1) = NSTEP; };
    const Trace t = run_traced(c, two_ends("300.0", "300.0") + one_line("p1"), 40);
    ASSERT_EQ(t.v2.size(), 41u);
    for (Int k = 9; k <= 40; ++k) EXPECT_NEAR(t.v2[k], 0.5 * (k - 8.4), 1e-12) << k;
    for (auto [tau, want] : {std::pair{0.42e-3, 8}, {0.425e-3, 9}}) {
        LineCase n;
        n.file("p1.tlo", lossless(tau, "NOINT\n"));
        Int delay = 0;
        Real frac = -1;
        LINE_DYN = [&] {
            delay = TLPDELAY(1, 1);
            frac = TLPFRAC(1, 1);
        };
        const ModelRun r = n.run(two_ends("300.0", "300.0") + one_line("p1"), 1);
        ASSERT_FALSE(r.stopped) << r.out;
        EXPECT_EQ(delay, want) << tau;
        EXPECT_EQ(frac, 0.0);
    }
}

// Three uncoupled conductors of a matched line, a source at each end of each, and
// two delay groups of complex pole pairs: 8.4 steps for conductors 1 and 2, 6.25
// steps for conductor 3. Every end sees its own source's half and the far source's
// half through its group's H a travel time late (the convolution runs half a step
// ahead), in both directions.
TEST(FrePhaseRun, ComplexPolePairsCarryWavesBothWays) {
    struct Pair {
        Real tau;
        Complex q, r;
    };
    const Pair groups[2] = {{0.42e-3, Complex(-1500, 4000), Complex(-1500, 4000) * Complex(-0.45, -0.2)},
                            {0.3125e-3, Complex(-2500, 1500), Complex(-2500, 1500) * Complex(-0.4, 0.1)}};
    const int group_of[3] = {0, 0, 1};
    const Real e1[3] = {1.0, 0.6, -0.3}, e2[3] = {-0.5, 0.8, 0.4};
    std::vector<Group> h;
    for (int g = 0; g < 2; ++g) {
        const Pair& p = groups[g];
        h.push_back({p.tau, {p.q, std::conj(p.q)}, {}});
        for (int col = 0; col < 3; ++col) {
            h.back().r.emplace_back();
            for (int row = 0; row < 3; ++row)
                h.back().r.back().push_back(row == col && group_of[col] == g ? std::vector{p.r, std::conj(p.r)}
                                                                             : std::vector{Complex(0.0), Complex(0.0)});
        }
    }
    const std::vector<std::vector<Real>> d{{1.0 / 300, 0, 0}, {0, 1.0 / 300, 0}, {0, 0, 1.0 / 300}};
    LineCase c;
    c.nodes = 3;
    c.file("p3.tlo", phase_file(3, {{}, {}, {}}, d, h));
    std::string page = "BRANCHES:\n";
    for (int n = 0; n < 3; ++n)
        page += " 0 " + std::to_string(n + 1) + " RE 300.0 " + num(e1[n]) + "\n 0 " + std::to_string(n + 4) +
                " RE 300.0 " + num(e2[n]) + "\n";
    page += "TLINES:\n" + header_entry("p3", 3, " 1 1 2 3 /", " 2 4 5 6 /");
    std::vector<std::array<Real, 6>> seen;
    LINE_STEP_SEEN = [&] {
        seen.push_back({VNODE(1, 1), VNODE(2, 1), VNODE(3, 1), VNODE(1, 2), VNODE(2, 2), VNODE(3, 2)});
    };
    const ModelRun run = c.run(page, 80);
    ASSERT_FALSE(run.stopped) << run.out;
    ASSERT_EQ(seen.size(), 81u);
    Real worst = 0;
    for (int n = 0; n < 3; ++n) {
        const Pair& p = groups[group_of[n]];
        for (Int k = 0; k <= 80; ++k) {
            const Real t = k * 50e-6 - p.tau + 25e-6;
            if (t >= 0 && t < 50e-6) continue;  // the front, spread over its step by the interpolation
            const Real s = t < 0 ? 0.0 : 2 * (p.r / -p.q * (1.0 - std::exp(p.q * t))).real();
            worst = std::max({worst, std::abs(seen[k][n] - 0.5 * (e1[n] + e2[n] * s)),
                              std::abs(seen[k][n + 3] - 0.5 * (e2[n] + e1[n] * s))});
        }
    }
    EXPECT_LT(worst, 1e-3);  // the convolution of poles up to 4000 rad/s off the axis at 50 us
}

// Two conductors: D = T diag(1/300, 1/500) T^T and per mode a group whose infinite
// pole carries T e_m e_m^T T^-1 give the Bergeron line with that T at every step.
TEST(FrePhaseRun, TwoConductorsAreTheBergeronLine) {
    const Real t[2][2] = {{1, 0.5}, {0.4, -1}}, g[2] = {1.0 / 300, 1.0 / 500};
    std::vector<std::vector<Real>> d(2, std::vector<Real>(2));  // by column, then row
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 2; ++k) d[i][k] = t[k][0] * g[0] * t[i][0] + t[k][1] * g[1] * t[i][1];
    const Real u[2][2][2] = {{{5.0 / 6, 5.0 / 12}, {1.0 / 3, 1.0 / 6}}, {{1.0 / 6, -5.0 / 12}, {-1.0 / 3, 5.0 / 6}}};
    auto group = [&](Real tau, int m, bool transposed) {
        Group gr{tau, {kInf}, {}};
        for (int c = 0; c < 2; ++c) {
            gr.r.emplace_back();
            for (int r = 0; r < 2; ++r) gr.r.back().push_back({Complex(1e15 * (transposed ? u[m][c][r] : u[m][r][c]))});
        }
        return gr;
    };
    const std::string page = "BRANCHES:\n 0 1 RE 100.0 1.0\n 2 0 R 200.0\n 3 0 R 900.0\n 4 0 R 400.0\nTLINES:\n" +
                             header_entry("l2", 2, " 1 1 2 /", " 2 3 4 /");
    const std::string files[] = {
        bergeron_block(2, "60.0 60.0 100.0 1e-9 1e-9", {"0.4 300.0 0.0 0.0 1 0.5", "0.25 500.0 0.0 0.0 0.4 -1"}),
        phase_file(2, {{}, {}}, d, {group(0.4e-3, 0, false), group(0.25e-3, 1, false)}),
        phase_file(2, {{}, {}}, d, {group(0.4e-3, 0, true), group(0.25e-3, 1, true)}),
    };
    std::vector<std::array<Real, 4>> seen[3];
    for (int f = 0; f < 3; ++f) {
        seen[f] = two_conductor_traces(page, files[f], 60);
        ASSERT_EQ(seen[f].size(), 61u);
    }
    for (Int k = 0; k <= 60; ++k)
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(seen[1][k][i], seen[0][k][i], 1e-12) << k << " " << i;
    EXPECT_NEAR(seen[1][5][2], 0.18122081726, 1e-10);
    EXPECT_NEAR(seen[1][5][3], -0.324996397425, 1e-10);
    Real miss = 0;  // residues read as rows by columns
    for (Int k = 0; k <= 60; ++k)
        for (int i = 0; i < 4; ++i) miss = std::max(miss, std::abs(seen[2][k][i] - seen[0][k][i]));
    EXPECT_NEAR(miss, 0.09, 0.01);
}

// Columns of Yc fitted with their own poles and residues give a terminal
// conductance that is not symmetric. The network must see it as it stands: each
// off-diagonal entry from its own element, so that the current the network drives
// into each line end (here through the resistors to ground) is the one the line
// reports.
TEST(FrePhaseRun, UnsymmetricTerminalConductanceKeepsTheCurrentBalance) {
    const std::vector<std::vector<YcPole>> yc{{{Complex(-500.0), {Complex(5.0 / 6), Complex(0.2)}}},
                                              {{Complex(-2000.0), {Complex(0.1), Complex(5.0 / 6)}}}};
    const std::vector<std::vector<Real>> d{{1.0 / 300, -1.0 / 3000}, {-1.0 / 3000, 1.0 / 400}};
    const Group through{0.4e-3, {kInf}, {{{Complex(1e15)}, {Complex(0.0)}}, {{Complex(0.0)}, {Complex(1e15)}}}};
    LineCase c;
    c.nodes = 2;
    c.file("l2.tlo", phase_file(2, yc, d, {through}));
    std::array<Real, 4> m{}, gm1{}, gm2{};
    Real worst = 0;
    LINE_STEP_SEEN = [&] {
        if (NSTEP == 0) {
            GmView a, b;
            GETGM(1, a);
            GETGM(2, b);
            m = {TLIFMAT(1, 2, 1), TLIFMAT(2, 1, 1), TLPG(1, 2, 1), TLPG(2, 1, 1)};
            gm1 = {a(1, 2), a(2, 1), 0, 0};
            gm2 = {b(1, 2), b(2, 1), 0, 0};
        }
        // Kirchhoff at the three ends behind resistors to ground.
        const Real miss[3] = {TLENDCUR(2, 1, 1) + VNODE(2, 1) / 200, TLENDCUR(1, 2, 1) + VNODE(1, 2) / 900,
                              TLENDCUR(2, 2, 1) + VNODE(2, 2) / 400};
        for (Real x : miss) worst = std::max(worst, std::abs(x));
    };
    const ModelRun r = c.run("BRANCHES:\n 0 1 RE 100.0 1.0\n 2 0 R 200.0\n 3 0 R 900.0\n 4 0 R 400.0\nTLINES:\n" +
                                 header_entry("l2", 2, " 1 1 2 /", " 2 3 4 /"),
                             30);
    ASSERT_FALSE(r.stopped) << r.out;
    ASSERT_EQ(m[0], m[2]);
    ASSERT_EQ(m[1], m[3]);
    EXPECT_GT(std::abs(m[0] - m[1]), 1e-7);  // the fixture is unsymmetric
    for (const auto* g : {&gm1, &gm2}) {
        EXPECT_EQ((*g)[0], -m[0]);
        EXPECT_EQ((*g)[1], -m[1]);
    }
    EXPECT_LT(worst, 1e-15);
}

// An infinitely long cable of Yc = 1/300 + (5/6)/(s + 500) behind 100 ohm: from
// the surge share to the DC divider 1/(1 + 100 Yc(0)) = 2/3.
TEST(FrePhaseRun, InfiniteLengthCharacteristicAdmittance) {
    const YcPole fin{Complex(-500.0), {Complex(5.0 / 6)}}, inf{kInf, {Complex(1e15 / 600)}};
    for (bool with_inf : {false, true}) {
        SCOPED_TRACE(with_inf ? "an infinite pole first" : "one pole");
        LineCase c;
        const std::vector<YcPole> col = with_inf ? std::vector<YcPole>{inf, fin} : std::vector<YcPole>{fin};
        c.file("p1.tlo", phase_file(1, {col}, {{1.0 / 300}}, {}, "INFLENGTH\n"));
        Real g = 0;
        Int nyp = 0;
        LINE_DYN = [&] {
            g = TLPG(1, 1, 1);
            nyp = TLPNYP(1, 1);
        };
        const Trace t = run_traced(c, two_ends("100.0", "300.0") + one_line("p1"), 4000);
        ASSERT_EQ(t.v1.size(), 4001u);
        EXPECT_NEAR(g, 0.00335399413522 + (with_inf ? 1.0 / 600 : 0.0), 1e-12 * g);
        EXPECT_EQ(nyp, 1);
        if (with_inf) continue;
        EXPECT_NEAR(t.v1[0], 0.74883962796, 1e-11);
        for (Int k = 0; k <= 4000; ++k) {
            EXPECT_NEAR(t.v1[k], 2.0 / 3 + std::exp(-562.5 * (k * 50e-6 + 25e-6)) / 12, 5e-6) << k;
            EXPECT_EQ(t.v2[k], 0.0) << k;
        }
        EXPECT_NEAR(t.v1[4000], 2.0 / 3, 1e-12);
    }
    // A complex pole pair, r/(-q) = 1/1200 + i/2000, so Yc(0) = 1/200, both ends
    // driven, each its own divider V(s) = E/(s (1 + Rs Yc)); and a lossless group
    // that the option keeps from carrying anything across.
    const Complex q(-800.0, 3000.0), r = -q * Complex(1.0 / 1200, 1.0 / 2000);
    LineCase pair;
    pair.file("p1.tlo", phase_file(1, {{{q, {r}}, {std::conj(q), {std::conj(r)}}}}, {{1.0 / 300}},
                                   {{0.4e-3, {kInf}, {{{Complex(1e15)}}}}}, "INFLENGTH\n"));
    const Trace both = run_traced(pair, "BRANCHES:\n 0 1 RE 100.0 1.0\n 0 2 RE 200.0 -0.5\n" + one_line("p1"), 2000);
    ASSERT_EQ(both.v1.size(), 2001u);
    const std::array<Real, 3> y = pair_times_poles(1.0 / 300, q, r), n = pole_pair(q);
    // The convolution of a pole 3000 rad/s off the axis at 50 us, half a step ahead.
    EXPECT_LT(worst_step_miss(both, n, sum_of(1.0, n, 100.0, y), 1.0, sum_of(1.0, n, 200.0, y), -0.5, 50e-6, 25e-6),
              2e-4);
}

// Two conductors, Yc columns of 3 (one infinite) and 2 poles, groups of 0.25 ms
// with 4 poles (one infinite) and 0.52 ms with 3; no line key in DIMENSIONS:.
TEST(FrePhasePrescan, KeysAndTheSetUpsUse) {
    auto yc = [](int n, bool with_inf) {
        std::vector<YcPole> col;
        for (int j = 1; j <= n; ++j)
            col.push_back({with_inf && j == n ? kInf : Complex(-400.0 * j, 30.0 * j), {Complex(1e-4 * j), Complex(2e-5)}});
        return col;
    };
    auto group = [](Real tau, int n, bool with_inf) {
        Group g{tau, {}, {}};
        for (int j = 1; j <= n; ++j) g.q.push_back(with_inf && j == 1 ? kInf : Complex(-3000.0 * j, 100.0));
        for (int c = 0; c < 2; ++c) {
            g.r.emplace_back();
            for (int r = 0; r < 2; ++r) {
                g.r.back().emplace_back();
                for (int j = 1; j <= n; ++j) g.r.back().back().push_back(Complex(c == r ? 100.0 * j : 10.0, 1.0));
            }
        }
        return g;
    };
    LineCase c;
    c.nodes = 2;
    c.file("m1.tlo", phase_file(2, {yc(3, true), yc(2, false)}, {{2e-3, -1e-4}, {-1e-4, 2e-3}},
                                {group(0.25e-3, 4, true), group(0.52e-3, 3, false)}));
    const std::string page = "BRANCHES:\n 0 1 RE 100.0 1.0\n 3 0 R 300.0\n 4 0 R 300.0\nTLINES:\n" +
                             header_entry("m1", 2, " 1 1 2 /", " 2 3 4 /");
    std::array<Int, 10> keys{};
    std::array<Int, 6> used{};
    Real last = 0;
    LINE_DYN = [&] {
        keys = {NDUSE(ND_TLINES_PH),  NDUSE(ND_NUMMODES_PH), NDUSE(ND_MAXMODES_PH), NDUSE(ND_MAXPOLES_PH),
                NDUSE(ND_YCSERC_PH), NDUSE(ND_XHK_PH),      NDUSE(ND_HSERC_PH),    NDUSE(ND_PROP_PH),
                NDUSE(ND_TRAVWAVES_PH), NDUSE(ND_TLINES_TOTAL)};
        used = {NTLPYRES, 2 * (TLPNHP(1, 1) + TLPNHP(2, 1)), NTLPHRES, NTLPHK0, 2 * (TLPMAXD(1) + 1), NTLPCOND};
        last = VNODE(2, 2);
    };
    const ModelRun r = c.run(page, 40);
    ASSERT_FALSE(r.stopped) << r.out;
    EXPECT_EQ(keys, (std::array<Int, 10>{1, 2, 2, 4, 10, 14, 28, 8, 22, 1}));
    EXPECT_EQ(used, (std::array<Int, 6>{8, 12, 24, 8, 22, 2}));
    EXPECT_TRUE(std::isfinite(last));

    // No delay groups: still one ring slot per conductor.
    LineCase none;
    none.nodes = 2;
    none.file("m1.tlo", phase_file(2, {{}, {}}, {{2e-3, -1e-4}, {-1e-4, 2e-3}}, {}));
    std::array<Int, 2> slots{};
    LINE_DYN = [&] { slots = {NDUSE(ND_TRAVWAVES_PH), 2 * (TLPMAXD(1) + 1)}; };
    const ModelRun rn = none.run(page, 2);
    ASSERT_FALSE(rn.stopped) << rn.out;
    EXPECT_EQ(slots, (std::array<Int, 2>{2, 2}));
}

// Groups of k 10 us steps at 50 us: the ring slots the pre-scan counts are the
// set-up's.
TEST(FrePhasePrescan, RingSlotsAtEveryDelay) {
    for (Int k = 5; k <= 400; ++k) {
        LineCase c;
        c.file("p1.tlo", lossless(k * 1e-5));
        std::array<Int, 2> seen{};
        LINE_DYN = [&] { seen = {NDUSE(ND_TRAVWAVES_PH), TLPMAXD(1) + 1}; };
        const ModelRun r = c.run(two_ends("300.0", "300.0") + one_line("p1"), 0 + 1);
        ASSERT_FALSE(r.stopped) << k << r.out;
        ASSERT_EQ(seen[0], seen[1]) << k;
    }
}

TEST(FrePhaseSetup, ShortGroupsWarnAndContinueOrStop) {
    {
        LineCase c;
        c.file("p1.tlo", lossless(4.2e-5));
        Int delay = 0;
        Real frac = -1;
        LINE_DYN = [&] {
            delay = TLPDELAY(1, 1);
            frac = TLPFRAC(1, 1);
        };
        const ModelRun r = c.run(two_ends("300.0", "300.0") + one_line("p1"), 2);
        EXPECT_FALSE(r.stopped) << r.out;
        expect_lines_in_order(r.out, {" ***WARN*** Time step is too large for the tline/cable 'p1'. ",
                                      " ***WARN*** Reduce the time step to 41.99999999999999 [us] or less, or Use pi "
                                      "section models.",
                                      " ***ERROR** For better accuracy, make time step less than ",
                                      " ***ERROR** 1/10th of the shortest travel time which is 41.99999999999999 [us].",
                                      " ***ERROR**  Continuing with travel time(s) adjusted to one time step."});
        EXPECT_EQ(delay, 1);
        EXPECT_EQ(frac, 0.0);
    }
    {
        LineCase c;
        c.file("p1.tlo", lossless(2e-5, "INFLENGTH\n"));
        const ModelRun r = c.run(two_ends("300.0", "300.0") + one_line("p1"), 2);
        EXPECT_TRUE(r.stopped) << r.out;
        expect_lines_in_order(r.out, {" ***WARN*** Time step is too large for the tline/cable 'p1'. ",
                                      " ***WARN*** Reduce the time step to 20.00000000000000 [us] or less, or Use pi "
                                      "section models.",
                                      " ***INFO*** For better accuracy, make time step less than ",
                                      " ***INFO***  Aborting due to time step being too large.",
                                      " ERROR: Abnormal termination of KESTA by DSLINT      "});
    }
}

// Run 2 of two repeats run 1 bit for bit; a file grown beyond MAXPOLES-PH after
// the first run stops the second.
TEST(FrePhaseSetup, SecondRunRepeatsTheFirstAndChecksItsDimensions) {
    const std::string file = one_conductor(0.42e-3, {Complex(-2000.0)}, {Complex(2000.0)});
    {
        LineCase c;
        c.file("p1.tlo", file);
        const Trace t = run_traced(c, two_ends("300.0", "300.0") + one_line("p1"), 30, "", 2);
        ASSERT_EQ(t.v2.size(), 62u);
        for (Int k = 0; k <= 30; ++k) {
            EXPECT_EQ(t.v1[31 + k], t.v1[k]) << k;
            EXPECT_EQ(t.v2[31 + k], t.v2[k]) << k;
            EXPECT_EQ(t.i2[31 + k], t.i2[k]) << k;
        }
    }
    LineCase c;
    c.file("p1.tlo", file);
    LINE_STEP_SEEN = [&] {
        if (NRUN == 1 && LASTSTEP)
            c.file("p1.tlo", one_conductor(0.42e-3, {Complex(-2000.0), Complex(-900.0)}, {Complex(2000.0), 1.0}));
    };
    const ModelRun r = c.run(two_ends("300.0", "300.0") + one_line("p1"), 2, "", 2);
    EXPECT_TRUE(r.stopped) << r.out;
    expect_lines_in_order(r.out, {" Line/Cable Name: 'p1'",
                                  " ERROR: DSLINT: line data exceed dimension MAXPOLES-PH:            2 needed,"
                                  "            1 allocated"});
}

}  // namespace
}  // namespace kesta::test
