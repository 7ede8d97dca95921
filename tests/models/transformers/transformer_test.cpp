// The transformer set-up TRANSFORMER at time zero: its matrices in each MODE, the
// change of GM by the new admittance minus the old, its checks and stops; and
// transformers run end to end against the phasor solution of coupled windings
// and against an independent trapezoidal solution.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "models/transformers/transformers.hpp"
#include "network/gmstore.hpp"
#include "network/network.hpp"
#include "support/reference.hpp"
#include "run/run.hpp"
#include "support/modelcase.hpp"

namespace kesta::test {
namespace {

Real gm(Int ss, Int i, Int j) {
    GmView v;
    GETGM(ss, v);
    return v(i, j);
}

// Fills TRWMAT1, TRSETMAT1 and TRSETMAT2 of t as an earlier transformer could have
// left them (TRWMAT2 keeps the admittance that GM holds).
void soil_slices(Int t, Real v) {
    for (Int i = 1; i <= TRWMAT1.extent(1); ++i)
        for (Int j = 1; j <= TRWMAT1.extent(2); ++j)
            TRWMAT1(i, j, t) = TRSETMAT1(i, j, t) = TRSETMAT2(i, j, t) = v;
}

// Pairs (R, X) of the packed lower triangle: TRINMAT(2i-1, j), TRINMAT(2i, j).
void put(Int i, Int j, Real r, Real x) {
    TRINMAT(2 * i - 1, j) = r;
    TRINMAT(2 * i, j) = x;
}

// Runs one step of a case whose page holds the resistors of `branches` and the
// TRANSFORMERS: text, with `setup` as its begin routine.
ModelRun set_up(Int nodes, const std::string& branches, const std::string& section, std::function<void()> setup) {
    ModelCase c({.nodes = nodes,
                 .branches = {branches + "TRANSFORMERS:\n" + section},
                 .dimensions = " WINDINGS = 3\n TRAFOS = 2\n"});
    c.begin(std::move(setup));
    return c.run(1);
}

TEST(Transformer, OneWindingInEitherModeGivesTheTrapezoidalCompanion) {
    // r = 1 ohm, l = 0.1 H (or Gamma = 10), DELT = 50 us: Y = 1/(1 + 4000).
    for (const Int mode : {1, 2}) {
        bool ran = false;
        const ModelRun r = set_up(1, " 1 0 R 100\n", "1 0 1\n 1 0\n", [&] {
            ran = true;
            const Real before = gm(1, 1, 1) - TRWMAT2(1, 1, 1);  // the resistor alone
            soil_slices(1, 9.0);
            put(1, 1, 1.0, mode == 1 ? 10.0 : 0.1);
            TRANSFORMER(1, mode);
            EXPECT_NEAR(TRWMAT2(1, 1, 1), 1.0 / 4001, 1e-15) << mode;
            EXPECT_NEAR(TRWMAT1(1, 1, 1), 3999.0 / 4001, 1e-13) << mode;
            EXPECT_NEAR(gm(1, 1, 1), before + 1.0 / 4001, 1e-15) << mode;
            EXPECT_EQ(TRSETMAT1(1, 1, 1), 1.0);
            for (Int i = 1; i <= 3; ++i)
                for (Int j = 1; j <= 3; ++j) {
                    if (i == 1 && j == 1) continue;
                    EXPECT_EQ(TRWMAT1(i, j, 1), 0.0) << i << j;
                    EXPECT_EQ(TRWMAT2(i, j, 1), 0.0) << i << j;
                    EXPECT_EQ(TRSETMAT1(i, j, 1), 0.0) << i << j;
                    EXPECT_EQ(TRSETMAT2(i, j, 1), 0.0) << i << j;
                }
            // A second call changes GM by nothing.
            const Real once = gm(1, 1, 1);
            TRANSFORMER(1, mode);
            EXPECT_EQ(gm(1, 1, 1), once);
        });
        EXPECT_TRUE(ran && !r.stopped) << r.out;
    }
}

TEST(Transformer, ModeOneWithoutResistanceIsHalfStepGamma) {
    const ModelRun r = set_up(2, " 1 0 R 100\n 2 0 R 100\n", "2 0 1\n 1 0\n 2 0\n", [] {
        const Real h = DELT / 2;
        put(1, 1, 0, 4.0);
        put(1, 2, 0, -1.0);
        put(2, 2, 0, 3.0);
        TRANSFORMER(1, 1);
        const Real y[2][2] = {{4 * h, -h}, {-h, 3 * h}};
        for (Int i = 1; i <= 2; ++i)
            for (Int j = 1; j <= 2; ++j) {
                EXPECT_NEAR(TRWMAT2(i, j, 1), y[i - 1][j - 1], 1e-18);
                EXPECT_EQ(TRWMAT1(i, j, 1), i == j ? 1.0 : 0.0);
            }
        // Both windings to ground: Y11 + Y12 at (1, 1), -Y12 between the nodes.
        EXPECT_NEAR(gm(1, 1, 1), 0.01 + y[0][0] + y[0][1], 1e-15);
        EXPECT_NEAR(gm(1, 1, 2), -y[0][1], 1e-15);
    });
    EXPECT_FALSE(r.stopped) << r.out;
}

TEST(Transformer, AdmittanceChangeEntersGmByTheOrderedPairRule) {
    // Windings 1-2 and 1-3 share node 1; winding 3 runs from ground to node 4.
    // Reference: for every ordered pair (k, j) and dY = Y - Y0, row P_k takes -dY
    // at column P_j and +dY at N_j, row N_k the opposite; a ground column is the
    // row's own diagonal, a column equal to the row's node is skipped.
    const ModelRun r = set_up(4, " 1 0 R 100\n 2 0 R 100\n 3 0 R 100\n 4 0 R 100\n",
                              "3 0 1\n 1 2\n 1 3\n 0 4\n", [] {
        const Int P[3] = {1, 1, 0}, N[3] = {2, 3, 4};
        double ref[5][5] = {};
        for (Int a = 1; a <= 4; ++a)
            for (Int b = 1; b <= 4; ++b) ref[a][b] = gm(1, a, b);
        Mat y0(3, std::vector<double>(3));
        for (Int k = 0; k < 3; ++k)
            for (Int j = 0; j < 3; ++j) y0[k][j] = TRWMAT2(k + 1, j + 1, 1);
        const Mat gamma = {{5.0, -1.5, 0.7}, {-1.5, 4.0, -0.4}, {0.7, -0.4, 3.0}};
        for (Int j = 1; j <= 3; ++j)
            for (Int i = 1; i <= j; ++i) put(i, j, 0.0, gamma[i - 1][j - 1]);
        TRANSFORMER(1, 1);
        const auto stamp = [&](Int row, Int col, double v) {
            if (row == 0 || col == row) return;
            ref[row][col == 0 ? row : col] += v;
        };
        for (Int k = 0; k < 3; ++k)
            for (Int j = 0; j < 3; ++j) {
                const double d = DELT / 2 * gamma[k][j] - y0[k][j];
                stamp(P[k], P[j], -d);
                stamp(P[k], N[j], d);
                stamp(N[k], P[j], d);
                stamp(N[k], N[j], -d);
            }
        for (Int a = 1; a <= 4; ++a)
            for (Int b = 1; b <= 4; ++b) EXPECT_NEAR(gm(1, a, b), ref[a][b], 1e-15) << a << "," << b;
    });
    EXPECT_FALSE(r.stopped) << r.out;
}

TEST(Transformer, MagneticCircuitFromTheUmecInputs) {
    struct Case {
        const char* name;
        std::vector<Real> h, b;
        std::function<void()> check;
        const char* warning;
    };
    const std::vector<Case> cases = {
        {"two leading zero H", {0, 0, 2, 4}, {0, 0, 1.0, 1.5}, [] {
             EXPECT_EQ(TRMU(1), 0.5);
             EXPECT_EQ(TRBHH(1, 1), 2.0);
             EXPECT_EQ(TRBHH(2, 1), 4.0);
             EXPECT_EQ(TRBHH(9, 1), 0.0);
             EXPECT_EQ(TRBHB(9, 1), 0.0);
             EXPECT_EQ(TRSATON(1), 1);
         }, nullptr},
        {"no positive H", {0, -1}, {1, 2}, [] {
             EXPECT_EQ(TRSATON(1), 0);
             EXPECT_EQ(TRMU(1), 1.0);
         }, "***WARN*** BH curve has no data, Saturation disabled"},
        {"rising slope", {1, 2, 3, 4}, {1, 1.5, 1.75, 2.5}, [] {
             EXPECT_EQ(TRBHH(4, 1), 0.0);
             EXPECT_EQ(TRBHB(3, 1), 1.75);
         }, "***WARN*** BH curve has unrealistic data points, Some points were ignored"},
    };
    for (const Case& c : cases) {
        bool ran = false;
        const ModelRun r = set_up(2, " 1 0 R 100\n 2 0 R 100\n",
                                  "2 1 /\n 1 0 9 9\n 2 0 9 9\n 9 9 9 9 0 0 0\n 7 1\n 1 7 /\n 0 5 3\n", [&] {
            ran = true;
            for (Int k = 1; k <= 2; ++k) TRUMECWDG(k, 1) = TRUMECWDG(k, 2) = 1.0;
            for (Int f = 1; f <= 28; ++f) UMECIN(f) = 0.0;
            for (Int f = 1; f <= 4; ++f) UMECIN(f) = 1.0;
            UMECIN(8) = 1.0;
            for (std::size_t i = 0; i < c.h.size(); ++i) {
                UMECIN(9 + static_cast<Int>(i)) = c.h[i];
                UMECIN(19 + static_cast<Int>(i)) = c.b[i];
            }
            TRANSFORMER(1, 3);
            c.check();
            // Permeances TRMU * area / length and unit leakages, core type 3.
            const Mat gamma = inverse({{5.0 / 8, 1.0 / 8}, {1.0 / 8, 5.0 / 8}});
            const Real mu = TRMU(1);
            for (Int i = 1; i <= 2; ++i)
                for (Int j = 1; j <= 2; ++j) {
                    EXPECT_EQ(TRWMAT1(i, j, 1), i == j ? 1.0 : 0.0);
                    if (mu == 1.0) {
                        EXPECT_NEAR(TRWMAT2(i, j, 1), DELT / 2 * gamma[i - 1][j - 1], 1e-18) << c.name;
                    }
                }
        });
        EXPECT_TRUE(ran && !r.stopped) << c.name << "\n" << r.out;
        if (c.warning) {
            EXPECT_NE(r.out.find(c.warning), std::string::npos) << c.name << "\n" << r.out;
        }
    }
}

TEST(Transformer, BadCallsStopNamingTheTransformer) {
    struct Case {
        const char* name;
        std::function<void()> call;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"number beyond the table", [] { TRANSFORMER(2, 2); },
         "Transformer number 2 is not in the table of 1 transformers read"},
        {"MODE 3 of a coupled transformer", [] { TRANSFORMER(1, 3); },
         "Transformer 1: MODE 3 needs a magnetic-circuit transformer (type 1), not type 0"},
        {"singular R + 2L/DELT",
         [] {
             put(1, 1, 0, 1.0);
             put(1, 2, 0, 1.0);
             put(2, 2, 0, 1.0);
             TRANSFORMER(1, 2);
         },
         "Unrealisable Transformer Leakage Values"},
        {"singular I + R (DELT/2) Gamma",
         [] {
             put(1, 1, 1.0, -2.0 / DELT);
             put(1, 2, 0, 0);
             put(2, 2, 1.0, 1.0);
             TRANSFORMER(1, 1);
         },
         "Unrealisable Transformer Leakage or Copper loss Values"},
    };
    for (const Case& c : cases) {
        const ModelRun r = set_up(2, " 1 0 R 100\n 2 0 R 100\n", "2 0 1\n 1 0\n 2 0\n", c.call);
        EXPECT_TRUE(r.stopped) << c.name;
        EXPECT_NE(r.out.find(std::string("***INFO*** ") + c.text), std::string::npos) << c.name << "\n" << r.out;
        EXPECT_NE(r.out.find("ERROR: Abnormal termination of KESTA by TRANSFORMER"), std::string::npos) << r.out;
    }
}

TEST(Transformer, HundredMvaTransformerMatchesItsPhasorSolution) {
    // 200/100 kV, 60 Hz, from a TRANSFORMERS: record; kV, kA, ohm, H. Winding 2
    // open, then shorted through 1e-7 ohm. Sampled 400 times a cycle; the DFT of
    // the last cycle passes over the slowly decaying offset of the start.
    const double f = 60, w = 2 * std::numbers::pi * f, dt = 1.0 / (400 * f);
    const double r1 = 2, r2 = 0.5, l11 = 106.103295, l22 = 26.525824, l12 = 53.025122, vrms = 200;
    const std::string section = "2 /\n 1 0 2 106.103295 /\n 2 0 0 53.025122 0.5 26.525824 /\n";
    using C = std::complex<double>;
    const C z11(r1, w * l11), z22(r2, w * l22), z12(0, w * l12);
    struct Case {
        const char* name;
        std::string load;
        C i1, i2, v2;  // phasor solution, RMS
        double i1_given, i2_given, v2_given;
    };
    const C open_i1 = vrms / z11, short_i1 = vrms / (z11 - z12 * z12 / (z22 + 1e-7));
    const std::vector<Case> cases = {
        {"open", "", open_i1, 0.0, z12 * open_i1, 5.000e-3, 0.0, 99.95},
        {"shorted", " 2 0 R 1e-7\n", short_i1, -z12 * short_i1 / (z22 + 1e-7), 0.0, 4.97643, 9.94788, 0.0},
    };
    for (const Case& c : cases) {
        // The phasor solution gives the stated ratings.
        EXPECT_NEAR(std::abs(c.i1), c.i1_given, 1e-4 * c.i1_given) << c.name;
        EXPECT_NEAR(std::abs(c.i2), c.i2_given, 1e-4 * c.i2_given) << c.name;
        EXPECT_NEAR(std::abs(c.v2), c.v2_given, 1e-4 * std::max(c.v2_given, 1.0)) << c.name;

        const Int cycles = 20, n = 400;
        std::vector<Real> i1, i2, v2;
        ModelCase mc({.nodes = 2,
                      .branches = {" 1 0 E 0\n" + c.load + "TRANSFORMERS:\n" + section},
                      .delt = dt,
                      .dimensions = " WINDINGS = 2\n TRAFOS = 1\n",
                      .parameters = " INTERPOLATE = NO\n"});
        mc.dynamics([&] { EBR(1, 1) = vrms * std::sqrt(2.0) * std::cos(w * TIME); }).each_step([&] {
            if (NSTEP < (cycles - 1) * n) return;
            i1.push_back(TRWCUR(1, 1));
            i2.push_back(TRWCUR(2, 1));
            v2.push_back(VNODE(2, 1));
        });
        const ModelRun r = mc.run(cycles * n - 1);
        ASSERT_FALSE(r.stopped) << r.out;
        ASSERT_EQ(i1.size(), static_cast<std::size_t>(n));
        // Trapezoidal rule: reactances off by (w dt)^2/12 = 2e-5.
        const double tol = 1e-4;
        EXPECT_NEAR(std::abs(fundamental(i1)) / std::sqrt(2.0), std::abs(c.i1), tol * std::abs(c.i1)) << c.name;
        EXPECT_NEAR(std::abs(fundamental(i2)) / std::sqrt(2.0), std::abs(c.i2), tol * std::abs(c.i1)) << c.name;
        EXPECT_NEAR(std::abs(fundamental(v2)) / std::sqrt(2.0), std::abs(c.v2), tol * vrms) << c.name;
    }
}

TEST(Transformer, ThreeCoupledWindingsMatchAnIndependentTrapezoidalSolution) {
    // Source 100 sin(wt) behind 10 ohm at node 1; winding 1 from node 1 to ground,
    // winding 2 floating between nodes 2 and 3 (20 and 50 ohm to ground), winding 3
    // from ground to node 4 (30 ohm to ground). MODE 2, R = 0.
    const double dt = 50e-6, w = 2 * std::numbers::pi * 50;
    const Mat L = {{0.5, 0.3, 0.2}, {0.3, 0.4, 0.15}, {0.2, 0.15, 0.35}};
    const Int steps = 400;

    // Independent solution: winding currents i = Y u + h, Y = (2L/dt)^-1, h = i + Y u
    // from the step before; node equations G v + B i = s with u = W v.
    Mat z = L;
    for (auto& row : z)
        for (double& x : row) x *= 2 / dt;
    const Mat Y = inverse(z);
    const Mat W = {{1, 0, 0, 0}, {0, 1, -1, 0}, {0, 0, 0, -1}};  // u = W v
    const double g[4] = {1.0 / 10, 1.0 / 20, 1.0 / 50, 1.0 / 30};
    // KCL: g v + W^T i = source at node 1, i = Y W v + h.
    Mat A(4, std::vector<double>(4, 0.0));
    for (int a = 0; a < 4; ++a) {
        A[a][a] += g[a];
        for (int b = 0; b < 4; ++b)
            for (int k = 0; k < 3; ++k)
                for (int j = 0; j < 3; ++j) A[a][b] += W[k][a] * Y[k][j] * W[j][b];
    }
    const Mat Ai = inverse(A);
    std::vector<std::vector<double>> want;
    std::vector<double> h(3, 0.0);
    for (Int n = 0; n <= steps; ++n) {
        const double e = 100 * std::sin(w * n * dt);
        std::vector<double> rhs(4, 0.0), v(4, 0.0), u(3, 0.0), i(3, 0.0);
        rhs[0] = e * g[0];
        for (int a = 0; a < 4; ++a)
            for (int k = 0; k < 3; ++k) rhs[a] -= W[k][a] * h[k];
        for (int a = 0; a < 4; ++a)
            for (int b = 0; b < 4; ++b) v[a] += Ai[a][b] * rhs[b];
        for (int k = 0; k < 3; ++k)
            for (int b = 0; b < 4; ++b) u[k] += W[k][b] * v[b];
        for (int k = 0; k < 3; ++k) {
            i[k] = h[k];
            for (int j = 0; j < 3; ++j) i[k] += Y[k][j] * u[j];
        }
        for (int k = 0; k < 3; ++k) {
            h[k] = i[k];
            for (int j = 0; j < 3; ++j) h[k] += Y[k][j] * u[j];
        }
        want.push_back(v);
    }

    std::vector<std::vector<double>> got;
    ModelCase mc({.nodes = 4,
                  .branches = {" 0 1 RE 10 0\n 2 0 R 20\n 3 0 R 50\n 4 0 R 30\nTRANSFORMERS:\n3 0 1\n 1 0\n 2 3\n 0 4\n"},
                  .delt = dt,
                  .dimensions = " WINDINGS = 3\n TRAFOS = 1\n"});
    mc.begin([&] {
          for (Int j = 1; j <= 3; ++j)
              for (Int i = 1; i <= j; ++i) put(i, j, 0.0, L[i - 1][j - 1]);
          TRANSFORMER(1, 2);
      })
        .dynamics([&] { EBR(1, 1) = 100 * std::sin(w * TIME); })
        .each_step([&] { got.push_back({VNODE(1, 1), VNODE(2, 1), VNODE(3, 1), VNODE(4, 1)}); });
    const ModelRun r = mc.run(steps);
    ASSERT_FALSE(r.stopped) << r.out;
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t n = 0; n < got.size(); ++n)
        for (int a = 0; a < 4; ++a) EXPECT_NEAR(got[n][a], want[n][a], 1e-9) << "step " << n << " node " << a + 1;
}

}  // namespace
}  // namespace kesta::test
