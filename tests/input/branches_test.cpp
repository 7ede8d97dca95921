// The branch reader: type letters, companion values, flags, switch list and the
// conductance entries, for two small pages in two subsystems.
#include <cmath>
#include <string>
#include <utility>

#include "input_fixture.hpp"
#include "network/gmstore.hpp"

namespace kesta::test {
namespace {

const std::string HEAD =
    "DIMENSIONS:\n NODES = 4\n SUBSYS = 2\n NNODES = 20\n BRANCHES = 8\n"
    "PARAMETERS:\n TIME_STEP = 5e-5\n PRINT_STEP = 5e-5\n FINISH_TIME = 0.01\n"
    "SUBSYSDIM:\n 2 4 4\n";

class Branches : public InputTest {
protected:
    std::string load(const std::string& map) { return load_case(map); }
    std::string fails(const std::string& map) { return case_fails(map); }
    static Real gm(Int ss, Int i, Int j) {
        GmView v;
        GETGM(ss, v);
        return v(i, j);
    }
    static bool sp(Int ss, Int i, Int j) {
        SpView v;
        GETGMSP(ss, v);
        return v(i, j);
    }
};

TEST_F(Branches, LettersGiveTheCompanionValuesAndMatrixEntries) {
    // Page 1: subsystem 1, page nodes 1..3 at local 1..3. Page 2: subsystem 2,
    // page nodes 1, 2 at local 2, 1.
    write("p1.dta",
          "BRANCHES:\n 1 2 RL 0.5 0.01\n 3 0 C 10\n 1 0 E 100\n 1 2 RS 0.01\n 0 3 E 100\n"
          " 2 3 RLC 1 0.001 20 / comment\n 2 3 vRD 9 4\nENDPAGE\n");
    write("p2.dta",
          "BRANCHES:\n 1 2 R 5\n 1 0 R 1e-9\n 1 0 RL 1e-9 0.1\n 2 0 L 1e-30\n 1 0 RA 7\n 2 0 AR 7\n"
          " 1 0 Ri 4 2.5\nENDPAGE\n");
    const std::string out = load(HEAD + "MAP: p1.dta\n 1 3 1 2 3\n 0 0\nMAP: p2.dta\n 2 2 2 1\n 0 0\nENDCASE:\n");
    const Real dt = 5e-5;

    // 1 2 RL 0.5 0.01: RL = 2L/dt = 400, G = 1/400.5.
    EXPECT_TRUE(RESISTOR(1, 1) && INDUCTOR(1, 1) && !CAPACITR(1, 1) && !IDEALBR(1, 1));
    EXPECT_DOUBLE_EQ(GEQ(1, 1), 1.0 / 400.5);
    EXPECT_DOUBLE_EQ(G2L(1, 1), 1.0 / 400.0);
    EXPECT_DOUBLE_EQ(RLG(1, 1), 400.0 / 400.5);
    EXPECT_EQ(RCG(1, 1), 0.0);
    EXPECT_DOUBLE_EQ(RSC(1, 1), 400.0 * 0.5 / 400.5);
    EXPECT_EQ(IEF(1, 1), 1);
    EXPECT_EQ(IET(1, 1), 2);
    // 3 0 C 10: RC = dt/(2C) with C = 10 uF.
    const Real rc = dt / (2 * 10e-6);
    EXPECT_DOUBLE_EQ(BRANCH_C(2, 1), 1e-5);
    EXPECT_DOUBLE_EQ(GEQ(2, 1), 1.0 / rc);
    EXPECT_DOUBLE_EQ(G2C(2, 1), 1.0 / rc);
    EXPECT_DOUBLE_EQ(RCG(2, 1), 1.0);
    // 1 0 E 100 and 0 3 E 100: ideal voltage sources, no stamp; the source sits
    // on the to-node of the second.
    EXPECT_TRUE(IDEALBR(3, 1) && SOURCE(3, 1));
    EXPECT_EQ(EBR(3, 1), 100.0);
    EXPECT_EQ(EON(3, 1), 100.0);
    EXPECT_EQ(GEQ(3, 1), 0.0);
    EXPECT_TRUE(IDEALBR(5, 1));
    EXPECT_EQ(IEF(5, 1), 0);
    EXPECT_EQ(IET(5, 1), 3);
    EXPECT_EQ(EBRD(5, 1), 100.0);
    EXPECT_TRUE(IDEALSS(1));
    // 1 2 RS 0.01: a switch in the switch list, marked in GMSP, not stamped.
    EXPECT_TRUE(SWITCH(4, 1));
    EXPECT_EQ(ISWBR(1, 1), 4);
    EXPECT_DOUBLE_EQ(GEQ(4, 1), 100.0);
    // 2 3 RLC: series R + RL + RC, values taken in letter order, '/' ends the values.
    const Real rl6 = 2 * 0.001 / dt, rc6 = dt / (2 * 20e-6), s6 = 1 + rl6 + rc6;
    EXPECT_DOUBLE_EQ(GEQ(6, 1), 1.0 / s6);
    EXPECT_DOUBLE_EQ(RCL(6, 1), rl6 * rc6 / s6);
    EXPECT_DOUBLE_EQ(RSL(6, 1), rc6 * (rl6 + 1) / s6);
    // 2 3 vRD 9 4: 'v' passes over its value; a switch whose model gives its history.
    EXPECT_TRUE(SWITCH(7, 1) && DEFRDBR(7, 1) && RESISTOR(7, 1));
    EXPECT_EQ(BRANCH_R(7, 1), 4.0);
    EXPECT_EQ(NSWITCH(1), 2);
    EXPECT_EQ(ISWBR(2, 1), 7);
    EXPECT_EQ(NBRANCH(1), 7);
    EXPECT_EQ(NBUS(1), 3);

    // Subsystem 1's matrix: off-diagonals positive, ground conductances on the diagonal.
    EXPECT_DOUBLE_EQ(gm(1, 1, 2), 1.0 / 400.5);
    EXPECT_DOUBLE_EQ(gm(1, 2, 1), 1.0 / 400.5);
    EXPECT_DOUBLE_EQ(gm(1, 3, 3), 1.0 / rc);
    EXPECT_DOUBLE_EQ(gm(1, 2, 3), 1.0 / s6);
    EXPECT_DOUBLE_EQ(gm(1, 3, 2), 1.0 / s6);
    EXPECT_EQ(gm(1, 1, 1), 0.0);
    EXPECT_EQ(gm(1, 1, 3), 0.0);
    EXPECT_TRUE(sp(1, 1, 2) && sp(1, 2, 1) && sp(1, 2, 3) && !sp(1, 1, 3));

    // Page 2 in subsystem 2.
    EXPECT_DOUBLE_EQ(gm(2, 1, 2), 0.2);                           // 1 2 R 5
    EXPECT_TRUE(IDEALBR(2, 2));                                   // R below the ideal limit
    EXPECT_TRUE(INDUCTOR(3, 2) && !RESISTOR(3, 2) && !IDEALBR(3, 2));  // its resistance dropped
    EXPECT_DOUBLE_EQ(GEQ(3, 2), dt / (2 * 0.1));
    EXPECT_TRUE(IDEALBR(4, 2));                                   // L 1e-30
    EXPECT_TRUE(IDEALBR(5, 2) && !RESISTOR(5, 2));
    EXPECT_EQ(BRANCH_R(5, 2), 7.0);                               // RA keeps R
    EXPECT_TRUE(IDEALBR(6, 2));
    EXPECT_EQ(BRANCH_R(6, 2), 0.0);                               // AR ignores it
    EXPECT_EQ(CBR(7, 2), 2.5);                                    // initial current
    EXPECT_DOUBLE_EQ(gm(2, 2, 2), dt / (2 * 0.1) + 0.25);         // RL part and R 4 at local 2
    EXPECT_EQ(gm(2, 1, 1), 0.0);

    const std::string rule = " " + std::string(47, '-');
    const std::string conversion = rule +
                                   "\n Branch            2 in SS            2\n"
                                   " has been converted to an ideal branch because\n"
                                   " R value is less than the user defined limit!\n" +
                                   rule + "\n";
    EXPECT_NE(out.find(conversion), std::string::npos) << out;
    EXPECT_NE(out.find(rule + "\n Branch            3 in SS            2\n Resistive portion\n"), std::string::npos);
    const std::string small = rule +
                              "\n Inductance in Branch            4 in SS            2\n"
                              " is extremely small:    1.0000000000000001E-030\n"
                              " Very small R or L or very large C values\n";
    EXPECT_NE(out.find(small), std::string::npos) << out;
    EXPECT_NE(out.find(" because RLC values are out of range!"), std::string::npos);
    // Ordinary branches, switches and sources are read without a word.
    for (const auto& [e, ss] : {std::pair{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {1, 2}, {7, 2}}) {
        const std::string name = "Branch            " + std::to_string(e) + " in SS            " + std::to_string(ss);
        EXPECT_EQ(out.find(name), std::string::npos) << name << "\n" << out;
    }
}

// A series impedance of at most 1e-10 ohm warns with every part it holds (a huge
// capacitance as read, in microfarads); only one of at most 1e-20 becomes ideal.
// A resistance above the ideal-branch limit reaches the warning only when a
// negative part cancels it: here R = 1 and RL = 2L/dt = -1 give S = 0 exactly.
TEST_F(Branches, NearZeroSeriesImpedanceWarnsAndOnlyTheSmallestBecomesIdeal) {
    write("p1.dta", "BRANCHES:\n 1 0 C 1e12\n 1 2 RL 1 -2.5e-5\nENDPAGE\n");
    const std::string out = load(HEAD + "MAP: p1.dta\n 1 3 1 2 3\n 0 0\nENDCASE:\n");
    const Real dt = 5e-5;
    // 1 0 C 1e12: RC = dt/(2C) = 2.5e-11 ohm, above 1e-20: stamped as it is.
    EXPECT_FALSE(IDEALBR(1, 1));
    EXPECT_DOUBLE_EQ(GEQ(1, 1), 2 * 1e12 * 1e-6 / dt);
    EXPECT_DOUBLE_EQ(gm(1, 1, 1), 2 * 1e12 * 1e-6 / dt);
    // 1 2 RL 1 -2.5e-5: ideal, its values kept as read, nothing stamped.
    EXPECT_TRUE(IDEALBR(2, 1) && IDEALSS(1));
    EXPECT_EQ(BRANCH_R(2, 1), 1.0);
    EXPECT_EQ(BRANCH_L(2, 1), -2.5e-5);
    EXPECT_EQ(GEQ(2, 1), 0.0);
    EXPECT_EQ(gm(1, 1, 2), 0.0);
    EXPECT_EQ(gm(1, 2, 2), 0.0);

    const std::string rule = " " + std::string(47, '-') + "\n";
    const std::string advice =
        " Very small R or L or very large C values\n"
        " can result in numerical instability due to\n"
        " computer precision.\n"
        " We suggest converting this to an ideal branch!\n";
    const std::string want = rule +
                             " Capacitor in Branch            1 in SS            1\n"
                             " is extremely large:    1000000000000.0000     \n" +
                             advice + rule + rule +
                             " Resistor in Branch            2 in SS            1\n"
                             " is extremely small:    1.0000000000000000     \n"
                             " Inductance in Branch            2 in SS            1\n"
                             " is extremely small:   -2.5000000000000001E-005\n" +
                             advice + rule + rule +
                             " Branch            2 in SS            1\n"
                             " has been converted to an ideal branch\n"
                             " because RLC values are out of range!\n" +
                             rule;
    EXPECT_EQ(out, want);
}

TEST_F(Branches, ValuesComeOnlyFromTheBranchesOwnRecord) {
    write("p1.dta", "BRANCHES:\n 1 2 RL 0.5\n 2 3 R 4\nENDPAGE\n");
    load(HEAD + "MAP: p1.dta\n 1 3 1 2 3\n 0 0\nENDCASE:\n");
    EXPECT_EQ(NBRANCH(1), 2);
    EXPECT_TRUE(INDUCTOR(1, 1));
    EXPECT_EQ(BRANCH_L(1, 1), 0.0);
    EXPECT_DOUBLE_EQ(GEQ(1, 1), 2.0);
    EXPECT_DOUBLE_EQ(GEQ(2, 1), 0.25);
}

TEST_F(Branches, BadBranchesStop) {
    struct Case {
        std::string branches;
        std::string line;
        std::string head = HEAD;
        std::string nodes = " 1 3 1 2 3\n 0 0\n";
    };
    const std::string no_store = "DIMENSIONS:\n NODES = 4\n SUBSYS = 2\n NNODES = 20\n BRANCHES = 8\n"
                                 "PARAMETERS:\n TIME_STEP = 5e-5\n PRINT_STEP = 5e-5\n FINISH_TIME = 0.01\n";
    const Case cases[] = {
        {" 1 1 R 5\n", " Branch is shorted."},
        {" 0 0 R 5\n", " Branch is shorted."},
        {" 1 2 R 5\n", " Branch Nodes are in different SS:           1:           2", HEAD,
         " 0 2 1 2\n 0 2 1 2\n 0 0\n"},
        {" 1 2 X 5\n", " Error: Unknown branch type: X"},
        {" 1 2 C 0\n", " Capacitance of 0 in branch            1 in SS            1"},
        {" 1 2 RC 1\n", " Capacitance of 0 in branch            1 in SS            1"},
        {" 1 2 RLCRLCRLCRL 1\n", " Error while reading branch data"},
        {" 1 R\n", " Error while reading branch data"},
        {" 1 2 R x\n", " Error while reading branch data"},
        {" 1 2 L 1e305\n", " Branch            1 in SS            1 has a companion value that is not finite"},
        {std::string(9, '-').replace(0, 9, " 1 2 R 1\n 1 2 R 1\n 1 2 R 1\n 1 2 R 1\n 1 2 R 1\n 1 2 R 1\n"
                                          " 1 2 R 1\n 1 2 R 1\n 1 2 R 1\n"),
         " Too many branches:           9>           8"},
        {" 1 2 R 5\n", " Branch            1 in SS            1 needs the network matrices, but no SUBSYSDIM: "
                       "section has created them",
         no_store},
        {" 1 3 R 5\n", " Node            3 of branch            1 is above the matrix size of SS            1:"
                       "           2",
         "DIMENSIONS:\n NODES = 4\n SUBSYS = 2\n NNODES = 20\n BRANCHES = 8\nPARAMETERS:\n TIME_STEP = 5e-5\n"
         " PRINT_STEP = 5e-5\n FINISH_TIME = 0.01\n USE_SUBSYSDIM = YES\nSUBSYSDIM:\n 2 2 4\n"},
        {" 1 2 R 5\n", " Second SUBSYSDIM: section in the case: the network matrices are sized once",
         HEAD + "SUBSYSDIM:\n 2 4 4\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.branches);
        write("p1.dta", "BRANCHES:\n" + c.branches + "ENDPAGE\n");
        const std::string out = fails(c.head + "MAP: p1.dta\n" + c.nodes + "ENDCASE:\n");
        EXPECT_TRUE(has_line(out, c.line)) << out;
    }
}

// With USE_SUBSYSDIM each subsystem's matrix has its SUBSYSDIM: size. A node mapped
// beyond it stops the reading (the solution would run past the matrix): a branch
// to ground of any kind at its record, any other section's node at the end of the
// case, also when the section came after the page.
TEST_F(Branches, NodesBeyondTheSubsystemMatrixStop) {
    const std::string dims = "DIMENSIONS:\n NODES = 4\n SUBSYS = 2\n NNODES = 20\n BRANCHES = 8\n"
                             "PARAMETERS:\n TIME_STEP = 5e-5\n PRINT_STEP = 5e-5\n FINISH_TIME = 0.01\n"
                             " USE_SUBSYSDIM = YES\n";
    const std::string ssdim = "SUBSYSDIM:\n 2 2 4\n";
    const std::string page = "MAP: p1.dta\n 1 3 1 2 3\n 0 0\n";
    const std::string branch = " Node            3 of branch            2 is above the matrix size of SS            1:"
                               "           2";
    const std::string node = " Node            3 of SS            1 is above the matrix size of SS            1:"
                             "           2";
    struct Case {
        std::string page_text, map, line;
    };
    const Case cases[] = {
        {"BRANCHES:\n 1 0 R 5\n 3 0 RS 5\n", dims + ssdim + page, branch},   // a switch to ground
        {"BRANCHES:\n 1 0 R 5\n 3 0 E 100\n", dims + ssdim + page, branch},  // an ideal source to ground
        {"VOLTAGES:\n 3 1.5\n", dims + ssdim + page, node},
        {"VOLTAGES:\n 3 1.5\n", dims + page + ssdim, node},  // the page before the section
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page_text + c.map);
        write("p1.dta", c.page_text + "ENDPAGE\n");
        const std::string out = fails(c.map + "ENDCASE:\n");
        EXPECT_TRUE(has_line(out, c.line)) << out;
    }
}
}  // namespace
}  // namespace kesta::test
