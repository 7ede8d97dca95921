// The TRANSFORMERS: section reader through the map reader: the data forms and
// their winding matrices, the repetition, the B-H clean-up, the admittance in GM
// and every data error with its text and the stop.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "models/models.hpp"
#include "network/gmstore.hpp"
#include "network/network.hpp"
#include "run/run.hpp"
#include "support/reference.hpp"
#include "support/modelcase.hpp"

namespace kesta::test {
namespace {

// Runs small hand-written transformer texts as complete cases and compares what ends up in the
// model's tables and output with values worked out independently. Most tests go through read_case,
// which puts the text on a page and hands a callback to the run; the callback looks at the winding
// tables and at GM, while messages and stops are checked afterwards in the returned ModelRun.
// Expected matrices come from plain R, L or inverse-L data by way of expect_matrices. The last
// test writes its own map and page files because it needs two subsystems. The step below enters
// every expected 2L/DELT, so it has to equal the step the cases run with.
constexpr Real kDt = 50e-6;


// Fetches the view on every call, so a value reflects the matrix at that moment. Indices are local
// node numbers from 1, and GM is in branch form: an off-diagonal entry is the conductance between
// two nodes, a diagonal entry the one to ground.
Real gm(Int ss, Int i, Int j) {
    GmView v;
    GETGM(ss, v);
    return v(i, j);
}

// Y and H of transformer t as expected from R and Z = R + 2L/DELT (or Y itself).
void expect_matrices(Int t, const Mat& r, const Mat& y) {
    // H is expected as I - 2YR. For one winding with R = 1 and L = 0.1, Z = 1 + 2 * 0.1 / 50e-6 =
    // 4001, so Y = 1/4001 and H = 1 - 2/4001 = 0.9995. With R = 0, H is the unit matrix.
    const std::size_t n = y.size();
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            double yr = 0;
            // Element (i, j) of the product Y R, in that order; the two matrices need not commute,
            // so R Y would give another H.
            for (std::size_t l = 0; l < n; ++l) yr += y[i][l] * r[l][j];
            // The reference matrices count from 0, the model tables from 1.
            const Int a = static_cast<Int>(i + 1), b = static_cast<Int>(j + 1);
            // The tolerance follows the row's diagonal element, so a small coupling term is judged
            // on the scale of its row and not on its own size.
            EXPECT_NEAR(TRWMAT2(a, b, t), y[i][j], 1e-12 * std::fabs(y[i][i])) << t << ": Y" << a << b;
            EXPECT_NEAR(TRWMAT1(a, b, t), (i == j ? 1.0 : 0.0) - 2 * yr, 1e-12) << t << ": H" << a << b;
        }
}

// A one-page case of `nodes` nodes, each with 1 kohm to ground, whose page holds
// the TRANSFORMERS: text; the check runs at time zero, before any set-up.
ModelRun read_case(Int nodes, const std::string& section, std::function<void()> check,
                   const std::string& dims = " WINDINGS = 3\n TRAFOS = 3\n") {
    // The resistors give each node a known 1e-3 on its GM diagonal, which the GM checks add to the
    // transformer's share.
    std::string page;
    for (Int k = 1; k <= nodes; ++k) page += " " + std::to_string(k) + " 0 R 1e3\n";
    ModelCase c({.nodes = nodes, .branches = {page + "TRANSFORMERS:\n" + section}, .dimensions = dims});
    c.begin(std::move(check));
    return c.run(1);
}

// A row holds the two nodes, then R and L pairs for the lower triangle up to the diagonal. The
// second row gives R21 = 0.5, L21 = 0.1, R22 = 2.5 and L22 = 0.4, and the reader has to mirror the
// coupling into element (1, 2).
TEST(Dsmint, CoupledFormRowsGiveRAndLAndTheirTrapezoidalMatrices) {
    // Set only inside the callback. Without it, a run that never reached the callback would pass
    // with nothing compared.
    bool checked = false;
    const ModelRun r = read_case(3, "2 /\n 1 2 1.5 0.2 /\n 3 0 0.5 0.1 2.5 0.4 /\n", [&] {
        checked = true;
        EXPECT_EQ(NTRFTOT, 1);
        EXPECT_EQ(NTRAFO(1), 1);
        EXPECT_EQ(TRSS(1), 1);
        EXPECT_EQ(TRNWDG(1), 2);
        EXPECT_EQ(TRSATTYP(1), 0);
        EXPECT_EQ(TRNODEP(1, 1), 1);
        EXPECT_EQ(TRNODEN(1, 1), 2);
        EXPECT_EQ(TRNODEP(2, 1), 3);
        EXPECT_EQ(TRNODEN(2, 1), 0);
        const Mat R = {{1.5, 0.5}, {0.5, 2.5}}, L = {{0.2, 0.1}, {0.1, 0.4}};
        Mat z = R;
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j) {
                // Z11 becomes 1.5 + 2 * 0.2 / 50e-6 = 8001.5 and the coupling 0.5 + 4000 = 4000.5.
                z[i][j] += 2 * L[i][j] / kDt;
                EXPECT_EQ(TRSETMAT1(i + 1, j + 1, 1), R[i][j]);
                EXPECT_DOUBLE_EQ(TRSETMAT2(i + 1, j + 1, 1), 2 * L[i][j] / kDt);
            }
        const Mat y = inverse(z);
        expect_matrices(1, R, y);
        // GM in branch form: the resistors to ground (1e-3), the winding 1-2
        // across two nodes, winding 2 to ground, and their coupling.
        EXPECT_NEAR(gm(1, 1, 2), y[0][0], 1e-15);
        EXPECT_NEAR(gm(1, 3, 3), 1e-3 + y[1][1], 1e-15);
        EXPECT_NEAR(gm(1, 1, 3), -y[0][1], 1e-15);
        EXPECT_NEAR(gm(1, 2, 3), y[0][1], 1e-15);
        // Winding 1 lies between nodes 1 and 2, so its self term stays off the diagonal. What
        // reaches it is the coupling to winding 2, whose far end is ground: plus Y12 at node 1 and
        // minus Y12 at node 2.
        EXPECT_NEAR(gm(1, 1, 1), 1e-3 + y[0][1], 1e-15);
        EXPECT_NEAR(gm(1, 2, 2), 1e-3 - y[0][1], 1e-15);
    });
    EXPECT_TRUE(checked && !r.stopped) << r.out;
}

TEST(Dsmint, WindingAdmittanceGoesIntoGmTermByTerm) {
    // Each term Y(k, j), k's self term first and then its couplings, lands at the
    // rows of k's terminals and the columns of j's: a ground column on the row's
    // own diagonal, a column equal to the row's node left out, so windings sharing
    // a node leave that node's diagonal as it was. Checked bit for bit against the
    // same terms entered into the matrix of the case without the transformer, for
    // windings sharing a node, crossing, and to ground.
    const Int nodes = 4;
    // Row and column 0 stay unused so that node numbers index the array directly.
    Real base[5][5] = {};
    ModelRun r = read_case(nodes, "", [&] {
        for (Int i = 1; i <= nodes; ++i)
            for (Int j = 1; j <= nodes; ++j) base[i][j] = gm(1, i, j);
    });
    // A fatal assertion, because the later comparisons mean nothing if the reference matrix was
    // not read.
    ASSERT_FALSE(r.stopped) << r.out;
    // The sections cover two windings starting at one node with a third to ground, two sharing
    // their first node, two sharing a node at opposite ends, and a chain of three in which node 1
    // and node 2 each serve two windings.
    const char* const sections[] = {
        "3 /\n 1 2 0.3 0.21 /\n 1 3 0.1 0.07 0.7 0.33 /\n 4 0 0.2 0.05 0.1 0.03 0.9 0.41 /\n",
        "2 /\n 1 2 0.3 0.21 /\n 1 3 0.1 0.07 0.7 0.33 /\n",
        "2 /\n 1 2 0.03 0.0021 /\n 3 1 0.01 0.0017 0.07 0.0033 /\n",
        "3 /\n 2 1 3.3 0.021 /\n 1 3 1.1 0.017 0.7 0.033 /\n 4 2 0.2 0.005 0.1 0.003 0.9 0.041 /\n"};
    for (const char* sec : sections) {
        // Takes the winding count from the first character, so a section here must begin with a
        // single-digit count.
        const Int nw = sec[0] - '0';
        bool checked = false;
        r = read_case(nodes, sec, [&] {
            checked = true;
            Real g[5][5];
            for (Int i = 1; i <= nodes; ++i)
                for (Int j = 1; j <= nodes; ++j) g[i][j] = base[i][j];
            // Ground has to be tested first: add(4, 0, v) goes to g[4][4], while add(4, 4, v) is
            // dropped. Replacing 0 by the row before a separate equality test would drop the
            // ground terms too.
            const auto add = [&](Int row, Int col, Real v) {
                if (col == 0)
                    col = row;
                else if (col == row)
                    return;
                g[row][col] += v;
            };
            // The order of these additions is part of the expectation. Floating-point sums depend
            // on their order, and the result is compared exactly.
            for (Int k = 1; k <= nw; ++k) {
                const Int p = TRNODEP(k, 1), q = TRNODEN(k, 1);
                const Real y = TRWMAT2(k, k, 1);
                // A winding with one end at ground has no branch between two nodes, so its self
                // term goes on the diagonal of the other end.
                if (p == 0) {
                    g[q][q] += y;
                } else if (q == 0) {
                    g[p][p] += y;
                } else {
                    g[p][q] += y;
                    g[q][p] += y;
                }
                for (Int j = 1; j <= nw; ++j) {
                    if (j == k) continue;
                    const Int pj = TRNODEP(j, 1), qj = TRNODEN(j, 1);
                    const Real yj = TRWMAT2(k, j, 1);
                    // Branch form carries the opposite sign of the nodal matrix off the diagonal,
                    // hence minus at the like terminal and plus at the other; the row of q
                    // reverses both. A grounded terminal has no row.
                    if (p != 0) add(p, pj, -yj), add(p, qj, yj);
                    if (q != 0) add(q, pj, yj), add(q, qj, -yj);
                }
            }
            for (Int i = 1; i <= nodes; ++i)
                for (Int j = 1; j <= nodes; ++j) EXPECT_EQ(gm(1, i, j), g[i][j]) << sec << i << j;
            if (nw == 2) {
                // For windings 1-2 and 1-3 the coupling of node 1 with itself is left out, and the
                // remaining terms fall between different nodes.
                EXPECT_EQ(gm(1, 1, 1), base[1][1]) << sec;  // node 1 shared, nothing to ground
            }
        });
        // HasFailure stays true after the first failed comparison in this test, so from then on
        // the run's output is printed with the failure.
        EXPECT_TRUE(checked && !r.stopped && !::testing::Test::HasFailure()) << r.out;
    }
}

TEST(Dsmint, PlaceholderInverseRepetitionAndMagneticForms) {
    struct Case {
        const char* name;
        Int nodes;
        std::string section;
        std::function<void()> check;
    };
    // Without resistance, Y is the inverse of 2L/DELT, which is Gamma times DELT/2. This factor,
    // 25e-6, turns inverse inductances into expected admittances.
    const Real h = kDt / 2;
    // Each entry pairs a section with a check that runs inside the simulation. The lambdas capture
    // h by value where they need it and otherwise rely on constants and the model tables.
    const std::vector<Case> cases = {
        {"placeholder coupled data", 3, "3 0 1\n 1 0\n 2 0\n 3 0\n",
         [] {
             Mat z(3, std::vector<double>(3, 350.8 * 2 / kDt));
             for (int i = 0; i < 3; ++i) z[i][i] = 350.7 * 2 / kDt;
             expect_matrices(1, Mat(3, std::vector<double>(3, 0.0)), inverse(z));
             EXPECT_EQ(TRSS(1), 1);
         }},
        {"inverse form, rows of Gamma", 2, "-2 0 0\n 1 0 4.0 /\n 2 0 -1.0 3.0 /\n",
         [h] {
             // The subsystem number is stored negative when the set-up matrix holds inverse
             // inductance. TRSETMAT2 then contains Gamma * DELT/2 in place of 2L/DELT, here -1.0 *
             // 25e-6.
             EXPECT_EQ(TRSS(1), -1);
             expect_matrices(1, Mat(2, std::vector<double>(2, 0.0)), {{4 * h, -h}, {-h, 3 * h}});
             EXPECT_DOUBLE_EQ(TRSETMAT2(1, 2, 1), -h);
         }},
        {"pair form equals the coupled form of L = Gamma^-1", 2,
         "-2 -1 0\n 1 0 1.0 4.0 /\n 2 0 0.5 -1.0 2.0 3.0 /\n",
         [] {
             // The pairs are R and Gamma, so the second row reads R21 = 0.5, Gamma21 = -1, R22 =
             // 2, Gamma22 = 3. Inverting Gamma gives L11 = 3/11, and Z11 = 1 + 2 * (3/11) / 50e-6,
             // about 10910.
             const Mat R = {{1.0, 0.5}, {0.5, 2.0}};
             Mat z = inverse({{4.0, -1.0}, {-1.0, 3.0}});
             for (int i = 0; i < 2; ++i)
                 for (int j = 0; j < 2; ++j) z[i][j] = R[i][j] + 2 * z[i][j] / kDt;
             expect_matrices(1, R, inverse(z));
             EXPECT_EQ(TRSS(1), -1);
             EXPECT_EQ(TRSATTYP(1), -1);
         }},
        {"888 repeats the matrices on new nodes", 6,
         "3 0 0\n 1 0 1 0.3 /\n 2 0 0 0.1 1 0.3 /\n 3 0 0 0.1 0 0.1 1 0.3 /\n888 /\n 4 0\n 5 6\n 6 0\n",
         [] {
             EXPECT_EQ(NTRFTOT, 2);
             EXPECT_EQ(NTRAFO(1), 2);
             EXPECT_EQ(TRSS(2), 1);
             EXPECT_EQ(TRNWDG(2), 3);
             EXPECT_EQ(TRNODEP(2, 2), 5);
             EXPECT_EQ(TRNODEN(2, 2), 6);
             for (Int i = 1; i <= 3; ++i)
                 for (Int j = 1; j <= 3; ++j) {
                     // Exact equality: the repeated transformer must have the same matrices bit
                     // for bit, with only its nodes differing.
                     EXPECT_EQ(TRWMAT2(i, j, 2), TRWMAT2(i, j, 1));
                     EXPECT_EQ(TRWMAT1(i, j, 2), TRWMAT1(i, j, 1));
                     EXPECT_EQ(TRSETMAT2(i, j, 2), TRSETMAT2(i, j, 1));
                 }
         }},
        {"a '/' leaves the values not given at 0, not those of the row before", 2,
         "-2 -1 0\n 1 0 1.0 4.0 /\n 2 0 0.5 /\n",
         [h] {
             // The second row ends after R21. Its Gamma21 has to be 0 and not the 4.0 that stood
             // in the same place one row earlier.
             EXPECT_EQ(TRSETMAT1(2, 1, 1), 0.5);
             EXPECT_EQ(TRSETMAT1(2, 2, 1), 0.0);
             EXPECT_EQ(TRSETMAT2(1, 1, 1), 4.0 * h);
             EXPECT_EQ(TRSETMAT2(2, 1, 1), 0.0);
             EXPECT_EQ(TRSETMAT2(2, 2, 1), 0.0);
         }},
        {"magnetic circuit, core type 3, unit data", 2,
         "2 1 /\n 1 0 1 1\n 2 0 1 1\n 1 1 1 1 0 0 0\n 1 0\n 0 /\n 0 5 3\n",
         [h] {
             EXPECT_EQ(TRSS(1), -1);
             EXPECT_EQ(TRSATTYP(1), 1);
             EXPECT_EQ(TRCORETYPE(1), 3);
             EXPECT_EQ(TRNBRANCH(1), 5);
             // Divided by h, these are inverse inductances of 5/3 and -1/3, which correspond to a
             // self inductance of 0.625 and a mutual one of 0.125.
             expect_matrices(1, Mat(2, std::vector<double>(2, 0.0)),
                             {{5.0 / 3 * h, -1.0 / 3 * h}, {-1.0 / 3 * h, 5.0 / 3 * h}});
         }},
        {"B-H points after a zero H, falling slopes kept", 2,
         "2 1 /\n 1 0 1 1\n 2 0 1 1\n 1 1 1 1 0 0 0\n 7 1\n 0 0 1 1.0 2 1.5 3 1.5 /\n 0 5 3\n",
         [] {
             // The permeability read was 7. It is replaced by the slope of the first point kept,
             // B/H = 1.0/1.
             EXPECT_EQ(TRMU(1), 1.0);
             EXPECT_EQ(TRSATON(1), 1);
             // The point at H = 0 is dropped and the rest move up one place. Their slopes 1, 0.5
             // and 0 never rise, so all three stay; the fourth slot must be clear.
             const Real H[] = {1, 2, 3, 0}, B[] = {1.0, 1.5, 1.5, 0};
             for (Int i = 1; i <= 4; ++i) {
                 EXPECT_EQ(TRBHH(i, 1), H[i - 1]) << i;
                 EXPECT_EQ(TRBHB(i, 1), B[i - 1]) << i;
             }
         }},
        {"888 of a magnetic circuit copies its core", 4,
         "2 1 /\n 1 0 1 1\n 2 0 1 1\n 1 1 1 1 0 0 0\n 1 0\n 0 /\n 0 5 3\n888 /\n 3 0\n 4 0\n",
         [] {
             // The negative sign has to be copied along with the core data, since it tells how the
             // set-up matrix is to be read.
             EXPECT_EQ(TRSS(2), -1);
             EXPECT_EQ(TRSATTYP(2), 1);
             EXPECT_EQ(TRCORETYPE(2), 3);
             EXPECT_EQ(TRNBRANCH(2), 5);
             EXPECT_EQ(TRWTURNS(2, 2), 1.0);
             EXPECT_EQ(TRMU(2), 1.0);
             EXPECT_EQ(TRWMAT2(1, 2, 2), TRWMAT2(1, 2, 1));
         }},
    };
    for (const Case& c : cases) {
        bool checked = false;
        const ModelRun r = read_case(c.nodes, c.section, [&] {
            checked = true;
            c.check();
        });
        EXPECT_TRUE(checked && !r.stopped) << c.name << "\n" << r.out;
    }
}

TEST(Dsmint, BhCleanUpAndSingularCircuitWarn) {
    // The slope from (1, 1) to (2, 3) is 2, steeper than the first slope of 1, so the second point
    // is discarded. The first still sets the permeability to 1 in place of 7.
    const ModelRun r = read_case(2, "2 1 /\n 1 0 1 1\n 2 0 1 1\n 1 1 1 1 0 0 0\n 7 1\n 1 1 2 3 /\n 0 5 3\n", [] {
        EXPECT_EQ(TRBHH(2, 1), 0.0);
        EXPECT_EQ(TRBHB(2, 1), 0.0);
        EXPECT_EQ(TRMU(1), 1.0);
    });
    EXPECT_FALSE(r.stopped) << r.out;
    EXPECT_NE(r.out.find("***WARN*** Some T/F B-H data points ignored due to being unrealistic"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(" WARNING:Transformer BH curve has unrealistic\n data points. Trafo#           1\n"
                         " Some points were ignored.\n"),
              std::string::npos)
        << r.out;

    // No point of positive H; or a first point without flux, which gives the curve
    // no slope to start from (and the core no permeability): the curve is no data,
    // the permeability read stays.
    for (const char* points : {"0 1 -1 2 /", "1 0 2 1.5 /"}) {
        // The first list has only H = 0 and H = -1, the second starts with B = 0 at H = 1. Both
        // end with saturation off and the 7 untouched.
        const ModelRun none = read_case(
            2, std::string("2 1 /\n 1 0 1 1\n 2 0 1 1\n 1 1 1 1 0 0 0\n 7 1\n ") + points + "\n 0 5 3\n", [] {
                EXPECT_EQ(TRSATON(1), 0);
                EXPECT_EQ(TRMU(1), 7.0);
            });
        EXPECT_FALSE(none.stopped) << points << none.out;
        EXPECT_NE(none.out.find("***WARN*** Saturation disabled in one transformer due to lack of data"),
                  std::string::npos)
            << none.out;
        EXPECT_NE(none.out.find(" WARNING: Transformer BH curve has no data\n Saturation has been disabled. Trafo#"
                                "           1\n"),
                  std::string::npos)
            << points << none.out;
    }

    // A leakage permeance that cancels the limb and the yoke: K has a zero pivot.
    const ModelRun singular = read_case(2, "2 1 /\n 1 0 1 -2\n 2 0 1 1\n 1 1 1 1 0 0 0\n 1 0\n 0 /\n 0 5 3\n", [] {});
    // Limb 1, leakage -2 and yoke 1 add up to 0 on the diagonal. Only the warning is checked, not
    // the matrices that follow from the skipped pivot.
    EXPECT_NE(singular.out.find("***WARN*** Transformer 1: its magnetic circuit is singular (a pivot below 1e-20 "
                                "was skipped)"),
              std::string::npos)
        << singular.out;
}

// The message lines of a numbered message as the catalogue writes them.
std::string msg24(Int s) {
    // The number fills a field of four characters, which this padding reproduces for 0 to 99.
    return " **** INVALID DATA LINE ****\n      CHECK MUTUAL DATA IN SS " + std::string(s < 10 ? "   " : "  ") +
           std::to_string(s) + " .\n";
}
const std::string kEof = "\n **** END OF FILE REACHED! **** \n";
const std::string kStop = "ERROR: Abnormal termination of KESTA by DSMINT";

TEST(Dsmint, DataErrorsWriteTheirTextAndStop) {
    // The texts must appear in the output in the order listed. Dimensions have a default so that
    // only the case about the transformer limit needs to give its own.
    struct Case {
        const char* name;
        std::string section;
        std::vector<std::string> texts;
        std::string dims = " WINDINGS = 3\n TRAFOS = 3\n";
    };
    // Subsystem 0 in a message means that no winding had been placed yet: a bad value in the very
    // first winding reports 0, the same mistake in a second transformer reports 1. In the zero
    // pivot case R and L are both 0, so Z = 0 cannot be inverted.
    const std::vector<Case> cases = {
        {"repetition first", "888 /\n 1 0\n", {msg24(0), kEof}},
        {"both terminals ground", "1 /\n 0 0 1 0.1 /\n", {" SS for the Xfmr Nodes are not defined.\n"}},
        {"equal terminals", "1 /\n 2 2 1 0.1 /\n",
         {"WINDING NODE NUMBERS ARE NEGATIVE OR ARE BOTH 0 IN TRANSFORMER IN SUBSYSTEM #   1! ****\n", msg24(1),
          kEof}},
        {"zero pivot", "1 /\n 1 0 0 0 /\n", {msg24(1), kEof}},
        {"bad value", "1 /\n 1 0 1 O.1 /\n", {msg24(0), kEof}},
        // Before its first winding a transformer has no subsystem: the message names the last one read.
        {"bad value in a later transformer", "1 /\n 1 0 1 0.1 /\n1 /\n 2 0 1 O.1 /\n", {msg24(1), kEof}},
        {"abrupt end", "2 /\n 1 0 1 0.1 /\nENDPAGE\n", {" Abrupt end of data in trafo section \n"}},
        {"too many windings", "4 0 1\n 1 0\n",
         {" **** YOU HAVE OVER    3 PHASES IN A TRANSFORMER IN SUBSYSTEM   1! ****\n"}},
        // -N windings: the most negative N asks for more than any table holds.
        {"most negative winding count", "-2147483648 0 1\n 1 0\n",
         {" **** YOU HAVE OVER    3 PHASES IN A TRANSFORMER IN SUBSYSTEM   1! ****\n"}},
        {"too many transformers", "1 /\n 1 0 1 0.1 /\n1 /\n 2 0 1 0.1 /\n",
         {" **** YOU HAVE OVER    1 SETS OF MUTUALLY COUPLED BRANCHES! ****\n"}, " WINDINGS = 3\n TRAFOS = 1\n"},
        {"pair form of another type", "-1 2 0\n 1 0 1 1 /\n",
         {"Transformer 1: type 2 is not valid for windings given as resistance and inverse-inductance pairs "
          "(only -1 is)"}},
        {"core type out of range", "2 1 /\n 1 0 1 1\n 2 0 1 1\n 1 1 1 1 0 0 0\n 1 0\n 0 /\n 0 5 6\n",
         {"Transformer 1: core type 6 is not one of 0 to 5"}},
        {"core type with other counts", "2 1 /\n 1 0 1 1\n 2 0 1 1\n 1 1 1 1 0 0 0\n 1 0\n 0 /\n 0 7 3\n",
         {"Transformer 1: core type 3 has 2 windings and 5 magnetic branches, not 2 and 7"}},
        {"zero turns", "2 1 /\n 1 0 1 1\n 2 0 0 1\n 1 1 1 1 0 0 0\n 1 0\n 0 /\n 0 5 3\n",
         {"Transformer 1: turns of winding 2 must be above 0, not 0.0000000000000000"}},
        {"zero yoke length", "2 1 /\n 1 0 1 1\n 2 0 1 1\n 1 1 1 0 0 0 0\n 1 0\n 0 /\n 0 5 3\n",
         {"Transformer 1: yoke length must be above 0, not 0.0000000000000000"}},
    };
    for (const Case& c : cases) {
        const ModelRun r = read_case(2, c.section, [] {}, c.dims);
        EXPECT_TRUE(r.stopped) << c.name << "\n" << r.out;
        EXPECT_NE(r.out.find(kStop), std::string::npos) << c.name << "\n" << r.out;
        std::size_t at = 0;
        for (const std::string& t : c.texts) {
            const std::size_t p = r.out.find(t, at);
            EXPECT_NE(p, std::string::npos) << c.name << ": no\n" << t << "\nin\n" << r.out;
            // The next search starts behind this match, which enforces the order. After a miss the
            // position stays put, so the remaining texts are still looked for.
            if (p != std::string::npos) at = p + t.size();
        }
    }
}

TEST(Dsmint, WindingsAcrossSubsystemsOrOutsideTheMatrixStop) {
    // Page nodes 1, 2 and 4 in subsystem 1 (local 1, 2, 3; its matrix holds 2),
    // page node 3 in subsystem 2.
    const std::string dims =
        "DIMENSIONS:\n NODES = 3\n SUBSYS = 2\n NNODES = 20\n BRANCHES = 4\n WINDINGS = 2\n TRAFOS = 2\n"
        "PARAMETERS:\n TIME_STEP = 5e-5\n PRINT_STEP = 5e-5\n FINISH_TIME = 5e-5\n USE_SUBSYSDIM = YES\n";
    const std::string map = "MAP: p1.dta\n 0 4 1 2 1 3\n 2 2 1 1 2 1\n 0 0\nENDCASE:\n";
    // SUBSYSDIM: stands ahead of MAP: so that the matrices exist when the page is read. The last
    // case joins dims and map without it to provoke the missing-matrix message.
    const std::string head = dims + "SUBSYSDIM:\n 2 2 3\n" + map;
    const std::string branches = "BRANCHES:\n 1 0 R 1\n 3 0 R 1\n";
    const std::string across = " Xfmr Nodes are in different SS:           1:           2\n";
    struct Case {
        std::string section, text;
        std::string map_file, page_start;
    };
    // The first three cases cross subsystems in different ways: within one winding, between two
    // windings of a transformer, and between a transformer and its 888 repetition. The fourth uses
    // page node 4, local number 3, in a matrix of size 2.
    const Case cases[] = {
        {"1 /\n 1 3 1 0.1 /\n", across, head, branches},
        {"2 /\n 1 0 1 0.1 /\n 3 0 0 0.1 1 0.1 /\n", across, head, branches},
        {"1 /\n 1 0 1 0.1 /\n888 /\n 3 0\n", across, head, branches},
        {"1 /\n 4 0 1 0.1 /\n",
         " **** TRANSFORMER WINDING NODE NUMBERS EXCEED THE NUMBER OF NODES IN SUBSYSTEM #   1! ****\n", head,
         branches},
        // A map file without SUBSYSDIM: has not created the matrices a winding goes into.
        {"1 /\n 1 0 1 0.1 /\n",
         " Transformer            1 in SS            1 needs the network matrices, but no SUBSYSDIM: section has "
         "created them\n",
         dims + map, ""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // The files are written by hand because the cases vary the map itself. The last one also
        // has no branches, so the transformer is the first element on the page.
        dir.write("case.map", c.map_file);
        dir.write("p1.dta", c.page_start + "TRANSFORMERS:\n" + c.section + "ENDPAGE\n");
        RESTORE_START();
        install_model_services();
        const ModelRun r = simulate_map_in(dir);
        EXPECT_TRUE(r.stopped) << r.out;
        EXPECT_NE(r.out.find(c.text), std::string::npos) << c.section << "\n" << r.out;
        EXPECT_NE(r.out.find(kStop), std::string::npos) << r.out;
    }
}

}  // namespace
}  // namespace kesta::test
