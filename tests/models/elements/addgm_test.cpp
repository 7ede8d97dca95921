// The packed N-port conductance added to GM: the branch-form entries it leaves
// against the conductances the nodal matrix stands for, and the nodal matrix the
// solution then works with against one written by hand.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "elemcase.hpp"
#include "models/elements/addgm.hpp"
#include "network/network.hpp"

namespace kesta::test {
namespace {

Real gm(Int i, Int j) {
    GmView v;
    GETGM(1, v);
    return v(i, j);
}
bool marked(Int i, Int j) {
    SpView v;
    GETGMSP(1, v);
    return v.test(i, j);
}

// Five nodes, each with 1 ohm to ground.
ModelNet five() { return {.nodes = 5, .branches = {" 1 0 R 1.0\n 2 0 R 1.0\n 3 0 R 1.0\n 4 0 R 1.0\n 5 0 R 1.0\n"}}; }

TEST(KestaAddGm, TwoPortsBetweenNodesThreeAndFive) {
    // g between the ports, g1 and g2 from each port to ground.
    constexpr Real g = 0.5, g1 = 0.25, g2 = 0.125;
    ModelCase c(five());
    c.begin([] {
        const std::array<Real, 3> y{g1 + g, -g, g2 + g};
        const std::array<Int, 2> nodes{3, 5};
        EXPECT_FALSE(marked(3, 5));
        KESTA_ADD_GM(3, 2, 1, nodes.data(), y.data());
        EXPECT_DOUBLE_EQ(gm(3, 5), g);
        EXPECT_DOUBLE_EQ(gm(5, 3), g);
        EXPECT_DOUBLE_EQ(gm(3, 3), 1.0 + g1);
        EXPECT_DOUBLE_EQ(gm(5, 5), 1.0 + g2);
        for (const auto& [i, j] : {std::pair{3, 5}, {5, 3}, {3, 3}, {5, 5}}) EXPECT_TRUE(marked(i, j));
        EXPECT_EQ(gm(4, 4), 1.0);
        // None at all.
        KESTA_ADD_GM(0, 0, 1, nodes.data(), y.data());
    });
    c.dynamics([] {
        if (TIMEZERO) return;
        const Real before = gm(3, 5);
        const std::array<Real, 3> y{1.0, -1.0, 1.0};
        const std::array<Int, 2> nodes{3, 5};
        KESTA_ADD_GM(3, 2, 1, nodes.data(), y.data());
        EXPECT_EQ(gm(3, 5), before);
    });
    const ModelRun run = c.run(2);
    report(run);
    ASSERT_FALSE(run.stopped) << run.out;
}

TEST(KestaAddGm, ThreePortsOneGroundedGiveTheNodalMatrixByHand) {
    // Ports on nodes 2, 4 and ground, each pair joined by its own conductance and
    // each port with its own to ground:
    //   g(1,2) = 1, g(1,3) = 2, g(2,3) = 4; to ground 0.5, 0.25, 8.
    // Y = [[3.5, -1, -2], [-1, 5.25, -4], [-2, -4, 14]]. With port 3 on ground, the
    // nodal matrix of nodes 2 and 4 is Y's upper 2 x 2, plus the network's own 1 S
    // at each node; port 3's conductances to ground (8 S, and its 2 S and 4 S to
    // ground in effect) are absorbed; two ports on one node add nothing between them.
    ModelCase c(five());
    const std::array<Real, 6> y{3.5, -1.0, 5.25, -2.0, -4.0, 14.0};
    c.begin([&] {
        const std::array<Int, 3> nodes{2, 4, 0};
        KESTA_ADD_GM(6, 3, 1, nodes.data(), y.data());
        // Ports 1 and 2 both on node 1: their 1 S between them carries nothing.
        const std::array<Int, 3> same{1, 1, 0};
        KESTA_ADD_GM(6, 3, 1, same.data(), y.data());
    });
    bool checked = false;
    c.each_step([&] {
        if (!TIMEZERO) return;
        // After the run loop's completion: the diagonal holds each node's total.
        EXPECT_DOUBLE_EQ(gm(2, 2), 1.0 + 3.5);
        EXPECT_DOUBLE_EQ(gm(4, 4), 1.0 + 5.25);
        EXPECT_DOUBLE_EQ(gm(2, 4), 1.0);
        EXPECT_DOUBLE_EQ(gm(4, 2), 1.0);
        // Node 1 carries both ports: their conductances to ground (0.5 + 0.25) and to
        // the grounded port (2 + 4).
        EXPECT_DOUBLE_EQ(gm(1, 1), 1.0 + 0.5 + 0.25 + 2.0 + 4.0);
        for (Int j = 2; j <= 5; ++j) EXPECT_EQ(gm(1, j), 0.0) << j;
        checked = true;
    });
    const ModelRun run = c.run(1);
    report(run);
    ASSERT_FALSE(run.stopped) << run.out;
    EXPECT_TRUE(checked);
}

TEST(KestaAddGm, ConductanceToGroundIsTheDiagonalPlusTheSumOfTheRest) {
    // A(i,i) = Y(i,i) + D(i), D(i) summed as the packed triangle is walked row by
    // row (Y(i,1) .. Y(i,i-1), then Y(i+1,i) .. Y(N,i)). Here the shunts are small
    // beside the couplings, and summing the row with Y(i,i) in its place moves
    // the last bits of ports 1 and 2.
    constexpr Real g12 = 0.7, g13 = 0.6, g23 = 0.3, s1 = 0.01, s2 = 0.2, s3 = 0.05;
    const std::array<Real, 6> y{s1 + g12 + g13, -g12, s2 + g12 + g23, -g13, -g23, s3 + g13 + g23};
    auto at = [&](Int i, Int j) { return y[i * (i - 1) / 2 + j - 1]; };
    std::array<Real, 4> d{};
    for (Int i = 2; i <= 3; ++i)
        for (Int j = 1; j < i; ++j) {
            d[i] += at(i, j);
            d[j] += at(i, j);
        }
    // Nodes 1 to 3 have nothing else to ground: their diagonals are the N-port's.
    ModelCase c({.nodes = 4, .branches = {" 1 4 R 10.0\n 4 0 R 1.0\n"}});
    c.begin([&] {
        const std::array<Int, 3> nodes{1, 2, 3};
        KESTA_ADD_GM(6, 3, 1, nodes.data(), y.data());
        for (Int i = 1; i <= 3; ++i) EXPECT_EQ(gm(i, i), at(i, i) + d[i]) << i;
    });
    const ModelRun run = c.run(1);
    report(run);
    ASSERT_FALSE(run.stopped) << run.out;
}

TEST(KestaAddGm, PackedLengthNotMatchingNStops) {
    ModelCase c(five());
    c.begin([] {
        const std::array<Real, 4> y{1, 2, 3, 4};
        const std::array<Int, 2> nodes{1, 2};
        KESTA_ADD_GM(4, 2, 1, nodes.data(), y.data());
    });
    const ModelRun run = c.run(1);
    EXPECT_TRUE(run.stopped);
    EXPECT_NE(run.out.find("***WARN*** dimension mismatch"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Packed conductance matrix of 4 values for 2 ports: N(N+1)/2 = 3 expected"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("ERROR: Abnormal termination of KESTA by KESTA_ADD_GM"), std::string::npos) << run.out;
}

TEST(KestaAddGm, PortCountOrNodesOutsideTheSubsystemStop) {
    // 65536 ports: N(N+1)/2 is past the 4-byte range, and wrapped it would be 32768
    // and let the unpacking read far past the 32768 values given. A port's node or
    // the subsystem outside the network would land outside the matrix.
    struct Row {
        Int npack, n, ss;
        std::vector<Int> nodes;
        const char* message;
    };
    const std::vector<Row> rows{
        {32768, 65536, 1, std::vector<Int>(65536, 0), "N(N+1)/2 = 2147516416 expected"},
        {3, 2, 1, {2, 6}, "Current Node# (    6 ) > max Node#    5 in SS  1"},
        {3, 2, 1, {-1, 0}, "Negative Node Number:   -1"},
        {1, 1, 2, {1}, "Current SS# (  2 ) is greater than max SS#   1"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.message);
        const std::vector<Real> y(static_cast<std::size_t>(r.npack), 1.0);
        EXPECT_TRUE(stops_with(five(), [&] { KESTA_ADD_GM(r.npack, r.n, r.ss, r.nodes.data(), y.data()); },
                               r.message, "KESTA_ADD_GM"));
    }
}

}  // namespace
}  // namespace kesta::test
