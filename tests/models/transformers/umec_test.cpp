// Magnetic-circuit admittance: GJINV23 on small matrices, the core-type-3 example
// worked by hand, and every core type against an independent computation of
// K = A D_P A^T, Lambda = D_P - D_P A^T K^-1 A D_P, L = D_N Lambda_nn D_N.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "models/transformers/transformers.hpp"
#include "run/run.hpp"
#include "support/modelcase.hpp"
#include "support/reference.hpp"

namespace kesta {
namespace {

using test::inverse;
using test::Mat;

std::array<Real, UMEC_MATSIZE> pack(const Mat& m) {
    std::array<Real, UMEC_MATSIZE> a{};
    for (std::size_t i = 0; i < m.size(); ++i)
        for (std::size_t j = 0; j < m.size(); ++j) a[i + 23 * j] = m[i][j];
    return a;
}

TEST(Gjinv23, InvertsInPlaceAndFlagsSkippedPivots) {
    struct Case {
        Mat a, inverse;
        Int flag;
    };
    const Case cases[] = {
        {{{2, 1}, {1, 1}}, {{1, -1}, {-1, 2}}, 0},
        {{{4, 1, 0}, {1, 3, 1}, {0, 1, 2}},
         {{5.0 / 18, -1.0 / 9, 1.0 / 18}, {-1.0 / 9, 4.0 / 9, -2.0 / 9}, {1.0 / 18, -2.0 / 9, 11.0 / 18}},
         0},
        // Both pivots skipped: what is left is not an inverse.
        {{{0, 1}, {1, 0}}, {{0, 1}, {0, 0}}, -1},
        // One element is inverted as it is, without the pivot test: 2^-70 lies below 1e-20.
        {{{4}}, {{0.25}}, 0},
        {{{0x1p-70}}, {{0x1p70}}, 0},
    };
    for (const Case& c : cases) {
        auto a = pack(c.a);
        Int flag = 7;
        const Int n = static_cast<Int>(c.a.size());
        GJINV23(a, n, flag);
        EXPECT_EQ(flag, c.flag);
        for (Int i = 0; i < n; ++i)
            for (Int j = 0; j < n; ++j) EXPECT_NEAR(a[i + 23 * j], c.inverse[i][j], 1e-14) << i << "," << j;
    }
}


// The magnetic circuits by core type: winding count, branch count, and per
// magnetic node the branches leaving (+) and entering (-) it.
struct Core {
    int n, m;
    std::vector<std::vector<int>> rows;
};
const Core kCores[] = {
    {6, 15, {{1, -7, -13}, {-1, 2, 7, -8}, {3, -9, -14}, {-3, 4, 9, -10}, {5, -11, -15}, {-5, 6, 11, -12}}},
    {6, 17, {{1, -7, -13, -15}, {-1, 2, 7, -8}, {3, -9, 13, 14, -16}, {-3, 4, 9, -10}, {5, -11, -14, -17},
             {-5, 6, 11, -12}}},
    {6, 19, {{1, -7, -13, -15, -18}, {-1, 2, 7, -8}, {3, -9, 13, 14, -16}, {-3, 4, 9, -10},
             {5, -11, -14, -17, -19}, {-5, 6, 11, -12}}},
    {2, 5, {{1, -3, -5}, {-1, 2, 3, -4}}},
    {3, 7, {{1, -4, -7}, {-1, 2, 4, -5}, {-2, 3, 5, -6}}},
    {4, 9, {{1, -5, -9}, {-1, 2, 5, -6}, {-2, 3, 6, -7}, {-3, 4, 7, -8}}},
};

// Gamma = L^-1 with L = D_N Lambda_nn D_N.
Mat independent_gamma(const Core& c, const std::vector<double>& p, const std::vector<double>& turns) {
    Mat a(c.n, std::vector<double>(c.m, 0.0));
    for (int i = 0; i < c.n; ++i)
        for (int e : c.rows[i]) a[i][std::abs(e) - 1] = e > 0 ? 1 : -1;
    Mat k(c.n, std::vector<double>(c.n, 0.0));
    for (int i = 0; i < c.n; ++i)
        for (int j = 0; j < c.n; ++j)
            for (int b = 0; b < c.m; ++b) k[i][j] += a[i][b] * p[b] * a[j][b];
    const Mat ki = inverse(k);
    Mat l(c.n, std::vector<double>(c.n, 0.0));
    for (int i = 0; i < c.n; ++i)
        for (int j = 0; j < c.n; ++j) {
            double s = 0;
            for (int x = 0; x < c.n; ++x)
                for (int y = 0; y < c.n; ++y) s += a[x][i] * ki[x][y] * a[y][j];
            const double lambda = (i == j ? p[i] : 0.0) - p[i] * s * p[j];
            l[i][j] = turns[i] * lambda * turns[j];
        }
    return inverse(l);
}

TEST(UmecCore, CoreTypeThreeWithUnitDataGivesTheWorkedGamma) {
    DELT = 50e-6;
    const std::array<Real, 5> p = {1, 1, 1, 1, 1};
    const std::array<Real, 2> turns = {1, 1}, zero = {0, 0};
    std::array<Real, UMEC_MATSIZE> y;
    std::array<Real, 23> iw;
    y.fill(9.0);
    iw.fill(9.0);
    UMEC_CORE(p, turns, zero, zero, 2, 5, y, iw, 3);
    const double h = DELT / 2;
    const double gamma[2][2] = {{5.0 / 3, -1.0 / 3}, {-1.0 / 3, 5.0 / 3}};
    for (int i = 0; i < 23; ++i) {
        EXPECT_EQ(iw[i], 0.0);
        for (int j = 0; j < 23; ++j) {
            const double want = i < 2 && j < 2 ? h * gamma[i][j] : 0.0;
            EXPECT_NEAR(y[i + 23 * j], want, 1e-15 * h) << i << "," << j;
        }
    }
}

TEST(UmecCore, EveryCoreTypeMatchesTheIndependentInductanceMatrix) {
    DELT = 20e-6;
    for (int ct = 0; ct < 6; ++ct) {
        const Core& c = kCores[ct];
        std::vector<double> p(23, 0.0), turns(23, 0.0), zero(23, 0.0);
        for (int b = 0; b < c.m; ++b) p[b] = 0.5 + 0.37 * ((b * 7 + ct) % 11);
        for (int k = 0; k < c.n; ++k) turns[k] = 100.0 + 40.0 * k;
        const Mat gamma = independent_gamma(c, p, turns);
        std::array<Real, UMEC_MATSIZE> y;
        std::array<Real, 23> iw;
        UMEC_CORE(p, turns, zero, zero, c.n, c.m, y, iw, ct);
        for (int i = 0; i < c.n; ++i)
            for (int j = 0; j < c.n; ++j)
                EXPECT_NEAR(2 * y[i + 23 * j] / DELT, gamma[i][j], 1e-10 * std::fabs(gamma[i][i]))
                    << "core type " << ct << " (" << i << "," << j << ")";
        // Doubling the permeances halves Gamma; doubling the turns quarters it.
        std::vector<double> p2 = p, t2 = turns;
        for (double& v : p2) v *= 2;
        for (double& v : t2) v *= 2;
        std::array<Real, UMEC_MATSIZE> y2, y3;
        UMEC_CORE(p2, turns, zero, zero, c.n, c.m, y2, iw, ct);
        UMEC_CORE(p, t2, zero, zero, c.n, c.m, y3, iw, ct);
        for (int i = 0; i < c.n; ++i) {
            EXPECT_NEAR(y2[i + 23 * i], y[i + 23 * i] / 2, 1e-12 * y[i + 23 * i]) << ct;
            EXPECT_NEAR(y3[i + 23 * i], y[i + 23 * i] / 4, 1e-12 * y[i + 23 * i]) << ct;
        }
    }
}

TEST(UmecCore, CurrentTermFollowsTheVoltageAndFluxTerms) {
    // IW = 0.001 W z, z = 500 DELT U / N + V, W = (Lambda_nn D_N)^-1 = Gamma D_N.
    DELT = 50e-6;
    const Core& c = kCores[3];
    const std::vector<double> p = {2, 3, 0.5, 0.25, 4}, turns = {10, 20};
    const std::vector<double> u = {100, -50}, v = {0.02, 0.01};
    const Mat gamma = independent_gamma(c, p, turns);
    std::array<Real, UMEC_MATSIZE> y;
    std::array<Real, 23> iw;
    UMEC_CORE(p, turns, u, v, 2, 5, y, iw, 3);
    for (int i = 0; i < 2; ++i) {
        double want = 0;
        for (int j = 0; j < 2; ++j) want += gamma[i][j] * turns[j] * (500 * DELT * u[j] / turns[j] + v[j]);
        EXPECT_NEAR(iw[i], 0.001 * want, 1e-12 * std::fabs(want)) << i;
    }
}

// UMEC_ADMIT on a transformer read from its section, every core type: the limbs,
// leakages, yokes, outer limbs and air paths in their slots give the independent
// Gamma (cores of different areas, lengths and leakages, so that a slot filled from
// the wrong data or left empty shows).
TEST(UmecAdmit, FillsThePermeanceSlotsOfEveryCoreType) {
    const double la = 0.6, ll = 2, ya = 0.9, yl = 3, oa = 0.4, ol = 2.5, p0 = 0.003, mu = 1.7;
    for (int ct = 0; ct < 6; ++ct) {
        const Core& c = kCores[ct];
        std::vector<double> p(23, 0.0), turns(23, 0.0);
        std::string section = std::to_string(c.n) + " 1 /\n", branches;
        for (int k = 1; k <= c.n; ++k) {
            turns[k - 1] = 100 + 10 * k;
            p[k - 1] = la / ll * mu;
            p[c.n + k - 1] = 0.002 * k;
            section += " " + std::to_string(k) + " 0 " + std::to_string(100 + 10 * k) + " " +
                       std::to_string(0.002 * k) + "\n";
            branches += " " + std::to_string(k) + " 0 R 1e9\n";
        }
        section += " 0.6 2 0.9 3 0.4 2.5 0.003\n 1.7 0\n 0 /\n 0 " + std::to_string(c.m) + " " +
                   std::to_string(ct) + "\n";
        const double yoke = ya / yl * mu, outer = oa / ol * mu;
        const std::vector<std::vector<std::pair<int, double>>> slots = {
            {{13, yoke}, {14, yoke}, {15, yoke}},
            {{13, yoke}, {14, yoke}, {15, p0}, {16, p0}, {17, p0}},
            {{13, yoke}, {14, yoke}, {15, outer}, {17, outer}, {16, p0}, {18, p0}, {19, p0}},
            {{5, yoke}},
            {{7, yoke}},
            {{9, yoke}}};
        for (const auto& [b, v] : slots[static_cast<std::size_t>(ct)]) p[static_cast<std::size_t>(b - 1)] = v;
        test::ModelCase run({.nodes = c.n,
                             .branches = {branches + "TRANSFORMERS:\n" + section},
                             .dimensions = " WINDINGS = 6\n TRAFOS = 1\n"});
        bool ran = false;
        run.begin([&] {
            ran = true;
            const Mat gamma = independent_gamma(c, p, turns);
            UMEC_ADMIT(1, TRWKP);
            for (int i = 0; i < c.n; ++i)
                for (int j = 0; j < c.n; ++j)
                    EXPECT_NEAR(TRWKP(i + 1, j + 1), gamma[i][j], 1e-10 * std::fabs(gamma[i][i]))
                        << "core type " << ct << " (" << i << "," << j << ")";
        });
        const test::ModelRun r = run.run(1);
        EXPECT_TRUE(ran && !r.stopped) << "core type " << ct << r.out;
    }
}

}  // namespace
}  // namespace kesta
