// The branch companion and the conductance service: the companion values the
// branch reader formed before it took them from the service, the parts that a
// caller changes or drops, and conductances added in the branch and the completed
// form of GM, checked against the nodal matrix and a nodal solution computed here.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "netfixture.hpp"
#include "support/testsupport.hpp"

namespace kesta {
namespace {

using test::BranchSpec;
using test::Net;

Real gm_at(Int ss, Int i, Int j) {
    GmView v;
    GETGM(ss, v);
    return v(i, j);
}

TEST(BranchCompanion, GivesTheValuesTheBranchReaderFormedToTheBit) {
    struct Case {
        Real dt;
        RlcParts parts;
        // G2L, G2C, GEQ, RLG, RCG, RCL, RSC, RSL
        std::array<Real, 8> want;
    };
    const RlcParts R{true, false, false, 12.5, 0, 0}, L{false, true, false, 0, 0.003, 0},
        C{false, false, true, 0, 0, 4.7}, RL{true, true, false, 0.5, 0.01, 0}, RC{true, false, true, 2.2, 0, 10},
        LC{false, true, true, 0, 0.002, 33}, RLC{true, true, true, 1, 0.001, 20};
    const Case cases[] = {
        {5e-5, R, {0x0p+0, 0x0p+0, 0x1.47ae147ae147bp-4, 0x0p+0, 0x0p+0, 0x0p+0, 0x0p+0, 0x0p+0}},
        {5e-5, L, {0x1.1111111111111p-7, 0x0p+0, 0x1.1111111111111p-7, 0x1p+0, 0x0p+0, 0x0p+0, 0x0p+0, 0x0p+0}},
        {5e-5, C, {0x0p+0, 0x1.810624dd2f1aap-3, 0x1.810624dd2f1aap-3, 0x0p+0, 0x1p+0, 0x0p+0, 0x0p+0, 0x0p+0}},
        {5e-5, RL,
         {0x1.47ae147ae147bp-9, 0x0p+0, 0x1.47455a726abf2p-9, 0x1.ff5c5d52c6caap-1, 0x0p+0, 0x0p+0,
          0x1.ff5c5d52c6caap-2, 0x0p+0}},
        {5e-5, RC,
         {0x0p+0, 0x1.999999999999ap-2, 0x1.b3bea3677d46dp-3, 0x0p+0, 0x1.10572620ae4c4p-1, 0x0p+0, 0x0p+0,
          0x1.2b9310572620bp+0}},
        {5e-5, LC,
         {0x1.999999999999ap-7, 0x1.51eb851eb851fp+0, 0x1.95c1f1f9a8f84p-7, 0x1.fb326e7813365p-1,
          0x1.336461fb326e8p-7, 0x1.803d7a79ff0a2p-1, 0x1.803d7a79ff0a2p-1, 0x1.803d7a79ff0a2p-1}},
        {5e-5, RLC,
         {0x1.999999999999ap-6, 0x1.999999999999ap-1, 0x1.83c977ab2beddp-6, 0x1.e4bbd595f6e94p-1,
          0x1.e4bbd595f6e94p-6, 0x1.2ef5657dba51cp+0, 0x1.10a9a8245ae33p+1, 0x1.368854d4122d7p+0}},
        {1e-6, R, {0x0p+0, 0x0p+0, 0x1.47ae147ae147bp-4, 0x0p+0, 0x0p+0, 0x0p+0, 0x0p+0, 0x0p+0}},
        {1e-6, L, {0x1.5d867c3ece2a5p-13, 0x0p+0, 0x1.5d867c3ece2a5p-13, 0x1p+0, 0x0p+0, 0x0p+0, 0x0p+0, 0x0p+0}},
        {1e-6, C, {0x0p+0, 0x1.2cccccccccccdp+3, 0x1.2cccccccccccdp+3, 0x0p+0, 0x1p+0, 0x0p+0, 0x0p+0, 0x0p+0}},
        {1e-6, RL,
         {0x1.a36e2eb1c432dp-15, 0x0p+0, 0x1.a36b7f844dcbep-15, 0x1.fffcb92900f76p-1, 0x0p+0, 0x0p+0,
          0x1.fffcb92900f76p-2, 0x0p+0}},
        {1e-6, RC,
         {0x0p+0, 0x1.4p+4, 0x1.c71c71c71c71cp-2, 0x0p+0, 0x1.6c16c16c16c17p-6, 0x0p+0, 0x0p+0,
          0x1.907f6e5d4c3b3p-5}},
        {1e-6, LC,
         {0x1.0624dd2f1a9fbp-12, 0x1.08p+6, 0x1.06249c1be6676p-12, 0x1.ffff80e67e01fp-1, 0x1.fc6607f80c6b7p-19,
          0x1.f07ba3c83c20fp-7, 0x1.f07ba3c83c20fp-7, 0x1.f07ba3c83c21p-7}},
        {1e-6, RLC,
         {0x1.0624dd2f1a9fbp-11, 0x1.4p+5, 0x1.06027d02d9888p-11, 0x1.ffbcdc2990debp-1, 0x1.a3372e6af5a74p-17,
          0x1.9963e35473e56p-6, 0x1.0643fda21a3eep+0, 0x1.99984a3a41441p-6}},
    };
    for (const Case& c : cases) {
        Net net(1, 2, 1, 0, c.dt);
        const SeriesCompanion z = set_rlc_companion(1, 1, c.parts);
        const std::array<Real, 8> got = {G2L(1, 1), G2C(1, 1), GEQ(1, 1), RLG(1, 1),
                                         RCG(1, 1), RCL(1, 1), RSC(1, 1), RSL(1, 1)};
        const std::string what = std::to_string(c.dt) + " R" + std::to_string(c.parts.r) + " L" +
                                 std::to_string(c.parts.l) + " C" + std::to_string(c.parts.c);
        for (std::size_t k = 0; k < got.size(); ++k) EXPECT_EQ(got[k], c.want[k]) << what << " value " << k;
        EXPECT_EQ(z.g, GEQ(1, 1)) << what;
        for (Real x : {GEQD(1, 1), GON(1, 1), GOFF(1, 1)}) EXPECT_EQ(x, GEQ(1, 1)) << what;
        EXPECT_TRUE(RESISTOR(1, 1) == c.parts.r && INDUCTOR(1, 1) == c.parts.l && CAPACITR(1, 1) == c.parts.c);
        EXPECT_EQ(BRANCH_C(1, 1), c.parts.CuF * 1e-6) << what;
    }
}

TEST(BranchCompanion, ChangedDroppedAndDegenerateParts) {
    const std::string rule(47, '-');
    Net net(1, 2);
    // An R-L-C branch made a plain resistor: nothing of the other parts is left.
    set_rlc_companion(1, 1, RlcParts{true, true, true, 1, 0.001, 20});
    set_rlc_companion(1, 1, RlcParts{true, false, false, 4, 0, 0});
    EXPECT_FALSE(INDUCTOR(1, 1) || CAPACITR(1, 1));
    for (Real x : {G2L(1, 1), G2C(1, 1), RLG(1, 1), RCG(1, 1), RCL(1, 1), RSC(1, 1), RSL(1, 1), BRANCH_L(1, 1),
                   BRANCH_C(1, 1)})
        EXPECT_EQ(x, 0.0);
    EXPECT_EQ(GEQ(1, 1), 0.25);

    // A resistance at the ideal-branch limit alone: the branch becomes ideal.
    const std::string alone = test::captured([] { set_rlc_companion(1, 1, RlcParts{true, false, false, 1e-8, 0, 0}); });
    EXPECT_EQ(alone, " " + rule + "\n Branch            1 in SS            1\n"
                                  " has been converted to an ideal branch because\n"
                                  " R value is less than the user defined limit!\n " +
                         rule + "\n");
    EXPECT_TRUE(IDEALBR(1, 1) && IDEALSS(1) && RESISTOR(1, 1));
    EXPECT_EQ(GEQ(1, 1), 0.0);
    EXPECT_EQ(BRANCH_R(1, 1), 0.0);

    // Below the limit beside an inductor only the resistance goes: G = 1/RL.
    IDEALBR(1, 1) = false;
    const std::string partial =
        test::captured([] { set_rlc_companion(1, 2, RlcParts{true, true, false, 1e-9, 0.01, 0}); });
    EXPECT_NE(partial.find(" Resistive portion\n"), std::string::npos) << partial;
    EXPECT_FALSE(RESISTOR(2, 1) || IDEALBR(2, 1));
    EXPECT_EQ(GEQ(2, 1), DELT / 0.02);
    EXPECT_EQ(RLG(2, 1), 1.0);

    // A capacitor of 0 leaves the branch open, every coefficient finite and 0.
    const SeriesCompanion open = set_rlc_companion(1, 2, RlcParts{true, true, true, 1, 0.001, 0});
    EXPECT_EQ(open.g, 0.0);
    for (Real x : {GEQ(2, 1), G2C(2, 1), RLG(2, 1), RCG(2, 1), RCL(2, 1), RSC(2, 1), RSL(2, 1)}) EXPECT_EQ(x, 0.0);

    // An inductance of 0: no impedance, conductance 0, and G2L keeps its value.
    G2L(2, 1) = 7.0;
    EXPECT_EQ(set_rlc_companion(1, 2, RlcParts{false, true, false, 0, 0, 0}).g, 0.0);
    EXPECT_EQ(G2L(2, 1), 7.0);
}

// The node conductance matrix with GM's signs (positive off the diagonal) of a
// list of conductances, formed here from first principles.
struct Conductance {
    Int a, b;
    Real g;
};
std::vector<std::vector<Real>> nodal(Int n, const std::vector<Conductance>& list) {
    std::vector<std::vector<Real>> y(n + 1, std::vector<Real>(n + 1, 0.0));
    for (const Conductance& c : list) {
        if (c.a != 0) y[c.a][c.a] += c.g;
        if (c.b != 0) y[c.b][c.b] += c.g;
        if (c.a != 0 && c.b != 0) {
            y[c.a][c.b] += c.g;
            y[c.b][c.a] += c.g;
        }
    }
    return y;
}

TEST(Conductance, BranchAndCompletedFormsGiveTheNodalMatrix) {
    const std::vector<Conductance> list = {{1, 2, 0.5}, {2, 0, 0.25}, {0, 3, 2.0}, {3, 1, 0.125}, {2, 3, 1.5}};
    const auto want = nodal(3, list);
    // Any split: the first k in branch form, the completion, the rest in completed form.
    for (std::size_t k = 0; k <= list.size(); ++k) {
        Net net(3, 2);
        NBUS(1) = 3;
        for (std::size_t j = 0; j < list.size(); ++j) {
            if (j == k) Net::complete_diagonals();
            add_conductance(1, list[j].a, list[j].b, list[j].g);
        }
        if (k == list.size()) Net::complete_diagonals();
        SpView sp;
        GETGMSP(1, sp);
        for (Int i = 1; i <= 3; ++i)
            for (Int j = 1; j <= 3; ++j) {
                EXPECT_NEAR(gm_at(1, i, j), want[i][j], 1e-15) << "split " << k << " at " << i << "," << j;
                EXPECT_TRUE(sp(i, j)) << i << "," << j;
            }
    }
    // Nothing for a conductance from a node to itself or from ground to ground.
    Net net(3, 2);
    add_conductance(1, 2, 2, 1.0);
    add_conductance(1, 0, 0, 1.0);
    Net::complete_diagonals();
    add_conductance(1, 3, 3, 1.0);
    for (Int i = 1; i <= 3; ++i)
        for (Int j = 1; j <= 3; ++j) EXPECT_EQ(gm_at(1, i, j), 0.0);
    SpView sp;
    GETGMSP(1, sp);
    EXPECT_FALSE(sp(2, 3) || sp(3, 2));
}

// Node voltages of a resistive network fed by a Norton current at node 1, by
// Gaussian elimination on the nodal matrix.
std::vector<Real> solve_nodal(std::vector<std::vector<Real>> y, Real inject) {
    const std::size_t n = y.size() - 1;
    for (std::size_t i = 1; i <= n; ++i)
        for (std::size_t j = 1; j <= n; ++j)
            if (i != j) y[i][j] = -y[i][j];
    std::vector<Real> rhs(n + 1, 0.0);
    rhs[1] = inject;
    for (std::size_t p = 1; p <= n; ++p)
        for (std::size_t i = p + 1; i <= n; ++i) {
            const Real m = y[i][p] / y[p][p];
            for (std::size_t j = p; j <= n; ++j) y[i][j] -= m * y[p][j];
            rhs[i] -= m * rhs[p];
        }
    std::vector<Real> v(n + 1, 0.0);
    for (std::size_t i = n; i >= 1; --i) {
        Real s = rhs[i];
        for (std::size_t j = i + 1; j <= n; ++j) s -= y[i][j] * v[j];
        v[i] = s / y[i][i];
    }
    return v;
}

TEST(Conductance, ChangesAfterTheFirstSolutionReachTheNodeVoltages) {
    // 100 V behind 10 ohm at node 1; 20 ohm from 1 to 2, 30 ohm from 2 and 40 ohm
    // from 3 to ground. Between steps a model adds conductances, one of them at a
    // position the matrix had not held, and lowers MXINV as its Part asks.
    Net net(3, 6);
    net.branch(1, BranchSpec{.from = 0, .to = 1, .R = 10, .source = true, .E = 100});
    net.branch(1, BranchSpec{.from = 1, .to = 2, .R = 20});
    net.branch(1, BranchSpec{.from = 2, .to = 0, .R = 30});
    net.branch(1, BranchSpec{.from = 3, .to = 0, .R = 40});
    std::vector<Conductance> list = {{0, 1, 0.1}, {1, 2, 1.0 / 20}, {2, 0, 1.0 / 30}, {3, 0, 1.0 / 40}};
    net.step();
    const Conductance changes[] = {{2, 0, 1.0 / 30}, {1, 2, 1.0 / 20}, {3, 1, 0.2}, {2, 3, 0.05}, {1, 2, -1.0 / 20}};
    for (const Conductance& c : changes) {
        add_conductance(1, c.a, c.b, c.g);
        LOWMXINV(1, c.a, c.b);
        list.push_back(c);
        net.step();
        const std::vector<Real> v = solve_nodal(nodal(3, list), 10.0);
        for (Int n = 1; n <= 3; ++n)
            EXPECT_NEAR(VNODE(n, 1), v[n], 1e-11) << "after " << c.a << "-" << c.b << " node " << n;
    }
}

}  // namespace
}  // namespace kesta
