// Classical transformers from nameplate data: the matrices they fill, the short
// circuits of their ideal forms against 1/X, their checks and stops, and a
// two-winding transformer run end to end.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "models/transformers/transformers.hpp"
#include "network/network.hpp"
#include "support/reference.hpp"
#include "run/run.hpp"
#include "support/modelcase.hpp"

namespace kesta::test {
namespace {

// One step of a case with a placeholder transformer of n windings to ground on
// nodes 1..n; `setup` runs as the begin routine.
// dyn, when given, is the dynamics routine.
ModelRun with_windings(Int n, std::function<void()> setup, std::function<void()> dyn = {}) {
    // For n = 2 this builds " 1 0 R 100" and " 2 0 R 100" as branches, then a transformer section
    // "2 0 1" with the winding rows " 1 0" and " 2 0". The header's first number and the count of
    // winding rows both come from n, so they agree.
    std::string branches, section = std::to_string(n) + " 0 1\n";
    for (Int k = 1; k <= n; ++k) {
        branches += " " + std::to_string(k) + " 0 R 100\n";
        section += " " + std::to_string(k) + " 0\n";
    }
    // The case reads one transformer although TRAFOS allows two. That lets a test ask for
    // transformer number 2, which fits the dimensions but is not in the table.
    ModelCase c({.nodes = n,
                 .branches = {branches + "TRANSFORMERS:\n" + section},
                 .dimensions = " WINDINGS = 6\n TRAFOS = 2\n"});
    c.begin(std::move(setup));
    // An empty function, which a nullptr argument also becomes, leaves the dynamics routine unset.
    // Most callers rely on this.
    if (dyn) c.dynamics(std::move(dyn));
    return c.run(1);
}

// TRINMAT interleaves two matrices by row: row 2i - 1 holds the resistances of winding i and row
// 2i its second matrix. R(2, 3) therefore reads row 3 and T(2, 3) row 4, both in column 3. The
// tests read entries with i <= j only.
Real R(Int i, Int j) { return TRINMAT(2 * i - 1, j); }
// What T holds depends on the form: inductances for a magnetised transformer, inverse inductances
// times w squared over w, that is w/X, for an ideal one.
Real T(Int i, Int j) { return TRINMAT(2 * i, j); }
// Only the upper triangle is read from TRINMAT; each entry is mirrored to give the full symmetric
// matrix that the reduction below needs.
Mat gamma_of(Int n) {
    Mat g(n, std::vector<double>(n));
    for (Int j = 1; j <= n; ++j)
        for (Int i = 1; i <= j; ++i) g[i - 1][j - 1] = g[j - 1][i - 1] = T(i, j);
    return g;
}

// Winding a driven, b shorted, the others open: i_a = (G_aa - G_ao G_oo^-1 G_oa)
// v_a / (j w); its magnitude per rated current MVA/V_a.
double short_circuit_pu(const Mat& g, int a, int b, double w, double mva, double va) {
    // Winding b is shorted, so its voltage is zero and its row and column drop out. The open
    // windings carry no current, which gives v_o = -G_oo^-1 G_oa v_a and removes them from the
    // driven winding's equation. The indices a and b count from 0 here, unlike those of R and T.
    std::vector<int> open;
    for (int k = 0; k < static_cast<int>(g.size()); ++k)
        if (k != a && k != b) open.push_back(k);
    double eff = g[a][a];
    // With two windings nothing is open, so the driven winding's own entry is already the answer
    // and no empty matrix is inverted.
    if (!open.empty()) {
        Mat goo(open.size(), std::vector<double>(open.size()));
        for (std::size_t p = 0; p < open.size(); ++p)
            for (std::size_t q = 0; q < open.size(); ++q) goo[p][q] = g[open[p]][open[q]];
        const Mat inv = inverse(goo);
        for (std::size_t p = 0; p < open.size(); ++p)
            for (std::size_t q = 0; q < open.size(); ++q) eff -= g[a][open[p]] * inv[p][q] * g[open[q]][a];
    }
    // With kV and MVA, mva / va is the rated current in kA. The ideal 100 MVA, 200/100 kV
    // transformer with X = 0.1 has G_11 = w/40, so 200/40 = 5 kA over the rated 0.5 kA gives 10 =
    // 1/X.
    return eff * va / w / (mva / va);
}

TEST(Classical, TwoWindingRatingGivesItsResistancesInductancesAndGamma) {
    const double w = 2 * std::numbers::pi * 60;
    for (const Int ideal : {0, 1}) {
        const ModelRun r = with_windings(2, [&] {
            // The base impedances are 200^2/100 = 400 ohm and 100^2/100 = 100 ohm. Each winding
            // takes half of the 0.01 loss on its own base: 0.005 x 400 = 2 ohm and 0.005 x 100 =
            // 0.5 ohm.
            TF_2WDG(1, ideal, 100, 60, 0.1, 0.01, 200, 100, 1);
            EXPECT_NEAR(R(1, 1), 2.0, 1e-12);
            EXPECT_NEAR(R(2, 2), 0.5, 1e-12);
            EXPECT_EQ(R(1, 2), 0.0);
            if (ideal == 1) {
                // The leakage referred to winding 1 is 0.1 x 400 = 40 ohm, so its inverse
                // inductance is w/40. The turns ratio 200/100 = 2 then multiplies the mutual entry
                // by -2 and the second diagonal entry by 4.
                const double g = w / 40;
                EXPECT_NEAR(T(1, 1), g, 1e-12 * g);
                EXPECT_NEAR(T(1, 2), -2 * g, 1e-12 * g);
                EXPECT_NEAR(T(2, 2), 4 * g, 1e-12 * g);
            } else {
                // m = 0.01 w; L11 = V1/(m I1), coupling 1 - 0.005 XL IMAG.
                const double l11 = 200 / (0.01 * w * 0.5), l22 = 100 / (0.01 * w * 1.0);
                EXPECT_NEAR(T(1, 1), l11, 1e-12 * l11);
                EXPECT_NEAR(T(2, 2), l22, 1e-12 * l22);
                // At 1 percent magnetising current w L11 is 40000 ohm. Taking the 40 ohm leakage
                // off as 40/(2 x 40000) = 0.0005 leaves a coupling of 0.9995, just below 1, so the
                // matrix can still be inverted.
                EXPECT_NEAR(T(1, 2), 0.9995 * std::sqrt(l11 * l22), 1e-12 * l11);
            }
            EXPECT_GT(TRWMAT2(1, 1, 1), 0.0);  // installed
        });
        // The expectations above run inside the begin routine. A stop in the transformer call
        // would leave them unreached, so the run's own result has to be checked as well.
        EXPECT_FALSE(r.stopped) << r.out;
    }
}

TEST(Classical, IdealShortCircuitsGiveOneOverTheirLeakage) {
    const double f = 50, w = 2 * std::numbers::pi * f, mva = 100;
    // A pair's winding numbers count from 1 and are stored as doubles beside X, hence the casts
    // and the - 1 where they are used. The voltages in v follow the winding order of the call.
    struct Case {
        const char* name;
        Int n;
        std::function<void()> call;
        std::vector<double> v;
        std::vector<std::vector<double>> pairs;  // a, b (1-based), X
    };
    const std::vector<Case> cases = {
        {"TF_3WDG form A",
         3,
         [] { TF_3WDG(1, 1, 100, 50, 0.10, 0.12, 0.08, 0.0, 230, 115, 11, 1); },
         {230, 115, 11},
         {{1, 2, 0.10}, {1, 3, 0.12}, {2, 3, 0.08}}},
        {"TF_3WDG form B",
         3,
         [] { TF_3WDG(1, 1, 100, 50, 0.10, 0.12, 0.08, 0.004, 0.003, 0.002, 230, 115, 11, 1); },
         {230, 115, 11},
         {{1, 2, 0.10}, {1, 3, 0.12}, {2, 3, 0.08}}},
        {"TF_4WDG form B",
         4,
         [] { TF_4WDG(1, 1, 100, 50, 0.10, 0.12, 0.15, 0.08, 0.11, 0.09, 0.0, 230, 115, 33, 11, 1); },
         {230, 115, 33, 11},
         {{1, 2, 0.10}, {1, 3, 0.12}, {1, 4, 0.15}, {2, 3, 0.08}, {2, 4, 0.11}, {3, 4, 0.09}}},
        {"TF_4WDG form C",
         4,
         [] {
             // This call gives four loss values of 0.001 where the row before gives a single 0.0.
             // The leakages and voltages are the same, so the same six short circuits must come
             // out: losses belong in R and must not reach the inverse inductances.
             TF_4WDG(1, 1, 100, 50, 0.10, 0.12, 0.15, 0.08, 0.11, 0.09, 0.001, 0.001, 0.001, 0.001, 230, 115, 33,
                     11, 1);
         },
         {230, 115, 33, 11},
         {{1, 2, 0.10}, {1, 3, 0.12}, {1, 4, 0.15}, {2, 3, 0.08}, {2, 4, 0.11}, {3, 4, 0.09}}},
    };
    for (const Case& c : cases) {
        const ModelRun r = with_windings(c.n, [&] {
            c.call();
            const Mat g = gamma_of(c.n);
            // Each pair is tried from both sides. The currents in kA differ, but each is divided
            // by the rated current of the driven winding, so both must give the same 1/X.
            for (const auto& p : c.pairs) {
                const int a = static_cast<int>(p[0]) - 1, b = static_cast<int>(p[1]) - 1;
                EXPECT_NEAR(short_circuit_pu(g, a, b, w, mva, c.v[a]), 1 / p[2], 1e-9 / p[2])
                    << c.name << " " << a + 1 << "-" << b + 1;
                EXPECT_NEAR(short_circuit_pu(g, b, a, w, mva, c.v[b]), 1 / p[2], 1e-9 / p[2])
                    << c.name << " " << b + 1 << "-" << a + 1;
            }
        });
        EXPECT_FALSE(r.stopped) << c.name << r.out;
    }
}

TEST(Classical, StarEquivalentAndLeakageBuilderAgree) {
    const ModelRun r = with_windings(3, [] {
        TF_3WDG(1, 1, 100, 50, 0.10, 0.12, 0.08, 0.0, 230, 115, 11, 1);
        const Real x[3] = {0.10, 0.12, 0.08}, v[3] = {230, 115, 11};
        Real g[9];
        TF_LEAKMAT(3, 50, 100, x, v, g, Text12("TEST"));
        for (Int j = 1; j <= 3; ++j)
            for (Int i = 1; i <= 3; ++i) {
                // The builder's g is a full matrix stored by columns, entry (i, j) at (i - 1) + 3
                // (j - 1). The star routine is read from the upper triangle only, so below the
                // diagonal the indices are swapped.
                const Real star = i <= j ? T(i, j) : T(j, i);
                EXPECT_NEAR(g[(i - 1) + 3 * (j - 1)], star, 1e-14 * std::fabs(star)) << i << j;
            }
        // Two windings: w S / x [[1/V1^2, -1/(V1 V2)], ...]; scaling V by c scales by 1/c^2.
        const Real x2[1] = {0.2}, v2[2] = {10, 5}, v2c[2] = {20, 10};
        Real g2[4], g2c[4];
        TF_LEAKMAT(2, 50, 100, x2, v2, g2, Text12("TEST"));
        TF_LEAKMAT(2, 50, 100, x2, v2c, g2c, Text12("TEST"));
        // V1^2 = 100, V1 V2 = 50 and V2^2 = 25 give the three divisors below. By columns, g2[0] is
        // entry (1,1), g2[1] is (2,1) and g2[3] is (2,2).
        const Real ws = 2 * std::numbers::pi * 50 * 100 / 0.2;
        EXPECT_NEAR(g2[0], ws / 100, 1e-12 * ws);
        EXPECT_NEAR(g2[1], -ws / 50, 1e-12 * ws);
        EXPECT_NEAR(g2[3], ws / 25, 1e-12 * ws);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(g2c[k], g2[k] / 4, 1e-12 * ws);
    });
    EXPECT_FALSE(r.stopped) << r.out;
}

TEST(Classical, AutoTransformersAndEqualPairSetsFillTheirWindings) {
    const double w = 2 * std::numbers::pi * 50;
    // The constants' reader takes the same two words in every later step.
    ModelRun r = with_windings(2, [&] {
        // The call takes two words of RTCF from the position NRTCF had before it and moves NRTCF
        // on by two. The first word is the ratio VHV/VLV, here 102/100 = 1.02.
        const Int before = NRTCF;
        AUTO_TF_2WDG(1, 1, 100, 50, 0.1, 0.01, 1.02 * 100, 100, 1);  // exactly 1.02 passes
        EXPECT_EQ(NRTCF, before + 2);
        EXPECT_NEAR(RTCF(before), 1.02, 1e-15);
        // The first winding is the series one and carries only VHV - VLV = 2 kV. The leakage is
        // given on the high-voltage side: e = 0.1 x 102^2/100 = 10.404 ohm. The loss, however, is
        // split over the windings' own voltages, 2 and 100 kV.
        const double vs = 2, e = 0.1 * 102 * 102 / 100;
        EXPECT_NEAR(T(1, 1), w / e, 1e-12 * w / e);
        EXPECT_NEAR(T(1, 2), -(vs / 100) * w / e, 1e-12 * w / e);
        EXPECT_NEAR(R(1, 1), 0.5 * 0.01 / 100 * vs * vs, 1e-15);
        EXPECT_NEAR(R(2, 2), 0.5 * 0.01 / 100 * 100 * 100, 1e-12);
    }, [] { NRTCF += 2; });
    EXPECT_FALSE(r.stopped) << r.out;
    // The other limits pass at equality too: VHV exactly 51 VLV, exactly 1.02 VLV in
    // the three-winding form, one pair's losses exactly half of their sum.
    for (const auto& [n, call] : std::vector<std::pair<Int, std::function<void()>>>{
             {2, [] { AUTO_TF_2WDG(1, 1, 100, 50, 0.1, 0.0, 51 * 100, 100, 1); }},
             {3, [] { AUTO_TF_3WDG(1, 1, 100, 50, 0.10, 0.12, 0.08, 0.0, 1.02 * 115, 115, 11, 1); }},
             {3, [] { TF_3WDG(1, 1, 100, 50, 0.10, 0.12, 0.08, 0.004, 0.002, 0.002, 230, 115, 11, 1); }}}) {
        // The two-winding auto form takes constants, so its dynamics routine must step NRTCF past
        // them; the three-winding calls get no dynamics routine.
        r = with_windings(n, call, n == 2 ? std::function<void()>([] { NRTCF += 2; }) : nullptr);
        EXPECT_FALSE(r.stopped) << n << r.out;
    }
    // Auto three-winding, ideal: each short circuit of a pair of the original
    // windings (H = series + common, L = common, T) gives 1/X on the rating.
    r = with_windings(3, [&] {
        // The per-unit base is the terminal's voltage, not the winding's. For the high-voltage
        // case the series winding is rated 115 kV, but with the common winding shorted it takes
        // all 230 kV, so 230 is the voltage passed in.
        AUTO_TF_3WDG(1, 1, 100, 50, 0.10, 0.12, 0.08, 0.0, 230, 115, 11, 1);
        const Mat g = gamma_of(3);  // windings tertiary, series, common
        // H driven, L shorted, T open: all of VHV across the series winding.
        EXPECT_NEAR(short_circuit_pu(g, 1, 2, w, 100, 230), 1 / 0.10, 1e-9 / 0.10);
        // L driven, T shorted, H open (series winding carries nothing).
        EXPECT_NEAR(short_circuit_pu(g, 2, 0, w, 100, 115), 1 / 0.08, 1e-9 / 0.08);
        EXPECT_NEAR(short_circuit_pu(g, 0, 2, w, 100, 11), 1 / 0.08, 1e-9 / 0.08);
    });
    EXPECT_FALSE(r.stopped) << r.out;
    r = with_windings(6, [] {
        // The values come in pairs of resistance and second-matrix entry: 1 and 10 for each of
        // windings 1 to 3, 0.1 and 5 between them, 2 and 20 for each of windings 4 to 6, 0.2 and 8
        // between those, and 0.3 and 4 between the two sets. The checks take entries from every
        // block.
        TF_6PHRL(1, 2, 1, 10, 0.1, 5, 2, 20, 0.2, 8, 0.3, 4);
        EXPECT_EQ(R(2, 3), 0.1);
        EXPECT_EQ(T(2, 3), 5.0);
        EXPECT_EQ(T(4, 4), 20.0);
        EXPECT_EQ(R(4, 6), 0.2);
        EXPECT_EQ(T(3, 4), 4.0);
        EXPECT_EQ(R(1, 6), 0.3);
        EXPECT_EQ(T(6, 6), 20.0);
    });
    EXPECT_FALSE(r.stopped) << r.out;
    r = with_windings(3, [] {
        // The same pairs for a single set: 1 and 10 on the diagonal, 0.1 and 5 between windings.
        TF_3PHRL(1, 2, 1, 10, 0.1, 5);
        EXPECT_EQ(R(3, 3), 1.0);
        EXPECT_EQ(T(1, 3), 5.0);
        EXPECT_EQ(R(1, 2), 0.1);
    });
    EXPECT_FALSE(r.stopped) << r.out;
}

// The rating formulas written out in their own order, product by product (base
// impedance Z = V/I with I = MVA/V; a square is formed before it multiplies):
// every TRINMAT entry must agree to the last bit.
struct Fill {
    Mat r, t;
};
// Entries that a row does not set stay exactly 0, so the comparison also demands that no mutual
// resistance appears, and no resistance at all where the losses are 0.
Fill empty_fill(int n) { return {Mat(n, std::vector<double>(n, 0.0)), Mat(n, std::vector<double>(n, 0.0))}; }
// Takes winding numbers from 1 and writes that one entry without mirroring it. Callers pass i <=
// j, the half that is compared.
void set_t(Fill& f, int i, int j, double v) { f.t[i - 1][j - 1] = v; }

// Three windings' star from the leakages of its arms referred to winding 1.
void star_fill(Fill& f, double l1, double l2, double l3, double k2, double k3) {
    // k2 and k3 are the ratios V1/V2 and V1/V3. Entry (1,1) is the inverse of arm 1 in series with
    // arms 2 and 3 in parallel, l1 + l2 l3/(l2 + l3), brought over the common denominator d.
    // Regrouping any product can change its last bit and fail the exact comparison.
    const double d = (l2 + l3) * l1 + l2 * l3;
    set_t(f, 1, 1, (l2 + l3) / d);
    set_t(f, 2, 2, (l1 + l3) * (k2 * k2) / d);
    set_t(f, 3, 3, (l1 + l2) * (k3 * k3) / d);
    set_t(f, 1, 2, -k2 * l3 / d);
    set_t(f, 1, 3, -k3 * l2 / d);
    set_t(f, 2, 3, -k2 * k3 * l1 / d);
}

// Inductances: L_kk = V_k/(m I_k), L_jk = (1 - X_jk Z_j/(2 w L_jj)) sqrt(L_jj L_kk).
void inductance_fill(Fill& f, double mva, double w, double imag, const std::vector<double>& v,
                     const std::function<double(int, int)>& x, const std::function<double(int)>& z) {
    const double m = 0.01 * imag * w;
    const int n = static_cast<int>(v.size());
    std::vector<double> l(n);
    for (int k = 0; k < n; ++k) l[k] = v[k] / (m * (mva / v[k]));
    for (int k = 1; k <= n; ++k) {
        set_t(f, k, k, l[k - 1]);
        // Only j < k is filled, so x and z are asked for the lower-numbered winding first and the
        // leakage is always taken on that winding's base. The diagonal entry of j is ready in l
        // before any pair needs it.
        for (int j = 1; j < k; ++j)
            set_t(f, j, k, (1 - x(j, k) * z(j) / (2 * w * l[j - 1])) * std::sqrt(l[j - 1] * l[k - 1]));
    }
}

TEST(Classical, RatingFormulasKeepTheirProductsToTheLastBit) {
    const double w = 6.283185307179586 * 50;
    const auto zbase = [](double mva, double v) { return v / (mva / v); };
    struct Row {
        const char* name;
        Int n;
        std::function<void()> call;
        std::function<Fill()> expected;
    };
    const std::vector<Row> rows = {
        {"TF_3WDG form A, ideal", 3, [] { TF_3WDG(1, 1, 75, 50, 0.1, 0.12, 0.08, 0.006, 230, 115, 11, 1); },
         [&] {
             Fill f = empty_fill(3);
             const double v[3] = {230, 115, 11}, z1 = zbase(75, 230);
             // Each winding takes a third of the loss, and MVA/I^2 is its base impedance. The
             // factor has to keep these fifteen digits: 1.0 / 3 is a different double and would
             // break the exact match.
             for (int k = 0; k < 3; ++k) f.r[k][k] = 0.006 * 0.333333333333333 * 75 / ((75 / v[k]) * (75 / v[k]));
             // Each arm is half of the two leakages that include its winding less the third: 0.07,
             // 0.03 and 0.05 on the rating. They add up in pairs to the given 0.10, 0.12 and 0.08.
             star_fill(f, (0.1 + 0.12 - 0.08) / 2 * z1 / w, (0.1 - 0.12 + 0.08) / 2 * z1 / w,
                       (0.12 - 0.1 + 0.08) / 2 * z1 / w, 230.0 / 115, 230.0 / 11);
             return f;
         }},
        {"TF_3WDG form A, magnetised", 3, [] { TF_3WDG(1, 0, 300, 50, 0.1, 0.12, 0.08, 0.0, 400, 132, 22, 1.3); },
         [&] {
             Fill f = empty_fill(3);
             const std::vector<double> v = {400, 132, 22};
             const double x[3] = {0.1, 0.12, 0.08};  // (1,2) (1,3) (2,3)
             // j + k - 3 maps the pairs (1,2), (1,3) and (2,3) to 0, 1 and 2. This works for three
             // windings because their index sums 3, 4 and 5 are distinct.
             inductance_fill(f, 300, w, 1.3, v, [&](int j, int k) { return x[j + k - 3]; },
                             [&](int j) { return zbase(300, v[j - 1]); });
             return f;
         }},
        {"TF_3WDG form B, ideal", 3,
         [] { TF_3WDG(1, 1, 75, 50, 0.1, 0.12, 0.08, 0.004, 0.003, 0.0035, 230, 115, 13.8, 1); },
         [&] {
             Fill f = empty_fill(3);
             const double s = 0.004 + 0.003 + 0.0035;
             f.r[0][0] = (s / 2 - 0.0035) * zbase(75, 230) / 2;
             f.r[1][1] = (s / 2 - 0.003) * zbase(75, 115) / 2;
             f.r[2][2] = (s / 2 - 0.004) * zbase(75, 13.8) / 2;
             const double z1 = zbase(75, 230);
             star_fill(f, (0.1 + 0.12 - 0.08) / 2 * z1 / w, (0.1 - 0.12 + 0.08) / 2 * z1 / w,
                       (0.12 - 0.1 + 0.08) / 2 * z1 / w, 230.0 / 115, 230.0 / 13.8);
             return f;
         }},
        {"AUTO_TF_2WDG, ideal", 2, [] { AUTO_TF_2WDG(1, 1, 100, 50, 0.12, 0.01, 230, 138, 1); },
         [&] {
             Fill f = empty_fill(2);
             // Here vs = 92 kV and e = 0.12 x 230^2/100 = 63.48 ohm. Unlike zbase, these lines
             // square the voltage and then divide by the MVA, and the two orders need not round
             // alike.
             const double vs = 230.0 - 138, c = 0.5 * 0.01 / 100, e = 0.12 * (230.0 * 230.0) / 100;
             f.r[0][0] = c * (vs * vs);
             f.r[1][1] = c * (138.0 * 138.0);
             set_t(f, 1, 1, w / e);
             set_t(f, 1, 2, -(vs / 138) * (w / e));
             set_t(f, 2, 2, (vs / 138) * (vs / 138) * (w / e));
             return f;
         }},
        {"AUTO_TF_2WDG, magnetised", 2, [] { AUTO_TF_2WDG(1, 0, 75, 50, 0.12, 0.0, 230, 132, 2); },
         [&] {
             Fill f = empty_fill(2);
             // On 75 MVA e is 84.64 ohm. The series winding's w L11 is 98^2/75/0.02, about 6403
             // ohm, so the coupling below is about 1 - 84.64/12805 = 0.9934.
             const double vs = 230.0 - 132, e = 0.12 * (230.0 * 230.0) / 75, m = 0.01 * 2 * w;
             const double l11 = vs / (m * (75 / vs)), l22 = 132 / (m * (75 / 132.0));
             set_t(f, 1, 1, l11);
             set_t(f, 2, 2, l22);
             set_t(f, 1, 2, (1 - e / (2 * w * l11)) * std::sqrt(l11 * l22));
             return f;
         }},
        {"AUTO_TF_3WDG, ideal", 3, [] { AUTO_TF_3WDG(1, 1, 100, 50, 0.1, 0.12, 0.08, 0.0, 345, 132, 13.8, 1); },
         [&] {
             Fill f = empty_fill(3);
             // The star is referred to the tertiary, which is winding 1, so ns and nc are 13.8 kV
             // over the series winding's 213 kV and over the common winding's 132 kV.
             const double vs = 345.0 - 132, zt = 13.8 * 13.8 / 100, ns = 13.8 / vs, nc = 13.8 / 132;
             // The terminal leakages are turned into leakages between the actual windings: xsc is
             // 0.1 x (345/213)^2, about 0.262, xts is about 0.245, and xtc stays 0.08 because the
             // low-voltage terminal is the common winding itself.
             const double xsc = 0.1 * (345.0 * 345.0) / (vs * vs),
                          xts = (0.12 * 345 - 0.08 * 132 + 0.1 * 345 * 132 / vs) / vs, xtc = 0.08;
             const double lc = (xtc + xsc - xts) / 2 * zt / w, ls = (xsc + xts - xtc) / 2 * zt / w,
                          lt = (xtc + xts - xsc) / 2 * zt / w;
             // This is the denominator of star_fill with the tertiary, series and common arms as
             // l1, l2 and l3.
             const double d = (ls + lc) * lt + ls * lc;
             set_t(f, 1, 1, (ls + lc) / d);
             set_t(f, 2, 2, (lc + lt) * (ns * ns) / d);
             set_t(f, 3, 3, (ls + lt) * (nc * nc) / d);
             set_t(f, 1, 2, -ns * lc / d);
             set_t(f, 1, 3, -nc * ls / d);
             set_t(f, 2, 3, -ns * nc * lt / d);
             return f;
         }},
        {"TF_3WDG form B, magnetised", 3,
         [] { TF_3WDG(1, 0, 75, 50, 0.1, 0.12, 0.08, 0.004, 0.003, 0.0035, 230, 115, 13.8, 1.5); },
         [&] {
             Fill f = empty_fill(3);
             const std::vector<double> v = {230, 115, 13.8};
             const double s = 0.004 + 0.003 + 0.0035;
             f.r[0][0] = (s / 2 - 0.0035) * zbase(75, 230) / 2;
             f.r[1][1] = (s / 2 - 0.003) * zbase(75, 115) / 2;
             f.r[2][2] = (s / 2 - 0.004) * zbase(75, 13.8) / 2;
             // IMAG acts on the inductances only, so the resistances above are those of the ideal
             // form B row.
             const double x[3] = {0.1, 0.12, 0.08};  // (1,2) (1,3) (2,3)
             inductance_fill(f, 75, w, 1.5, v, [&](int j, int k) { return x[j + k - 3]; },
                             [&](int j) { return zbase(75, v[j - 1]); });
             return f;
         }},
        {"AUTO_TF_3WDG, magnetised", 3,
         [] { AUTO_TF_3WDG(1, 0, 100, 50, 0.1, 0.12, 0.08, 0.0, 345, 132, 13.8, 1.2); },
         [&] {
             // Windings tertiary, series, common; the series-common pair on the series base.
             Fill f = empty_fill(3);
             const double vs = 345.0 - 132;
             const std::vector<double> v = {13.8, vs, 132};
             const double xsc = 0.1 * (345.0 * 345.0) / (vs * vs),
                          xts = (0.12 * 345 - 0.08 * 132 + 0.1 * 345 * 132 / vs) / vs, xtc = 0.08;
             const double x[3] = {xts, xtc, xsc};  // (1,2) (1,3) (2,3)
             const double zt = 13.8 * 13.8 / 100, zs = vs * vs / 100;
             // z is asked only for the lower winding of a pair, so j is 1 or 2 and the common
             // winding needs no base of its own.
             inductance_fill(f, 100, w, 1.2, v, [&](int j, int k) { return x[j + k - 3]; },
                             [&](int j) { return j == 1 ? zt : zs; });
             return f;
         }},
        {"TF_4WDG form A", 4,
         [] { TF_4WDG(1, 75, 50, 0.1, 0.12, 0.14, 0.08, 0.09, 0.11, 0.008, 230, 115, 13.8, 11, 0.9); },
         [&] {
             Fill f = empty_fill(4);
             const std::vector<double> v = {230, 115, 13.8, 11};
             // Form A has no ideal argument and fills inductances. The loss is shared equally, a
             // quarter to each of the four windings.
             for (int k = 0; k < 4; ++k) f.r[k][k] = 0.25 * 0.008 * 75 / ((75 / v[k]) * (75 / v[k]));
             // Four windings need a table by both indices: the pairs (1,4) and (2,3) have the same
             // sum, so j + k - 3 would confuse them.
             const double x[4][4] = {{0, 0.1, 0.12, 0.14}, {0, 0, 0.08, 0.09}, {0, 0, 0, 0.11}, {0, 0, 0, 0}};
             inductance_fill(f, 75, w, 0.9, v, [&](int j, int k) { return x[j - 1][k - 1]; },
                             [&](int j) { return zbase(75, v[j - 1]); });
             return f;
         }},
        {"TF_4WDG form B, magnetised", 4,
         [] { TF_4WDG(1, 0, 75, 50, 0.1, 0.12, 0.14, 0.08, 0.09, 0.11, 0.0, 230, 115, 13.8, 11, 1); },
         [&] {
             Fill f = empty_fill(4);
             const std::vector<double> v = {230, 115, 13.8, 11};
             const double x[4][4] = {{0, 0.1, 0.12, 0.14}, {0, 0, 0.08, 0.09}, {0, 0, 0, 0.11}, {0, 0, 0, 0}};
             inductance_fill(f, 75, w, 1, v, [&](int j, int k) { return x[j - 1][k - 1]; },
                             [&](int j) { return zbase(75, v[j - 1]); });
             return f;
         }},
    };
    for (const Row& row : rows) {
        const ModelRun r = with_windings(row.n, [&] {
            row.call();
            const Fill f = row.expected();
            for (Int j = 1; j <= row.n; ++j)
                for (Int i = 1; i <= j; ++i) {
                    // No tolerance is allowed here, so a formula that is equal only in exact
                    // arithmetic can fail.
                    EXPECT_EQ(R(i, j), f.r[i - 1][j - 1]) << row.name << " R" << i << j;
                    EXPECT_EQ(T(i, j), f.t[i - 1][j - 1]) << row.name << " T" << i << j;
                }
        }, std::string(row.name).starts_with("AUTO_TF_2WDG") ? std::function<void()>([] { NRTCF += 2; }) : nullptr);
        EXPECT_FALSE(r.stopped) << row.name << r.out;
        // HasFailure covers the whole test so far, so once one row has failed the output of every
        // later row is printed too.
        if (::testing::Test::HasFailure()) std::cerr << r.out;
    }
}

TEST(Classical, ChecksWriteEveryFailureThenStopOnce) {
    // n is the number of windings in the table, not necessarily that of the call: the winding
    // count case puts TF_2WDG on three windings on purpose.
    struct Case {
        const char* name;
        Int n;
        std::function<void()> call;
        std::vector<std::string> lines;  // in order
        std::string stopper;
    };
    const std::vector<Case> cases = {
        {"TF_2WDG all three", 2, [] { TF_2WDG(1, 1, 0, 50, 0, 0, 0, 100, 1); },
         {"***INFO*** Unrealistic Transformer MVA Rating.", "***INFO*** Unrealistic Transformer Voltage Rating.",
          "***INFO*** Unrealistic Transformer Leakage Value."},
         "TF_2WDG"},
        {"AUTO_TF_2WDG HV", 2, [] { AUTO_TF_2WDG(1, 1, 100, 50, 0.1, 0, 101, 100, 1); },
         {"***INFO*** Voltage rating at HV side is too small"}, "AUTO_TF_2WDG"},
        {"AUTO_TF_3WDG LV", 3, [] { AUTO_TF_3WDG(1, 1, 100, 50, 0.1, 0.1, 0.1, 0, 5101, 100, 10, 1); },
         {"***INFO*** Voltage rating at LV side is too small"}, "AUTO_TF_3WDG"},
        {"TF_3WDG losses", 3, [] { TF_3WDG(1, 1, 100, 50, 0.1, 0.1, 0.1, 0, 0, 0.01, 230, 115, 11, 1); },
         {"***INFO*** Unrealitic Copper losses, maximum loss between any two windings cannot be more than the half "
          "of the sum of total losses."},
         "TF_3WDG"},
        {"TF_4WDG form A first failure", 4,
         [] { TF_4WDG(1, 0, 50, 0, 0.1, 0.1, 0.1, 0.1, 0.1, 0, 1, 1, 1, 1, 1); },
         {"***WARN*** Unrealistic Transformer MVA Rating."}, "TF_4WDG"},
        {"winding count", 3, [] { TF_2WDG(1, 1, 100, 50, 0.1, 0, 200, 100, 1); },
         {"***INFO*** Transformer 1 has 3 windings in the table, not the 2 of TF_2WDG"}, "TF_2WDG"},
        {"singular star", 3, [] { TF_3WDG(1, 1, 100, 50, 1, 1, 4, 0, 230, 115, 11, 1); },
         {"***INFO*** Unrealisable Transformer Leakage Values"}, "TF_3WDG"},
        // X_SC = X_TC = 0.5 and X_TS = 2 on VHV = 2, VLV = 1: the star's arms -0.5, 1
        // and 1 (times Z_T/w), whose determinant vanishes exactly.
        {"singular auto star", 3, [] { AUTO_TF_3WDG(1, 1, 100, 50, 0.125, 1.125, 0.5, 0, 2, 1, 1, 1); },
         {"***INFO*** Unrealisable Transformer Leakage Values"}, "AUTO_TF_3WDG"},
        {"transformer outside the table", 2, [] { TF_2WDG(2, 1, 100, 50, 0.1, 0, 200, 100, 1); },
         {"***INFO*** Transformer number 2 is not in the table of 1 transformers read"}, "TF_2WDG"},
        {"transformer outside the table, first failure", 4,
         [] { TF_4WDG(0, 100, 50, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0, 1, 1, 1, 1, 1); },
         {"***WARN*** Transformer number 0 is not in the table of 1 transformers read"}, "TF_4WDG"},
        {"singular reduced matrix", 3,
         [] {
             // With equal voltages the star arms would be -1, 2 and 2, whose determinant (2 +
             // 2)(-1) + 2 x 2 is exactly 0.
             const Real x[3] = {1, 1, 4}, v[3] = {1, 1, 1};
             Real g[9];
             TF_LEAKMAT(3, 50, 100, x, v, g, Text12("N_WDG_TF_CFG"));
         },
         {"***INFO*** Unrealisable Transformer Leakage Values"}, "N_WDG_TF_CFG"},
        {"leakage builder of no windings", 2,
         [] {
             const Real x[1] = {0.1}, v[1] = {1};
             Real g[1];
             TF_LEAKMAT(0, 50, 100, x, v, g, Text12("TEST"));
         },
         {"***INFO*** Leakage matrix of 0 windings: the count must be positive"}, "TEST"},
        {"leakage builder short of leakages", 2,
         [] {
             // Four windings have 4 x 3/2 = 6 pairs, so five leakages are one too few while the
             // other two arrays fit.
             const std::vector<Real> x(5, 0.1), v(4, 1.0);
             std::vector<Real> g(16);
             TF_LEAKMAT(4, 50, 100, x, v, g, Text12("TEST"));
         },
         {"***INFO*** Leakage matrix of 4 windings: its arrays hold 5 leakages, 4 voltages and 16 entries"}, "TEST"},
        {"leakage builder of more windings than its arrays hold", 2,
         [] {
             // Five windings would need 10 leakages, 5 voltages and 25 entries, so all three
             // arrays are too small.
             const std::vector<Real> x(6, 0.1), v(4, 1.0);
             std::vector<Real> g(16);
             TF_LEAKMAT(5, 50, 100, x, v, g, Text12("TEST"));
         },
         {"***INFO*** Leakage matrix of 5 windings: its arrays hold 6 leakages, 4 voltages and 16 entries"}, "TEST"},
    };
    for (const Case& c : cases) {
        const ModelRun r = with_windings(c.n, c.call);
        EXPECT_TRUE(r.stopped) << c.name;
        // Each search starts where the last line was found, which enforces the order. After a
        // failed search at is npos, so the lines that follow fail as well.
        std::size_t at = 0;
        for (const std::string& l : c.lines) {
            at = r.out.find(l, at);
            EXPECT_NE(at, std::string::npos) << c.name << ": " << l << "\n" << r.out;
        }
        if (c.name == std::string("TF_4WDG form A first failure")) {
            EXPECT_EQ(r.out.find("Voltage Rating"), std::string::npos) << r.out;
        }
        EXPECT_NE(r.out.find("ERROR: Abnormal termination of KESTA by " + c.stopper), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Following is the last read data line:"), std::string::npos) << c.name;  // no context
    }
}

TEST(Classical, IdealTwoWindingShortCircuitRunsAtTenTimesRatedCurrent) {
    // 100 MVA, 200/100 kV, XL 0.1, no losses; winding 1 on 200 kV RMS, winding 2
    // shorted: 10 x 0.5 kA and 10 x 1 kA. Trapezoidal error (w dt)^2/12 ~ 2e-5.
    const double f = 60, w = 2 * std::numbers::pi * f, dt = 1.0 / (400 * f);
    // Recording starts at step 5 x 400 = 2000 and the run ends at 2399, which gives one whole
    // cycle of 400 samples. A sine switched on at its zero leaves a constant offset in a lossless
    // winding's current; over a whole cycle that offset adds nothing to the fundamental.
    const Int cycles = 6, n = 400;
    std::vector<Real> i1, i2;
    ModelCase mc({.nodes = 2,
                  .branches = {" 1 0 E 0\n 2 0 R 1e-7\nTRANSFORMERS:\n2 0 1\n 1 0\n 2 0\n"},
                  .delt = dt,
                  .dimensions = " WINDINGS = 2\n TRAFOS = 1\n",
                  .parameters = " INTERPOLATE = NO\n"});
    mc.begin([] { TF_2WDG(1, 1, 100, 60, 0.1, 0, 200, 100, 1); })
        .dynamics([&] { EBR(1, 1) = 200 * std::sqrt(2.0) * std::sin(w * TIME); })
        .each_step([&] {
            if (NSTEP < (cycles - 1) * n) return;
            i1.push_back(TRWCUR(1, 1));
            i2.push_back(TRWCUR(2, 1));
        });
    const ModelRun r = mc.run(cycles * n - 1);
    ASSERT_FALSE(r.stopped) << r.out;
    // The fundamental is a peak value, so dividing by the root of 2 gives the RMS current in kA.
    // The 1e-4 margin leaves room for the trapezoidal error of about 2e-5.
    EXPECT_NEAR(std::abs(fundamental(i1)) / std::sqrt(2.0), 5.0, 1e-4 * 5);
    EXPECT_NEAR(std::abs(fundamental(i2)) / std::sqrt(2.0), 10.0, 1e-4 * 10);
}

}  // namespace
}  // namespace kesta::test
