// The network solution end to end: map file and page data through the map reader
// and the branch reader, the run loop with its time-zero diagonal completion, then
// SOLVENET every step. R 10 ohm, C 10 uF, L 1 mH, DELT 50 us, 100 V source.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "driver_fixture.hpp"
#include "network/network.hpp"

namespace kesta::test {
namespace {

std::vector<Real> VCAP, ICAP;

// Runs a one-node case whose page holds the given branch records, and records the
// committed voltage of node 1 and the current of branch 2 after every step.
std::string run_case(const std::string& branches, const std::string& options, Real finish,
                     void (*dynamics)() = [] {}, bool two_nodes = false) {
    TempDir dir;
    const std::string n = two_nodes ? "2" : "1";
    dir.write("case.map", "DIMENSIONS:\n NODES = " + n + "\n SUBSYS = 1\n SUBSYSPAGE = 1\n NNODES = 4\n NPAGES = 1\n"
                          " BRANCHES = 4\n OCNS = 1\n"
                          "PARAMETERS:\n TIME_STEP = 50e-6\n PRINT_STEP = 50e-6\n FINISH_TIME = " +
                              std::to_string(finish) + "\n" + options + "SUBSYSDIM:\n 1 " + n +
                              "\nMAP: case.dta\n 1 " + n + (two_nodes ? " 1 2" : " 1") + "\n 0 0\nENDCASE:\n");
    dir.write("case.dta", "BRANCHES:\n" + branches + "ENDPAGE\n");
    VCAP.clear();
    ICAP.clear();
    register_case({[] {}, [] {}, dynamics,
                   [] {
                       VCAP.push_back(VNODE(1, 1));
                       ICAP.push_back(CBR(2, 1));
                   }});
    bool stopped = false;
    const std::string out = simulate_case_map(dir, stopped);
    EXPECT_FALSE(stopped) << out;
    return out;
}

const char* const kRc = " 0 1 RE 10.0 100.0\n 1 0 C 10.0\n";

TEST(NetworkRun, RcAndRlChargeFollowTheTrapezoidalRule) {
    const std::string off = " INTERPOLATE = NO\n REMOVE_CHATTER = NO\n";
    run_case(kRc, off, 2e-3);
    ASSERT_EQ(VCAP.size(), 41u);
    for (std::size_t k = 0; k < VCAP.size(); ++k) {
        EXPECT_NEAR(VCAP[k], 100 * (1 - 0.8 * std::pow(0.6, k)), 1e-12) << k;
        EXPECT_NEAR(ICAP[k], 8 * std::pow(0.6, k), 1e-12) << k;  // the capacitor current, node 1 to ground
    }
    run_case(" 0 1 RE 10.0 100.0\n 1 0 L 1e-3\n", off, 2e-3);
    for (std::size_t k = 0; k < ICAP.size(); ++k) EXPECT_NEAR(ICAP[k], 10 * (1 - 0.8 * std::pow(0.6, k)), 1e-12) << k;
}

TEST(NetworkRun, OptionMatrixThroughTheParameters) {
    struct Case {
        const char* options;
        Real v[3];
    };
    const Case cases[] = {
        {" INTERPOLATE = NO\n REMOVE_CHATTER = NO\n", {20, 52, 71.2}},
        {" INTERPOLATE = YES\n REMOVE_CHATTER = NO\n", {52, 71.2, 82.72}},
        {" INTERPOLATE = NO\n REMOVE_CHATTER = YES\n", {23.0, 48.8, 69.28}},
        {"", {48.8, 69.28, 81.568}},
    };
    for (const Case& c : cases) {
        run_case(kRc, c.options, 1e-4);
        ASSERT_EQ(VCAP.size(), 3u) << c.options;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(VCAP[k], c.v[k], 1e-12) << c.options << " step " << k;
    }
}

TEST(NetworkRun, ConductancesThatAModelAddsAtTimeZeroAndLater) {
    // 100 V behind 10 ohm at node 1, 40 ohm from 1 to 2 and 40 ohm from 2 to
    // ground. The model adds 40 ohm between 1 and 2 at time zero, before the
    // diagonals are completed, and 20 ohm more before the solution of step 3,
    // lowering MXINV: node 1 then holds 100 x 60/70, and 100 x 50/60.
    run_case(" 0 1 RE 10.0 100.0\n 1 2 R 40.0\n 2 0 R 40.0\n", " INTERPOLATE = NO\n REMOVE_CHATTER = NO\n", 2.5e-4,
             [] {
                 if (TIMEZERO) add_conductance(1, 1, 2, 1.0 / 40);
                 if (NSTEP == 3) {
                     add_conductance(1, 2, 1, 1.0 / 20);
                     LOWMXINV(1, 2, 1);
                 }
             },
             true);
    ASSERT_EQ(VCAP.size(), 6u);
    for (std::size_t k = 0; k < VCAP.size(); ++k) EXPECT_NEAR(VCAP[k], k < 3 ? 600.0 / 7 : 250.0 / 3, 1e-12) << k;
}

}  // namespace
}  // namespace kesta::test
