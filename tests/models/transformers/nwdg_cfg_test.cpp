// N-winding transformers from a configuration file: the matrices they install
// against the classical routines with the same data, the file's reading rules, and
// the stops.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "input/units.hpp"
#include "models/transformers/transformers.hpp"
#include "run/run.hpp"
#include "support/modelcase.hpp"

namespace kesta::test {
namespace {

ModelRun with_windings(Int n, Int trafos, std::function<void()> setup) {
    std::string branches, section;
    for (Int k = 1; k <= n; ++k) branches += " " + std::to_string(k) + " 0 R 100\n";
    for (Int t = 1; t <= trafos; ++t) {
        section += std::to_string(n) + " 0 1\n";
        for (Int k = 1; k <= n; ++k) section += " " + std::to_string(k) + " 0\n";
    }
    ModelCase c({.nodes = n,
                 .branches = {branches + "TRANSFORMERS:\n" + section},
                 .dimensions = " WINDINGS = 4\n TRAFOS = 3\n"});
    c.begin(std::move(setup));
    return c.run(1);
}

std::vector<Real> trinmat(Int n) {
    std::vector<Real> v;
    for (Int j = 1; j <= n; ++j)
        for (Int i = 1; i <= 2 * j; ++i) v.push_back(TRINMAT(i, j));
    return v;
}

void expect_same(const std::vector<Real>& a, const std::vector<Real>& b, const char* what) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t k = 0; k < a.size(); ++k)
        EXPECT_NEAR(a[k], b[k], 1e-12 * std::max(1.0, std::fabs(b[k]))) << what << " " << k;
}

TEST(NwdgCfg, FilesGiveTheClassicalMatrices) {
    const TempDir dir;
    // File order (1,2) (1,3) (1,4) (2,3) (2,4) (3,4); losses 0.001 each.
    const std::string four = dir.write("four.cfg",
                                       "! four windings\n0.10\n0.12\n0.15\n0.08\n0.11\n0.09\n! losses\n1\n"
                                       "0.001\n0.001\n0.001\n0.001\n").string();
    // Two values on a line: the first counts; no losses.
    const std::string three = dir.write("three.cfg", "0.1 0.2\n0.12\n0.08\n0\n").string();
    const std::string induct = dir.write("l.cfg", "2.0\n0.5\n3.0\n1\n0.25\n0.75\n").string();
    const Real v4[4] = {230, 115, 33, 11}, v3[3] = {230, 115, 11};
    ModelRun r = with_windings(4, 3, [&] {
        TF_4WDG(1, 1, 100, 50, 0.10, 0.12, 0.15, 0.08, 0.11, 0.09, 0.001, 0.001, 0.001, 0.001, 230, 115, 33, 11, 1);
        const std::vector<Real> ref = trinmat(4);
        N_WDG_TF_CFG(2, 3, 0, 1, 4, 50, 100, v4, four);
        expect_same(trinmat(4), ref, "four windings");
        for (Int t : {2, 3})
            for (Int i = 1; i <= 4; ++i)
                for (Int j = 1; j <= 4; ++j) EXPECT_EQ(TRWMAT2(i, j, t), TRWMAT2(i, j, 1)) << t;
    });
    EXPECT_FALSE(r.stopped) << r.out;
    r = with_windings(3, 1, [&] {
        TF_3WDG(1, 1, 100, 50, 0.10, 0.12, 0.08, 0.0, 230, 115, 11, 1);
        const std::vector<Real> ref = trinmat(3);
        TRINMAT(1, 1) = 7.0;  // cleared
        N_WDG_TF_CFG(1, 0, 0, 1, 3, 50, 100, v3, three);
        expect_same(trinmat(3), ref, "three windings");
    });
    EXPECT_FALSE(r.stopped) << r.out;
    // Type 2: rows of the lower triangle, resistances in ohm; MVA and f not used.
    r = with_windings(2, 1, [&] {
        N_WDG_TF_CFG(1, 0, 0, 2, 2, 0, 0, v3, induct);
        expect_same(trinmat(2), {0.25, 2.0, 0.0, 0.5, 0.75, 3.0}, "inductances");
    });
    EXPECT_FALSE(r.stopped) << r.out;
    // Type 1 losses become resistances loss V^2/MVA, the square formed first.
    const std::string lossy = dir.write("lossy.cfg", "0.1\n1\n0.003\n0.0015\n").string();
    r = with_windings(2, 1, [&] {
        const Real v[2] = {33, 132};
        N_WDG_TF_CFG(1, 0, 0, 1, 2, 50, 100, v, lossy);
        EXPECT_EQ(TRINMAT(1, 1), 0.003 * (33.0 * 33.0) / 100);
        EXPECT_EQ(TRINMAT(3, 2), 0.0015 * (132.0 * 132.0) / 100);
    });
    EXPECT_FALSE(r.stopped) << r.out;
}

TEST(NwdgCfg, BadDataAndUnreadableFilesStop) {
    const TempDir dir;
    const std::string flag = dir.write("flag.cfg", "0.1\nx\n").string();
    const std::string shortf = dir.write("short.cfg", "0.1\n0\n0.2\n").string();
    const Real v[3] = {10, 10, 10};
    struct Case {
        const char* name;
        std::function<void()> call;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"flag not an integer", [&] { N_WDG_TF_CFG(1, 0, 0, 1, 2, 50, 100, v, flag); },
         {"***INFO*** Unexpected error in reading file ", "***INFO*** " + flag}},
        {"losses missing", [&] { N_WDG_TF_CFG(1, 0, 0, 2, 2, 50, 100, v, dir.write("l.cfg", "1\n2\n3\n1\n4\n").string()); },
         {"***INFO*** Unexpected error in reading file "}},
        {"type and windings", [&] { N_WDG_TF_CFG(1, 0, 0, 3, 1, 50, 100, v, shortf); },
         {"***INFO*** Unexpected transformer type", "***INFO*** Number of windings should be more than 1"}},
        {"ratings of type 1", [&] { N_WDG_TF_CFG(1, 0, 0, 1, 2, 0, 0, v, shortf); },
         {"***INFO*** Unrealistically low rated MVA specified",
          "***INFO*** Unrealistically low rated frequency specified"}},
    };
    for (const Case& c : cases) {
        const ModelRun r = with_windings(2, 1, c.call);
        EXPECT_TRUE(r.stopped) << c.name;
        std::size_t at = 0;
        for (const std::string& l : c.lines) {
            at = r.out.find(l, at);
            EXPECT_NE(at, std::string::npos) << c.name << ": " << l << "\n" << r.out;
        }
        EXPECT_NE(r.out.find("ERROR: Abnormal termination of KESTA by N_WDG_TF_CFG"), std::string::npos) << r.out;
    }
}

// The values must come from the configuration file itself. An ENDPAGE line where
// the line reader reads closes the file, and an INCLUDE line opens another above
// it; either way the reader would go on in a file it did not open and leave the
// unit stack of the module that called it changed. Both stop with the read error,
// and a file that reads through leaves the module's own data file where it was.
TEST(NwdgCfg, LineReaderStaysInTheFile) {
    const TempDir dir;
    const std::string module = dir.write("module.dta", "0.25\n0\nrest of the module's data\n").string();
    const std::string other = dir.write("other.cfg", "1\n0.5\n0.5\n").string();
    const Real v[2] = {10, 10};
    struct Case {
        const char* name;
        std::string text;
        bool stops;
    };
    const std::vector<Case> cases = {
        {"ENDPAGE before the matrix", "! two windings\nENDPAGE\n0.1\n0\n", true},
        {"ENDPAGE before the flag", "0.1\nENDPAGE\n0\n", true},
        {"INCLUDE before the flag", "0.1\nINCLUDE '" + other + "'\n", true},
        {"comments only", "! two windings\n0.1\n! no losses\n0\n", false},
    };
    for (const Case& k : cases) {
        const std::string cfg = dir.write("t.cfg", k.text).string();
        Int before = 0, after = 0;
        std::string next;
        const ModelRun r = with_windings(2, 1, [&] {
            DATAFNAME = Text72(module);
            OPENFILE();  // the module's own data file, read around the call
            before = CURUNIT;
            N_WDG_TF_CFG(1, 0, 0, 1, 2, 50, 100, v, cfg);
            after = CURUNIT;
            unit_read(CURUNIT, next);
            CLOSEFILE();
        });
        EXPECT_EQ(r.stopped, k.stops) << k.name << "\n" << r.out;
        if (k.stops) {
            const std::size_t at = r.out.find("***INFO*** Unexpected error in reading file ");
            EXPECT_NE(at, std::string::npos) << k.name << "\n" << r.out;
            EXPECT_NE(r.out.find("***INFO*** " + cfg, at), std::string::npos) << k.name << "\n" << r.out;
            EXPECT_NE(r.out.find("ERROR: Abnormal termination of KESTA by N_WDG_TF_CFG"), std::string::npos) << r.out;
        } else {
            EXPECT_EQ(after, before) << k.name;
            EXPECT_EQ(next, "0.25") << k.name;
        }
    }
}

}  // namespace
}  // namespace kesta::test
