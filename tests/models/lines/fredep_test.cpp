// Frequency-dependent modal lines: the zero-pole-gain conversion against its own
// rational function, the fits' recursive-convolution constants, runs against the
// Bergeron line (no poles), a first-order propagation function and a first-order
// surge impedance against their analytic responses, the pre-scan against the
// set-up, and the reports of bad fits.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "linecase.hpp"
#include "models/lines/lines.hpp"
#include "network/network.hpp"
#include "run/run.hpp"

namespace kesta::test {
namespace {

// Values six to a record.
std::string groups(const std::vector<Real>& v) {
    std::string s;
    for (std::size_t i = 0; i < v.size(); i += 6) {
        for (std::size_t k = i; k < std::min(v.size(), i + 6); ++k) s += " " + num(v[k]);
        s += "\n";
    }
    return s;
}

// A header-form fit: K0 and poles given by location and residue.
std::string hfit(Real k0, const std::vector<std::pair<Complex, Complex>>& poles = {}) {
    std::string s = " " + std::to_string(poles.size()) + " " + num(k0) + " 0.0\n";
    for (int part = 0; part < 2; ++part) {  // locations, then residues
        for (std::size_t i = 0; i < poles.size(); i += 6) {
            std::vector<Real> re, im;
            for (std::size_t k = i; k < std::min(poles.size(), i + 6); ++k) {
                const Complex c = part == 0 ? poles[k].first : poles[k].second;
                re.push_back(c.real());
                im.push_back(c.imag());
            }
            s += groups(re) + groups(im);
        }
    }
    return s;
}

// An inline fit: GAIN prod(1 + s/z)/prod(1 + s/p).
std::string ifit(Real gain, const std::vector<Real>& zeros = {}, const std::vector<Real>& poles = {}) {
    return " " + std::to_string(zeros.size()) + " " + std::to_string(poles.size()) + " " + num(gain) + "\n" +
           groups(zeros) + groups(poles);
}

struct FdMode {
    Real t_ms;
    std::string surge, prop;
    std::vector<std::string> trans;
    std::string nodes = "0 0";
};

// A FRE-DEP data block: keyword record, options, then each mode's record and fits.
std::string fredep_block(const std::string& keyword, const std::vector<FdMode>& modes, const std::string& options = "") {
    std::string s = keyword + "\n" + options;
    for (const FdMode& m : modes) {
        s += " " + m.nodes + " " + num(m.t_ms) + "\n" + m.surge + m.prop;
        for (const std::string& t : m.trans) s += t;
    }
    return s;
}

std::string one_mode(const std::string& surge, const std::string& prop, Real t_ms = 0.4,
                     const std::string& options = "") {
    return fredep_block("FRE-DEP 1 0 0 0", {{t_ms, surge, prop, {hfit(1.0)}}}, options);
}

// F(s) of both forms.
Complex zpk_value(Real gain, const std::vector<Real>& z, const std::vector<Real>& p, Complex s) {
    Complex f = gain;
    for (Real zi : z) f *= 1.0 + s / zi;
    for (Real pi : p) f /= 1.0 + s / pi;
    return f;
}

TEST(FreDep, ZeroPoleGainToResidues) {
    struct Case {
        std::vector<Real> z, p;
        Real gain;
        Real monic, k0;
        std::vector<Real> r;
    };
    const Case cases[] = {
        {{200}, {800}, 3, 12, 12, {-7200}},
        {{300}, {100, 1000}, 2, 2000.0 / 3, 0, {148.148148148148, 518.518518518519}},
        {{}, {}, 2.5, 2.5, 2.5, {}},
        {{5, 70}, {1, 20, 300}, 4, 4 * 6000.0 / 350, 0, {}},
    };
    LineCase c;
    c.dims = " MAXPOLES = 3\n";
    std::vector<std::pair<Real, Real>> got;  // (monic, K0) per case
    std::vector<std::vector<Real>> res;
    LINE_DYN = [&] {
        if (!TIMEZERO) return;
        for (const Case& cs : cases) {
            for (std::size_t i = 0; i < cs.z.size(); ++i) TLZERO(static_cast<Int>(i) + 1) = cs.z[i];
            for (std::size_t i = 0; i < cs.p.size(); ++i) TLPOLE(static_cast<Int>(i) + 1) = cs.p[i];
            const Int nz = static_cast<Int>(cs.z.size()), np = static_cast<Int>(cs.p.size()), one = 1;
            Real gain = cs.gain, k0 = -1;
            ZPK_TO_RES(nz, np, gain, k0, one);
            got.emplace_back(gain, k0);
            res.emplace_back();
            for (Int i = 1; i <= np; ++i) res.back().push_back(TLRESID(i));
        }
    };
    const ModelRun r = c.run(two_ends("100.0", "900.0"), 1);
    ASSERT_FALSE(r.stopped) << r.out;
    ASSERT_EQ(got.size(), 4u);
    for (std::size_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const Case& cs = cases[k];
        EXPECT_NEAR(got[k].first, cs.monic, 1e-12 * cs.monic);
        EXPECT_NEAR(got[k].second, cs.k0, 1e-12 * std::abs(cs.monic));
        for (std::size_t i = 0; i < cs.r.size(); ++i) EXPECT_NEAR(res[k][i], cs.r[i], 1e-9) << i;
        // The residue form is the same function.
        for (Complex s : {Complex(0.0), Complex(250.0, 30.0), Complex(3000.0, -700.0)}) {
            Complex f = got[k].second;
            for (std::size_t i = 0; i < cs.p.size(); ++i) f += res[k][i] / (s + cs.p[i]);
            EXPECT_NEAR(std::abs(f - zpk_value(cs.gain, cs.z, cs.p, s)), 0.0, 1e-12 * std::abs(f)) << s;
        }
    }
}

// Inline lists end at a marker of 1e15: a pole marker ends the poles before it, a
// zero marker after its pole; the propagation fit keeps one zero fewer.
TEST(FreDep, InlineMarkersCutTheLists) {
    const Real h = 50e-6, g = 300;
    struct Case {
        const char* what;
        std::vector<Real> z, p;
        // Residues and constant terms of the cut surge fit, worked by hand; the
        // propagation fit's constant is 0 (fewer zeros than poles).
        std::vector<Real> r;
        Real k0;
    };
    const Real gm1 = g * 10 / 40, gm2 = g * 10 / 2e15;
    const Case cases[] = {
        {"pole marker", {2, 20, 200}, {1, 10, 1e15, 100}, {gm1 * 19 / 9, gm1 * 80 / 9}, gm1},
        {"zero marker", {2, 1e15, 5, 7}, {1, 10, 30, 40},
         {gm2 * (1e15 - 1) / 9, gm2 * 8 * (1e15 - 10) / 9}, gm2},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.what);
        LineCase c;
        const std::string fit = ifit(g, cs.z, cs.p);
        const std::string page =
            two_ends("300.0", "300.0") + "TLINES:\n" + fredep_block("FRE-DEP 1 0 1 2", {{0.4, fit, fit, {fit}, "1 2"}});
        std::array<Int, 4> counts{};
        std::array<Real, 3> vals{};
        LINE_DYN = [&] {
            counts = {TLNSURP(1), TLNATTP(1), TLTERMCNT(1), NDUSE(ND_MAXPOLES)};
            vals = {TLGMODE(1), TLATTK0(1), TLTI(1)};
        };
        const ModelRun r = c.run(page, 2);
        ASSERT_FALSE(r.stopped) << r.out;
        EXPECT_EQ(counts, (std::array<Int, 4>{2, 2, 2, 4}));
        Real zsum = cs.k0;
        for (int i = 0; i < 2; ++i) zsum += cs.r[i] * (1 - std::exp(-cs.p[i] * h)) / cs.p[i];
        EXPECT_NEAR(vals[0], 1 / zsum, 1e-11 / zsum);
        EXPECT_EQ(vals[1], 0.0);
        // A zero marker leaves a constant term of the size of the rounding of F(0).
        EXPECT_NEAR(vals[2], cs.k0, 1e-12 * std::max(cs.k0, 1.0));
    }
}

// No poles: K0 of the surge impedance is Zc, the propagation constant 1 a lossless
// line, so the run is the Bergeron line's lattice.
TEST(FreDepRun, WithoutPolesItIsTheLosslessLine) {
    LineCase c;
    c.file("f1.tlo", one_mode(hfit(300.0), hfit(1.0)));
    const Trace t = run_traced(c, two_ends("100.0", "900.0") + one_line("f1"), 100);
    ASSERT_EQ(t.v1.size(), 101u);
    const Lattice want(300, 8, 100, reflection(900, 300), 100, unit_step);
    for (Int k = 0; k <= 100; ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(t.v1[k], want.v1[k], 1e-12);
        EXPECT_NEAR(t.v2[k], want.v2[k], 1e-12);
        EXPECT_NEAR(t.i2[k], -t.v2[k] / 900.0, 1e-12);
    }
    for (auto [k, v] : {std::pair{0, 0.75}, {16, 0.9375}}) EXPECT_NEAR(t.v1[k], v, 1e-12) << k;
    for (auto [k, v] : {std::pair{8, 1.125}, {24, 0.84375}}) EXPECT_NEAR(t.v2[k], v, 1e-12) << k;
}

TEST(FreDepRun, ConstantAttenuationOfAMatchedLine) {
    LineCase c;
    c.file("f1.tlo", one_mode(hfit(300.0), hfit(0.8)));
    const Trace t = run_traced(c, two_ends("300.0", "300.0") + one_line("f1"), 30);
    ASSERT_EQ(t.v2.size(), 31u);
    for (Int k = 0; k <= 30; ++k) {
        EXPECT_NEAR(t.v1[k], 0.5, 1e-12) << k;
        EXPECT_NEAR(t.v2[k], k < 8 ? 0.0 : 0.4, 1e-12) << k;
    }
}

// Two conductors through a non-symmetric transformation: the same traces as the
// Bergeron line with the same T, surge impedances and travel times.
TEST(FreDepRun, TwoConductorsWithoutPolesAreTheBergeronLine) {
    const std::string page = "BRANCHES:\n 0 1 RE 100.0 1.0\n 2 0 R 200.0\n 3 0 R 900.0\n 4 0 R 400.0\nTLINES:\n" +
                             header_entry("l2", 2, " 1 1 2 /", " 2 3 4 /");
    const std::string files[] = {
        bergeron_block(2, "60.0 60.0 100.0 1e-9 1e-9", {"0.4 300.0 0.0 0.0 1 0.5", "0.25 500.0 0.0 0.0 0.4 -1"}),
        fredep_block("FRE-DEP 2 0 0 0", {{0.4, hfit(300), hfit(1), {hfit(1), hfit(0.5)}},
                                         {0.25, hfit(500), hfit(1), {hfit(0.4), hfit(-1)}}}),
    };
    std::vector<std::array<Real, 4>> seen[2];
    for (int f = 0; f < 2; ++f) seen[f] = two_conductor_traces(page, files[f], 60);
    ASSERT_EQ(seen[0].size(), 61u);
    ASSERT_EQ(seen[1].size(), 61u);
    for (Int k = 0; k <= 60; ++k)
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(seen[1][k][i], seen[0][k][i], 1e-12) << k << " " << i;
    Real far2 = 0;  // the far end of conductor 2 moves
    for (const auto& v : seen[0]) far2 = std::max(far2, std::abs(v[3]));
    EXPECT_GT(far2, 0.01);
}

// H(s) = 2000/(s + 2000) on a matched 300 ohm line: the far end follows the first
// order lag a travel time late (the convolution runs half a step ahead).
TEST(FreDepRun, FirstOrderPropagationOfAMatchedLine) {
    const std::string forms[] = {
        one_mode(hfit(300.0), hfit(0.0, {{Complex(-2000.0), Complex(2000.0)}})),
        fredep_block("FRE-DEP 1 0 1 2", {{0.4, ifit(300.0), ifit(1.0, {}, {2000.0}), {ifit(1.0)}, "1 2"}}),
    };
    Trace t[2];
    std::array<Complex, 3> coef{};
    for (int f = 0; f < 2; ++f) {
        SCOPED_TRACE(f == 0 ? "header form" : "inline form");
        LineCase c;
        std::string page = two_ends("300.0", "300.0");
        if (f == 0) {
            c.file("f1.tlo", forms[0]);
            page += one_line("f1");
            LINE_DYN = [&] { coef = {TLATTA(1), TLATTB(1), TLATTC(1)}; };
        } else {
            page += "TLINES:\n" + forms[1];
        }
        t[f] = run_traced(c, page, 60);
        ASSERT_EQ(t[f].v2.size(), 61u);
    }
    const Complex want[3] = {0.904837418036, 0.0483741803596, 0.0467884016044};
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(std::abs(coef[i] - want[i]), 0.0, 1e-12 * std::abs(want[i])) << i;
    for (auto [k, v] : {std::pair{8, 0.0241870902}, {9, 0.0694666752}, {16, 0.2862034781}, {40, 0.4806048171}})
        EXPECT_NEAR(t[0].v2[k], v, 1e-9) << k;
    for (Int k = 0; k <= 60; ++k) {
        SCOPED_TRACE(k);
        const Real tk = k * 50e-6, lag = tk - 0.4e-3 + 25e-6;
        EXPECT_NEAR(t[0].v2[k], lag < 0 ? 0.0 : 0.5 * (1 - std::exp(-2000 * lag)), 2.5e-4);
        EXPECT_NEAR(t[0].v1[k], 0.5, 1e-12);
        EXPECT_NEAR(t[1].v1[k], t[0].v1[k], 1e-15);
        EXPECT_NEAR(t[1].v2[k], t[0].v2[k], 1e-15);
    }
}

// An infinitely long line of Zc(s) = 300 + 6e4/(s + 500) behind 300 ohm: the
// sending end rises from the surge share to the DC divider 420/720; nothing ever
// arrives at the far end.
TEST(FreDepRun, InfiniteLengthSurgeImpedance) {
    LineCase c;
    c.file("f1.tlo", one_mode(hfit(300.0, {{Complex(-500.0), Complex(6e4)}}), hfit(1.0), 0.4, "INFLENGTH\n"));
    Real gmode = 0;
    LINE_DYN = [&] { gmode = TLGMODE(1); };
    const Trace t = run_traced(c, two_ends("300.0", "300.0") + one_line("f1"), 2000);
    ASSERT_EQ(t.v1.size(), 2001u);
    EXPECT_NEAR(gmode, 1 / 302.962810557, 1e-11 / 302.96);
    EXPECT_NEAR(t.v1[0], 0.5024568767, 1e-9);
    for (Int k = 0; k <= 2000; ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(t.v1[k], 7.0 / 12 - std::exp(-600 * (k * 50e-6 + 50e-6)) / 12, 1e-4);
        EXPECT_EQ(t.v2[k], 0.0);
    }
    EXPECT_NEAR(t.v1[2000], 7.0 / 12, 1e-12);

    // A complex pole pair, r/(-q) = 30 + 20i, so Zc(0) = 360 ohm; both ends driven,
    // each end its own divider of Rs and Zc(s): V(s) = E Zc/(s (Rs + Zc)).
    const Complex q(-800.0, 3000.0), r = -q * Complex(30.0, 20.0);
    LineCase pair;
    pair.file("f1.tlo", one_mode(hfit(300.0, {{q, r}, {std::conj(q), std::conj(r)}}), hfit(1.0), 0.4, "INFLENGTH\n"));
    std::vector<std::array<Real, 2>> kept;  // the end voltages the step keeps, seen before the next step
    LINE_DYN = [&] { kept.push_back({TLVPH1(1), TLVPH2(1)}); };
    const Trace both = run_traced(pair, "BRANCHES:\n 0 1 RE 300.0 1.0\n 0 2 RE 200.0 -0.5\n" + one_line("f1"), 2000);
    ASSERT_EQ(both.v1.size(), 2001u);
    const std::array<Real, 3> z = pair_times_poles(300.0, q, r), n = pole_pair(q);
    // The convolution of a pole 3000 rad/s off the axis at 50 us, a step ahead.
    EXPECT_LT(worst_step_miss(both, z, sum_of(300.0, n, 1.0, z), 1.0, sum_of(200.0, n, 1.0, z), -0.5, 50e-6, 50e-6),
              1e-3);
    ASSERT_EQ(kept.size(), 2001u);
    for (Int k = 2; k <= 2000; ++k) {  // step k - 1 took the solution of step k - 2
        EXPECT_EQ(kept[k][0], both.v1[k - 2]) << k;
        EXPECT_EQ(kept[k][1], both.v2[k - 2]) << k;
    }
}

// A surge pole without residue keeps its state at 0.
TEST(FreDepRun, ZeroSurgeResidueStaysFinite) {
    LineCase c;
    c.file("f1.tlo", one_mode(hfit(300.0, {{Complex(-500.0), Complex(0.0)}}), hfit(1.0)));
    Complex zce = -1;
    LINE_DYN = [&] { zce = TLZCE(1); };
    const Trace t = run_traced(c, two_ends("100.0", "900.0") + one_line("f1"), 60);
    EXPECT_EQ(zce, Complex(0.0));
    const Lattice want(300, 8, 100, reflection(900, 300), 60, unit_step);
    for (Int k = 0; k <= 60; ++k) EXPECT_NEAR(t.v2[k], want.v2[k], 1e-12) << k;
}

// Poles from 0 to 13 per fit, in both forms (groups of six crossing records): the
// keys of the pre-scan are what the set-up uses.
TEST(FreDepPrescan, KeysAreTheSetUpsUse) {
    auto hpoles = [](int n, Real res) {
        std::vector<std::pair<Complex, Complex>> p;
        for (int i = 1; i <= n; ++i)
            p.push_back({Complex(-300.0 * i, i % 3 == 0 ? 0.0 : 50.0 * i), Complex(res * i, i % 2 ? 0.0 : res)});
        return p;
    };
    auto ipoles = [](int n, Real base) {
        std::vector<Real> p;
        for (int i = 1; i <= n; ++i) p.push_back(base * i);
        return p;
    };
    LineCase c;
    c.nodes = 2;
    c.file("m1.tlo", fredep_block("FRE-DEP 2 0 0 0",
                                  {{0.3, hfit(300), hfit(0.2, hpoles(7, 20)), {hfit(1, hpoles(13, 1)), hfit(0.5)}},
                                   {0.61, hfit(400, hpoles(13, 2)), hfit(0.1, hpoles(6, 30)),
                                    {hfit(0.4), hfit(-1, hpoles(12, 1))}}}));
    const std::string inline_line =
        fredep_block("FRE-DEP 1 0 1 2", {{0.52, ifit(300, ipoles(7, 70), ipoles(7, 50)), ifit(0.9, {}, ipoles(13, 40)),
                                          {ifit(1, ipoles(6, 90), ipoles(6, 80))}, "2 4"}});
    const std::string page = "BRANCHES:\n 0 1 RE 100.0 1.0\n 3 0 R 300.0\n 4 0 R 300.0\nTLINES:\n" +
                             header_entry("m1", 2, " 1 1 2 /", " 2 3 4 /") + inline_line;
    std::array<Int, 5> keys{}, used{};
    Real last = 0;
    LINE_DYN = [&] {
        keys = {NDUSE(ND_MAXPOLES), NDUSE(ND_ATTPOLES), NDUSE(ND_SURGEPOLES), NDUSE(ND_TRAVWAVES), NDUSE(ND_TRANSFORMS)};
        Int maxp = 0;
        for (Int g = 1; g <= NTLMODES; ++g) maxp = std::max({maxp, TLNSURP(g), TLNATTP(g)});
        for (Int k = 1; k <= NTRANSFORMS; ++k) maxp = std::max(maxp, TLTERMCNT(k));
        used = {maxp, NATTPOLES, NSURGEPOLES, NTRAVWAVES, NTRANSFORMS};
        last = VNODE(2, 2);
    };
    const ModelRun r = c.run(page, 40);
    ASSERT_FALSE(r.stopped) << r.out;
    EXPECT_EQ(keys, used);
    EXPECT_EQ(keys, (std::array<Int, 5>{13, 26, 20, 5 + 12 + 10, 5}));
    EXPECT_TRUE(std::isfinite(last));
}

// The offending line as the catalogue shows it.
std::string offending(std::string text) {
    text.resize(72, ' ');
    return text;
}

const std::string kBranches = "BRANCHES:\n 0 1 RE 100.0 1.0\n 2 0 R 900.0\n";

// Fits the set-up cannot use stop it: the name line and the invalid data line
// with the fit's head record (message 276 first for too many poles).
TEST(FreDepSetup, BadFitsStopTheRun) {
    const std::string header = kBranches + one_line("f1");
    const std::string head37 = " **** INVALID DATA LINE ****";
    struct Case {
        const char* what;
        std::string page, tlo;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"zero pole", header, one_mode(hfit(300.0), hfit(0.0, {{Complex(0.0), Complex(1.0)}})),
         {" Line/Cable Name: 'f1'", head37, " **** THE OFFENDING LINE IN THE DATA FILE IS: ****", offending(" 1 0 0.0")}},
        {"surge conductance below zero", header, one_mode(hfit(-300.0), hfit(1.0)),
         {" Line/Cable Name: 'f1'", head37, " **** THE OFFENDING LINE IN THE DATA FILE IS: ****", offending(" 0 -300 0.0")}},
        {"equal inline poles", kBranches + "TLINES:\n" +
                                   fredep_block("FRE-DEP 1 0 1 2", {{0.4, ifit(300, {}, {70, 70}), ifit(1), {ifit(1)}, "1 2"}}),
         "", {head37, offending(" 0 2 300")}},
        {"inline zero of 0", kBranches + "TLINES:\n" +
                                 fredep_block("FRE-DEP 1 0 1 2", {{0.4, ifit(300, {0}, {70}), ifit(1), {ifit(1)}, "1 2"}}),
         "", {head37, offending(" 1 1 300")}},
        {"more inline zeros than MAXPOLES", kBranches + "TLINES:\n" +
                                              fredep_block("FRE-DEP 1 0 1 2",
                                                           {{0.4, ifit(300), ifit(1, {5, 6}, {7}), {ifit(1)}, "1 2"}}),
         "",
         {" ****** WARNING! TOO MANY POLE/ZEROES FOR THE", "FREQUENCY DEPENDENT LINE MODEL HAVE BEEN ENTERED!",
          "ONLY   1 POINTS WILL BE USED!", head37, offending(" 2 1 1")}},
        {"connection count", header, fredep_block("FRE-DEP 2 0 0 0", {{0.4, hfit(300), hfit(1), {hfit(1)}}}),
         {" ERROR: DSLINT Transmission Line Data", " Line/Cable Name: 'f1'", head37}},
        {"comment between a head record and its groups", header,
         one_mode(hfit(300.0), " 1 0.0 0.0\nC a comment\n -2000\n 0\n 2000\n 0\n"),
         {" TLine Name:f1.tlo", head37, offending("C a comment")}},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.what);
        LineCase c;
        if (!cs.tlo.empty()) c.file("f1.tlo", cs.tlo);
        const ModelRun r = c.run(cs.page, 2);
        EXPECT_TRUE(r.stopped) << r.out;
        expect_lines_in_order(r.out, cs.lines);
        EXPECT_NE(r.out.find(" ERROR: Abnormal termination of KESTA by OUTMSG"), std::string::npos) << r.out;
    }
}

// A later run has no pre-scan: a fit grown beyond MAXPOLES, or a comment line put
// between a head record and its groups, stops the set-up.
TEST(FreDepSetup, FilesChangedAfterTheFirstRun) {
    struct Case {
        const char* what;
        std::string tlo2;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"two poles", one_mode(hfit(300.0), hfit(0.0, {{Complex(-2000.0), Complex(2000.0)}, {Complex(-900.0), Complex(1.0)}})),
         {" Line/Cable Name :'f1'", " ****** WARNING! TOO MANY POLE/ZEROES FOR THE", "ONLY   1 POINTS WILL BE USED!",
          " Line/Cable Name: 'f1'", " **** INVALID DATA LINE ****", offending(" 2 0 0.0")}},
        {"comment", one_mode(hfit(300.0), " 1 0.0 0.0\nC a comment\n -2000\n 0\n 2000\n 0\n"),
         {" Line/Cable Name: 'f1'", " **** INVALID DATA LINE ****", offending("C a comment")}},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.what);
        LineCase c;
        c.file("f1.tlo", one_mode(hfit(300.0), hfit(0.0, {{Complex(-2000.0), Complex(2000.0)}})));
        LINE_STEP_SEEN = [&] {
            if (NRUN == 1 && LASTSTEP) c.file("f1.tlo", cs.tlo2);
        };
        const ModelRun r = c.run(kBranches + one_line("f1"), 2, "", 2);
        EXPECT_TRUE(r.stopped) << r.out;
        expect_lines_in_order(r.out, cs.lines);
    }
}

}  // namespace
}  // namespace kesta::test
