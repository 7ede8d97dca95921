// Source set-up from terminal data: the constants it stores against the phasor
// equations written apart from the code, a three-phase source behind its
// impedance driving the network to the terminal voltage it was set up for, and the
// impedance conversions against the impedances they stand for.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <string>

#include "elemcase.hpp"
#include "models/elements/srcsetup.hpp"
#include "models/elements/vsource.hpp"
#include "network/network.hpp"

namespace kesta::test {
namespace {

using Cplx = std::complex<Real>;
constexpr Real kSqrt2 = 1.414213562373095, kDeg = 0.017453292519943;

struct Block {
    Real mag, omega, phase, tramp;
};

// The block that f leaves at the first RTCF position, and what the run wrote.
Block setup_block(const std::function<void()>& f, std::string* out = nullptr) {
    Block b{};
    ModelCase c({.subsystems = 0, .dimensions = kElementDims});
    c.begin([&] {
        const Int k = NRTCF;
        f();
        EXPECT_EQ(NRTCF, k + 4);
        b = {RTCF(k), RTCF(k + 1), RTCF(k + 2), RTCF(k + 3)};
    });
    // The source's run-time call reads the block back at the same position.
    c.dynamics([] { take_blocks(Footprint{.RTCF = 4}); });
    const ModelRun run = c.run(1);
    report(run);
    EXPECT_FALSE(run.stopped) << run.out;
    if (out) *out = run.out;
    return b;
}

// E = V/ANG + Z conj(S / V/ANG), as its peak and phase.
Block behind(Cplx z, Real v, Real ang_deg, Real p, Real q, Real w, Real tramp) {
    const Cplx vt = std::polar(v, ang_deg * kDeg);
    const Cplx e = vt + z * std::conj(Cplx(p, q) / vt);
    return {std::abs(e) * kSqrt2, w, std::arg(e), tramp};
}

void expect_block(const Block& got, const Block& want) {
    EXPECT_NEAR(got.mag, want.mag, 1e-12 * std::max(1.0, std::fabs(want.mag)));
    EXPECT_NEAR(got.omega, want.omega, 1e-12 * want.omega);
    EXPECT_NEAR(got.phase, want.phase, 1e-12);
    EXPECT_EQ(got.tramp, want.tramp);
}

TEST(Src1Setup, ConstantsOfEachImpedanceType) {
    const Real w = kTwoPi * 50;
    struct Row {
        const char* what;
        std::function<void()> call;
        Block want;
    };
    const Row rows[] = {
        {"AC, no impedance", [] { SRC1_SETUP(1, 0, 1, 100, 50, 30, 1, 0, 0, 5, 5, 0.2); },
         {100 * kSqrt2, w, 30 * kDeg, 0.2}},
        {"AC behind R", [] { SRC1_SETUP(1, 1, 1, 1, 50, 0, 1, 0, 0, 1, 0, 0); }, {2 * kSqrt2, w, 0, 0}},
        {"AC behind R, Rp 0", [] { SRC1_SETUP(1, 1, 2, 1, 50, 0, 1, 0.01, 0, 1, 0, 0); }, {2 * kSqrt2, w, 0, 0}},
        {"AC behind L, R unused", [] { SRC1_SETUP(1, 1, 4, 1, 50, 0, 5, 1 / (kTwoPi * 50), 0, 1, 0, 0); },
         {2.0, w, 45 * kDeg, 0}},
        {"AC behind R + Rp||L", [] { SRC1_SETUP(1, 1, 2, 10, 50, 20, 1, 0.02, 8, 3, 2, 0); },
         behind(1.0 + 1.0 / (1.0 / 8 + 1.0 / Cplx(0, w * 0.02)), 10, 20, 3, 2, w, 0)},
        {"AC behind R-L-C", [] { SRC1_SETUP(1, 1, 3, 10, 50, -10, 1, 0.02, 500, 3, -2, 0); },
         behind(Cplx(1, w * 0.02 - 1e6 / (w * 500)), 10, -10, 3, -2, w, 0)},
        {"AC behind C", [] { SRC1_SETUP(1, 1, 5, 10, 50, 0, 1, 0.02, 500, 3, 2, 0); },
         behind(Cplx(0, -1e6 / (w * 500)), 10, 0, 3, 2, w, 0)},
        {"AC, no such impedance type: Z = 0", [] { SRC1_SETUP(1, 1, 6, 10, 50, 20, 1, 0.02, 8, 3, 2, 0); },
         behind(0.0, 10, 20, 3, 2, w, 0)},
        {"DC, no impedance", [] { SRC1_SETUP(0, 0, 1, 10, 50, 30, 2, 0, 0, 5, 0, 0.1); }, {10, 0, 0, 0.1}},
        {"DC behind R", [] { SRC1_SETUP(0, 1, 1, 10, 50, 30, 2, 0, 0, 5, 0, 0); }, {11, 0, 0, 0}},
        {"DC behind R + Rp||L", [] { SRC1_SETUP(0, 1, 2, 10, 50, 30, 2, 0.1, 3, 5, 0, 0); }, {11, 0, 0, 0}},
        {"DC behind R-L-C", [] { SRC1_SETUP(0, 1, 3, 10, 50, 30, 2, 0.1, 3, 5, 0, 0); }, {10, 0, 0, 0}},
        {"AC at 0 V, no power", [] { SRC1_SETUP(1, 1, 1, 0, 50, 30, 2, 0, 0, 0, 0, 0); }, {0, w, 0, 0}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        expect_block(setup_block(r.call), r.want);
    }
}

TEST(Src1Setup, ParallelPartOfTypeTwoKeepsTheOrderOfItsFormula) {
    // Rp || jX as 1/sqrt((1/Rp)^2 + (1/X)^2) at atan2(Rp, X), the reciprocals
    // squared. At 1 V, 0 degrees and 1 W the current is 1 A at 0 degrees exactly, so
    // E = 1 + Z; 1/sqrt(1/Rp^2 + 1/X^2) would move the last bit of |E| here.
    constexpr Real r = 0.5, l = 0.015, rp = 11.0;
    const Real x = kTwoPi * 50 * l;
    const Real gp = 1.0 / rp, gx = 1.0 / x;
    const Real mag = 1.0 / std::sqrt(gp * gp + gx * gx), angle = std::atan2(rp, x);
    const Real er = 1.0 + (r + mag * std::cos(angle)), ei = mag * std::sin(angle);
    const Block b = setup_block([=] { SRC1_SETUP(1, 1, 2, 1, 50, 0, r, l, rp, 1, 0, 0); });
    EXPECT_EQ(b.mag, std::sqrt(er * er + ei * ei) * kSqrt2);
    EXPECT_NEAR(b.phase, std::atan2(ei, er), 1e-12);  // through degrees and back
}

TEST(Src1Setup, NegativeAcMagnitudeWarnsAndIsUsed) {
    std::string out;
    const Block b = setup_block([] { SRC1_SETUP(1, 0, 1, -100, 50, 0, 0, 0, 0, 0, 0, 0); }, &out);
    EXPECT_EQ(b.mag, -100 * kSqrt2);
    EXPECT_NE(out.find("***WARN*** Negative manitude specified for an AC source"), std::string::npos) << out;
}

TEST(SrcSetup, PowerFromATerminalAtZeroVoltsStops) {
    const ModelNet none{.subsystems = 0, .dimensions = kElementDims};
    const std::string message = "Source behind an impedance with terminal voltage  0.00000E+00 cannot deliver P =";
    EXPECT_TRUE(stops_with(none, [] { SRC1_SETUP(1, 1, 1, 0, 50, 0, 1, 0, 0, 1, 0, 0); }, message, "SRC1_SETUP"));
    EXPECT_TRUE(stops_with(none, [] { SRC1_SETUP(0, 1, 1, 0, 50, 0, 1, 0, 0, 1, 0, 0); }, message, "SRC1_SETUP"));
    EXPECT_TRUE(stops_with(none, [] { SRC3_SETUP(1, 0, 50, 0, 1, 0, 0, 0, 3, 1, 1, 0); }, message, "SRC3_SETUP"));
}

std::string exact(Real x) {
    char b[32];
    std::snprintf(b, sizeof b, "%.17g", x);
    return b;
}

TEST(Src3Setup, SourceBehindItsImpedanceHoldsTheTerminalVoltage) {
    // 13.8 kV line to line, 30 MW (+ 9 MVAR) in all at the terminal. Per phase the
    // load takes S' = S/3 at V = 13.8/sqrt(3) kV: Z = V^2/conj(S'), a resistor (and
    // an inductor in series through a middle node). The source's internal voltage
    // behind its impedance then gives the terminal voltage V/ANG again.
    constexpr Real kF = 60, kAng = 25, kVll = 13.8;
    const Real w = kTwoPi * kF, v = kVll / std::sqrt(3.0);
    struct Row {
        const char* what;
        Int ztype;
        Real r, l, q;
        const char* source;  // the source branch's letters and values
        Real tol;  // relative; a trapezoidal inductor's reactance is off by (w DELT)^2/12
    };
    const Row rows[] = {
        {"R", 1, 0.5, 0.0, 0.0, "RE 0.5 0.0", 1e-12},
        {"L", 4, 0.0, 2e-3, 9.0, "LE 2e-3 0.0", 1e-4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Cplx zload = v * v / std::conj(Cplx(10, row.q / 3));
        std::string br;
        for (int k = 1; k <= 3; ++k) br += " 0 " + std::to_string(k) + " " + row.source + "\n";
        for (int k = 1; k <= 3; ++k) {
            if (row.q == 0) {
                br += " " + std::to_string(k) + " 0 R " + exact(zload.real()) + "\n";
            } else {
                br += " " + std::to_string(k) + " " + std::to_string(k + 3) + " R " + exact(zload.real()) + "\n";
                br += " " + std::to_string(k + 3) + " 0 L " + exact(zload.imag() / w) + "\n";
            }
        }
        ModelCase c({.nodes = 6, .branches = {br}, .dimensions = kElementDims});
        c.begin([&] { SRC3_SETUP(row.ztype, kVll, kF, kAng, row.r, row.l, 0, 30, row.q, 1, 1, 0); });
        c.dynamics([] {
            const Int k = take_blocks(Footprint{.RTCF = 4}).RTCF;
            PVSRC3(1, 1, 2, 3, RTCF(k + 3), Logical(true), RTCF(k), RTCF(k + 1), RTCF(k + 2));
        });
        Real err = 0.0;
        c.each_step([&] {
            if (NSTEP * kDelt < 0.1) return;
            const Real shift[3] = {0.0, -kTwoPi / 3, kTwoPi / 3};
            for (Int p = 0; p < 3; ++p) {
                const Real a = w * NSTEP * kDelt + kAng * kDeg + shift[p];
                err = std::max(err, std::fabs(VNODE(p + 1, 1) - kSqrt2 * v * std::sin(a)));
            }
        });
        const ModelRun run = c.run(2400);
        report(run);
        ASSERT_FALSE(run.stopped) << run.out;
        EXPECT_LT(err, row.tol * kSqrt2 * v);
    }
}

TEST(Source3r, SequenceDataInBothModes) {
    const Real w = kTwoPi * 50;
    struct Row {
        Int mode, zero;
        Real a1, b1, a0, b0;
        Real r1, l1, r0, l0;
    };
    const Row rows[] = {
        {1, 1, 10, 0, 4, 0, 10, 0, 4, 0},
        {1, 1, 10, 90, 4, 90, 0, 10 / w, 0, 4 / w},
        {1, 1, 10, 60, 4, 60, 5, 10 * std::sin(60 * kDeg) / w, 8, 4 / (w * std::sin(60 * kDeg))},
        {1, 0, 10, 60, 4, 60, 5, 10 * std::sin(60 * kDeg) / w, 0, 0},
        {2, 1, 3, 4, 3, 4, 3, 4 / w, 25.0 / 3, 25 / (4 * w)},
        {2, 1, 3, 4, 3, 0, 3, 4 / w, 3, 1e10},
        {2, 1, 3, 4, 0, 4, 3, 4 / w, 1e10, 4 / w},
        {2, 1, 0, 4, 3, 4, 0, 4 / w, 25.0 / 3, 25 / (4 * w)},
    };
    for (const Row& r : rows) {
        Real r1 = -1, l1 = -1, r0 = -1, l0 = -1;
        SOURCE3R(r.mode, r.zero, r.a1, r.b1, r.a0, r.b0, 50, r1, l1, r0, l0);
        EXPECT_NEAR(r1, r.r1, 1e-12 * std::max(1.0, r.r1)) << r.mode << " " << r.b1;
        EXPECT_NEAR(l1, r.l1, 1e-15) << r.mode << " " << r.b1;
        EXPECT_NEAR(r0, r.r0, 1e-12 * std::max(1.0, r.r0)) << r.mode << " " << r.b0;
        EXPECT_NEAR(l0, r.l0, 1e-12 * std::max(1e-3, r.l0)) << r.mode << " " << r.b0;
    }
    // The parallel pair is the zero-sequence impedance itself.
    for (const Int mode : {1, 2}) {
        Real r1 = 0, l1 = 0, r0 = 0, l0 = 0;
        const Real a0 = mode == 1 ? 5.0 : 3.0, b0 = mode == 1 ? 53.13 : 4.0;
        SOURCE3R(mode, 1, 1, 1, a0, b0, 50, r1, l1, r0, l0);
        const Cplx z0 = mode == 1 ? std::polar(a0, b0 * kDeg) : Cplx(a0, b0);
        const Cplx par = 1.0 / (1.0 / r0 + 1.0 / Cplx(0, w * l0));
        EXPECT_NEAR(std::abs(par - z0), 0.0, 1e-12) << mode;
    }
}

TEST(Source3r, TooSmallDataStopsWithItsOneMessage) {
    const ModelNet none{.subsystems = 0};
    Real r1, l1, r0, l0;
    const auto call = [&](Int mode, Real a1, Real b1, Real f) {
        return [=, &r1, &l1, &r0, &l0] { SOURCE3R(mode, 1, a1, b1, 1, 1, f, r1, l1, r0, l0); };
    };
    ModelCase c(none);
    c.dynamics(call(1, 0, 30, 0));
    const ModelRun run = c.run(1);
    EXPECT_TRUE(run.stopped);
    EXPECT_NE(run.out.find("Positive sequence impedance too small"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Frequency too small"), std::string::npos) << run.out;
    EXPECT_TRUE(stops_with(none, call(2, 0, 0, 50), "Positive sequence impedance too small", "SOURCE3R"));
    EXPECT_TRUE(stops_with(none, call(2, 0, 1, 0), "Frequency too small", "SOURCE3R"));
}

TEST(SeriesParallel, ConversionsKeepTheImpedance) {
    Real rp = 0, xp = 0, r = 0, x = 0;
    SER2PAR(3, 4, rp, xp);
    EXPECT_DOUBLE_EQ(rp, 25.0 / 3);
    EXPECT_DOUBLE_EQ(xp, 25.0 / 4);
    // R + jX = RP || jXP.
    EXPECT_NEAR(std::abs(1.0 / (1.0 / rp + 1.0 / Cplx(0, xp)) - Cplx(3, 4)), 0.0, 1e-12);
    PAR2SER(rp, xp, r, x);
    EXPECT_NEAR(r, 3, 1e-12);
    EXPECT_NEAR(x, 4, 1e-12);
    SER2PAR(0, 4, rp, xp);
    EXPECT_EQ(rp, 1e6);
    SER2PAR(1e-4, 1e-4, rp, xp);
    EXPECT_EQ(rp, 0.0);
    EXPECT_EQ(xp, 0.0);
    PAR2SER(0, 4, r, x);
    EXPECT_EQ(r, 0.0);
    EXPECT_EQ(x, 0.0);
}

}  // namespace
}  // namespace kesta::test
