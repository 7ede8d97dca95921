// End to end: the engine with the stand-in case runs the RC sample stand-alone from
// its console answers and writes its output files. The capacitor voltage is checked against the trapezoidal
// rule worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/testsupport.hpp"

namespace kesta {
namespace {

namespace fs = std::filesystem;

// The sample: 100 V behind R = 10 ohm into node 1, C = 10 uF from node 1 to ground,
// DELT = 50 us, print every 2 steps to 2 ms, no interpolation, no chatter removal.
constexpr double kDelt = 50e-6;
constexpr int kPrintSteps = 2;
constexpr int kLastStep = 40;

// The trapezoidal companion of C is Gc = 2C/DELT = 0.4 S beside a history source
// h(k) = -(Gc v(k) + i(k)); the source's Norton form is 0.1 S and 10 A. Node 1 at step k:
//   (0.1 + 0.4) v(k) = 10 - h(k-1),
// with nothing in the history at time zero (the source switches on at step 0 onto an
// uncharged capacitor). So v(0) = 20 and v(k) = 0.6 v(k-1) + 40, that is
// v(k) = 100 (1 - 0.8 * 0.6^k).
double capacitor_voltage(int k) { return 100.0 * (1.0 - 0.8 * std::pow(0.6, k)); }

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

TEST(SampleRc, StandAloneRunWritesTheTrapezoidalCharge) {
    test::TempDir dir;
    const fs::path sample = fs::path(KESTA_SAMPLES) / "rc";
    for (const char* name : {"rc.map", "rc.dta", "answers.txt"}) fs::copy_file(sample / name, dir.path() / name);

    const test::RunResult r =
        test::run_kesta("-startup:alone", test::read_file(dir.path() / "answers.txt"), dir.path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("***ERROR**"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("NON-VALID RESPONSE"), std::string::npos) << r.out;

    // One channel: its description, and one value file with the title line first.
    ASSERT_TRUE(fs::exists(dir.path() / "rc.inf")) << r.out;
    ASSERT_TRUE(fs::exists(dir.path() / "rc_01.out")) << r.out;
    EXPECT_FALSE(fs::exists(dir.path() / "rc_02.out"));
    EXPECT_EQ(test::read_file(dir.path() / "rc.inf"), "Vcap           capacitor voltage, V\n");

    const std::vector<std::string> out = lines_of(test::read_file(dir.path() / "rc_01.out"));
    ASSERT_EQ(out.size(), 1u + kLastStep / kPrintSteps + 1) << "title and one record per print step";
    const std::string title = "RC charge: 100 V, 10 ohm, 10 uF";
    EXPECT_EQ(out[0], title + std::string(72 - title.size(), ' '));

    // Each record: the time and the value in 23-column fields, one blank between.
    // Written with 14 significant digits, so a value near 100 V is good to 5e-12 V;
    // the solution itself adds rounding of order 1e-13 V. Tolerance: 1e-10 V.
    for (std::size_t i = 1; i < out.size(); ++i) {
        SCOPED_TRACE("record " + std::to_string(i) + ": " + out[i]);
        ASSERT_EQ(out[i].size(), 23u + 1 + 23);
        const int k = static_cast<int>(i - 1) * kPrintSteps;
        double t = 0, v = 0;
        std::istringstream fields(out[i]);
        ASSERT_TRUE(fields >> t >> v);
        EXPECT_NEAR(t, k * kDelt, 1e-15);
        EXPECT_NEAR(v, capacitor_voltage(k), 1e-10) << "step " << k;
    }
}

}  // namespace
}  // namespace kesta
