// Factorisation and substitution against an independent dense solve; partial
// re-factorisation against a full one; the reports of the factorisation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "netfixture.hpp"
#include "stopcapture.hpp"
#include "run/stops.hpp"
#include "support/testsupport.hpp"

namespace kesta {
namespace {

using test::BranchSpec;
using test::Net;

// The nodal matrix of subsystem 1 from the completed GM, the switches and the
// Norton conductances, solved by Gaussian elimination with partial pivoting.
std::vector<Real> dense_solve(const std::vector<Real>& rhs) {
    // Everything here is read live from the globals, so the result belongs to the network as it
    // stands at the call. A reference for an earlier state has to be taken before GM or a switch
    // changes.
    const Int n = NBUS(1);
    GmView gm;
    GETGM(1, gm);
    // The elimination runs in long double and goes back to Real only when x is stored, which keeps
    // the reference's own rounding small.
    std::vector<long double> y(n * n), b(rhs.begin(), rhs.end());
    // Nodes count from 1 and rows are stored one after another: with n = 3, Y(2, 1) is y[3].
    auto Y = [&](Int i, Int j) -> long double& { return y[(i - 1) * n + (j - 1)]; };
    // GM keeps coupling conductances positive, so they change sign here: 2 ohm between nodes 1 and
    // 2 gives gm(1, 2) = 0.5 and Y(1, 2) = -0.5. GNORTON is not part of the GM diagonal and is
    // added to it.
    for (Int i = 1; i <= n; ++i)
        for (Int j = 1; j <= n; ++j) Y(i, j) = i == j ? gm(i, i) + GNORTON(i, 1) : -gm(i, j);
    // Switch branches are added from their present GEQ, in the usual four places, because GM does
    // not hold them.
    for (Int k = 1; k <= NSWITCH(1); ++k) {
        const Int c = ISWBR(k, 1), f = IEF(c, 1), t = IET(c, 1);
        const Real g = GEQ(c, 1);
        // Node 0 is ground and has no row, so a branch to it touches one diagonal only.
        if (f) Y(f, f) += g;
        if (t) Y(t, t) += g;
        if (f && t) {
            Y(f, t) -= g;
            Y(t, f) -= g;
        }
    }
    for (Int k = 1; k <= n; ++k) {
        Int p = k;
        for (Int i = k + 1; i <= n; ++i)
            if (std::fabs(Y(i, k)) > std::fabs(Y(p, k))) p = i;
        // The whole row is swapped, with the right-hand side below. Columns left of k are already
        // eliminated and not read again.
        for (Int j = 1; j <= n; ++j) std::swap(Y(k, j), Y(p, j));
        std::swap(b[k - 1], b[p - 1]);
        for (Int i = k + 1; i <= n; ++i) {
            // The factor is copied before the loop, whose first pass overwrites Y(i, k).
            const long double f = Y(i, k) / Y(k, k);
            for (Int j = k; j <= n; ++j) Y(i, j) -= f * Y(k, j);
            b[i - 1] -= f * b[k - 1];
        }
    }
    std::vector<Real> x(n);
    // From the last row upwards, so each x[j - 1] with j > i is known when row i needs it.
    for (Int i = n; i >= 1; --i) {
        long double s = b[i - 1];
        for (Int j = i + 1; j <= n; ++j) s -= Y(i, j) * x[j - 1];
        x[i - 1] = static_cast<Real>(s / Y(i, i));
    }
    return x;
}

std::vector<Real> solve(const std::vector<Real>& rhs) {
    // RHS is loaded anew on each call, and VSOL is copied out, so results of two factorisations
    // can be held side by side.
    for (Int i = 1; i <= NBUS(1); ++i) RHS(i) = rhs[i - 1];
    SOLVEV(1, 0.0, false, false, false);
    std::vector<Real> v(NBUS(1));
    for (Int i = 1; i <= NBUS(1); ++i) v[i - 1] = VSOL(i);
    return v;
}

std::vector<Real> some_rhs(Int n) {
    std::vector<Real> r(n);
    // Repeatable values of mixed sign and size: the first is about 8.4, the second about -10.
    for (Int i = 0; i < n; ++i) r[i] = std::sin(1.0 + 3.7 * i) * 10.0;
    return r;
}

// One test network: build adds its branches to a Net made with the given number of nodes.
struct Network {
    const char* name;
    Int nodes;
    std::function<void(Net&)> build;
};

// A resistor in subsystem 1; an end of 0 is ground.
void R(Net& net, Int f, Int t, Real r) { net.branch(1, BranchSpec{.from = f, .to = t, .R = r}); }

const std::vector<Network>& networks() {
    // Other tests pick entries by index, [1] for the wheel and [2] for the switch network, so new
    // networks belong at the end.
    static const std::vector<Network> list = {
        {"ladder", 8,
         [](Net& net) {
             for (Int i = 1; i <= 8; ++i) R(net, i, 0, 10.0 + i);
             for (Int i = 1; i < 8; ++i) R(net, i, i + 1, 0.5 + 0.1 * i);
         }},
        {"wheel with fill-in", 7,
         [](Net& net) {
             for (Int i = 2; i <= 7; ++i) R(net, 1, i, 1.0 + i);  // the hub comes first: fill-in
             // The rim closes on itself: node 7 goes back to node 2.
             for (Int i = 2; i <= 7; ++i) R(net, i, i == 7 ? 2 : i + 1, 2.0);
             R(net, 4, 0, 7.0);
         }},
        {"node tied only through a switch", 3,
         [](Net& net) {
             R(net, 1, 0, 5.0);
             R(net, 1, 2, 2.0);
             // Node 3 has no fixed branch, so its diagonal comes from the two switches alone.
             net.branch(1, BranchSpec{.from = 2, .to = 3, .R = 0.01, .sw = true});
             net.branch(1, BranchSpec{.from = 3, .to = 0, .R = 1.0, .sw = true});
         }},
        {"Norton node", 4,
         [](Net& net) {
             R(net, 1, 2, 1.0);
             R(net, 2, 3, 1.0);
             R(net, 3, 4, 1.0);
             // Written directly as a conductance to ground at node 4; no branch stands for it,
             // which is why dense_solve adds it separately.
             GNORTON(4, 1) = 0.25;
             R(net, 1, 0, 100.0);
         }},
    };
    return list;
}

// Sets the network up as at the first step of a data start.
void first_factor(Net& net, const Network& nw) {
    // The diagonals are completed from the branches before the factorisation. A test that changes
    // GM afterwards must adjust the diagonals itself, and lower MXINV to the first changed row.
    nw.build(net);
    Net::complete_diagonals();
    NSTEP = 0;
    FIRSTSTEP = true;
    ITRIANG(1);
    FIRSTSTEP = false;
    NSTEP = 1;
}

void expect_close(const std::vector<Real>& got, const std::vector<Real>& want, const char* what) {
    // The tolerance follows the largest expected value, so a node near zero is not held to its own
    // tiny size: with a largest value of 5, each node may differ by 5e-12.
    Real scale = 0;
    for (Real w : want) scale = std::max(scale, std::fabs(w));
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-12 * scale) << what << " node " << i + 1;
}

TEST(Factorisation, SolvesAsADenseEliminationDoes) {
    for (const Network& nw : networks()) {
        Net net(nw.nodes, 20);
        first_factor(net, nw);
        // After factoring, MXINV rests one past the last row, 9 for the eight-node ladder, meaning
        // that no row waits to be factored.
        EXPECT_EQ(MXINV(1), nw.nodes + 1) << nw.name;
        EXPECT_TRUE(RETRIANG(1));
        const auto rhs = some_rhs(nw.nodes);
        const auto before = dense_solve(rhs);
        expect_close(solve(rhs), before, nw.name);

        // Factors written through GETGMTRI, as a model may write them, are the
        // ones the next substitution uses, and the rows a partial factorisation
        // starts from: those of the network before a change, put back after it
        // was factored, solve the network before the change; so does a last row
        // factored afresh from them once the change is taken back.
        const Int n = nw.nodes;
        GmView gm, tri;
        GETGM(1, gm);
        GETGMTRI(1, tri);
        // All n by n entries are saved row by row; put_back walks them in the same order with one
        // running index.
        std::vector<Real> saved;
        for (Int i = 1; i <= n; ++i)
            for (Int j = 1; j <= n; ++j) saved.push_back(tri(i, j));
        auto put_back = [&] {
            GETGMTRI(1, tri);
            for (Int i = 1, k = 0; i <= n; ++i)
                for (Int j = 1; j <= n; ++j) tri(i, j) = saved[k++];
        };
        const Real g11 = gm(1, 1);
        // In the first pass gm(1, 1) keeps its extra 0.37 while solving, so agreement with the
        // earlier solution shows that the substitution reads the factors and not GM.
        for (const bool last_row : {false, true}) {
            gm(1, 1) = g11 + 0.37;
            MXINV(1) = 1;
            ITRIANG(1);
            put_back();
            if (last_row) {
                gm(1, 1) = g11;
                // Only row n is eliminated again, against the rows 1 to n - 1 that put_back
                // restored. Rows left from the changed network would give another solution.
                MXINV(1) = n;
                ITRIANG(1);
            }
            expect_close(solve(rhs), before, last_row ? "last row factored afresh" : "factors put back");
        }
        gm(1, 1) = g11;
    }
}

TEST(Factorisation, PartialRefactoringMatchesAFullOneBitwise) {
    for (const Network& nw : networks()) {
        // Each start row gets a fresh net, so changes do not add up. At m = 1 the partial
        // factorisation is itself a full one.
        for (Int m = 1; m <= nw.nodes; ++m) {
            Net net(nw.nodes, 20);
            first_factor(net, nw);
            // A conductance change at node m (to ground, and to the next node).
            GmView gm, tri;
            GETGM(1, gm);
            GETGMTRI(1, tri);
            // The diagonal alone grows, as with a conductance of 0.37 to ground, so the sparsity
            // pattern stays and the rows above m keep their factors.
            gm(m, m) += 0.37;
            MXINV(1) = m;
            ITRIANG(1);
            const Int n = nw.nodes;
            // A copy is needed because the second ITRIANG overwrites the factors that tri shows.
            std::vector<Real> partial(tri.ld() * n);
            for (Int j = 1; j <= n; ++j)
                for (Int i = 1; i <= n; ++i) partial[(j - 1) * n + i - 1] = tri(i, j);
            const auto rhs = some_rhs(n);
            const auto vp = solve(rhs);
            MXINV(1) = 1;
            ITRIANG(1);
            const auto vf = solve(rhs);
            TriSpView sp;
            GETGMTRISP(1, sp);
            // Only the diagonal and the positions in the pattern are compared; the substitution
            // has no use for the others.
            for (Int j = 1; j <= n; ++j)
                for (Int i = 1; i <= n; ++i)
                    if (sp(i, j) || i == j) {
                        EXPECT_EQ(std::memcmp(&partial[(j - 1) * n + i - 1], &tri(i, j), sizeof(Real)), 0)
                            << nw.name << " m " << m << " at " << i << "," << j;
                    }
            EXPECT_EQ(std::memcmp(vp.data(), vf.data(), n * sizeof(Real)), 0) << nw.name << " m " << m;
            // Equal bits would also come from two factorisations wrong in the same way, so the
            // dense solve is asked too.
            expect_close(vp, dense_solve(rhs), nw.name);
        }
    }
}

TEST(Factorisation, NewPositionAfterTheFirstFactorisationIsNotIgnored) {
    // A model joins nodes 1 and 4 and (wrongly) lowers MXINV only to 4, or not at all.
    for (const Int mxinv : {4, 5}) {
        Net net(4, 10);
        first_factor(net, Network{"chain", 4, [](Net& n) {
                         for (Int i = 1; i <= 4; ++i) R(n, i, 0, 3.0);
                         for (Int i = 1; i < 4; ++i) R(n, i, i + 1, 1.0);
                     }});
        // Nothing changed: the factors stand.
        RETRIANG(1) = false;
        // MXINV is past the last row and the pattern is unchanged, so the call returns without
        // factoring: the count stays at 1 and RETRIANG stays down.
        ITRIANG(1);
        EXPECT_EQ(NTRIANG(1), 1);
        EXPECT_FALSE(RETRIANG(1));
        GmView gm;
        SpView sp;
        GETGM(1, gm);
        GETGMSP(1, sp);
        // The pattern is marked both ways, and the 0.5 goes to both couplings and both diagonals,
        // as a branch between the nodes would put it.
        sp(1, 4) = true;
        sp(4, 1) = true;
        gm(1, 4) += 0.5;
        gm(4, 1) += 0.5;
        gm(1, 1) += 0.5;
        gm(4, 4) += 0.5;
        // Taken literally, 4 would factor only the last row and 5 nothing, leaving row 1 with its
        // old factors. The changed pattern must override both.
        MXINV(1) = mxinv;
        ITRIANG(1);
        EXPECT_EQ(NTRIANG(1), 2) << mxinv;
        const auto rhs = some_rhs(4);
        expect_close(solve(rhs), dense_solve(rhs), mxinv == 4 ? "MXINV 4" : "MXINV untouched");
        EXPECT_FALSE(GMSP_CHANGED(1));
    }
}

TEST(FactorisationReports, ZeroPivotNamesTheNode) {
    // The isolated node is tried as first, middle and last pivot; the last has no row below it to
    // eliminate.
    for (Int isolated : {1, 2, 3}) {
        Net net(3, 10);
        for (Int i = 1; i <= 3; ++i)
            if (i != isolated) R(net, i, 0, 1.0);
        // Set outright, so that node 3 counts even when no branch names it.
        NBUS(1) = 3;
        Net::complete_diagonals();
        const std::string out = test::output_of_stop([] { ITRIANG(1); });
        // Class 2 without the component's identity; the advice is of class 1.
        EXPECT_NE(out.find(" ***INFO*** Singularity (a zero diagonal) encountered\n"), std::string::npos) << out;
        EXPECT_NE(out.find(" ***ERROR** Check Non-Standard Messages\n"), std::string::npos) << out;
        EXPECT_NE(out.find(" conductance matrix. This occured at node "), std::string::npos);
        EXPECT_NE(out.find(std::to_string(isolated) + " in subsystem 1"), std::string::npos) << out;
        EXPECT_NE(out.find("numerically ill-conditioned matrices."), std::string::npos);
        EXPECT_NE(out.find(" " + std::string(52, '*') + "\n"), std::string::npos);
        EXPECT_NE(out.find("\n Look for:\n"), std::string::npos);
        EXPECT_NE(out.find("\n    warnings that can help find isolated branches.\n"), std::string::npos);
    }
}

TEST(FactorisationReports, UngroundedSubsystem) {
    Net net(2, 10);
    R(net, 1, 2, 1.0);
    // Its only way to ground is an open switch.
    net.branch(1, BranchSpec{.from = 2, .to = 0, .R = 1e12, .sw = true});
    Net::complete_diagonals();
    NSTEP = 0;
    const std::string out = test::output_of_stop([] { ITRIANG(1); });
    EXPECT_NE(out.find(" ***INFO*** Ungrounded subsystem 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find(". It may be due an open switch in the ground path."), std::string::npos);
    EXPECT_NE(out.find("ITRIANG"), std::string::npos);
}

TEST(FactorisationReports, SmallDiagonalIsMarkedAndReportedOnTheLastStep) {
    struct Case {
        Real b;
        bool marked;
    };
    // Row 1 leaves node 2 with (1 + b) - 1 * 1 / 1, about b. The two values lie on either side of
    // the limit for a small diagonal.
    for (const Case& c : {Case{1e-15, true}, Case{1e-13, false}}) {
        Net net(3, 10);
        R(net, 1, 2, 1.0);
        R(net, 3, 0, 1.0);  // the subsystem's ground, apart from nodes 1 and 2
        Net::complete_diagonals();
        GmView gm;
        GETGM(1, gm);
        gm(2, 2) += c.b;  // node 2 keeps only b of its diagonal after row 1 is applied
        NSTEP = 0;
        FIRSTSTEP = true;
        ITRIANG(1);
        FIRSTSTEP = false;
        EXPECT_EQ(SMALLDIAG(2, 1) != 0, c.marked) << c.b;
        EXPECT_EQ(SMALLDIAG(1, 1), 0);
        // The report comes at the end of the run, with nothing to factor.
        LASTSTEP = true;
        test::StdoutCapture cap;
        cap.start();
        ITRIANG(1);
        const std::string out = cap.stop();
        LASTSTEP = false;
        EXPECT_EQ(out.find("A very small diagonal was encountered") != std::string::npos, c.marked) << out;
        if (c.marked) {
            EXPECT_NE(out.find(" For subsystem            1, this occurred at nodes:\n            2\n"),
                      std::string::npos)
                << out;
            EXPECT_NE(out.find("incorrect due to numerically ill-conditioned matrices."), std::string::npos);
        }
        // The last-step call only reported: the count still shows the single factorisation.
        EXPECT_EQ(NTRIANG(1), 1);
    }
}

TEST(FactorisationReports, NegativeMxinvWarnsAndFactorsFully) {
    Net net(3, 10);
    first_factor(net, networks()[2]);
    // Zero is below the first row. The call must warn, then factor from row 1, which gives a count
    // of 2 and MXINV back at 3 + 1.
    MXINV(1) = 0;
    test::StdoutCapture cap;
    cap.start();
    ITRIANG(1);
    const std::string out = cap.stop();
    EXPECT_NE(out.find("Possible error in a user model, check Non-standard messages"), std::string::npos);
    EXPECT_NE(out.find(" WARNING: Zero or negative MXINV by a user model\n"), std::string::npos);
    EXPECT_NE(out.find(" Model is used in subsystem:           1\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" Correct this problem to increase simulation speed!\n"), std::string::npos);
    EXPECT_EQ(NTRIANG(1), 2);
    EXPECT_EQ(MXINV(1), 4);
}

TEST(FactorisationReports, SparsityDimensionMustExceedTheListTotal) {
    // The wheel's lists need 21 entries each way: the hub's 6, then the 15 of its
    // rim, which the hub's elimination joins node to node.
    const Network& wheel = networks()[1];
    Int need = 0;
    {
        // A generous dimension of 100 lets the factorisation finish, and NDUSE(19) then tells what
        // it needed: 22, one above the list total.
        Net probe(7, 20, 1, 100);
        first_factor(probe, wheel);
        need = NDUSE(19) - 1;
    }
    EXPECT_EQ(need, 21);
    for (Int nd19 : {need, need + 1}) {
        // Cleared so that the value checked below comes from this net and not from the probe.
        NDUSE(19) = 0;
        Net net(7, 20, 1, nd19);
        wheel.build(net);
        Net::complete_diagonals();
        NSTEP = 0;
        if (nd19 == need) {
            const std::string out = test::output_of_stop([] { ITRIANG(1); });
            EXPECT_NE(out.find("Sparsity dimension ND19 = " + std::to_string(need)), std::string::npos) << out;
            EXPECT_NE(out.find(" exceeded. It should be greater than " + std::to_string(need + 1)),
                      std::string::npos);
            EXPECT_EQ(NDUSE(19), need + 1);
        } else {
            ITRIANG(1);
            EXPECT_EQ(MXINV(1), 8);
        }
    }
}

}  // namespace
}  // namespace kesta
