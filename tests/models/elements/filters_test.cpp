// Filters from ratings: element values against the resonance conditions they are
// designed for, and the refused ratings.
#include <gtest/gtest.h>

#include <vector>

#include "elemcase.hpp"
#include "models/elements/filters.hpp"

namespace kesta::test {
namespace {

// Sizes filters from ratings in Hz, MVAR and kV and checks the R, L and C handed back through the
// trailing arguments, with C in microfarads. The expected values come from reactances at 60 Hz and
// at the tuned frequency. The last test feeds ratings below a limit, which must stop the run with
// a message naming the filter, and then the limits themselves, which must pass.
const ModelNet kNet{.subsystems = 0};

TEST(Filters, ValuesFromRatings) {
    Real R = 0, L = 0, C = 0, Rb = 0, Lb = 0, Cb = 0;
    ModelCase c(kNet);
    c.begin([&] {
        TUNED_FILTER(50.0, 60.0, 300.0, 10.0, 13.8, R, L, C);
        BPASS_FILTER(50.0, 60.0, 300.0, -10.0, 13.8, Rb, Lb, Cb);  // the magnitude of MVAR counts
    });
    const ModelRun run = c.run(1);
    ASSERT_FALSE(run.stopped) << run.out;
    EXPECT_NEAR(C, 139.287040, 1e-6);
    EXPECT_NEAR(L, 2.020631e-3, 1e-9);
    EXPECT_NEAR(R, 0.076176, 1e-6);
    // The capacitor gives 10 MVAR at 13.8 kV, 60 Hz; L resonates with it at 300 Hz.
    const Real w0 = kTwoPi * 60.0, wt = kTwoPi * 300.0;
    EXPECT_NEAR(13.8 * 13.8 * w0 * C * 1e-6, 10.0, 1e-9);
    EXPECT_NEAR(wt * wt * L * C * 1e-6, 1.0, 1e-12);
    EXPECT_DOUBLE_EQ(Lb, L);
    EXPECT_DOUBLE_EQ(Cb, C);
    EXPECT_NEAR(Rb, 190.44, 1e-9);
    // At 300 Hz L has 1884.96 * 2.020631e-3 = 3.8088 ohm. The tuned filter's R is that divided by
    // 50, the band-pass R that times 50, so the ratio is 50 squared.
    EXPECT_NEAR(Rb / R, 2500.0, 1e-9);
}

TEST(Filters, CTypeTunedAtFundamentalAndHarmonic) {
    Real R = 0, L = 0, CA = 0, CM = 0;
    CTYPE_FILTER(50.0, 60.0, 3.0, 10.0, 13.8, R, L, CA, CM);
    const Real w0 = kTwoPi * 60.0, H = 3.0, X = 13.8 * 13.8 / 10.0;
    EXPECT_NEAR(w0 * w0 * L * CA * 1e-6, 1.0, 1e-12);
    // L and CA cancel at 60 Hz, so at the third harmonic w0 L (3 - 1/3) remains. CM has 19.044 ohm
    // at 60 Hz and 19.044/3 = 6.348 ohm at 180 Hz; matching it takes w0 L = 2.3805 ohm.
    const Real x_branch = H * w0 * L - 1.0 / (H * w0 * CA * 1e-6);
    EXPECT_NEAR(x_branch, 6.348, 1e-9);
    EXPECT_NEAR(1.0 / (H * w0 * CM * 1e-6), x_branch, 1e-9);  // cancels CM at H
    EXPECT_NEAR(R, 50.0 * X / H, 1e-9);
}

TEST(Filters, UnrealisticRatingsStop) {
    Real a = 0, b = 0, c = 0, d = 0;
    struct Case {
        std::function<void()> call;
        const char* message;
        const char* name;
    };
    // One rating is out of range in each row: harmonic 1.0 (limit 1.01), 0.005 kV (limit 0.01), a
    // tuned frequency of 0, and 1e-6 as first argument (limit 1e-5).
    const std::vector<Case> cases = {
        {[&] { CTYPE_FILTER(50.0, 60.0, 1.0, 10.0, 13.8, a, b, c, d); }, "Unrealistic specifications in C-Type Filter",
         "CTYPE_FILTER"},
        {[&] { TUNED_FILTER(50.0, 60.0, 300.0, 10.0, 0.005, a, b, c); }, "Unrealistic specifications in Tuned Filter",
         "TUNED_FILTER"},
        {[&] { BPASS_FILTER(50.0, 60.0, 0.0, 10.0, 13.8, a, b, c); }, "Unrealistic specifications in Band Pass Filter",
         "BPASS_FILTER"},
        {[&] { TUNED_FILTER(1e-6, 60.0, 300.0, 10.0, 13.8, a, b, c); }, "Unrealistic specifications in Tuned Filter",
         "TUNED_FILTER"},
    };
    for (const Case& k : cases) EXPECT_TRUE(stops_with(kNet, k.call, k.message, k.name)) << k.message;
    // The limits themselves pass.
    CTYPE_FILTER(1e-5, 60.0, 1.01, 10.0, 13.8, a, b, c, d);
    EXPECT_GT(b, 0.0);
    TUNED_FILTER(1e-5, 0.01, 0.01, 1e-4, 0.01, a, b, c);
    EXPECT_GT(c, 0.0);
}

}  // namespace
}  // namespace kesta::test
