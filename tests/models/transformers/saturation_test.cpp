// Saturation of magnetic-circuit transformers: the B-H lookups, the per-step
// update's bookkeeping, the enable ramp, and a saturating UMEC transformer run on
// a source against its magnetising-current peaks.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <iostream>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "models/transformers/transformers.hpp"
#include "network/network.hpp"
#include "run/run.hpp"
#include "support/modelcase.hpp"

namespace kesta::test {
namespace {

const std::string kTwoWindingCore = "2 1 /\n 1 0 1 1\n 2 0 1 1\n 1 1 1 1 0 0 0\n 1 1\n 1 1 2 1.5 /\n 0 5 3\n";

ModelNet two_winding_net(const std::string& extra = "") {
    return {.nodes = 2,
            .branches = {" 1 0 E 0\n 2 0 R 1e9\n" + extra + "TRANSFORMERS:\n" + kTwoWindingCore},
            .dimensions = " WINDINGS = 3\n TRAFOS = 1\n",
            .parameters = " INTERPOLATE = NO\n"};
}

// The 100 MVA, 230/115 kV UMEC transformer on a four-point saturation curve.
void saturating_umec(Int t = 1) {
    for (Int f = 1; f <= 28; ++f) UMECIN(f) = 0.0;
    const Real x[4] = {1, 2, 10, 100}, y[4] = {1.0, 1.1, 1.2, 1.3};
    for (Int p = 0; p < 4; ++p) {
        UMECIN(9 + p) = x[p];
        UMECIN(19 + p) = y[p];
    }
    UMEC_TF_2WDG(t, 100, 50, 0.1, 230, 115, 1, 1, 1);
}

void curve(std::initializer_list<std::pair<Real, Real>> pts) {
    for (Int i = 1; i <= 10; ++i) TRBHH(i, 1) = TRBHB(i, 1) = 0.0;
    Int i = 1;
    for (const auto& [h, b] : pts) {
        TRBHH(i, 1) = h;
        TRBHB(i, 1) = b;
        ++i;
    }
    TRSATON(1) = 1;
}

TEST(Saturation, LookupsFollowTheCurveBothWays) {
    ModelCase c(two_winding_net());
    bool ran = false;
    c.begin([&] {
        ran = true;
        curve({{1, 1}, {2, 1.5}, {4, 1.8}});
        struct Case {
            Real phi, f, p;
            Int seg;
        };
        for (const Case& k : std::vector<Case>{{0.5, 1, 0.5, 0},
                                               {1.2, 2.8, 1.2 / 2.8, 1},
                                               {-1.2, -2.8, 1.2 / 2.8, 1},
                                               {2.1, 12, 2.1 / 12, 1},
                                               {0.0, 0.0, 0.5, 0}}) {
            Real f = -1, p = -1;
            Int seg = -1;
            BH_MMF(1, k.phi, f, seg, 1.0, 2.0, p);
            EXPECT_NEAR(f, k.f, 1e-12) << k.phi;
            EXPECT_NEAR(p, k.p, 1e-12) << k.phi;
            EXPECT_EQ(seg, k.seg) << k.phi;
            Real back = -1;
            BH_FLUX(1, k.f, back, seg, 1.0, 2.0, p);
            EXPECT_NEAR(back, k.phi, 1e-12) << k.f;
            EXPECT_EQ(seg, k.seg) << k.f;
        }
        // On a segment the force is H(i-1) + (b - B(i-1))/mu, times the length,
        // to the last bit: here mu = 0.15 on the segment from (2, 1.5) to (4, 1.8).
        for (const Real phi : {1.547, 1.552, 1.78}) {
            Real f = 0, p = 0;
            Int seg = 0;
            BH_MMF(1, phi, f, seg, 1.0, 2.0, p);
            const Real mu = (1.8 - 1.5) / (4.0 - 2.0);
            EXPECT_EQ(f, 2.0 * (2.0 + (phi - 1.5) / mu)) << phi;
            EXPECT_EQ(p, phi / f) << phi;
        }
        // A flat last segment keeps a finite force, and the inverse comes back.
        curve({{1, 1}, {2, 1.5}, {4, 1.5}});
        Real f = 0, p = 0, back = 0;
        Int seg = 0;
        BH_MMF(1, 1.6, f, seg, 1.0, 2.0, p);
        EXPECT_TRUE(std::isfinite(f) && f > 4 * 2) << f;
        BH_FLUX(1, f, back, seg, 1.0, 2.0, p);
        EXPECT_NEAR(back, 1.6, 1e-9);
        // A one-point curve stays linear beyond its point (SEG 0), slope B(1)/H(1) = 0.5 both ways.
        curve({{2, 1}});
        BH_MMF(1, 1.5, f, seg, 1.0, 2.0, p);
        EXPECT_EQ(seg, 0);
        EXPECT_NEAR(f, 2.0 * 1.5 / 0.5, 1e-12);
        for (const Real force : {2.0, 8.0}) {
            BH_FLUX(1, force, back, seg, 1.0, 2.0, p);
            EXPECT_EQ(seg, 0) << force;
            EXPECT_NEAR(back, force / 2.0 * 0.5, 1e-12) << force;
        }
        // Without curve data: linear with TRMU.
        TRSATON(1) = 0;
        TRMU(1) = 0.25;
        BH_MMF(1, 1.6, f, seg, 2.0, 4.0, p);
        EXPECT_EQ(seg, 0);
        EXPECT_NEAR(p, 0.125, 1e-15);
        EXPECT_NEAR(f, 12.8, 1e-12);
    });
    const ModelRun r = c.run(1);
    EXPECT_TRUE(ran && !r.stopped) << r.out;
}

// Winding 1 of the 100 MVA, 230/115 kV UMEC transformer on a source of pu times
// rated voltage starting at its peak; the mean of the positive and negative peaks
// (A) of the winding current over cycles 3 to 5.
double magnetising_peak(double pu, bool ramp) {
    const double w = 100 * std::numbers::pi, vp = pu * 230 * std::sqrt(2.0);
    ModelCase c(two_winding_net());
    double hi = -1e30, lo = 1e30;
    c.begin([] { saturating_umec(); });
    c.dynamics([&] {
        EBR(1, 1) = vp * std::sin(w * TIME + std::numbers::pi / 2);
        if (ramp) SATRAMP(1, 1, 50);
    });
    c.each_step([&] {
        if (NSTEP < 800) return;
        hi = std::max(hi, 1000 * TRWCURTOT(1, 1));
        lo = std::min(lo, 1000 * TRWCURTOT(1, 1));
    });
    const ModelRun r = c.run(2000);
    EXPECT_FALSE(r.stopped) << r.out;
    return (hi - lo) / 2;
}

TEST(Saturation, UmecTransformerDrawsItsMagnetisingPeaks) {
    struct Case {
        double pu;
        bool ramp;
        double amps;
    };
    for (const Case& k : std::vector<Case>{{1.15, true, 36.89}, {1.05, true, 9.223}, {0.9, true, 5.534},
                                           {1.15, false, 7.07}})
        EXPECT_NEAR(magnetising_peak(k.pu, k.ramp), k.amps, 0.03 * k.amps) << k.pu << " ramp " << k.ramp;
}

TEST(Saturation, UpdateMarksSegmentChangesOnceAndKeepsTheYokeFlux) {
    // Three windings, core type 4, driven on winding 1; the yoke carries limb 1
    // minus limb 4 at the end of every step, and RETRIANG is set in the steps in
    // which some branch changes its segment, not after.
    ModelCase c({.nodes = 3,
                 .branches = {" 1 0 E 0\n 2 0 R 1e9\n 3 0 R 1e9\nTRANSFORMERS:\n"
                              "3 1 /\n 1 0 1 1\n 2 0 1 1\n 3 0 1 1\n 1 1 1 1 0 0 0\n 1 1\n 1 1 2 1.5 /\n 0 7 4\n"},
                 .dimensions = " WINDINGS = 3\n TRAFOS = 1\n",
                 .parameters = " INTERPOLATE = NO\n"});
    c.begin([] {
        for (Int f = 1; f <= 28; ++f) UMECIN(f) = 0.0;
        UMECIN(9) = 1;
        UMECIN(19) = 1.0;
        UMECIN(10) = 10;
        UMECIN(20) = 1.2;
        UMEC_TF_3WDG(1, 100, 50, 0.1, 230, 115, 11, 1, 1, 1);
    });
    int changes = 0;
    std::vector<Int> seg(8, 0);
    c.dynamics([&] {
        EBR(1, 1) = 1.2 * 230 * std::sqrt(2.0) * std::sin(100 * std::numbers::pi * TIME + std::numbers::pi / 2);
        SATRAMP(1, 1, 50);
    });
    c.each_step([&] {
        bool changed = false;
        for (Int b = 1; b <= 7; ++b) {
            changed = changed || TRBRSEG(b, 1) != seg[static_cast<std::size_t>(b)];
            seg[static_cast<std::size_t>(b)] = TRBRSEG(b, 1);
        }
        changes += changed;
        EXPECT_NEAR(TRBRFLUX(7, 1), TRBRFLUX(1, 1) - TRBRFLUX(4, 1), 1e-12 * (1 + std::fabs(TRBRFLUX(1, 1))));
    });
    const ModelRun r = c.run(800);
    EXPECT_FALSE(r.stopped) << r.out;
    EXPECT_GE(changes, 4);  // into and out of saturation, twice a cycle
}

// Core types 1, 2 and 5, one update from a set state: the limbs integrate their
// voltages, every node of the core conserves flux, the leakage and air paths carry
// their force times their permeance, the yokes and outer limbs follow the curve,
// and the injection is the core solved with this step's permeances less the
// installed admittance's currents, times the ramp.
TEST(Saturation, UpdateFollowsTheMagneticCircuitOfEachCoreType) {
    struct Law {
        Int b;
        std::vector<Int> sum;  // signed branches whose fluxes add up to branch b's
    };
    struct Core {
        Int ct, n, m;
        std::vector<Law> nodes;
    };
    const std::vector<Core> cores = {{1, 6, 17, {{13, {1, -7, -15}}, {14, {5, -11, -17}}}},
                                     {2, 6, 19, {{16, {3, -9, 13, 14}}, {18, {1, -7, -13, -15}},
                                                 {19, {5, -11, -14, -17}}}},
                                     {5, 4, 9, {{9, {1, -5}}}}};
    const Real la = 1, ll = 2, ya = 1.5, yl = 3, oa = 0.8, ol = 2.5, p0 = 0.01;
    for (const Core& k : cores) {
        const Int n = k.n;
        std::string section = std::to_string(n) + " 1 /\n", branches;
        for (Int w = 1; w <= n; ++w) {
            section += " " + std::to_string(w) + " 0 " + std::to_string(100 + 10 * w) + " " +
                       std::to_string(0.002 * w) + "\n";
            branches += " " + std::to_string(w) + " 0 R 1e9\n";
        }
        section += " 1 2 1.5 3 0.8 2.5 0.01\n 1 1\n 1 1 2 1.5 4 1.8 /\n 0 " + std::to_string(k.m) + " " +
                   std::to_string(k.ct) + "\n";
        ModelCase c({.nodes = n,
                     .branches = {branches + "TRANSFORMERS:\n" + section},
                     .dimensions = " WINDINGS = 6\n TRAFOS = 1\n",
                     .parameters = " INTERPOLATE = NO\n"});
        bool ran = false;
        c.begin([&] {
            ran = true;
            // Windings at different voltages and currents; the last two limbs above the knee.
            std::array<Real, 24> v{}, i{}, turns{}, phi{}, f{}, p{};
            const auto flux_before = [n](Int w) { return w <= n - 2 ? 0.15 * w - 0.4 : 1.1 + 0.15 * w; };
            for (Int w = 1; w <= n; ++w) {
                v[w] = 20.0 * w - 50;
                i[w] = 1e-4 * (w % 2 == 0 ? w : -w);
                turns[w] = 100 + 10 * w;
                VNODE(w, 1) = v[w];
                TRWVOLT(w, 1) = 0.5 * v[w];
                TRWCUR(w, 1) = i[w];
                TRSATINJ(w, 1) = 0.0;
                TRBRFLUX(w, 1) = flux_before(w);
            }
            TRSATACT(1) = 1;
            TRSATRAMP(1) = 0.5;
            DSMSAT(1, 1);
            const Real tol = 1e-12;
            Int seg = 0;
            for (Int w = 1; w <= n; ++w) {
                phi[w] = DELT / (2 * turns[w]) * 1000 * 1.5 * v[w] + flux_before(w);  // trapezoidal
                EXPECT_NEAR(TRBRFLUX(w, 1), phi[w], tol) << k.ct << " limb " << w;
                BH_MMF(1, phi[w], f[w], seg, la, ll, p[w]);
                p[n + w] = 0.002 * w;
                phi[n + w] = (1000 * turns[w] * i[w] - f[w]) * p[n + w];
                EXPECT_NEAR(TRBRFLUX(n + w, 1), phi[n + w], tol * 1000) << k.ct << " leakage " << w;
            }
            const auto pair_mmf = [&](Int a) { return 1000 * (turns[a] * i[a] + turns[a + 1] * i[a + 1]); };
            std::vector<Int> forced;  // branches whose flux follows from forces, not from a node law
            if (k.ct == 1) {
                for (Int q = 0; q < 3; ++q) {
                    p[15 + q] = p0;
                    phi[15 + q] = (pair_mmf(2 * q + 1) - f[2 * q + 1] - f[2 * q + 2]) * p0;
                }
                forced = {15, 16, 17};
            } else if (k.ct == 2) {
                // The outer limbs' force: the pair's ampere-turns less its limb forces times the limb length.
                for (Int q = 0; q < 3; ++q) f[15 + q] = pair_mmf(2 * q + 1) - (f[2 * q + 1] + f[2 * q + 2]) * ll;
                for (const Int b : {15, 17}) BH_FLUX(1, f[b], phi[b], seg, oa, ol, p[b]);
                f[13] = f[15] - f[16];
                f[14] = f[17] - f[16];
                for (const Int b : {13, 14}) BH_FLUX(1, f[b], phi[b], seg, ya, yl, p[b]);
                p[16] = p[18] = p[19] = p0;
                forced = {13, 14, 15, 17};
            }
            for (const Int b : forced) EXPECT_NEAR(TRBRFLUX(b, 1), phi[b], tol) << k.ct << " branch " << b;
            for (const Law& law : k.nodes) {
                Real sum = 0;
                for (const Int b : law.sum) sum += b > 0 ? TRBRFLUX(b, 1) : -TRBRFLUX(-b, 1);
                EXPECT_NEAR(TRBRFLUX(law.b, 1), sum, tol) << k.ct << " node of branch " << law.b;
                phi[law.b] = TRBRFLUX(law.b, 1);
                // A yoke closed by a node law takes its permeance from the curve.
                if (k.ct != 2) BH_MMF(1, phi[law.b], f[law.b], seg, ya, yl, p[law.b]);
            }
            // The injection against the core solved here with these permeances.
            std::array<Real, UMEC_MATSIZE> ys{};
            std::array<Real, UMEC_MAXBR> cw{};
            const auto from1 = [](const std::array<Real, 24>& a) {
                return std::span<const Real>(a.data() + 1, UMEC_MAXBR);
            };
            UMEC_CORE(from1(p), from1(turns), from1(v), from1(phi), n, k.m, ys, cw, k.ct);
            for (Int r = 1; r <= n; ++r) {
                Real want = cw[static_cast<std::size_t>(r - 1)];
                for (Int j = 1; j <= n; ++j) {
                    const Real x = 2 * turns[j] * phi[j] / (DELT * 1000) + v[j];
                    want += ys[static_cast<std::size_t>((r - 1) + UMEC_MAXBR * (j - 1))] * v[j] -
                            TRWMAT2(r, j, 1) * (v[j] + x);
                }
                EXPECT_NEAR(TRSATINJ(r, 1), 0.5 * want, 1e-9 * (1 + std::fabs(want))) << k.ct << " winding " << r;
            }
            EXPECT_NE(TRSATINJ(n, 1), 0.0) << k.ct;
            TRSATACT(1) = 0;
        });
        const ModelRun r = c.run(1);
        EXPECT_TRUE(ran && !r.stopped) << r.out;
    }
}

TEST(Saturation, CoreTypeZeroActsAsThreeSeparateTwoWindingCores) {
    // Core type 0 joins its windings in three pairs (1, 2), (3, 4), (5, 6) whose
    // magnetic circuits share no branch: each pair of a six-winding core of the
    // two-winding transformer's data behaves as that transformer does. Transformers
    // 1..3 (core type 3) and the pairs of transformer 4 share the primaries at 1.15,
    // 1.05 and 0.9 pu: the first two saturate, the third stays below the knee at
    // 1 pu flux while the core as a whole is saturated.
    const double w = 100 * std::numbers::pi, pu[3] = {1.15, 1.05, 0.9};
    std::string section;
    for (Int q = 1; q <= 3; ++q)
        section += "2 1 /\n " + std::to_string(q) + " 0 1 1\n " + std::to_string(q + 3) + " 0 1 1\n" +
                   " 1 1 1 1 0 0 0\n 1 1\n 1 1 2 1.5 /\n 0 5 3\n";
    section += "6 1 /\n 1 0 1 1\n 7 0 1 1\n 2 0 1 1\n 8 0 1 1\n 3 0 1 1\n 9 0 1 1\n"
               " 1 1 1 1 0 0 0\n 1 1\n 1 1 2 1.5 /\n 0 15 0\n";
    std::string branches = " 1 0 E 0\n 2 0 E 0\n 3 0 E 0\n";
    for (Int k = 4; k <= 9; ++k) branches += " " + std::to_string(k) + " 0 R 1e9\n";
    ModelCase c({.nodes = 9,
                 .branches = {branches + "TRANSFORMERS:\n" + section},
                 .dimensions = " WINDINGS = 6\n TRAFOS = 4\n",
                 .parameters = " INTERPOLATE = NO\n"});
    Real off_block = 0, block = 0, y11 = 0;  // largest deviations of transformer 4's Y from transformer 1's
    c.begin([&] {
        for (Int t = 1; t <= 3; ++t) saturating_umec(t);
        // The scaled curve and core of the last call, its windings thrice.
        for (Int k = 3; k <= 6; ++k)
            for (Int f = 1; f <= 2; ++f) TRUMECWDG(k, f) = TRUMECWDG(k - 2, f);
        TRANSFORMER(4, 3);
        y11 = TRWMAT2(1, 1, 1);
        for (Int i = 1; i <= 6; ++i)
            for (Int j = 1; j <= 6; ++j) {
                const Real y = TRWMAT2(i, j, 4);
                if ((i + 1) / 2 == (j + 1) / 2)
                    block = std::max(block, std::fabs(y - TRWMAT2(2 - i % 2, 2 - j % 2, 1)));
                else
                    off_block = std::max(off_block, std::fabs(y));
            }
    });
    c.dynamics([&] {
        for (Int q = 1; q <= 3; ++q) {
            EBR(q, 1) = pu[q - 1] * 230 * std::sqrt(2.0) * std::sin(w * TIME + std::numbers::pi / 2);
            SATRAMP(1, q, 50);
        }
        SATRAMP(1, 4, 50);
    });
    // Per pair: the largest current and injection differences (kA), the yoke's
    // deviations from its branch law and from the two-winding core's yoke (Wb), the
    // peak current and the steps in which the two-winding core injects.
    Real current[3] = {}, injection[3] = {}, law[3] = {}, yoke[3] = {}, peak[3] = {};
    Int saturated[3] = {};
    c.each_step([&] {
        for (Int q = 1; q <= 3; ++q) {
            const std::size_t p = static_cast<std::size_t>(q - 1);
            for (Int k = 1; k <= 2; ++k) {
                const Int wk = 2 * q - 2 + k;
                current[p] = std::max(current[p], std::fabs(TRWCURTOT(wk, 4) - TRWCURTOT(k, q)));
                injection[p] = std::max(injection[p], std::fabs(TRSATINJ(wk, 4) - TRSATINJ(k, q)));
            }
            peak[p] = std::max(peak[p], std::fabs(TRWCURTOT(2 * q - 1, 4)));
            saturated[p] += TRSATINJ(1, q) != 0.0;
            // The yoke of each pair carries its limb's flux less the winding's leakage flux.
            const Real branch_law = TRBRFLUX(2 * q - 1, 4) - TRBRFLUX(2 * q + 5, 4);
            law[p] = std::max(law[p], std::fabs(TRBRFLUX(12 + q, 4) - branch_law));
            yoke[p] = std::max(yoke[p], std::fabs(TRBRFLUX(12 + q, 4) - TRBRFLUX(5, q)));
        }
    });
    const ModelRun r = c.run(800);
    ASSERT_FALSE(r.stopped) << r.out;
    EXPECT_LE(block, 1e-12 * y11);
    EXPECT_EQ(off_block, 0.0);
    for (std::size_t p = 0; p < 3; ++p) {
        EXPECT_LE(current[p], 1e-9 * peak[0]) << "pair " << p + 1;
        EXPECT_LE(injection[p], 1e-9 * peak[0]) << "pair " << p + 1;
        EXPECT_LE(law[p], 1e-12 * 6) << "pair " << p + 1;  // fluxes up to about 5.3 Wb
        EXPECT_LE(yoke[p], 1e-9 * 6) << "pair " << p + 1;
    }
    EXPECT_GT(saturated[0], 0);
    EXPECT_GT(saturated[1], 0);
    EXPECT_EQ(saturated[2], 0);
    // The pairs see their own voltages: the magnetising peak grows steeply with it.
    EXPECT_GT(peak[0], 2 * peak[1]);
    EXPECT_GT(peak[1], peak[2]);
}

TEST(Saturation, SegmentChangeMarksTheSubsystemOnlyWhenItHappens) {
    ModelCase c(two_winding_net());
    bool ran = false;
    c.begin([&] {
        ran = true;
        for (Int f = 1; f <= 28; ++f) UMECIN(f) = 0.0;
        UMECIN(9) = 1;
        UMECIN(19) = 1.0;
        UMECIN(10) = 10;
        UMECIN(20) = 1.2;
        UMEC_TF_2WDG(1, 100, 50, 0.1, 230, 115, 1, 1, 1);
        VNODE(1, 1) = VNODE(2, 1) = 0.0;
        TRBRFLUX(1, 1) = TRBRFLUX(2, 1) = 1.1 * TRBHB(1, 1);  // above the knee
        for (const bool expect : {true, false}) {
            RETRIANG(1) = false;
            DSMSAT(1, 1);
            EXPECT_EQ(static_cast<bool>(RETRIANG(1)), expect) << TRSATON(1) << " " << TRBHB(1, 1) << " " << TRBRFLUX(1, 1);
            EXPECT_EQ(TRBRSEG(1, 1), 1);
            EXPECT_EQ(TRSATINJ(1, 1), 0.0);  // the ramp is off
        }
    });
    const ModelRun r = c.run(1);
    EXPECT_TRUE(ran && !r.stopped) << r.out;
}

TEST(Saturation, RampEnablesAtOnceOrOverHalfACycle) {
    struct Sample {
        Int step;
        Real factor;
        Int act;
    };
    // SATRAMP: on from time zero, off at step 200 (T = 10 ms), 50 Hz: 1 at once,
    // then down to 0 at T + 10 ms. SATRAMP_RUN: up over the first half cycle.
    for (const bool pair : {false, true}) {
        ModelCase c(two_winding_net());
        std::vector<Sample> got;
        Int nexc = 0, nrtcf = 0, nstori = 0, nstorf = 0;
        if (pair) c.begin([] { SATRAMP_SET(50); });
        c.dynamics([&] {
            const Int enab = NSTEP < 200 || pair ? 1 : 0;
            const Int e0 = NEXC, r0 = NRTCF, i0 = NSTORI, f0 = NSTORF;
            if (pair)
                SATRAMP_RUN(enab, 1);
            else
                SATRAMP(enab, 1, 50);
            nexc = NEXC - e0, nrtcf = NRTCF - r0, nstori = NSTORI - i0, nstorf = NSTORF - f0;
            if (NSTEP == 0 || NSTEP == 50 || NSTEP == 199 || NSTEP == 300 || NSTEP == 399 || NSTEP == 400)
                got.push_back({NSTEP, TRSATRAMP(1), TRSATACT(1)});
        });
        const ModelRun r = c.run(400);
        ASSERT_FALSE(r.stopped) << r.out;
        const std::vector<Sample> want =
            pair ? std::vector<Sample>{{0, 0.0, 0}, {50, 0.25, 1}, {199, 0.995, 1}, {300, 1, 1}, {399, 1, 1}, {400, 1, 1}}
                 : std::vector<Sample>{{0, 1, 1}, {50, 1, 1}, {199, 1, 1}, {300, 0.5, 1}, {399, 0.005, 1}, {400, 0, 0}};
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t k = 0; k < want.size(); ++k) {
            EXPECT_NEAR(got[k].factor, want[k].factor, 1e-9) << pair << " step " << want[k].step;
            EXPECT_EQ(got[k].act, want[k].act) << pair << " step " << want[k].step;
        }
        if (pair) {
            EXPECT_EQ(nrtcf, 2);
            EXPECT_EQ(nstori, 1);
            EXPECT_EQ(nstorf, 2);
        } else {
            EXPECT_EQ(nexc, 5);
        }
    }
    // No frequency: the warnings and the fallback ramps (50 Hz, 60 Hz).
    for (const bool pair : {false, true}) {
        ModelCase c(two_winding_net());
        Real rate = 0, duration = 0;
        if (pair) c.begin([&] {
            SATRAMP_SET(0.0);
            rate = RTCF(NRTCF - 2);
            duration = RTCF(NRTCF - 1);
        });
        c.dynamics([&] {
            const Int b = NEXC + 1;
            if (pair)
                SATRAMP_RUN(1, 1);
            else {
                SATRAMP(0, 1, 0.0);
                rate = STOR(b + 3);
                duration = STOR(b + 4);
            }
        });
        const ModelRun r = c.run(1);
        ASSERT_FALSE(r.stopped) << r.out;
        if (pair) {
            EXPECT_NE(r.out.find("***WARN*** Frequency is 0 or negative, assuming 60Hz"), std::string::npos) << r.out;
            EXPECT_EQ(rate, 120.0);
            EXPECT_NEAR(duration, 1.0 / 120, 1e-15);  // half a cycle of 60 Hz
        } else {
            EXPECT_NE(r.out.find(" Warning: Trafo            1 frequency is 0 or negative"), std::string::npos)
                << r.out;
            EXPECT_EQ(rate, 100.0);
            EXPECT_NEAR(duration, 0.01, 1e-15);
        }
    }
}

TEST(Saturation, FluxMonitorAndProduct) {
    ModelCase c(two_winding_net());
    c.dynamics([] {
        const Int b = NEXC + 1;
        for (Int k = 1; k <= 5; ++k) TRBRFLUX(k, 1) = 0.5 * k;
        TRFLUXOUT(1);
        EXPECT_EQ(NEXC, b + 18);
        for (Int k = 1; k <= 5; ++k) EXPECT_EQ(STOR(b + k - 1), 0.5 * k);
        std::vector<Real> a(23 * 23, 0.0), m(23 * 23, 0.0), out(23 * 23, -1.0);
        a[0] = 1, a[23] = 2, a[1] = 3, a[24] = 4;  // [[1, 2], [3, 4]]
        m[0] = 5, m[1] = 6;                         // [[5], [6]]
        MATMUL23(2, 2, 0, 1, a, m, out);
        EXPECT_EQ(out[0], 17.0);
        EXPECT_EQ(out[1], 39.0);
        EXPECT_EQ(out[23], -1.0);
        // All 23 rows is within the limit.
        MATMUL23(23, 1, 0, 1, a, m, out);
        EXPECT_EQ(out[22], 0.0);
        EXPECT_EQ(out[1], 15.0);
    });
    const ModelRun r = c.run(1);
    EXPECT_FALSE(r.stopped) << r.out;
}

// A transformer number outside the table stops the ramp and the flux monitor
// under their names; matrix sizes beyond the leading dimension stop the product.
TEST(Saturation, RampMonitorAndProductRefuseArgumentsOutsideTheirTables) {
    const struct {
        const char* name;
        bool pair;
        std::function<void()> call;
        const char* text;
    } cases[] = {
        {"SATRAMP", false, [] { SATRAMP(1, 2, 50); },
         "Transformer number 2 is not in the table of 1 transformers read"},
        {"SATRAMP_RUN", true, [] { SATRAMP_RUN(1, 0); },
         "Transformer number 0 is not in the table of 1 transformers read"},
        {"TRFLUXOUT", false, [] { TRFLUXOUT(2); }, "Transformer number 2 is not in the table of 1 transformers read"},
        {"MATMUL23", false,
         [] {
             std::vector<Real> a(23 * 23, 1.0), b(23 * 23, 1.0), c(23 * 23, 0.0);
             MATMUL23(24, 2, 0, 23, a, b, c);
         },
         "Matrix sizes must be 23 or fewer: N = 24, K = 2, M = 23"},
        {"MATMUL23", false,
         [] {
             std::vector<Real> a(23 * 23, 1.0), b(23 * 23, 1.0), c(23 * 23, 0.0);
             MATMUL23(2, 2, 0, 24, a, b, c);
         },
         "Matrix sizes must be 23 or fewer: N = 2, K = 2, M = 24"},
    };
    for (const auto& k : cases) {
        ModelCase c(two_winding_net());
        if (k.pair) c.begin([] { SATRAMP_SET(50); });
        c.dynamics(k.call);
        const ModelRun r = c.run(1);
        EXPECT_TRUE(r.stopped) << k.name;
        EXPECT_NE(r.out.find(std::string("***INFO*** ") + k.text), std::string::npos) << k.name << "\n" << r.out;
        EXPECT_NE(r.out.find(std::string("Abnormal termination of KESTA by ") + k.name), std::string::npos) << r.out;
    }
}

TEST(Saturation, SnapshotStartContinuesBitForBit) {
    // The saturating UMEC transformer at 1.15 pu, its ramp switched off and on again
    // across the snapshot, so that the flux, the segments and the ramp carry over.
    const double w = 100 * std::numbers::pi, vp = 1.15 * 230 * std::sqrt(2.0);
    ModelNet net = two_winding_net();
    net.parameters += " REMOVE_CHATTER = NO\n";
    ModelCase c(net);
    c.begin([] { saturating_umec(); });
    std::vector<Real> whole, continued;
    c.dynamics([&] {
        EBR(1, 1) = vp * std::sin(w * TIME + std::numbers::pi / 2);
        SATRAMP(NSTEP < 590 || NSTEP > 640 ? 1 : 0, 1, 50);
    });
    c.each_step([&] {
        std::vector<Real>& out = STARTMODE == "SNAP" ? continued : whole;
        out.push_back(TRWCURTOT(1, 1));
        out.push_back(TRSATINJ(1, 1));
        out.push_back(VNODE(2, 1));
    });
    constexpr Int kAt = 600, kSteps = 900;
    const ContinuedRuns r = c.run_continued(kSteps, kAt);
    ASSERT_FALSE(r.whole.stopped) << r.whole.out;
    ASSERT_FALSE(r.continued.stopped) << r.continued.out;
    ASSERT_EQ(whole.size(), (kSteps + 1) * 3u);
    ASSERT_EQ(continued.size(), (kSteps - kAt) * 3u);
    Int saturated = 0;
    for (std::size_t k = 1; k < continued.size(); k += 3) saturated += continued[k] != 0.0;
    EXPECT_GT(saturated, 50);
    for (std::size_t k = 0; k < continued.size(); ++k)
        ASSERT_EQ(continued[k], whole[(kAt + 1) * 3 + k]) << "step " << kAt + 1 + k / 3 << " item " << k % 3;
}

}  // namespace
}  // namespace kesta::test
