// MFDTD lines: the segment choice and its reports, the convolution coefficients
// against their closed forms, the matrix inversion, runs against the travelling-wave
// lattice (a lossless grid at a Courant number of one is exact) and against the DC
// divider of a lossy line, the pre-scan against the set-up, and a KOB server end
// against the single case.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "linecase.hpp"
#include "models/lines/lines.hpp"
#include "models/lines/mfdtd.hpp"
#include "network/network.hpp"
#include "run/run.hpp"
#include "support/frontend.hpp"
#include "support/reference.hpp"

namespace kesta::test {
namespace {

struct Pole {
    Complex alpha;
    std::vector<Complex> residues;  // upper triangle, row by row
};

// An MFDTD data block of k conductors: matrices by their upper triangles.
struct Block {
    Int k = 1;
    Real v = 2e8, len = 80e3;
    std::vector<Real> r{0.0}, l{1.5e-6}, g{0.0}, c{1.0 / (300 * 2e8)};
    std::vector<Pole> poles;
    std::string options;
    Int keyword_poles = -1;  // the keyword's count, when it differs from the block's

    std::string text() const {
        const Int kp = keyword_poles >= 0 ? keyword_poles : static_cast<Int>(poles.size());
        char kw[32];
        std::snprintf(kw, sizeof kw, "MFDTD %2d %2d", k, kp);
        std::string s = std::string(kw) + "\n" + options + " " + num(v) + "\n " + num(len) + "\n";
        for (const auto* m : {&r, &l, &g, &c})
            for (Real x : *m) s += " " + num(x) + "\n";
        s += " " + std::to_string(poles.size()) + "\n";
        for (const Pole& p : poles) {
            s += " (" + num(p.alpha.real()) + ", " + num(p.alpha.imag()) + ")\n";
            for (Complex a : p.residues) s += " (" + num(a.real()) + ", " + num(a.imag()) + ")\n";
        }
        return s;
    }
};

const std::string kEnds = two_ends("100.0", "900.0");

// The 80 km line of 300 ohm at 2e8 m/s: eight steps of travel.
Trace run_line(const Block& b, Int steps, LineCase c = {}) {
    c.file("l1.tlo", b.text());
    return run_traced(c, kEnds + one_line(), steps);
}

// The console lines compared without their leading and trailing blanks.
void expect_trimmed_in_order(const std::string& out, const std::vector<std::string>& want) {
    std::string text;
    for (const std::string& s : lines_of(out)) {
        const std::size_t a = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
        text += (a == std::string::npos ? std::string() : s.substr(a, e - a + 1)) + "\n";
    }
    expect_lines_in_order(text, want);
}

TEST(MfdtdSetup, SegmentsAndTheirReport) {
    struct Case {
        Real v, len, delt;
        Int m;
        std::string dx;
        Int maxinc;
    };
    const Case cases[] = {
        {2e8, 100e3, 50e-6, 10, "10000.0", 11},
        {2e8, 105e3, 50e-6, 10, "10500.0", 11},
        {3e8, 30e3, 10e-6, 9, "3333.33", 10},  // v dt lies just above 3000 m
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.len);
        Block b;
        b.v = cs.v;
        b.len = cs.len;
        LineCase c;
        c.delt = cs.delt;
        c.file("l1.tlo", b.text());
        std::array<Int, 2> seen{};
        Real dx = 0;
        LINE_DYN = [&] {
            seen = {TLFNSEG(1), NDUSE(ND_MAXINC_MFDTD)};
            dx = TLFDX(1);
        };
        const ModelRun r = c.run(kEnds + one_line(), 1);
        ASSERT_FALSE(r.stopped) << r.out;
        EXPECT_EQ(seen, (std::array<Int, 2>{cs.m, cs.maxinc}));
        EXPECT_NEAR(dx, cs.len / cs.m, 1e-9);
        expect_trimmed_in_order(r.out, {"MFDTD line: l1.tli", "Number of spacial segments = " + fmt_I(cs.m, 6),
                                        "Spacial segment length (dx) =        " + cs.dx});
        // The formatted lines begin with their text.
        EXPECT_NE(r.out.find("\nNumber of spacial segments = "), std::string::npos);
    }
}

TEST(MfdtdSetup, OneSegmentWarnsAndTooFewStop) {
    struct Case {
        const char* what;
        Real v, len;
        bool stops;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"one segment", 2e8, 10e3, false,
         {"MFDTD line: l1.tli", "Number of spacial segments is 1.  This line may", "be replaced with a Coupled PI-Section",
          "equivalent.", "***WARN*** Check Non-standard Messages for Tline/Cable Warnings"}},
        {"no segment", 2e8, 5e3, true,
         {"ERROR: MFDTD line: l1.tli", "Number of spacial segments is less than 1.",
          "Selected KESTA time step is not sufficiently", "small for specified line length.  Please",
          "reduce KESTA time step.", "ERROR: Abnormal termination of KESTA by DSLINT"}},
        {"velocity 0", 0.0, 80e3, true,
         {"ERROR: MFDTD line: l1.tli", "Value entered for maximum velocity is less than",
          "or equal to 0.0.  Please choose a positive", "value (typically around 2.99E+08 m/s).",
          "ERROR: Abnormal termination of KESTA by DSLINT"}},
        {"negative velocity", -2e8, 80e3, true,
         {"ERROR: MFDTD line: l1.tli", "Value entered for maximum velocity is less than"}},
        {"length 0", 2e8, 0.0, true,
         {"ERROR: MFDTD line: l1.tli", "Line length must be greater than 0.0!",
          "ERROR: Abnormal termination of KESTA by DSLINT"}},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.what);
        Block b;
        b.v = cs.v;
        b.len = cs.len;
        LineCase c;
        c.file("l1.tlo", b.text());
        Int m = -1;
        LINE_DYN = [&] { m = TLFNSEG(1); };
        const ModelRun r = c.run(kEnds + one_line(), 2);
        EXPECT_EQ(r.stopped, cs.stops) << r.out;
        expect_trimmed_in_order(r.out, cs.lines);
        if (!cs.stops) {
            EXPECT_EQ(m, 1);
        }
    }
}

// The closed forms of the coefficients for one pole at dt = 50 us, and the grid
// matrices they enter.
TEST(MfdtdSetup, ConvolutionCoefficientsAndGridMatrices) {
    struct Case {
        Complex alpha, a;
        Real c1, zeta1, xhi1, zeta2, xhi2;
    };
    const Case cases[] = {
        {-1000.0, -0.1, 1e-4, -4.91769800286e-5, 9.75411509986e-5, -0.467785904112, 0.927840129295},
        {{-1000.0, 3000.0}, {-0.1, 0.02}, 1.6e-5, -7.17177194186e-6, 1.35213397164e-5, -0.458215705898,
         0.903734634634},
    };
    const Real dt = 50e-6, dx = 1e4, rr = 2e-4, ll = 1.5e-6, gg = 1e-9, cc = 1.0 / (300 * 2e8);
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.alpha);
        Block b;
        b.r = {rr};
        b.g = {gg};
        b.poles = {{cs.alpha, {cs.a}}};
        LineCase c;
        c.file("l1.tlo", b.text());
        std::array<Real, 5> got{};
        std::array<Real, 7> grid{};
        LINE_DYN = [&] {
            if (!TIMEZERO) return;
            got = {TLFC1MAT(1, 1), Zeta1(1, 1, 1), Xhi1(1, 1, 1), Zeta2(1, 1), Xhi2(1, 1)};
            grid = {ZPINV(1, 1, 1), Zm(1, 1, 1), Yp(1, 1, 1), YPINV(1, 1, 1), Ym(1, 1, 1), Yh(1, 1, 1), TLIFMAT(1, 1, 1)};
        };
        const ModelRun r = c.run(kEnds + one_line(), 1);
        ASSERT_FALSE(r.stopped) << r.out;
        const std::array<Real, 5> want{cs.c1, cs.zeta1, cs.xhi1, cs.zeta2, cs.xhi2};
        for (int i = 0; i < 5; ++i) EXPECT_NEAR(got[i], want[i], 1e-10 * std::abs(want[i])) << i;
        const Real zp = (ll / dt + (rr - cs.c1) / 2 - cs.zeta1) * dx;
        const Real zm = (ll / dt - (rr - cs.c1) / 2 - 2 * cs.zeta1 - cs.xhi1) * dx;
        const Real yp = (cc / dt + gg / 2) * dx;
        const std::array<Real, 7> gwant{1 / zp, zm, yp, 1 / yp, (cc / dt - gg / 2) * dx, (gg - cc / dt) * dx,
                                        (cc / dt + gg) * dx};
        for (int i = 0; i < 7; ++i) EXPECT_NEAR(grid[i], gwant[i], 1e-9 * std::abs(gwant[i])) << i;
    }
}

// The pole sums bit for bit against their formulas in their written order: the
// residue divided by the pole, and the residue times the pole's factor before the
// division by z alpha. Poles and residues where the other groupings round apart.
TEST(MfdtdSetup, PoleSumsKeepTheOrderOfTheirFactors) {
    Block b;
    b.poles = {{{-2500.0, -450.5}, {{-0.021, 0.3}}}, {{-1234.5, 3000.0}, {{-0.021, 0.3}}}};
    LineCase c;
    c.file("l1.tlo", b.text());
    std::array<Real, 3> got{}, want{};
    LINE_DYN = [&] {
        if (!TIMEZERO) return;
        got = {TLFC1MAT(1, 1), Zeta1(1, 1, 1), Xhi1(1, 1, 1)};
        Complex c1 = 0.0, zeta1 = 0.0, xhi1 = 0.0;
        for (Int p = 1; p <= 2; ++p) {
            const Complex a = Alpha(p, 1), r = Ai(1, 1, p, 1), z = a * DELT, e = std::exp(z);
            c1 += r / a;
            zeta1 += r * (1.0 + 1.0 / z - e / z) / (z * a);
            xhi1 += r * (e - 1.0) / (z * a);
        }
        want = {std::real(c1), std::real(zeta1), std::real(xhi1)};
    };
    const ModelRun r = c.run(kEnds + one_line(), 1);
    ASSERT_FALSE(r.stopped) << r.out;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(got[i], want[i]) << i;
}

// Without poles: no convolution terms, Zp and Zm the trapezoidal series branch;
// two conductors read by their upper triangles.
TEST(MfdtdSetup, WithoutPolesTheSeriesBranchIsPlain) {
    Block b;
    b.k = 2;
    b.r = {1e-4, 2e-5, 1e-4};
    b.l = {1.5e-6, 0.3e-6, 1.2e-6};
    b.g = {0.0, 0.0, 0.0};
    b.c = {1e-11, -2e-12, 1.1e-11};
    LineCase c;
    c.nodes = 2;
    c.file("l1.tlo", b.text());
    std::array<Real, 4> zero{-1, -1, -1, -1};
    std::array<Real, 4> zp{}, zm{};
    LINE_DYN = [&] {
        if (!TIMEZERO) return;
        zero = {TLFC1MAT(1, 2), Zeta1(1, 2, 1), Xhi1(2, 2, 1), std::abs(Ai(1, 1, 1, 1))};
        // Zp back from its inverse, as a product with the stored inverse.
        const Real a = ZPINV(1, 1, 1), bb = ZPINV(1, 2, 1), cc = ZPINV(2, 1, 1), d = ZPINV(2, 2, 1);
        const Real det = a * d - bb * cc;
        zp = {d / det, -bb / det, -cc / det, a / det};
        zm = {Zm(1, 1, 1), Zm(1, 2, 1), Zm(2, 1, 1), Zm(2, 2, 1)};
    };
    const ModelRun r = c.run("BRANCHES:\n 0 1 RE 100.0 1.0\n 0 2 R 100.0\n 3 0 R 900.0\n 4 0 R 900.0\nTLINES:\n" +
                                 header_entry("l1", 2, " 1 1 2 /", " 2 3 4 /"),
                             1);
    ASSERT_FALSE(r.stopped) << r.out;
    EXPECT_EQ(zero, (std::array<Real, 4>{0, 0, 0, 0}));
    const Real dt = 50e-6, dx = 1e4;
    const Real rm[4] = {1e-4, 2e-5, 2e-5, 1e-4}, lm[4] = {1.5e-6, 0.3e-6, 0.3e-6, 1.2e-6};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(zp[i], (lm[i] / dt + rm[i] / 2) * dx, 1e-12 * 300) << i;
        EXPECT_NEAR(zm[i], (lm[i] / dt - rm[i] / 2) * dx, 1e-12 * 300) << i;
    }
}

// One segment's convolution, two conductors and two poles, against the recursion
// written out: Psi' = e^(alpha dt) Psi + Zeta2 (2 h2 - h1 - h3) + Xhi2 (h2 - h3) and
// F = Re sum (1/alpha) A Psi'.
TEST(MfdtdSetup, SegmentConvolution) {
    Block b;
    b.k = 2;
    b.r = b.g = {0, 0, 0};
    b.l = {1.5e-6, 0.3e-6, 1.5e-6};
    b.c = {1.6e-11, -1e-12, 1.6e-11};
    const Complex a1(-1000, 0), a2(-2000, 500);
    const std::vector<Complex> r1{-0.1, 0.02, -0.08}, r2{{-0.05, 0.01}, 0.0, {-0.04, -0.02}};
    b.poles = {{a1, r1}, {a2, r2}};
    LineCase c;
    c.nodes = 2;
    c.file("l1.tlo", b.text());
    const Real h1[2] = {0.3, -0.1}, h2[2] = {0.25, 0.05}, h3[2] = {0.1, 0.2};
    const Complex psi0[2][2] = {{{0.01, -0.02}, {0.03, 0.0}}, {{-0.005, 0.004}, {0.002, 0.001}}};  // [pole][k]
    Real f[2] = {};
    Complex psi[2][2];
    std::array<Real, 4> z{};
    LINE_DYN = [&] {
        if (!TIMEZERO) return;
        for (Int a = 1; a <= 2; ++a)
            for (Int k = 1; k <= 2; ++k) TLFPSI(k, a) = psi0[a - 1][k - 1];
        z = {Zeta2(1, 1), Zeta2(2, 1), Xhi2(1, 1), Xhi2(2, 1)};
        const Int p = 2, k = 2, l = 1;
        const Real dt = DELT;
        MFDTD_STEP(p, k, h1, h2, h3, dt, l);
        for (Int j = 1; j <= 2; ++j) {
            f[j - 1] = TLFCONV(j);
            for (Int a = 1; a <= 2; ++a) psi[a - 1][j - 1] = TLFPSI(j, a);
        }
    };
    const ModelRun r = c.run("BRANCHES:\n 0 1 RE 100.0 1.0\n 0 2 R 100.0\nTLINES:\n" +
                                 header_entry("l1", 2, " 1 1 2 /", " 2 3 4 /"),
                             1);
    ASSERT_FALSE(r.stopped) << r.out;
    const Complex alpha[2] = {a1, a2};
    const Complex res[2][2][2] = {{{r1[0], r1[1]}, {r1[1], r1[2]}}, {{r2[0], r2[1]}, {r2[1], r2[2]}}};
    Complex want[2][2];
    for (int a = 0; a < 2; ++a)
        for (int k = 0; k < 2; ++k)
            want[a][k] = std::exp(alpha[a] * 50e-6) * psi0[a][k] + z[a] * (2 * h2[k] - h1[k] - h3[k]) +
                         z[2 + a] * (h2[k] - h3[k]);
    for (int k = 0; k < 2; ++k) {
        Real fk = 0;
        for (int a = 0; a < 2; ++a) {
            Complex w = 0;
            for (int j = 0; j < 2; ++j) w += res[a][k][j] * want[a][j];
            fk += std::real(w / alpha[a]);
            EXPECT_NEAR(std::abs(psi[a][k] - want[a][k]), 0.0, 1e-15) << a << k;
        }
        EXPECT_NEAR(f[k], fk, 1e-15 * 1e-4) << k;
    }
}

TEST(MfdtdSetup, MatrixInversion) {
    struct Case {
        const char* what;
        Int k;
        std::vector<Real> a, inv;  // row by row
    };
    const Case cases[] = {
        {"symmetric", 3, {4, 1, 2, 1, 3, 0, 2, 0, 5},
         {15.0 / 43, -5.0 / 43, -6.0 / 43, -5.0 / 43, 16.0 / 43, 2.0 / 43, -6.0 / 43, 2.0 / 43, 11.0 / 43}},
        // Zero diagonals: the pivots move rows, the columns go back at the end.
        {"exchange", 3, {0, 2, 0, 0, 0, 4, 1, 0, 0}, {0, 0, 1, 0.5, 0, 0, 0, 0.25, 0}},
        {"scalar", 1, {-8}, {-0.125}},
    };
    LineCase c;
    c.dims = " TLINES-MFDTD = 1\n MAXMODES-MFDTD = 3\n";
    std::vector<std::vector<Real>> got;
    LINE_DYN = [&] {
        if (!TIMEZERO) return;
        for (const Case& cs : cases) {
            for (Int i = 1; i <= cs.k; ++i)
                for (Int j = 1; j <= cs.k; ++j) ZPINV(i, j, 1) = cs.a[(i - 1) * cs.k + (j - 1)];
            const Int one = 1;
            MMAT_INV(ZPINV, cs.k, one);
            got.emplace_back();
            for (Int i = 1; i <= cs.k; ++i)
                for (Int j = 1; j <= cs.k; ++j) got.back().push_back(ZPINV(i, j, 1));
        }
    };
    const ModelRun r = c.run(kEnds, 1);
    ASSERT_FALSE(r.stopped) << r.out;
    ASSERT_EQ(got.size(), 3u);
    for (std::size_t n = 0; n < 3; ++n)
        for (std::size_t i = 0; i < cases[n].inv.size(); ++i)
            EXPECT_NEAR(got[n][i], cases[n].inv[i], 1e-14) << cases[n].what << " " << i;
}

TEST(MfdtdSetup, SingularShuntMatrixStops) {
    Block b;
    b.k = 2;
    b.r = {0, 0, 0};
    b.l = {1.5e-6, 0.3e-6, 1.5e-6};
    b.g = {0, 0, 0};
    b.c = {1e-11, 1e-11, 1e-11};
    LineCase c;
    c.nodes = 2;
    c.file("l1.tlo", b.text());
    const ModelRun r =
        c.run("BRANCHES:\n 0 1 RE 100.0 1.0\nTLINES:\n" + header_entry("l1", 2, " 1 1 2 /", " 2 3 4 /"), 1);
    EXPECT_TRUE(r.stopped);
    expect_trimmed_in_order(r.out, {"***INFO*** Singular matrix encountered in MFDTD",
                                    "ERROR: Abnormal termination of KESTA by MMAT_INV"});
}

// Records of the block the set-up refuses, and counts beyond the dimensions.
TEST(MfdtdSetup, BadBlocksStop) {
    struct Case {
        const char* what;
        std::function<void(Block&, LineCase&)> edit;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"pole 0", [](Block& b, LineCase&) { b.poles = {{0.0, {1.0}}}; },
         {"TLine Name:l1.tlo", "**** INVALID DATA LINE ****", "(0, 0)"}},
        {"pole not finite", [](Block& b, LineCase&) { b.poles = {{Complex(-1000, INFINITY), {1.0}}}; },
         {"TLine Name:l1.tlo", "**** INVALID DATA LINE ****"}},
        {"other count",
         [](Block& b, LineCase&) {
             b.k = 2;
             b.r = b.g = {0, 0, 0};
             b.l = {1.5e-6, 0.3e-6, 1.5e-6};
             b.c = {1.6e-11, -1e-12, 1.6e-11};
         },
         {"does not match the number of conductors", "Line/Cable Name: 'l1'", "**** INVALID DATA LINE ****"}},
        {"points beyond the integers", [](Block& b, LineCase&) { b.len = 1e15; },
         {"TLine Name:l1.tlo", "**** INVALID DATA LINE ****"}},
        {"poles beyond the key", [](Block& b, LineCase&) {
             b.poles = {{-1000.0, {-0.1}}, {-2000.0, {-0.1}}, {-3000.0, {-0.1}}};
             b.keyword_poles = 2;
         },
         {"ERROR: DSLINT: line data exceed dimension MAXPOLES-MFDTD:            3 needed,            2 allocated"}},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.what);
        Block b;
        LineCase c;
        cs.edit(b, c);
        c.file("l1.tlo", b.text());
        const ModelRun r = c.run(kEnds + one_line(), 1);
        EXPECT_TRUE(r.stopped);
        expect_trimmed_in_order(r.out, cs.lines);
    }
}

// An inline entry has no header count to match: the connection-count stop.
TEST(MfdtdSetup, InlineEntryStopsAtTheConnectionCount) {
    Block b;
    LineCase c;
    const ModelRun r = c.run(kEnds + "TLINES:\n" + b.text(), 1);
    EXPECT_TRUE(r.stopped);
    expect_trimmed_in_order(r.out, {"ERROR: DSLINT Transmission Line Data", "does not match the number of conductors",
                                    "**** INVALID DATA LINE ****"});
}

// At a Courant number of one the lossless grid is exact: the lattice of the first
// line case, V1 0.75 then 0.9375, V2 1.125 from step 8 and 0.84375 from step 24.
TEST(MfdtdRun, LosslessAtCourantOneIsTheLattice) {
    Block b;
    LineCase c;
    Real g = 0;
    LINE_DYN = [&] { g = TLIFMAT(1, 1, 1); };
    const Trace t = run_line(b, 2000, c);
    EXPECT_NEAR(g, 1.0 / 300, 1e-15);
    ASSERT_EQ(t.v1.size(), 2001u);
    const Lattice want(300, 8, 100, reflection(900, 300), 2000, unit_step);
    for (Int k = 0; k <= 2000; ++k) {
        SCOPED_TRACE(k);
        ASSERT_NEAR(t.v1[k], want.v1[k], 1e-12);
        ASSERT_NEAR(t.v2[k], want.v2[k], 1e-12);
        ASSERT_NEAR(t.i1[k], (1.0 - t.v1[k]) / 100.0, 1e-12);
        ASSERT_NEAR(t.i2[k], -t.v2[k] / 900.0, 1e-12);
    }
    for (auto [k, v] : {std::pair{0, 0.75}, {15, 0.75}, {16, 0.9375}, {31, 0.9375}}) EXPECT_NEAR(t.v1[k], v, 1e-12) << k;
    for (auto [k, v] : {std::pair{7, 0.0}, {8, 1.125}, {23, 1.125}, {24, 0.84375}, {39, 0.84375}})
        EXPECT_NEAR(t.v2[k], v, 1e-12) << k;
}

// The options change nothing; one segment is the same exact grid; after every step
// the latest segment currents are the step's currents.
TEST(MfdtdRun, OptionsOneSegmentAndTheCurrentHistory) {
    Block plain;
    const Trace base = run_line(plain, 200);
    for (const char* opt : {"NOINT\n", "INFLENGTH\n", "NoInt\nInfLength\n"}) {
        SCOPED_TRACE(opt);
        Block b;
        b.options = opt;
        const Trace t = run_line(b, 200);
        EXPECT_EQ(t.v1, base.v1);
        EXPECT_EQ(t.v2, base.v2);
        EXPECT_EQ(t.i2, base.i2);
    }

    Block one;
    one.len = 10e3;
    LineCase c;
    c.file("l1.tlo", one.text());
    Trace t;
    bool same = true;
    LINE_STEP_SEEN = [&] {
        t.v1.push_back(VNODE(1, 1));
        t.v2.push_back(VNODE(1, 2));
        same = same && HISTCUR1(1, 1, 1) == CURARRAY(1, 1, 1);
    };
    const ModelRun r = c.run(kEnds + one_line(), 100);
    ASSERT_FALSE(r.stopped) << r.out;
    EXPECT_TRUE(same);
    const Lattice want(300, 1, 100, reflection(900, 300), 100, unit_step);
    for (Int k = 0; k <= 100; ++k) {
        EXPECT_NEAR(t.v1[k], want.v1[k], 1e-12) << k;
        EXPECT_NEAR(t.v2[k], want.v2[k], 1e-12) << k;
    }
}

// The history of all segments of a three-segment-and-more line equals the step's
// currents after every step.
TEST(MfdtdRun, LatestHistoryIsTheStepsCurrents) {
    Block b;
    b.r = {1e-4};
    b.poles = {{-1000.0, {-0.1}}};
    LineCase c;
    c.file("l1.tlo", b.text());
    Int differ = 0, steps = 0;
    LINE_STEP_SEEN = [&] {
        ++steps;
        for (Int s = 1; s <= TLFNSEG(1); ++s) differ += HISTCUR1(1, s, 1) != CURARRAY(1, s, 1);
    };
    const ModelRun r = c.run(kEnds + one_line(), 50);
    ASSERT_FALSE(r.stopped) << r.out;
    EXPECT_EQ(steps, 51);
    EXPECT_EQ(differ, 0);
}

// Series losses reach the DC divider 900 / (100 + 8 + 900): R' l = 8 ohm, and with
// a pole the DC resistance is (R' - C1) l.
TEST(MfdtdRun, LossyLinesSettleAtTheDcDivider) {
    struct Case {
        const char* what;
        Real r;
        std::vector<Pole> poles;
        Int steps;
        Real tol;
    };
    const Case cases[] = {
        {"R' only", 1e-4, {}, 40000, 1e-12},
        {"one pole", 2e-4, {{-1000.0, {-0.1}}}, 100000, 1e-9},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.what);
        Block b;
        b.r = {cs.r};
        b.poles = cs.poles;
        const Trace t = run_line(b, cs.steps);
        ASSERT_EQ(t.v2.size(), static_cast<std::size_t>(cs.steps + 1));
        EXPECT_NEAR(t.v2.back(), 900.0 / 1008.0, cs.tol);
        Real top = 0;
        for (Real v : t.v2) top = std::max(top, std::abs(v));
        EXPECT_LT(top, 1.2);  // bounded: below the lossless line's first arrival of 1.125 plus its echo's share
    }
}

// Coupled conductors in one medium, C = L^-1 / v^2: every mode travels at v, so
// at a Courant number of one the grid is the lattice of the surge impedance matrix
// Zc = v L, written out here: (Zc + rs) f = Zc E + (rs - Zc) b1 leaves end 1,
// (rl + Zc) b2 = (rl - Zc) a2 returns from end 2, each after 8 steps. Three coupled
// conductors take the line step of their own order; a fourth, uncoupled and with a
// source of its own, takes the general one.
TEST(MfdtdRun, CoupledConductorsAreTheMatrixLattice) {
    using Vec = std::vector<Real>;
    auto mul = [](const Mat& a, const Vec& x) {
        Vec y(x.size(), 0.0);
        for (std::size_t i = 0; i < x.size(); ++i)
            for (std::size_t j = 0; j < x.size(); ++j) y[i] += a[i][j] * x[j];
        return y;
    };
    auto solve = [&](const Mat& a, const Vec& y) { return mul(inverse(a), y); };
    auto shifted = [](Mat a, Real s, Real sign) {  // s I + sign a
        for (std::size_t i = 0; i < a.size(); ++i)
            for (std::size_t j = 0; j < a.size(); ++j) a[i][j] = (i == j ? s : 0.0) + sign * a[i][j];
        return a;
    };
    const Real v = 2e8, rs = 100.0, rl = 900.0;
    for (const Int n : {3, 4}) {
        SCOPED_TRACE(n);
        const std::size_t un = static_cast<std::size_t>(n);
        Mat l(un, Vec(un, 0.0));
        const Mat l3 = {{1.5e-6, 0.5e-6, 0.3e-6}, {0.5e-6, 1.5e-6, 0.5e-6}, {0.3e-6, 0.5e-6, 1.5e-6}};
        for (std::size_t i = 0; i < 3; ++i)
            for (std::size_t j = 0; j < 3; ++j) l[i][j] = l3[i][j];
        if (n == 4) l[3][3] = 1.2e-6;
        Mat c = inverse(l), zc = l;
        for (std::size_t i = 0; i < un; ++i)
            for (std::size_t j = 0; j < un; ++j) c[i][j] /= v * v, zc[i][j] *= v;

        Block b;
        b.k = n;
        b.r = b.g = Vec(un * (un + 1) / 2, 0.0);
        b.l.clear();
        b.c.clear();
        for (std::size_t i = 0; i < un; ++i)
            for (std::size_t j = i; j < un; ++j) {
                b.l.push_back(l[i][j]);
                b.c.push_back(c[i][j]);
            }
        LineCase lc;
        lc.nodes = n;
        lc.file("l1.tlo", b.text());
        std::vector<Vec> seen;  // V1, V2, I1, I2 of the conductors
        LINE_STEP_SEEN = [&] {
            Vec s(4 * un);
            for (Int k = 1; k <= n; ++k) {
                const std::size_t q = static_cast<std::size_t>(k - 1);
                s[q] = VNODE(k, 1);
                s[q + un] = VNODE(k, 2);
                s[q + 2 * un] = TLENDCUR(k, 1, 1);
                s[q + 3 * un] = TLENDCUR(k, 2, 1);
            }
            seen.push_back(s);
        };
        const Vec e = n == 3 ? Vec{1.0, 0.0, 0.0} : Vec{1.0, 0.0, 0.0, 0.5};
        std::string page = "BRANCHES:\n 0 1 RE 100.0 1.0\n 2 0 R 100.0\n 3 0 R 100.0\n";
        if (n == 4) page += " 0 4 RE 100.0 0.5\n";
        std::string end1 = " 1", end2 = " 2";
        for (Int k = 1; k <= n; ++k) {
            page += " " + std::to_string(n + k) + " 0 R 900.0\n";
            end1 += " " + std::to_string(k);
            end2 += " " + std::to_string(n + k);
        }
        const Int steps = 200;
        const ModelRun r = lc.run(page + "TLINES:\n" + header_entry("l1", n, end1 + " /", end2 + " /"), steps);
        ASSERT_FALSE(r.stopped) << r.out;
        ASSERT_EQ(seen.size(), static_cast<std::size_t>(steps + 1));

        std::vector<Vec> f, b2;  // the waves leaving end 1 and leaving end 2, by step
        auto at = [un](const std::vector<Vec>& w, Int k) {
            return k < 0 ? Vec(un, 0.0) : w[static_cast<std::size_t>(k)];
        };
        for (Int k = 0; k <= steps; ++k) {
            SCOPED_TRACE(k);
            const Vec a2 = at(f, k - 8);
            b2.push_back(solve(shifted(zc, rl, 1.0), mul(shifted(zc, rl, -1.0), a2)));
            const Vec b1 = at(b2, k - 8), zce = mul(zc, e), back = mul(shifted(zc, rs, -1.0), b1);
            Vec rhs(un);
            for (std::size_t p = 0; p < un; ++p) rhs[p] = zce[p] + back[p];
            f.push_back(solve(shifted(zc, rs, 1.0), rhs));
            for (std::size_t p = 0; p < un; ++p) {
                const Real v1 = f.back()[p] + b1[p], v2 = a2[p] + b2.back()[p];
                ASSERT_NEAR(seen[k][p], v1, 1e-12) << p;
                ASSERT_NEAR(seen[k][p + un], v2, 1e-12) << p;
                ASSERT_NEAR(seen[k][p + 2 * un], (e[p] - v1) / rs, 1e-14) << p;
                ASSERT_NEAR(seen[k][p + 3 * un], -v2 / rl, 1e-14) << p;
            }
        }
        EXPECT_GT(std::abs(seen[8][un + 1]), 1e-3);  // the conductors without a source carry the coupling
        if (n == 4) {
            EXPECT_GT(std::abs(seen[8][un + 3]), 0.1);  // the fourth conductor's own wave has arrived
        }
    }
}

// Two lines of 600 ohm side by side, the second an MFDTD line after a Bergeron
// line or after another MFDTD line, are one line of 300 ohm; the second MFDTD line
// fills the second row of kind 3.
TEST(MfdtdRun, LinesSideBySideAddAtTheirNodes) {
    Block b;
    b.c = {1.0 / (600 * 2e8)};
    b.l = {3e-6};
    const std::string bergeron = bergeron_block(1, "60.0 60.0 100.0 1e-9 1e-9", {"0.4 600.0 0.0 0.0 1.0"});
    for (bool both_mfdtd : {false, true}) {
        SCOPED_TRACE(both_mfdtd);
        LineCase c;
        c.file("p1.tlo", both_mfdtd ? b.text() : bergeron);
        c.file("p2.tlo", b.text());
        const std::string page = kEnds + "TLINES:\n" + header_entry("p1", 1, " 1 1 /", " 2 2 /") +
                                 header_entry("p2", 1, " 1 1 /", " 2 2 /");
        std::array<Int, 4> rows{};
        std::vector<Real> i2row2;
        LINE_DYN = [&] { rows = {TLINETAB(1, 1), TLINETAB(2, 1), TLINETAB(2, 2), TLINETAB(2, 3)}; };
        Trace t;
        LINE_STEP_SEEN = [&] {
            t.v1.push_back(VNODE(1, 1));
            t.v2.push_back(VNODE(1, 2));
            i2row2.push_back(TLENDCUR(1, 2, 2));
        };
        const ModelRun r = c.run(page, 60);
        ASSERT_FALSE(r.stopped) << r.out;
        EXPECT_EQ(rows, (std::array<Int, 4>{both_mfdtd ? 3 : 0, 3, both_mfdtd ? 2 : 1, both_mfdtd ? 1 : 0}));
        const Lattice want(300, 8, 100, reflection(900, 300), 60, unit_step);
        for (Int k = 0; k <= 60; ++k) {
            EXPECT_NEAR(t.v1[k], want.v1[k], 1e-12) << k;
            EXPECT_NEAR(t.v2[k], want.v2[k], 1e-12) << k;
            EXPECT_NEAR(i2row2[k], -t.v2[k] / 1800.0, 1e-12) << k;  // each line takes half the load current
        }
    }
}

// Two MFDTD lines of different poles in one case, on circuits of their own: the
// second line's grid and convolution use its own poles and states, so its ends see
// what they see when it is the only line.
TEST(MfdtdRun, SecondLineRunsAsItDoesAlone) {
    Block first, second;
    first.r = {1e-4};
    first.poles = {{Complex(-3000.0, 800.0), {Complex(-0.05, 0.02)}}, {-700.0, {-0.02}}};
    second.r = {2e-4};
    second.poles = {{Complex(-1000.0, 2000.0), {Complex(-0.1, -0.03)}}};
    // Line b between page nodes 2 and 4 (200 ohm source, 50 ohm load), with or
    // without line a between page nodes 1 and 3.
    auto run_b = [&](bool with_a) {
        LineCase c;
        c.nodes = 2;
        std::string page = "BRANCHES:\n 0 1 RE 100.0 1.0\n 0 2 RE 200.0 1.0\n 3 0 R 900.0\n 4 0 R 50.0\nTLINES:\n";
        if (with_a) {
            c.file("a.tlo", first.text());
            page += header_entry("a", 1, " 1 1 /", " 2 3 /");
        }
        c.file("b.tlo", second.text());
        page += header_entry("b", 1, " 1 2 /", " 2 4 /");
        std::vector<std::array<Real, 2>> seen;
        LINE_STEP_SEEN = [&] { seen.push_back({VNODE(2, 1), VNODE(2, 2)}); };
        const ModelRun r = c.run(page, 60);
        EXPECT_FALSE(r.stopped) << r.out;
        return seen;
    };
    const auto both = run_b(true), alone = run_b(false);
    ASSERT_EQ(both.size(), 61u);
    ASSERT_EQ(alone.size(), 61u);
    for (Int k = 0; k <= 60; ++k)
        for (int e = 0; e < 2; ++e) EXPECT_NEAR(both[k][e], alone[k][e], 1e-14) << k << " " << e;
}

// The pre-scan sizes the family from the keyword and the first two values.
TEST(MfdtdPrescan, KeysOfTheFamily) {
    Block b;
    b.len = 100e3;
    b.k = 2;
    b.r = {0, 0, 0};
    b.l = {1.5e-6, 0.3e-6, 1.5e-6};
    b.g = {0, 0, 0};
    b.c = {1.6e-11, -1e-12, 1.6e-11};
    b.keyword_poles = 4;  // the keyword's count sizes the poles; the block's is 0
    LineCase c;
    c.nodes = 2;
    c.file("l1.tlo", b.text());
    std::array<Int, 6> seen{};
    LINE_DYN = [&] {
        seen = {NDUSE(ND_MAXINC_MFDTD), NDUSE(ND_MAXPOLES_MFDTD), NDUSE(ND_NUMMODES_MFDTD), NDUSE(ND_MAXMODES_MFDTD),
                NDUSE(ND_TLINES_MFDTD), NSHORTLN};
    };
    const ModelRun r = c.run(
        "BRANCHES:\n 0 1 RE 100.0 1.0\n 0 2 R 100.0\nTLINES:\n" + header_entry("l1", 2, " 1 1 2 /", " 2 3 4 /"), 1);
    ASSERT_FALSE(r.stopped) << r.out;
    EXPECT_EQ(seen, (std::array<Int, 6>{11, 4, 2, 2, 1, 0}));
}

// ell = 4 .. 100 km at 3e8 m/s and 10 us: the points the pre-scan counts are the
// set-up's M + 1 (the set-up stops on any line that would not fit).
TEST(MfdtdPrescan, PointsMatchTheSetUp) {
    for (Int km = 4; km <= 100; ++km) {
        SCOPED_TRACE(km);
        Block b;
        b.v = 3e8;
        b.len = km * 1e3;
        LineCase c;
        c.delt = 10e-6;
        c.file("l1.tlo", b.text());
        std::array<Int, 2> seen{};
        LINE_DYN = [&] { seen = {NDUSE(ND_MAXINC_MFDTD), TLFNSEG(1) + 1}; };
        const ModelRun r = c.run(kEnds + one_line(), 1);
        ASSERT_FALSE(r.stopped) << r.out;
        EXPECT_EQ(seen[0], seen[1]);
    }
}

// A later run reads the file again without a pre-scan: a block grown beyond the
// first run's keys stops at its dimension, a pole 0 at its record.
TEST(MfdtdPrescan, LaterRunsAreCheckedByTheSetUp) {
    struct Case {
        const char* what;
        std::function<void(Block&)> edit;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"three poles for two", [](Block& b) { b.poles.push_back({-3000.0, {-0.1}}); },
         {"ERROR: DSLINT: line data exceed dimension MAXPOLES-MFDTD:            3 needed,            2 allocated"}},
        {"pole 0", [](Block& b) { b.poles[1].alpha = 0.0; },
         {"Line/Cable Name: 'l1'", "**** INVALID DATA LINE ****", "(0, 0)"}},
        {"longer line", [](Block& b) { b.len = 200e3; },
         {"ERROR: DSLINT: line data exceed dimension MAXINC-MFDTD:           21 needed,            9 allocated"}},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.what);
        Block b;
        b.poles = {{-1000.0, {-0.1}}, {-2000.0, {-0.05}}};
        LineCase c;
        c.file("l1.tlo", b.text());
        Block later = b;
        cs.edit(later);
        LINE_DYN = [&] {
            if (NRUN == 1 && TIMEZERO) c.file("l1.tlo", later.text());
        };
        const ModelRun r = c.run(kEnds + one_line(), 2, "", 2);
        EXPECT_TRUE(r.stopped);
        expect_trimmed_in_order(r.out, cs.lines);
    }
}

// A KOB server end holds the line; its client (a build/kesta process) the load. The
// server's V1 is the single case's, and its end-2 current is sent, not injected.
TEST(MfdtdRun, KobServerEndEqualsTheSingleCase) {
    const int port = free_port();
    LineCase here, there;
    here.subsystems = there.subsystems = 1;
    here.file("l1.tlo", Block{}.text());
    write_process_case(there, "BRANCHES:\n 1 0 R 900.0\nTLINES:\n" + header_entry("l1", 1, " 1 1 1 1 1 1", "", 2), 100,
                       1);
    EngineProcess peer(EngineProcess::Alone{answers(1, {port})}, there.dir.path().string());
    ConsoleAnswers console(std::to_string(port) + "\n");
    std::vector<Real> v1, sent, ish;
    LINE_STEP_SEEN = [&] {
        v1.push_back(VNODE(1, 1));
        sent.push_back(TLENDCUR(1, 2, 1));
        ish.push_back(ISH(1, 1));
    };
    const ModelRun r = here.run(
        "BRANCHES:\n 0 1 RE 100.0 1.0\nTLINES:\n" + header_entry("l1", 1, " 1 1 1 1 1 1", "", 1), 100);
    ASSERT_FALSE(r.stopped) << r.out;
    ASSERT_EQ(peer.wait(30000), 0) << peer.output();
    const Lattice want(300, 8, 100, reflection(900, 300), 100, unit_step);
    ASSERT_EQ(v1.size(), 101u);
    for (Int k = 0; k <= 100; ++k) {
        EXPECT_NEAR(v1[k], want.v1[k], 1e-12) << k;
        EXPECT_EQ(sent[k], ish[k]) << k;
    }
    const auto out = out_values(there.dir.path() / "line_01.out");
    ASSERT_EQ(out.size(), 101u) << peer.output();
    for (Int k = 0; k <= 100; ++k) EXPECT_NEAR(out[k].at(0), want.v2[k], 1e-12) << k;
}

}  // namespace
}  // namespace kesta::test
