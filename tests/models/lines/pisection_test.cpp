// PI-section values against the transposed line's own equations, the messages and
// stops of bad data, and a test case that calls both routines through the run loop.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "models/lines/pisection.hpp"
#include "run/driver/driver_fixture.hpp"
#include "run/messages.hpp"
#include "run/scalars.hpp"
#include "support/testsupport.hpp"

namespace kesta {
namespace {

const Real NaN = std::numeric_limits<Real>::quiet_NaN();
const Real OMEGA_PER_HZ = 2 * std::acos(-1.0);
const std::string TAG37 = "[           3:           7]";

std::string info(const std::string& text) { return " ***INFO*** " + text + TAG37; }
std::string warn(const std::string& text) { return " ***WARN*** " + text + TAG37; }
std::string g12(Real x) {
    char b[32];
    std::snprintf(b, sizeof b, "%.12g", x);
    return b;
}
void expect_rel(Real got, Real want, const char* what) {
    EXPECT_NEAR(got, want, 1e-12 * std::fabs(want)) << what;
}

// ---- The transposed line, written from its equations -------------------------

// Per-length series resistance and inductance and shunt capacitance of a sequence.
struct Seq {
    Real r, l, c;
};

// Sequence values from ohms and megohms at angular frequency w: X = w L, Xc = 1 / (w C).
Seq from_ohms(Real w, Real r, Real x, Real xc_megohm) { return {r, x / w, 1 / (w * xc_megohm * 1e6)}; }
// Per unit on Zb = V^2 / S.
Seq from_per_unit(Real w, Real v, Real s, Real r, Real x, Real xc) {
    const Real zb = v * v / s;
    return {r * zb, x * zb / w, 1 / (w * xc * zb)};
}
// From the travel time tau (ms) over the length and the surge impedance:
// tau = len sqrt(L C), Zc = sqrt(L / C).
Seq from_wave(Real len, Real r, Real tau_ms, Real zc) {
    const Real speed = len / (tau_ms / 1000);  // 1 / sqrt(L C)
    return {r, zc / speed, 1 / (zc * speed)};
}
Real surge_impedance(const Seq& q) { return std::sqrt(q.l / q.c); }
Real travel_time_ms(const Seq& q, Real len) { return 1000 * len * std::sqrt(q.l * q.c); }

// Phase values of a transposed section: the sequence matrices taken back to phases
// through the symmetrical-component matrix; capacitances in microfarads, half at
// each end, to ground (row sum of the Maxwell matrix) and between two conductors
// (its negated off-diagonal).
struct Phase {
    Real rs, ls, cpp, rm, lm, cpg;
};
Phase transposed(const Seq& pos, const Seq& zero, Real len) {
    using C = std::complex<Real>;
    const C a = std::polar(1.0, OMEGA_PER_HZ / 3);
    const C A[3][3] = {{1, 1, 1}, {1, a * a, a}, {1, a, a * a}};
    const C Ainv[3][3] = {{1. / 3, 1. / 3, 1. / 3}, {1. / 3, a / 3., a * a / 3.}, {1. / 3, a * a / 3., a / 3.}};
    const auto phases = [&](Real s0, Real s1, int i, int j) {
        const Real d[3] = {s0, s1, s1};
        C sum = 0;
        for (int k = 0; k < 3; ++k) sum += A[i][k] * d[k] * Ainv[k][j];
        return sum.real();
    };
    const Real cself = phases(zero.c, pos.c, 0, 0), cmut = phases(zero.c, pos.c, 0, 1);
    return {phases(zero.r, pos.r, 0, 0) * len, phases(zero.l, pos.l, 0, 0) * len, -cmut * len * 5e5,
            phases(zero.r, pos.r, 0, 1) * len, phases(zero.l, pos.l, 0, 1) * len, (cself + 2 * cmut) * len * 5e5};
}

// ---- Calling the routines as a module does -----------------------------------

struct SectionIn {
    Int form, coupled, estim;
    Real v, s, f, len, r1, x1, y1, r0, x0, y0;
};
struct SectionOut {
    Real rs = -1, ls = -1, cpp = -1, rm = -1, lm = -1, cpg = -1;
    Int iser = -1, ilm = 7, icpg = -1, icpp = -1;
};
SectionOut section(SectionIn in) {
    SectionOut o;
    PI_SECTION(in.form, in.coupled, in.estim, in.v, in.s, in.f, in.len, in.r1, in.x1, in.y1, in.r0, in.x0, in.y0,
               o.rs, o.ls, o.cpp, o.rm, o.lm, o.cpg, o.iser, o.ilm, o.icpg, o.icpp);
    return o;
}

struct SeqestIn {
    Int form, estim;
    Real len, v, s, f, r, x, y, u10, u11, u12;
    Real r_in = 0, l_in = 0, c_in = 0;
};
struct SeqestOut {
    Real r, l, c;
    Int icap = -1;
};
SeqestOut seqest(SeqestIn in) {
    SeqestOut o{in.r_in, in.l_in, in.c_in};
    PI_SEQEST(in.form, in.estim, in.len, in.v, in.s, in.f, in.r, in.x, in.y, in.u10, in.u11, in.u12, o.r, o.l, o.c,
              o.icap);
    return o;
}

// The records that a stopped call wrote before the stop's own block.
std::vector<std::string> messages_before_stop(const std::function<void()>& f) {
    const test::StopOutcome o = test::capture_stop(f);
    EXPECT_TRUE(o.stopped) << o.out;
    std::vector<std::string> lines = test::lines_of(o.out);
    const std::string rule = " " + std::string(57, '=');
    const std::vector<std::string> block = {rule, " ERROR: Abnormal termination of KESTA by PI_SECTION  ", rule, " "};
    EXPECT_GE(lines.size(), block.size()) << o.out;
    if (lines.size() < block.size()) return lines;
    EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end()), block) << o.out;
    lines.resize(lines.size() - block.size());
    return lines;
}

class PiSection : public ::testing::Test {
protected:
    void SetUp() override { SETCOMPID(3, 7); }
};

// ---- PI_SECTION ---------------------------------------------------------------

TEST_F(PiSection, SequenceDataGiveTheTransposedSectionsValues) {
    const Real w50 = OMEGA_PER_HZ * 50, w60 = OMEGA_PER_HZ * 60;
    const Seq ohms_pos = from_ohms(w50, 0.03, 0.3, 0.25), ohms_zero = from_ohms(w50, 0.3, 1.0, 0.4);
    // Estimated zero sequence: resistance, travel time and surge impedance scaled.
    const Seq pu_pos = from_per_unit(w60, 230, 100, 0.001, 0.01, 50);
    const Seq pu_est = from_wave(1, 3 * pu_pos.r, 1.2 * travel_time_ms(pu_pos, 1), 1.8 * surge_impedance(pu_pos));
    // Susceptance data: a capacitive (negative) B1 gives no capacitance, B0 is kept.
    const Real zb = 230.0 * 230 / 100;
    const Seq b_pos{0.001 * zb, 0.01 * zb / w50, 0}, b_zero{0.003 * zb, 0.03 * zb / w50, -0.2 / (zb * w50)};

    struct Case {
        const char* what;
        SectionIn in;
        Phase want;
        std::array<const char*, 6> printed;  // arguments 14 to 19 as %.12g; "" where not given
    };
    const Phase uncoupled = [&] {
        Phase p = transposed(ohms_pos, ohms_zero, 10);
        p.rs = ohms_pos.r * 10;
        p.ls = ohms_pos.l * 10;
        return p;
    }();
    const Case cases[] = {
        {"ohms, coupled", {1, 1, 0, 0, 0, 50, 10, 0.03, 0.3, 0.25, 0.3, 1.0, 0.4},
         transposed(ohms_pos, ohms_zero, 10),
         {"1.2", "0.0169765272631", "0.00795774715459", "0.9", "0.00742723067762", "0.039788735773"}},
        {"ohms, uncoupled", {1, 0, 0, 0, 0, 50, 10, 0.03, 0.3, 0.25, 0.3, 1.0, 0.4}, uncoupled,
         {"0.3", "0.00954929658551", "0.00795774715459", "0.9", "0.00742723067762", "0.039788735773"}},
        {"per unit, estimated", {0, 1, 1, 230, 100, 60, 1, 0.001, 0.01, 50, 3, 1.2, 1.8},
         transposed(pu_pos, pu_est, 1),
         {"0.881666666667", "0.0194579296648", "0.00557148158972", "0.352666666667", "0.00542576884883",
          "0.0334288895383"}},
        {"travel time", {2, 1, 0, 0, 0, 50, 10, 0.02, 0.05, 300, 0.2, 0.06, 600},
         transposed(from_wave(10, 0.02, 0.05, 300), from_wave(10, 0.2, 0.06, 600), 10),
         {"0.8", "0.022", "0.0111111111111", "0.6", "0.007", "0.05"}},
        {"susceptance", {3, 1, 0, 230, 100, 50, 1, 0.001, 0.01, -0.5, 0.003, 0.03, -0.2},
         transposed(b_pos, b_zero, 1), {"", "", "0.20057333723", "", "", "-0.60172001169"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SectionOut o = section(c.in);
        const Real got[6] = {o.rs, o.ls, o.cpp, o.rm, o.lm, o.cpg};
        const Real want[6] = {c.want.rs, c.want.ls, c.want.cpp, c.want.rm, c.want.lm, c.want.cpg};
        for (int k = 0; k < 6; ++k) {
            const std::string arg = "argument " + std::to_string(14 + k);
            expect_rel(got[k], want[k], arg.c_str());
            if (*c.printed[k]) {
                EXPECT_EQ(g12(got[k]), c.printed[k]) << arg;
            }
        }
        EXPECT_EQ(o.iser, 1);
        EXPECT_EQ(o.ilm, 7);  // kept while there is a mutual inductance
        EXPECT_EQ(o.icpg, 1);
        EXPECT_EQ(o.icpp, 1);
    }
}

// The section's own surge impedances and travel times come back from its phase
// values: Z1 = Zs - Zm, Z0 = Zs + 2 Zm, C0 to ground, C1 = C0 + 3 Cpp.
TEST_F(PiSection, TravelTimeSectionKeepsItsWaveData) {
    const Real len = 10;
    const SectionOut o = section({2, 1, 0, 0, 0, 50, len, 0.02, 0.05, 300, 0.2, 0.06, 600});
    const Real cg = o.cpg / 5e5 / len, cpp = o.cpp / 5e5 / len;
    const Seq pos{0, (o.ls - o.lm) / len, cg + 3 * cpp}, zero{0, (o.ls + 2 * o.lm) / len, cg};
    // The third of fifteen digits leaves a few parts in 1e15 of the exact one.
    EXPECT_NEAR(surge_impedance(pos), 300, 1e-12 * 300);
    EXPECT_NEAR(travel_time_ms(pos, len), 0.05, 1e-12 * 0.05);
    EXPECT_NEAR(surge_impedance(zero), 600, 1e-12 * 600);
    EXPECT_NEAR(travel_time_ms(zero, len), 0.06, 1e-12 * 0.06);
}

// The products are formed in the order of their factors, as the section's own
// formulas read, so that the values agree to the last bit: (a - b) x third x len is
// not a - b times (third x len), and tau / (Zc 1000 len) is not tau / Zc / (1000 len).
TEST_F(PiSection, ProductsKeepTheOrderOfTheirFactors) {
    const Real t = 0.333333333333333, w = 6.283185307179586 * 50;
    const Real r1 = 0.031, x1 = 0.29, xc1 = 0.27, r0 = 0.29, x0 = 1.03, xc0 = 0.41;
    for (const Real len : {7.8, 9.3, 13.1}) {
        SCOPED_TRACE(len);
        const SectionOut o = section({1, 1, 0, 0, 0, 50, len, r1, x1, xc1, r0, x0, xc0});
        const Real l1 = x1 / w, l0 = x0 / w, c1 = 1e-6 / (xc1 * w), c0 = 1e-6 / (xc0 * w);
        EXPECT_EQ(o.lm, (l0 - l1) * t * len);
        EXPECT_EQ(o.rm, (r0 - r1) * t * len);
        EXPECT_EQ(o.cpp, (c0 - c1) * t * len * (-500000.0));
        EXPECT_EQ(o.cpg, c0 * 500000.0 * len);
        EXPECT_EQ(o.rs, t * len * (2 * r1 + r0));

        const Real tau = 0.05, zc = 301.7;
        const SeqestOut q = seqest({3, 0, len, 0, 0, 0, r1, tau, zc, 0, 0, 0});
        EXPECT_EQ(q.l, tau * zc / (1000 * len) * t * len);
        EXPECT_EQ(q.c, tau / (zc * 1000 * len) * t * len * 500000.0);
    }
}

TEST_F(PiSection, ZeroValuesFlagsAndTheResistanceWarning) {
    // Ratios 1: the zero sequence is the positive one, nothing mutual, nothing between.
    {
        const std::string out = test::captured([] {
            const SectionOut o = section({1, 1, 1, 0, 0, 50, 10, 0.03, 0.3, 0.25, 1, 1, 1});
            EXPECT_EQ(o.cpp, 0);
            EXPECT_EQ(o.rm, 0);
            EXPECT_EQ(o.lm, 0);
            EXPECT_EQ(o.iser, 0);
            EXPECT_EQ(o.ilm, 0);
            EXPECT_EQ(o.icpp, 0);
            EXPECT_EQ(o.icpg, 1);
            expect_rel(o.cpg, 1e-6 / (0.25 * OMEGA_PER_HZ * 50) * 5e5 * 10, "argument 19");
        });
        EXPECT_EQ(out, "");
    }
    // Only the resistances differ: the section is coupled, with no mutual inductance.
    {
        const SectionOut o = section({1, 1, 1, 0, 0, 50, 10, 0.03, 0.3, 0.25, 3, 1, 1});
        expect_rel(o.rm, (0.09 - 0.03) * 10 / 3, "argument 17");
        EXPECT_EQ(o.lm, 0);
        EXPECT_EQ(o.iser, 1);
        EXPECT_EQ(o.ilm, 0);
    }
    // R0 below R1: a negative mutual resistance, warned about, and the values all set.
    {
        SectionOut o;
        const std::string out = test::captured([&] { o = section({1, 1, 0, 0, 0, 50, 10, 0.3, 0.3, 0.25, 0.03, 1.0, 0.4}); });
        EXPECT_EQ(test::lines_of(out), std::vector<std::string>{warn("Resistance[0] less than Resistance[+]")});
        EXPECT_EQ(g12(o.rm), "-0.9");
        EXPECT_EQ(g12(o.rs), "2.1");
        EXPECT_EQ(g12(o.lm), "0.00742723067762");
        EXPECT_EQ(o.iser, 1);
    }
    // A zero resistance ratio is a lossless zero sequence, not an error.
    {
        SectionOut o;
        const std::string out = test::captured([&] { o = section({1, 1, 1, 0, 0, 50, 10, 0.03, 0.3, 0.25, 0, 1.2, 1.8}); });
        EXPECT_EQ(test::lines_of(out), std::vector<std::string>{warn("Resistance[0] less than Resistance[+]")});
        expect_rel(o.rm, -0.03 * 10 / 3, "argument 17");
    }
    // Equal unit resistances: the fifteen-digit third shows in the last bits.
    EXPECT_EQ(section({1, 1, 0, 0, 0, 50, 1, 1, 0.3, 0.25, 1, 1.0, 0.4}).rs, 0.9999999999999989);
    // A form outside 0 to 3 gives nothing, after the checks that apply to every form.
    {
        const SectionOut o = section({5, 1, 0, 0, 0, 50, 10, 0.03, 0.3, 0, 0.3, 1.0, 0});
        EXPECT_EQ((std::array<Real, 6>{o.rs, o.ls, o.cpp, o.rm, o.lm, o.cpg}), (std::array<Real, 6>{}));
        EXPECT_EQ((std::array<Int, 4>{o.iser, o.ilm, o.icpg, o.icpp}), (std::array<Int, 4>{}));
    }
}

TEST_F(PiSection, BadDataStopsAfterItsMessages) {
    struct Case {
        SectionIn in;
        std::vector<std::string> lines;
    };
    const SectionIn ohms{1, 1, 0, 0, 0, 50, 10, 0.03, 0.3, 0.25, 0.3, 1.0, 0.4};
    const auto with = [&](auto change) {
        SectionIn in = ohms;
        change(in);
        return in;
    };
    const Case cases[] = {
        {with([](SectionIn& i) { i.f = i.len = 0; }), {info("Frequency too small"), info("Length too small")}},
        {with([](SectionIn& i) { i.f = NaN; }), {info("Frequency too small")}},
        {with([](SectionIn& i) { i.len = -1; }), {info("Length too small")}},
        {with([](SectionIn& i) { i.form = 0; }), {info("Voltage too small"), info("MVA too small")}},
        {with([](SectionIn& i) { i.form = 3, i.v = 230, i.s = NaN; }), {info("MVA too small")}},
        {with([](SectionIn& i) { i.form = 2, i.x1 = 0; }), {info("Positive Sequence Travel Time too small")}},
        {with([](SectionIn& i) { i.x1 = NaN; }), {info("Positive Sequence Inductance too small")}},
        {with([](SectionIn& i) { i.form = 2, i.y1 = 0; }), {info("Positive Sequence Surge Impedance too small")}},
        {with([](SectionIn& i) { i.y1 = -0.25; }), {info("Positive Sequence Capacitive Reactance too small")}},
        {with([](SectionIn& i) { i.estim = 1, i.y0 = 0; }), {info("Unrealistic Zero Sequence Estimation Parameters")}},
        {with([](SectionIn& i) { i.estim = 1, i.x0 = NaN; }), {info("Unrealistic Zero Sequence Estimation Parameters")}},
        {with([](SectionIn& i) { i.form = 2, i.x0 = 0; }), {info("Zero Sequence Travel Time too small")}},
        {with([](SectionIn& i) { i.x0 = 0; }), {info("Zero Sequence Inductance too small")}},
        {with([](SectionIn& i) { i.form = 2, i.y0 = 0; }), {info("Zero Sequence Surge Impedance too small")}},
        {with([](SectionIn& i) { i.y0 = 0; }), {info("Zero Sequence Capacitive Reactance too small")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.front());
        EXPECT_EQ(messages_before_stop([&] { section(c.in); }), c.lines);
    }
}

// ---- PI_SEQEST -----------------------------------------------------------------

TEST_F(PiSection, SeqestGivesAThirdOfTheSection) {
    const Real w60 = OMEGA_PER_HZ * 60, w50 = OMEGA_PER_HZ * 50, zb = 230.0 * 230 / 100;
    struct Case {
        const char* what;
        SeqestIn in;
        Seq per_length;  // the whole section's values per length
        std::array<const char*, 3> printed;
        Int icap;
    };
    const Case cases[] = {
        {"travel time", {3, 0, 10, 0, 0, 0, 0.02, 0.05, 300, 0, 0, 0}, from_wave(10, 0.02, 0.05, 300),
         {"0.0666666666667", "0.005", "0.0277777777778"}, 1},
        // A capacitive susceptance: the negative capacitance is kept, and its flag is 0.
        {"susceptance", {0, 0, 1, 230, 100, 60, 0.001, 0.01, -0.002, 0, 0, 0},
         {0.001 * zb, 0.01 * zb / w60, -0.002 / (zb * w60)}, {"", "", "-0.00167144447692"}, 0},
        {"per unit", {1, 0, 2, 230, 100, 50, 0.001, 0.01, 50, 0, 0, 0}, from_per_unit(w50, 230, 100, 0.001, 0.01, 50),
         {"", "", ""}, 1},
        {"ohms", {2, 0, 10, 0, 0, 50, 0.03, 0.3, 0.25, 0, 0, 0}, from_ohms(w50, 0.03, 0.3, 0.25), {"", "", ""}, 1},
        // Another form scales the values passed in.
        {"values passed", {7, 0, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.5, 2e-3, 3e-9}, {0.5, 2e-3, 3e-9}, {"1", "0.004", "0.003"},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SeqestOut o = seqest(c.in);
        const Real third = c.in.len / 3;
        const Real got[3] = {o.r, o.l, o.c};
        const Real want[3] = {c.per_length.r * third, c.per_length.l * third, c.per_length.c * third * 5e5};
        for (int k = 0; k < 3; ++k) {
            const std::string arg = "argument " + std::to_string(13 + k);
            expect_rel(got[k], want[k], arg.c_str());
            if (*c.printed[k]) {
                EXPECT_EQ(g12(got[k]), c.printed[k]) << arg;
            }
        }
        EXPECT_EQ(o.icap, c.icap);
    }
    // Estimation: the ratios applied to the data, with no length and no microfarads.
    const SeqestOut e = seqest({0, 1, 1, 0.5, 0.004, 0, 3, 1.2, 1.8, 0.1, 0.002, 0.01});
    EXPECT_EQ(g12(e.r), "0.7");
    EXPECT_EQ(g12(e.l), "0.00576");
    EXPECT_EQ(g12(e.c), "0.00222222222222");
    EXPECT_EQ(e.icap, 1);
}

TEST_F(PiSection, SeqestBadDataStops) {
    struct Case {
        SeqestIn in;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {{0, 1, 1, 0.5, 0.004, 0, 3, 0, 1.8, 0.1, 0.002, 0.01},
         {warn("Unrealistic 0 Sequence Estimation Parameters")}},
        {{0, 1, 1, 0.5, 0.004, 0, NaN, 1.2, 1.8, 0.1, 0.002, 0.01},
         {warn("Unrealistic 0 Sequence Estimation Parameters")}},
        {{2, 0, 10, 0, 0, 0, 0.03, 0.3, 0.25, 0, 0, 0}, {info("Frequency too small")}},
        {{0, 0, 1, 0, 0, 0, 0.001, 0.01, -0.002, 0, 0, 0},
         {info("Frequency too small"), info("Voltage too small"), info("MVA too small")}},
        {{1, 0, 1, 230, NaN, 60, 0.001, 0.01, 0, 0, 0, 0},
         {info("MVA too small"), info("Capacitive Reactance too small")}},
        {{2, 0, 10, 0, 0, 50, 0.03, 0.3, 0, 0, 0, 0}, {info("Capacitive Reactance too small")}},
        {{3, 0, 0, 0, 0, 0, 0.02, 0.05, 0, 0, 0, 0}, {info("Length too small"), info("Surge Impedance too small")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.back());
        EXPECT_EQ(messages_before_stop([&] { seqest(c.in); }), c.lines);
    }
}

// ---- Through the run loop ----------------------------------------------------

// A module of a test case holding one coupled PI section and one sequence estimate,
// as a generated module calls them: its identity first, then the routines on its
// own variables, every step.
struct Module {
    Int form = 1, coupled = 1, estim = 0, sform = 3, sestim = 0;
    Real v = 0, s = 0, f = 50, len = 10, r1 = 0.03, x1 = 0.3, xc1 = 0.25, r0 = 0.3, x0 = 1.0, xc0 = 0.4;
    Real tau = 0.05, zc = 300;
    std::vector<SectionOut> section;
    std::vector<SeqestOut> seqest;
};
Module MODULE;

void module_dyn() {
    Module& m = MODULE;
    const Int inst = NINST, modid = 7;
    SETCOMPID(inst, modid);
    SectionOut o;
    PI_SECTION(m.form, m.coupled, m.estim, m.v, m.s, m.f, m.len, m.r1, m.x1, m.xc1, m.r0, m.x0, m.xc0, o.rs, o.ls,
               o.cpp, o.rm, o.lm, o.cpg, o.iser, o.ilm, o.icpg, o.icpp);
    m.section.push_back(o);
    SeqestOut q{0, 0, 0};
    Real unused = 0;
    PI_SEQEST(m.sform, m.sestim, m.len, m.v, m.s, m.f, m.r1, m.tau, m.zc, unused, unused, unused, q.r, q.l, q.c, q.icap);
    m.seqest.push_back(q);
}
void nothing() {}

TEST(PiSectionRun, ModuleCallsBothEveryStep) {
    test::prepare_run(4, 2);
    register_case({nothing, nothing, module_dyn, nothing});
    MODULE = Module{};
    const std::string out = test::captured([] { RUNLOOP(); });
    EXPECT_EQ(out.find("***"), std::string::npos) << out;

    const Real w = OMEGA_PER_HZ * 50;
    const Phase want = transposed(from_ohms(w, 0.03, 0.3, 0.25), from_ohms(w, 0.3, 1.0, 0.4), 10);
    const Seq wave = from_wave(10, 0.03, 0.05, 300);
    ASSERT_EQ(MODULE.section.size(), 5u);
    ASSERT_EQ(MODULE.seqest.size(), 5u);
    for (std::size_t k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        const SectionOut& o = MODULE.section[k];
        expect_rel(o.rs, want.rs, "argument 14");
        expect_rel(o.ls, want.ls, "argument 15");
        expect_rel(o.cpp, want.cpp, "argument 16");
        expect_rel(o.rm, want.rm, "argument 17");
        expect_rel(o.lm, want.lm, "argument 18");
        expect_rel(o.cpg, want.cpg, "argument 19");
        const SeqestOut& q = MODULE.seqest[k];
        expect_rel(q.r, wave.r * 10 / 3, "R");
        expect_rel(q.l, wave.l * 10 / 3, "L");
        expect_rel(q.c, wave.c * 10 / 3 * 5e5, "C");
    }
}

TEST(PiSectionRun, BadDataEndsTheRunWithTheComponentsIdentity) {
    test::prepare_run(4, 2);
    register_case({nothing, nothing, module_dyn, nothing});
    MODULE = Module{};
    MODULE.f = 0;
    const test::StopOutcome o = test::capture_stop([] { RUNLOOP(); });
    EXPECT_TRUE(o.stopped);
    EXPECT_NE(o.out.find(" ***INFO*** Frequency too small[           1:           7]\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find(" ERROR: Abnormal termination of KESTA by PI_SECTION"), std::string::npos) << o.out;
    EXPECT_TRUE(MODULE.section.empty());
}

}  // namespace
}  // namespace kesta
