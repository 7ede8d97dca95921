// KOB lines: the line's model in case A (server end: the source behind 100 ohm)
// and its far terminal in case B (client end: the load), two processes coupled
// over loopback. Split, the two cases must give what the line gives within one
// case, step by step.
#include <gtest/gtest.h>

#include <array>
#include <sstream>

#include "linecase.hpp"
#include "network/network.hpp"
#include "run/run.hpp"
#include "support/frontend.hpp"

namespace kesta::test {
namespace {

constexpr Real kTol = 1e-12;
const std::string kLossless = "60.0 60.0 100.0 1e-9 1e-9";
const std::string kOneLine = "0.4 300.0 0.0 0.0 1.0";
const std::vector<std::string> kThreeModes = {"0.75 450.0 0.0 0.0 0 0 0", "0.5 250.0 0.0 0.0 0 0 0",
                                              "0.5 250.0 0.0 0.0 0 0 0"};

// The console answers of a stand-alone build/kesta: data start, no snapshot, the
// map, the runs, output "line", no plot; then a port for every run.
std::string answers(Int runs, const std::vector<int>& ports) {
    std::string a = "0\n0\ncase.map\n" + std::to_string(runs) + "\n1\nline\n0\n";
    for (int p : ports) a += std::to_string(p) + "\n";
    return a;
}

// Writes a one-subsystem case of n nodes for build/kesta: every node a channel.
void write_process_case(const LineCase& c, const std::string& page, Int steps, Int channels) {
    std::string map = replaced_once(c.map(steps), " OCNS = 1\n", " OCNS = " + std::to_string(channels) + "\n");
    std::string list = "OCNList:\n";
    for (Int k = 1; k <= channels; ++k) list += "V" + std::to_string(k) + "  node voltage\n";
    map = replaced_once(map, "MAP:", list + "MAP:");
    c.file("case.map", map);
    c.file("case.dta", page + "ENDPAGE\n");
}

// The channels of every step of a ".out" file.
std::vector<std::vector<Real>> out_values(const std::filesystem::path& file) {
    std::vector<std::vector<Real>> rows;
    const std::vector<std::string> lines = lines_of(read_file(file));
    for (std::size_t k = 1; k < lines.size(); ++k) {
        std::istringstream fields(lines[k]);
        std::vector<Real> row;
        Real t = 0, v = 0;
        fields >> t;
        while (fields >> v) row.push_back(v);
        rows.push_back(row);
    }
    return rows;
}

std::string server_page(Int n, const std::string& ends) {
    std::string b = "BRANCHES:\n 0 1 RE 100.0 1.0\n";
    for (Int k = 2; k <= n; ++k) b += " " + std::to_string(k) + " 0 R 100.0\n";
    return b + "TLINES:\n" + header_entry("l1", n, ends, "", 1);
}

// Case A of n conductors in a folder of its own.
struct ServerCase {
    LineCase c;
    ServerCase(Int n, const std::vector<std::string>& modes, Int steps) {
        c.subsystems = 1;
        c.nodes = n;
        c.file("l1.tlo", bergeron_block(n, kLossless, modes));
        write_process_case(c, server_page(n, n == 1 ? " 1 1 /" : " 1 1 2 3 /"), steps, n);
    }
    std::string folder() const { return c.dir.path().string(); }
};

// The console of the test process answers the port prompts of the engine run here.
struct ConsoleAnswers {
    std::istringstream in;
    std::streambuf* old;
    explicit ConsoleAnswers(const std::string& text) : in(text), old(std::cin.rdbuf(in.rdbuf())) {}
    ~ConsoleAnswers() { std::cin.rdbuf(old); }
};

// Nothing reported as an error or a warning.
void expect_clean(const std::string& out) {
    EXPECT_EQ(out.find("***ERROR"), std::string::npos) << out;
    EXPECT_EQ(out.find("***WARN"), std::string::npos) << out;
}

std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The first case, split: A (build/kesta, two runs) holds the line and the source,
// B (run here, two runs) the 900 ohm load. A's V1 and B's V2 are the lattice of
// the single case in both runs, B's end current the single case's end 2; every
// run asks its ports and only run 1's answers count.
TEST(KobLines, OneConductorSplitEqualsSingle) {
    const int port = free_port();
    ServerCase a(1, {kOneLine}, 100);
    EngineProcess pa(EngineProcess::Alone{answers(2, {port, 1})}, a.folder());

    LineCase b;
    b.subsystems = 1;
    ConsoleAnswers console(std::to_string(port) + "\n2\n");
    Trace t;
    LINE_STEP_SEEN = [&t] {
        t.v2.push_back(VNODE(1, 1));
        t.i1.push_back(TLENDCUR(1, 1, 1));
    };
    const ModelRun r = b.run("BRANCHES:\n 1 0 R 900.0\nTLINES:\n" + header_entry("l1", 1, " 1 1 /", "", 2), 100, "", 2);
    ASSERT_EQ(pa.wait(30000), 0) << pa.output();
    ASSERT_FALSE(r.stopped) << r.out;
    expect_clean(r.out);
    expect_clean(pa.output());
    EXPECT_EQ(count_of(r.out, " Enter port number for KOB client l1"), 2u) << r.out;
    EXPECT_EQ(count_of(pa.output(), " Enter port number for KOB server l1"), 2u) << pa.output();

    const Lattice want(300, 8, 100, reflection(900, 300), 100, unit_step);
    ASSERT_EQ(t.v2.size(), 202u);
    for (Int run = 0; run < 2; ++run)
        for (Int k = 0; k <= 100; ++k) {
            SCOPED_TRACE(testing::Message() << "run " << run + 1 << " step " << k);
            const Real v2 = t.v2[run * 101 + k], i = t.i1[run * 101 + k];
            EXPECT_NEAR(v2, want.v2[k], kTol);
            EXPECT_NEAR(i, -v2 / 900.0, kTol);  // into the line: the load's current
        }
    for (auto [k, v] : {std::pair{7, 0.0}, {8, 1.125}, {23, 1.125}, {24, 0.84375}, {39, 0.84375}})
        EXPECT_NEAR(t.v2[k], v, kTol) << k;
    for (Int k = 8; k <= 23; ++k) EXPECT_NEAR(t.i1[k], -0.00125, kTol) << k;

    // A writes its last run: V1 of the lattice, to its 14 digits.
    const auto out = out_values(a.c.dir.path() / "line_01.out");
    ASSERT_EQ(out.size(), 101u) << pa.output();
    for (Int k = 0; k <= 100; ++k) EXPECT_NEAR(out[k].at(0), want.v1[k], kTol) << k;
}

// Three conductors, far ends open in B: both cases are build/kesta processes, and
// A's three end voltages and B's are those of the single case at every step.
TEST(KobLines, ThreeConductorsSplitEqualsSingle) {
    std::vector<std::array<Real, 3>> v1, v2;
    {
        LineCase single;
        single.nodes = 3;
        single.file("l1.tlo", bergeron_block(3, kLossless, kThreeModes));
        LINE_STEP_SEEN = [&] {
            v1.push_back({VNODE(1, 1), VNODE(2, 1), VNODE(3, 1)});
            v2.push_back({VNODE(1, 2), VNODE(2, 2), VNODE(3, 2)});
        };
        const std::string page = "BRANCHES:\n 0 1 RE 100.0 1.0\n 2 0 R 100.0\n 3 0 R 100.0\nTLINES:\n" +
                                 header_entry("l1", 3, " 1 1 2 3 /", " 2 4 5 6 /");
        ASSERT_FALSE(single.run(page, 60).stopped);
    }
    const int port = free_port();
    ServerCase a(3, kThreeModes, 60);
    LineCase b;
    b.subsystems = 1;
    b.nodes = 3;
    write_process_case(b, "TLINES:\n" + header_entry("l1", 3, " 1 1 2 3 /", "", 2), 60, 3);
    EngineProcess pa(EngineProcess::Alone{answers(1, {port})}, a.folder());
    EngineProcess pb(EngineProcess::Alone{answers(1, {port})}, b.dir.path().string());
    ASSERT_EQ(pb.wait(30000), 0) << pb.output();
    ASSERT_EQ(pa.wait(30000), 0) << pa.output();
    expect_clean(pa.output());
    expect_clean(pb.output());
    const auto oa = out_values(a.c.dir.path() / "line_01.out"), ob = out_values(b.dir.path() / "line_01.out");
    ASSERT_EQ(oa.size(), 61u);
    ASSERT_EQ(ob.size(), 61u);
    for (Int k = 0; k <= 60; ++k)
        for (int p = 0; p < 3; ++p) {
            SCOPED_TRACE(testing::Message() << "step " << k << " conductor " << p + 1);
            EXPECT_NEAR(oa[k].at(p), v1[k][p], kTol);
            EXPECT_NEAR(ob[k].at(p), v2[k][p], kTol);
        }
    EXPECT_NEAR(ob[12][0], 0.952380952, 1e-9);  // the first arrival of the modes
}

}  // namespace
}  // namespace kesta::test
