// Magnetic-circuit admittance: GJINV23 on small matrices, the core-type-3 example
// worked by hand, and every core type against an independent computation of
// K = A D_P A^T, Lambda = D_P - D_P A^T K^-1 A D_P, L = D_N Lambda_nn D_N.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "models/transformers/transformers.hpp"
#include "run/run.hpp"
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

}  // namespace
}  // namespace kesta
