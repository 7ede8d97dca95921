// Three-phase faults on a 50 Hz three-phase source (1 ohm per phase, 100 ohm star
// load): the branches each fault type closes, against the fault table written out
// here; clearing at each phase's own current zero or at once; the closing
// resistance of FAULT3. The spark gap against its firing level and its current
// zero, with and without interpolation.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "elemcase.hpp"
#include "models/elements/fault3.hpp"
#include "models/elements/vsource.hpp"
#include "network/network.hpp"

namespace kesta::test {
namespace {

constexpr Real kVm = 100.0, kW = kTwoPi * 50, kAngle = 0.7;
// Fault branches: 7 A-B, 8 B-C, 9 C-A, 10 A-G, 11 B-G, 12 C-G.
constexpr Int kAB = 7, kBC = 8, kCA = 9, kAG = 10, kBG = 11, kCG = 12;
const char* const kNames[] = {"AB", "BC", "CA", "AG", "BG", "CG"};

ModelNet network(bool interpolate) {
    return {.nodes = 3,
            .branches = {" 0 1 RE 1.0 0.0\n 0 2 RE 1.0 0.0\n 0 3 RE 1.0 0.0\n 1 0 R 100.0\n 2 0 R 100.0\n 3 0 R 100.0\n"
                         " 1 2 S\n 2 3 S\n 3 1 S\n 1 0 S\n 2 0 S\n 3 0 S\n"},
            .dimensions = kElementDims,
            .parameters = std::string(" REMOVE_CHATTER = NO\n") + (interpolate ? "" : " INTERPOLATE = NO\n")};
}

void drive() { PVSRC3(1, 1, 2, 3, 0.0, Logical(true), kVm, kW, kAngle); }

enum class Form { F3, F3C, F30 };
const char* name(Form f) { return f == Form::F3 ? "FAULT3" : f == Form::F3C ? "FAULT3C" : "FAULT30"; }

void fault(Form f, Int immed, Int on, Int type) {
    if (f == Form::F3) FAULT3(1, kAB, kBC, kCA, kAG, kBG, kCG, immed, on, type, 0.01);
    if (f == Form::F3C) FAULT3C(1, kAB, kBC, kCA, kAG, kBG, kCG, immed, on, type, 0.0, 0.01, 1e6);
    if (f == Form::F30) FAULT30(1, kAB, kBC, kCA, kAG, kBG, kCG, 0.01, 1e6, immed, on, type);
}

// The names of the closed fault branches.
std::set<std::string> closed_branches() {
    std::set<std::string> s;
    for (Int b = kAB; b <= kCG; ++b)
        if (!OPENBR(b, 1)) s.insert(kNames[b - kAB]);
    return s;
}

TEST(Fault3, EachTypeClosesExactlyItsBranches) {
    using S = std::set<std::string>;
    struct Row {
        Int type, on;
        S closed;
    };
    const Row rows[] = {
        {0, 1, {}},           {1, 1, {"AG"}},       {2, 1, {"BG"}},
        {3, 1, {"CG"}},       {4, 1, {"AG", "BG"}}, {5, 1, {"AG", "CG"}},
        {6, 1, {"BG", "CG"}}, {7, 1, {"AG", "BG", "CG"}},
        {8, 1, {"AB"}},       {9, 1, {"CA"}},       {10, 1, {"BC"}},
        {11, 1, {"AB", "BC", "CA"}},
        {12, 1, {}},          {31, 1, {}},          {32, 1, {}},
        {-1, 1, {}},          {7, 2, {}},           {11, 0, {}},
    };
    for (const Form f : {Form::F3, Form::F3C, Form::F30}) {
        for (const Row& r : rows) {
            SCOPED_TRACE(::testing::Message() << name(f) << " type " << r.type << " on " << r.on);
            ModelCase c(network(true));
            c.begin([&] {
                if (f == Form::F3) FAULT3_SET(1e6, 0.0);
            });
            S seen;
            c.dynamics([&] {
                drive();
                fault(f, 0, NSTEP >= 10 ? r.on : 0, r.type);
                if (NSTEP == 9) {
                    EXPECT_EQ(closed_branches(), S{});
                }
                if (NSTEP == 10) seen = closed_branches();  // closed on the same step
            });
            const ModelRun run = c.run(12);
            report(run);
            ASSERT_FALSE(run.stopped) << run.out;
            EXPECT_EQ(seen, r.closed);
        }
    }
}

// The first step n > from whose interval holds a zero of sin(w t + phase).
Int zero_step(Int from, Real phase) {
    for (Int n = from;; ++n)
        if (std::sin(kW * n * kDelt + phase) * std::sin(kW * (n - 1) * kDelt + phase) <= 0) return n;
}

TEST(Fault3, ClearsEachPhaseAtItsOwnZeroOrAtOnce) {
    // All three phases to ground from step 100, removed at step 400.
    const Real phase[3] = {kAngle, kAngle - kTwoPi / 3, kAngle + kTwoPi / 3};
    for (const Form f : {Form::F3, Form::F3C, Form::F30})
        for (const Int immed : {0, 1})
            for (const bool interpolate : {true, false}) {
                SCOPED_TRACE(::testing::Message() << name(f) << " IMMED " << immed << " interpolate " << interpolate);
                ModelCase c(network(interpolate));
                c.begin([&] {
                    if (f == Form::F3) FAULT3_SET(1e6, 0.0);
                });
                c.dynamics([&] {
                    drive();
                    fault(f, immed, NSTEP >= 100 && NSTEP < 400 ? 1 : 0, 7);
                    if (NSTEP == 400 && immed) {
                        EXPECT_EQ(closed_branches(), std::set<std::string>{});
                    }
                });
                Int opened[3] = {-1, -1, -1};
                c.each_step([&] {
                    for (int k = 0; k < 3; ++k) {
                        const Int b = kAG + k;
                        if (NSTEP >= 100 && NSTEP < 400) {
                            ASSERT_FALSE(OPENBR(b, 1)) << "step " << NSTEP;
                            // The phase's source drives its fault through 1 ohm and RON (the
                            // open 1 Mohm branches between the phases take microamperes).
                            const Real e = kVm * std::sin(kW * NSTEP * kDelt + phase[k]);
                            const Real rp = 0.01 * 100 / 100.01;
                            ASSERT_NEAR(CBR(b, 1), e / (1 + rp) * rp / 0.01, 1e-5) << "step " << NSTEP;
                        }
                        if (NSTEP >= 400 && OPENBR(b, 1) && opened[k] < 0) opened[k] = NSTEP;
                    }
                });
                const ModelRun run = c.run(700);
                report(run);
                ASSERT_FALSE(run.stopped) << run.out;
                for (int k = 0; k < 3; ++k) {
                    // The solution opens it inside the step of the zero; without
                    // interpolation the breaker opens it on the next step.
                    const Int want = immed ? 400 : zero_step(400, phase[k]) + (interpolate ? 0 : 1);
                    EXPECT_EQ(opened[k], want) << "phase " << k;
                }
            }
}

TEST(Fault3, ClosesWithTheFaultResistanceUpToOnePercentOfRoff) {
    for (const Real rf : {5.0, 0.5}) {
        ModelCase c(network(false));
        c.begin([] { FAULT3_SET(100.0, -2.0); });
        Real ron = 0;
        c.dynamics([&] {
            drive();
            FAULT3(1, kAB, kBC, kCA, kAG, kBG, kCG, 0, 1, 1, rf);
            ron = 1 / GON(kAG, 1);
            EXPECT_EQ(BRANCH_R(kAG, 1), ron);
            EXPECT_EQ(GOFF(kAG, 1), 0.01);
        });
        const ModelRun run = c.run(3);
        report(run);
        ASSERT_FALSE(run.stopped) << run.out;
        EXPECT_DOUBLE_EQ(ron, std::min(rf, 1.0));
    }
    // A bad branch stops under the breakers' name.
    EXPECT_TRUE(stops_with(network(false), [] { FAULT30(1, kAB, kBC, kCA, kAG, 4, kCG, 0.01, 1e6, 0, 1, 1); }, "",
                           "BREAKER"));
}

// Spark gap across node 1 of a single phase, behind 1 ohm, with a 100 ohm load.
ModelNet gap_network(bool interpolate) {
    return {.nodes = 1,
            .branches = {" 0 1 RE 1.0 0.0\n 1 0 R 100.0\n 1 0 S\n"},
            .dimensions = kElementDims,
            .parameters = std::string(" REMOVE_CHATTER = NO\n") + (interpolate ? "" : " INTERPOLATE = NO\n")};
}
constexpr Int kGap = 3;
constexpr Real kGapRon = 0.01, kGapRoff = 1e8, kLevel = 10.0, kGapAngle = -0.05;

// The source e = 100 sin(w t - 0.05) at step n.
Real gap_source(Int n) { return kVm * std::sin(kW * n * kDelt + kGapAngle); }

// Steps of the gap's first closed solution and of the first open one after it.
struct GapSteps {
    Int closed = -1, reopened = -1;
};

GapSteps gap_run(bool interpolate, Real level) {
    ModelCase c(gap_network(interpolate));
    c.dynamics([&] {
        PVSRC1(1, 1, 0.0, Logical(true), kVm, kW, kGapAngle);
        const Int f = NSTORF;
        SPARKGAP(1, kGap, kGapRon, kGapRoff, level);
        EXPECT_EQ(NSTORF - f, 1);
        EXPECT_EQ(BRANCH_R(kGap, 1), kGapRoff);
        if (!interpolate) return;
        if (OPENBR(kGap, 1)) {
            EXPECT_EQ(IORV(kGap, 1), SWREQ_VABS);
            EXPECT_EQ(SWLEVEL(kGap, 1), std::fabs(level));
        } else {
            EXPECT_EQ(IORV(kGap, 1), SWREQ_IZERO);
            EXPECT_EQ(SWLEVEL(kGap, 1), 0.0);
        }
    });
    GapSteps s;
    c.each_step([&] {
        const bool open = OPENBR(kGap, 1);
        if (!open && s.closed < 0) s.closed = NSTEP;
        if (open && s.closed >= 0 && s.reopened < 0) s.reopened = NSTEP;
        if (open) {
            ASSERT_LE(std::fabs(CBR(kGap, 1)), std::fabs(VBRANCH(1, kGap)) / kGapRoff * (1 + 1e-9) + 1e-15);
        }
    });
    const ModelRun run = c.run(400);
    report(run);
    EXPECT_FALSE(run.stopped) << run.out;
    return s;
}

TEST(SparkGap, FiresAboveItsLevelAndExtinguishesAtTheCurrentZero) {
    // Open, node 1 is at e rp/(1 + rp), rp = 100 || ROFF; closed, the gap's current
    // has the sign of e.
    const Real rp = 100.0 * kGapRoff / (100.0 + kGapRoff), share = rp / (1 + rp);
    Int over = 0;  // the first step whose open voltage is above the level
    while (std::fabs(gap_source(over) * share) <= kLevel) ++over;
    Int zero = over + 1;  // the first step after it whose interval holds a zero of e
    while (gap_source(zero) * gap_source(zero - 1) > 0) ++zero;
    ASSERT_EQ(over, 10);
    ASSERT_EQ(zero, 204);
    // Not interpolated: each change one step after the solution that shows it.
    GapSteps s = gap_run(false, kLevel);
    EXPECT_EQ(s.closed, over + 1);
    EXPECT_EQ(s.reopened, zero + 1);
    // Interpolated: inside the step of the crossing; a negative level counts by
    // its magnitude.
    s = gap_run(true, -kLevel);
    EXPECT_EQ(s.closed, over);
    EXPECT_EQ(s.reopened, zero);
}

TEST(SparkGap, AVoltageEqualToTheLevelIsNotEnough) {
    ModelCase c(gap_network(false));
    bool held = false, fired = false;
    c.dynamics([&] {
        PVSRC1(1, 1, 0.0, Logical(true), kVm, kW, kGapAngle);
        const Real v = std::fabs(VBRANCH(1, kGap));
        SPARKGAP(1, kGap, kGapRon, kGapRoff, NSTEP < 50 ? 1e9 : NSTEP == 50 ? v : std::nextafter(v, 0.0));
        if (NSTEP == 50) held = OPENBR(kGap, 1);
        if (NSTEP == 51) fired = !OPENBR(kGap, 1);
    });
    const ModelRun run = c.run(51);
    report(run);
    ASSERT_FALSE(run.stopped) << run.out;
    EXPECT_TRUE(held);
    EXPECT_TRUE(fired);
    EXPECT_TRUE(stops_with(gap_network(false), [] { SPARKGAP(1, 1, 0.01, 1e6, 10.0); }, "", "SPARKGAP"));
    EXPECT_TRUE(stops_with(gap_network(true), [] { SPARKGAP(1, INT_MIN, 0.01, 1e6, 10.0); }, "Negative Branch #",
                           "SPARKGAP"));
}

}  // namespace
}  // namespace kesta::test
