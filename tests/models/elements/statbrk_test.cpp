// Statistical breaker: the delays drawn at a command fall follow the truncated
// normal distribution, stay within their bounds and repeat with their seed.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "elemcase.hpp"
#include "models/elements/statbrk.hpp"

namespace kesta::test {
namespace {

constexpr Real kStep = 1e-4;
const ModelNet kNet{.subsystems = 0, .delt = kStep};

// Opening instants of the poles after the command falls at step 10 (from `high`),
// one run of nsteps; the pole outputs before the fall are checked to be 1.
std::vector<Real> openings(const Int seed, const Int high = 1, const Int nsteps = 400) {
    std::vector<Real> at(3, -1.0);
    ModelCase c(kNet);
    c.begin([] { STATBRK(0.01, 0.03, 3.0); });
    c.dynamics([&] {
        const Int cmd = NSTEP < 10 ? high : 0;
        Int out[3] = {-1, -1, -1};
        STATBRK_RUN(seed, cmd, out[0], out[1], out[2]);
        for (int p = 0; p < 3; ++p) {
            if (NSTEP < 10) {
                EXPECT_EQ(out[p], 1);
            }
            if (out[p] == 0 && at[p] < 0.0) at[p] = TIME;
        }
    });
    const ModelRun r = c.run(nsteps);
    EXPECT_FALSE(r.stopped) << r.out;
    return at;
}

TEST(StatBrk, SeedRepeatsAndDelaysStayInBounds) {
    EXPECT_EQ(openings(7), openings(7));
    EXPECT_EQ(openings(-7), openings(7));
    const std::vector<Real> any = openings(std::numeric_limits<Int>::min());  // counts as 2147483647
    for (const Real t : openings(12345)) {
        EXPECT_GE(t, 1e-3 + 0.01 - 1e-12);
        EXPECT_LE(t, 1e-3 + 0.03 + kStep + 1e-12);  // on the first step at or after the instant
    }
    for (const Real t : any) EXPECT_GT(t, 0.0);
    // A fall from 2 draws nothing: the poles open at once against the reset's instants.
    EXPECT_EQ(openings(7, 2), std::vector<Real>(3, 1e-3));
}

TEST(StatBrk, DelaysFollowTheTruncatedNormal) {
    // 200 falls of a command that toggles every 400 steps: 600 delays, read from STORF.
    std::vector<Real> d;
    ModelCase c(ModelNet{.subsystems = 0, .delt = 1e-3});
    c.begin([] { STATBRK(0.01, 0.03, 3.0); });
    c.dynamics([&] {
        const Int cmd = (NSTEP / 2) % 2 == 0 ? 1 : 0;
        const Int before = NSTORF;
        Int a = 0, b = 0, cc = 0;
        STATBRK_RUN(1234, cmd, a, b, cc);
        if (cmd == 0 && NSTEP % 2 == 0)
            for (int p = 0; p < 3; ++p) d.push_back(STORF(before + p) - TIME);
    });
    const ModelRun r = c.run(799);
    ASSERT_FALSE(r.stopped) << r.out;
    ASSERT_EQ(d.size(), 600u);
    Real sum = 0, sq = 0;
    for (const Real x : d) {
        EXPECT_GE(x, 0.01);
        EXPECT_LE(x, 0.03);
        sum += x;
    }
    const Real mean = sum / 600.0;
    for (const Real x : d) sq += (x - mean) * (x - mean);
    const Real sd = std::sqrt(sq / 599.0);
    // Normal of sigma 0.01/3 truncated at 3 sigma: sigma sqrt(1 - 2 a phi(a)/(2 Phi(a) - 1)), a = 3.
    const Real a = 3.0, phi = std::exp(-a * a / 2) / std::sqrt(2 * M_PI), big = std::erf(a / std::sqrt(2.0));
    const Real expected = 0.01 / 3.0 * std::sqrt(1.0 - 2.0 * a * phi / big);
    EXPECT_NEAR(expected, 0.00329, 1e-5);
    EXPECT_NEAR(mean, 0.02, 0.0007);
    EXPECT_NEAR(sd, expected, 0.1 * expected);
}

TEST(StatBrk, BadDataWritesEveryMessageThenStops) {
    ModelCase c(kNet);
    c.begin([] { STATBRK(0.02, 0.01, 0.0); });
    const ModelRun r = c.run(1);
    EXPECT_TRUE(r.stopped);
    const auto first = r.out.find("Maximum delay should be more than the minimum delay");
    const auto third = r.out.find("Unrealistic number of standard deviations");
    const auto stop = r.out.find("Abnormal termination of KESTA by STATBRK");
    EXPECT_NE(first, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Unrealistic delay times"), std::string::npos) << r.out;
    EXPECT_LT(first, third);
    EXPECT_LT(third, stop);
    EXPECT_NE(stop, std::string::npos);
    EXPECT_EQ(r.out.find("Abnormal termination", stop + 1), std::string::npos);
}

// A value that is not a number is refused by its check, as a value out of range is.
TEST(StatBrk, DataThatIsNotANumberIsRefused) {
    const Real nan = std::numeric_limits<Real>::quiet_NaN();
    const struct {
        Real dmin, dmax, nsd;
        const char* message;
    } cases[] = {
        {nan, 0.03, 3.0, "Maximum delay should be more than the minimum delay"},
        {0.01, nan, 3.0, "Unrealistic delay times"},
        {0.01, 0.03, nan, "Unrealistic number of standard deviations"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.message);
        ModelCase c(kNet);
        c.begin([&] { STATBRK(k.dmin, k.dmax, k.nsd); });
        const ModelRun r = c.run(1);
        EXPECT_TRUE(r.stopped);
        EXPECT_NE(r.out.find(k.message), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Abnormal termination of KESTA by STATBRK"), std::string::npos) << r.out;
    }
}

}  // namespace
}  // namespace kesta::test
