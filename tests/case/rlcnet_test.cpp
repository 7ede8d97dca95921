// The R-L-C multi-port component: its stamp in GM, its renumbering, its inductance
// matrix against one inverted by hand, its histories against independent trapezoidal
// recursions, and its stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "case/rlchistory.hpp"
#include "case/rlcnet.hpp"
#include "network/network.hpp"
#include "run/run.hpp"
#include "support/modelcase.hpp"
#include "support/testsupport.hpp"

namespace kesta::test {
namespace {

constexpr Real kDelt = 50e-6;
const std::string kDims = " STORF = 1100\n RTCF = 1100\n";

Real gm(Int i, Int j) {
    GmView v;
    GETGM(1, v);
    return v(i, j);
}

// Calls RLCNET on the file at path with the given ports (nodes of subsystem 1).
struct Rlc {
    std::string path;
    Int rows;
    std::vector<Int> nodes;
    void operator()() const {
        const Int n = static_cast<Int>(nodes.size());
        thecase::RLCNET(n, path.c_str(), rows, nodes.data(), 1, static_cast<int>(path.size()));
    }
    // The begin walk steps over the constants block, as the case's begin routine does.
    void begin() const {
        const Int n = static_cast<Int>(nodes.size());
        NRTCF += n * (n + 1) + 1000;
    }
    ModelCase& in(ModelCase& c) const {
        return c.begin([this] { begin(); });
    }
};

TEST(Rlcnet, ResistorEntersGmAsABranchConductance) {
    struct Row {
        std::vector<Int> nodes;
        Real g12, g11, g22;  // added to GM(1,2), GM(1,1), GM(2,2)
    };
    for (const Row& row : {Row{{1, 2}, 0.1, 0.0, 0.0}, Row{{1, 0}, 0.0, 0.1, 0.0}}) {
        TempDir dir;
        const Rlc rlc{dir.write("r.txt", "1 2 10.0 0 0\n").string(), 1, row.nodes};
        ModelCase c({.nodes = 2, .branches = {" 1 0 R 1.0\n 2 0 R 1.0\n"}, .dimensions = kDims});
        std::array<Real, 3> before{}, after{};
        rlc.in(c).dynamics([&] {
            if (TIMEZERO) before = {gm(1, 2), gm(1, 1), gm(2, 2)};
            rlc();
            if (TIMEZERO) after = {gm(1, 2), gm(1, 1), gm(2, 2)};
            EXPECT_EQ(gm(2, 1), gm(1, 2));
        });
        const ModelRun r = c.run(1);
        ASSERT_FALSE(r.stopped) << r.out;
        EXPECT_NEAR(after[0] - before[0], row.g12, 1e-15);
        EXPECT_NEAR(after[1] - before[1], row.g11, 1e-15);
        EXPECT_NEAR(after[2] - before[2], row.g22, 1e-15);
    }
}

// The node voltages of a driven 3-port R-L-C network over a few steps, and GM.
std::vector<Real> run_three_port(const std::string& file) {
    TempDir dir;
    const Rlc rlc{dir.write("rlc.txt", file).string(), 4, {1, 2, 3}};
    ModelCase c({.nodes = 3, .branches = {" 0 1 RE 1.0 10.0\n 2 0 R 5.0\n 3 0 R 7.0\n"}, .dimensions = kDims});
    std::vector<Real> out;
    rlc.in(c).dynamics(rlc);
    c.each_step([&] {
        for (Int i = 1; i <= 3; ++i) out.push_back(VNODE(i, 1));
        if (TIMEZERO)
            for (Int i = 1; i <= 3; ++i)
                for (Int j = 1; j <= 3; ++j) out.push_back(gm(i, j));
    });
    const ModelRun r = c.run(20);
    EXPECT_FALSE(r.stopped) << r.out;
    return out;
}

TEST(Rlcnet, LabelsPortOrderAndRowOrderDoNotChangeTheResult) {
    const auto base = run_three_port("1 2 3.0 0 0\n2 3 0 1e-3 0\n1 3 0 0 2e-6\n2 3 4.0 0 0\n");
    EXPECT_EQ(base.size(), 63u + 9u);
    EXPECT_EQ(run_three_port("10 20 3.0 0 0\n20 30 0 1e-3 0\n10 30 0 0 2e-6\n20 30 4.0 0 0\n"), base);
    EXPECT_EQ(run_three_port("2 1 3.0 0 0\n3 2 0 1e-3 0\n3 1 0 0 2e-6\n3 2 4.0 0 0\n"), base);
    EXPECT_EQ(run_three_port("1 3 0 0 2e-6\n2 3 0 1e-3 0\n2 3 4.0 0 0\n1 2 3.0 0 0\n"), base);
}

// 3 x 3 inverse by cofactors.
std::array<std::array<Real, 3>, 3> inverse3(const std::array<std::array<Real, 3>, 3>& m) {
    std::array<std::array<Real, 3>, 3> r{};
    const Real det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const int a = (j + 1) % 3, b = (j + 2) % 3, c = (i + 1) % 3, d = (i + 2) % 3;
            r[i][j] = (m[a][c] * m[b][d] - m[a][d] * m[b][c]) / det;
        }
    return r;
}

// GL of three ports from six inductor rows (from, to, R, L, C), put by columns.
std::vector<Real> inductive_conductances(const std::array<std::array<Real, 5>, 6>& rows) {
    std::vector<Real> t(30), gl(9);
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 5; ++c) t[c * 6 + r] = rows[r][c];
    thecase::RLC_GL(3, 6, t.data(), gl.data());
    return gl;
}

TEST(Rlcnet, CoupledInductorsGiveTheInverseInductanceMatrix) {
    // Three inductors on the pairs (1,2), (2,3), (1,3) of three ports, listed
    // L1, L2, M21, L3, M32, M31.
    DELT = kDelt;
    const Real L1 = 1e-3, L2 = 2e-3, L3 = 3e-3, M21 = 0.4e-3, M32 = 0.7e-3, M31 = 0.2e-3;
    const std::array<std::array<Real, 5>, 6> rows{{{1, 2, 0, L1, 0},
                                                   {2, 3, 0, L2, 0},
                                                   {0, 0, 0, M21, 0},
                                                   {1, 3, 0, L3, 0},
                                                   {0, 0, 0, M32, 0},
                                                   {0, 0, 0, M31, 0}}};
    const std::vector<Real> gl = inductive_conductances(rows);
    // Branches (1,2) (2,3) (1,3) in that order: L with the couplings.
    const std::array<std::array<Real, 3>, 3> L{{{L1, M21, M31}, {M21, L2, M32}, {M31, M32, L3}}};
    const auto G = inverse3(L);
    const std::array<std::array<int, 2>, 3> ends{{{0, 1}, {1, 2}, {0, 2}}};
    Real big = 0.0;
    std::array<std::array<Real, 3>, 3> want{};
    for (int p = 0; p < 3; ++p)
        for (int q = 0; q < 3; ++q) {
            const Real g = 0.5 * kDelt * G[p][q];
            want[ends[p][0]][ends[q][0]] += g;
            want[ends[p][0]][ends[q][1]] -= g;
            want[ends[p][1]][ends[q][0]] -= g;
            want[ends[p][1]][ends[q][1]] += g;
        }
    for (auto& row : want)
        for (Real v : row) big = std::max(big, std::abs(v));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(gl[j * 3 + i], want[i][j], 1e-14 * big) << i << "," << j;
}

TEST(Rlcnet, InductorsAmongManyPortsGiveTheSameConductances) {
    // The same coupled inductors on the first three of 310 ports (47895 port pairs,
    // whose square is past the Int range): the conductances of those ports are the
    // three-port component's bit for bit, and every other entry is 0.
    DELT = kDelt;
    const std::array<std::array<Real, 5>, 6> rows{{{1, 2, 0, 1e-3, 0},
                                                   {2, 3, 0, 2e-3, 0},
                                                   {0, 0, 0, 0.4e-3, 0},
                                                   {1, 3, 0, 3e-3, 0},
                                                   {0, 0, 0, 0.7e-3, 0},
                                                   {0, 0, 0, 0.2e-3, 0}}};
    const std::vector<Real> three = inductive_conductances(rows);
    constexpr Int n = 310;
    std::vector<Real> t(30), gl(static_cast<std::size_t>(n * n), 1.0);
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 5; ++c) t[c * 6 + r] = rows[r][c];
    thecase::RLC_GL(n, 6, t.data(), gl.data());
    for (Int j = 0; j < n; ++j)
        for (Int i = 0; i < n; ++i) {
            const Real want = i < 3 && j < 3 ? three[j * 3 + i] : 0.0;
            ASSERT_EQ(std::bit_cast<std::uint64_t>(gl[j * n + i]), std::bit_cast<std::uint64_t>(want))
                << i << "," << j;
        }
}

TEST(Rlcnet, SeriesRlFollowsTheTrapezoidalRecursion) {
    // E = 10 V behind R = 2 ohm into port 1; L = 1 mH from port 1 to port 2 on ground.
    TempDir dir;
    const Rlc rlc{dir.write("l.txt", "1 2 0 1e-3 0\n").string(), 1, {1, 0}};
    ModelCase c({.nodes = 1, .branches = {" 0 1 RE 2.0 10.0\n"}, .dimensions = kDims});
    std::vector<Real> v;
    rlc.in(c).dynamics(rlc);
    c.each_step([&] { v.push_back(VNODE(1, 1)); });
    const ModelRun r = c.run(200);
    ASSERT_FALSE(r.stopped) << r.out;
    const Real E = std::abs(v.front()) > 0 && v.front() < 0 ? -10.0 : 10.0, R = 2.0, g = kDelt / (2 * 1e-3);
    Real i = 0.0, vl = 0.0;
    for (std::size_t n = 0; n < v.size(); ++n) {
        i = (i + g * vl + g * E) / (1 + g * R);
        vl = E - R * i;
        ASSERT_NEAR(v[n], vl, 1e-10 * std::abs(E)) << "step " << n;
    }
    EXPECT_LT(std::abs(v.back()), 0.5 * std::abs(E));  // the current has built up
}

TEST(Rlcnet, CapacitorHistoryAtConstantVoltageAlternates) {
    // 2 uF from each port k (held at k volts by an ideal source) to ground. One port,
    // and more ports than a step gathers on the stack before its rows.
    for (const Int ports : {1, 65}) {
        TempDir dir;
        std::string file, branches;
        std::vector<Int> nodes;
        for (Int k = 1; k <= ports; ++k) {
            file += std::to_string(k) + " 0 0 0 2e-6\n";
            branches += " 0 " + std::to_string(k) + " E " + std::to_string(k) + ".0\n";
            nodes.push_back(k);
        }
        const Rlc rlc{dir.write("c.txt", file).string(), ports, nodes};
        const std::string dims = " STORF = " + std::to_string(2 * ports + 1100) +
                                 "\n RTCF = " + std::to_string(ports * (ports + 1) + 1100) + "\n";
        ModelCase c({.nodes = ports, .branches = {branches}, .dimensions = dims});
        const Real gc = 2 * 2e-6 / kDelt;
        std::vector<std::vector<Real>> ic;  // the capacitive histories, step by step
        rlc.in(c).dynamics([&] {
            const Int at = NSTORF;
            rlc();
            std::vector<Real>& row = ic.emplace_back();
            for (Int k = 1; k <= ports; ++k) row.push_back(STORF(at + ports + k - 1));
        });
        std::vector<Real> v(static_cast<std::size_t>(ports));
        c.each_step([&] {
            for (Int k = 1; k <= ports; ++k) v[static_cast<std::size_t>(k - 1)] = VNODE(k, 1);
        });
        const ModelRun r = c.run(6);
        ASSERT_FALSE(r.stopped) << r.out;
        ASSERT_EQ(ic.size(), 7u);
        for (Int k = 1; k <= ports; ++k) {
            const Real vk = v[static_cast<std::size_t>(k - 1)];
            EXPECT_NEAR(std::abs(vk), Real(k), 1e-12 * k) << ports << " ports, port " << k;
            for (std::size_t n = 1; n < ic.size(); ++n)
                EXPECT_NEAR(ic[n][static_cast<std::size_t>(k - 1)], n % 2 ? -2 * gc * vk : 0.0, 1e-12 * gc * k)
                    << ports << " ports, port " << k << ", step " << n;
        }
    }
}

// GL = A Gamma A' formed as written: first the product A Gamma, then that times A',
// each sum in index order; Gamma = dt/2 times the inverse of the pair inductances.
TEST(Rlcnet, InductiveConductancesAreFormedAsAGammaThenTimesATransposedBitForBit) {
    DELT = kDelt;
    // Pairs (1,2), (1,3), (2,3) are 1, 2, 3; listed L12, L13, M, L23, M, M.
    const Real L12 = 1.1e-3, L13 = 2.3e-3, L23 = 3.7e-3, M21 = 0.41e-3, M32 = 0.73e-3, M31 = 0.19e-3;
    const std::array<std::array<Real, 5>, 6> rows{{{1, 2, 0, L12, 0},
                                                   {1, 3, 0, L13, 0},
                                                   {0, 0, 0, M21, 0},
                                                   {2, 3, 0, L23, 0},
                                                   {0, 0, 0, M32, 0},
                                                   {0, 0, 0, M31, 0}}};
    const std::vector<Real> gl = inductive_conductances(rows);

    std::vector<Real> lb{L12, M21, M31, M21, L13, M32, M31, M32, L23}, gam(9);  // by columns
    thecase::RLC_INV(lb.data(), gam.data(), 3);
    for (Real& g : gam) g *= 0.5 * kDelt;
    const std::array<std::array<Real, 3>, 3> A{{{-1, -1, 0}, {1, 0, -1}, {0, 1, 1}}};  // A(port, pair)
    std::array<std::array<Real, 3>, 3> ag{}, want{};
    for (int x = 0; x < 3; ++x)
        for (int q = 0; q < 3; ++q)
            for (int p = 0; p < 3; ++p) ag[x][q] += A[x][p] * gam[q * 3 + p];
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 3; ++y)
            for (int q = 0; q < 3; ++q) want[x][y] += ag[x][q] * A[y][q];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(gl[j * 3 + i], want[i][j]) << i + 1 << "," << j + 1;
}

// A capacitor row's entries are -2C/dt, formed as written: (2C)/dt, not (2/dt)C,
// whose last bits differ for these C.
TEST(Rlcnet, CapacitorEntriesAreTwoCOverTheStepBitForBit) {
    DELT = kDelt;
    const std::array<Real, 3> C{1e-6, 2.2e-6, 1.5e-6};  // between ports 1-2, 2-3, 1-3
    const std::array<std::array<Int, 2>, 3> ends{{{1, 2}, {2, 3}, {1, 3}}};
    std::vector<Real> t(15, 0.0);
    for (int r = 0; r < 3; ++r) {
        t[r] = ends[r][0];
        t[3 + r] = ends[r][1];
        t[12 + r] = C[r];
    }
    std::vector<Real> gc(9);
    thecase::RLC_GC(3, 3, t.data(), gc.data());
    std::array<std::array<Real, 3>, 3> want{};
    for (int r = 0; r < 3; ++r) {
        const Real g = -2 * C[r] / kDelt;
        want[ends[r][0] - 1][ends[r][1] - 1] = want[ends[r][1] - 1][ends[r][0] - 1] = g;
    }
    for (int i = 0; i < 3; ++i) want[i][i] = -(want[i][0] + want[i][1] + want[i][2]);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(gc[j * 3 + i], want[i][j]) << i + 1 << "," << j + 1;
}

// The history step against one written from the full symmetric matrices, each row
// summed in port order from 0: the same bits, for every port count the step is
// compiled for (known to the compiler) and one past them (the general step), and for
// those counts passed as a plain number.
struct HistoryCase {
    std::vector<Real> g, h, v;
    explicit HistoryCase(Int n) {
        for (Int k = 0; k < n * (n + 1); ++k) g.push_back(std::sin(1.3 * k + 0.2 * n) * (k % 3 ? 1e-2 : 7.0));
        for (Int k = 0; k < 2 * n; ++k) h.push_back(std::cos(0.7 * k + n) * 3.0);
        for (Int k = 0; k < n; ++k) v.push_back(std::sin(2.1 * k - n) * 400.0);
    }
    std::vector<Real> expected() const {
        const Int n = static_cast<Int>(v.size()), np = n * (n + 1) / 2;
        std::vector<std::vector<Real>> gl(n, std::vector<Real>(n)), gc = gl;
        Int p = 0;
        for (Int i = 0; i < n; ++i)
            for (Int j = 0; j <= i; ++j, ++p) {
                gl[i][j] = gl[j][i] = g[p];
                gc[i][j] = gc[j][i] = g[np + p];
            }
        std::vector<Real> out = h;
        for (Int i = 0; i < n; ++i) {
            Real sl = 0.0, sc = 0.0;
            for (Int j = 0; j < n; ++j) {
                sl += gl[i][j] * v[j];
                sc += gc[i][j] * v[j];
            }
            out[i] += 2.0 * sl;
            out[n + i] = -out[n + i] - 2.0 * sc;
        }
        return out;
    }
    template <class Ports>
    std::vector<Real> step(Ports n) const {
        std::vector<Real> out = h;
        thecase::rlc_histories(n, g.data(), out.data(), [this](Int j) { return v[j]; });
        return out;
    }
};

void expect_same_bits(const std::vector<Real>& got, const std::vector<Real>& want, Int n, const char* how) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < got.size(); ++k)
        EXPECT_EQ(std::bit_cast<std::uint64_t>(got[k]), std::bit_cast<std::uint64_t>(want[k]))
            << n << " ports (" << how << "), slot " << k << ": " << got[k] << " vs " << want[k];
}

template <Int... K>
void check_history_steps(std::integer_sequence<Int, K...>) {
    (expect_same_bits(HistoryCase(K + 1).step(std::integral_constant<Int, K + 1>{}), HistoryCase(K + 1).expected(),
                      K + 1, "compiled for it"),
     ...);
}

TEST(Rlcnet, HistoryStepSumsEachRowInPortOrderForEveryPortCount) {
    check_history_steps(std::make_integer_sequence<Int, thecase::kUnrolledPorts>{});
    for (Int n = 1; n <= thecase::kUnrolledPorts + 1; ++n)
        expect_same_bits(HistoryCase(n).step(n), HistoryCase(n).expected(), n, "general");
}

TEST(Rlcnet, BadFilesStopWithTheirMessage) {
    struct Row {
        const char* file;  // nullptr: no file
        Int rows;
        std::string text;
    };
    const std::vector<Row> rows{
        {nullptr, 1, "R-L-C data file cannot be opened: "},
        {"1 2 1.0 0 0\n", 2, "R-L-C data file has fewer than 2 rows"},
        {"1 2 x 0 0\n", 1, "R-L-C data file has fewer than 1 rows"},
        {"1 -2 1.0 0 0\n", 1, "R-L-C data: port label out of range in row 1"},
        {"1 2 1.0 0 0\n3 4 1.0 0 0\n", 2, "R-L-C data: port label out of range in row 2"},
        {"1 1 0 1e-3 0\n", 1, "R-L-C data: no inductor pair for row 1"},
        {"1 2 0 1e-3 0\n2 1 0 1e-3 0\n", 2, "R-L-C data: no inductor pair for row 2"},
        {"1 2 0 1e-3 0\n0 0 0 1e-4 0\n", 2, "R-L-C data: no inductor pair for row 2"},
        {"1 2 0 1e-3 0\n2 3 0 1e-3 0\n0 0 0 1e-3 0\n", 3, "R-L-C data: singular inductance matrix"},
        {"1 0 0 1e-3 0\n", 1, "R-L-C data: inductor to ground in row 1"},
        // A row count the file cannot hold ends at its rows, not in a table of that count.
        {"1 2 1.0 0 0\n", 2147483647, "R-L-C data file has fewer than 2147483647 rows"},
        {"1 2 1.0 0 0\n", -1, "R-L-C component: the number of rows must not be negative: -1"},
    };
    for (const Row& row : rows) {
        TempDir dir;
        const std::string path = row.file ? dir.write("d.txt", row.file).string() : (dir.path() / "none.txt").string();
        const Rlc rlc{path, row.rows, {1, 2, 3}};
        ModelCase c({.nodes = 3, .branches = {" 1 0 R 1.0\n 2 0 R 1.0\n 3 0 R 1.0\n"}, .dimensions = kDims});
        rlc.in(c).dynamics(rlc);
        const ModelRun r = c.run(1);
        EXPECT_TRUE(r.stopped) << row.text;
        const std::string want = row.file ? row.text : row.text + path;
        EXPECT_NE(r.out.find("***INFO*** " + want), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("RLCNET"), std::string::npos) << r.out;
    }
}

TEST(Rlcnet, PortCountsItCannotHoldStopAtTimeZero) {
    struct Row {
        Int n;
        std::string text, routine;
    };
    // 50000 ports take 2.5e9 constants: past the Int range, and no table holds them.
    const std::vector<Row> rows{
        {-1, "***INFO*** R-L-C component: the number of ports must not be negative: -1", "RLCNET"},
        {50000, "KESTA: RTCF array dimension exceeded", "CHKSTOR"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.n);
        TempDir dir;
        const std::string path = dir.write("d.txt", "1 2 1.0 0 0\n").string();
        const std::vector<Int> nodes(static_cast<std::size_t>(std::max(row.n, 3)), 1);
        const ModelNet net{.nodes = 3, .branches = {" 1 0 R 1.0\n 2 0 R 1.0\n 3 0 R 1.0\n"}, .dimensions = kDims};
        const auto call = [&] {
            thecase::RLCNET(row.n, path.c_str(), 1, nodes.data(), 1, static_cast<int>(path.size()));
        };
        EXPECT_TRUE(stops_with(net, call, row.text, row.routine));
    }
}

TEST(Rlcnet, PackedSizeIsCheckedAtTimeZeroOnly) {
    const std::array<Int, 2> nodes{1, 2};
    const std::array<Real, 3> y{1.0, -1.0, 1.0};
    ModelCase later({.nodes = 2, .branches = {" 1 0 R 1.0\n 2 0 R 1.0\n"}});
    later.dynamics([&] {
        if (TIMEZERO) return;
        const Real before = gm(1, 2);
        thecase::KESTA_ADD_GM(2, 2, 1, nodes.data(), y.data());
        EXPECT_EQ(gm(1, 2), before);
    });
    EXPECT_FALSE(later.run(2).stopped);
    ModelCase now({.nodes = 2, .branches = {" 1 0 R 1.0\n 2 0 R 1.0\n"}});
    now.dynamics([&] { thecase::KESTA_ADD_GM(2, 2, 1, nodes.data(), y.data()); });
    const ModelRun r = now.run(2);
    EXPECT_TRUE(r.stopped);
    EXPECT_NE(r.out.find("***WARN*** DIMENSION MISMATCH"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("KESTA_ADD_GM"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace kesta::test
