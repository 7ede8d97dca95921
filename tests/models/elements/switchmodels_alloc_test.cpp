// The breakers, faults, breaker logic, clock gate and spark gap allocate nothing
// after time zero: every operator new of the test program is counted while one of
// their calls runs, over commands that open and close the branches.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "elemcase.hpp"
#include "models/elements/breaker.hpp"
#include "models/elements/brklogic.hpp"
#include "models/elements/fault3.hpp"
#include "models/elements/vsource.hpp"
#include "support/countnew.hpp"

namespace kesta::test {
namespace {

// A three-phase source into a star load, with six switch branches 7 to 12.
const ModelNet kNet{.nodes = 3,
                    .branches = {" 0 1 RE 1.0 0.0\n 0 2 RE 1.0 0.0\n 0 3 RE 1.0 0.0\n 1 0 R 100.0\n 2 0 R 100.0\n"
                                 " 3 0 R 100.0\n 1 2 S\n 2 3 S\n 3 1 S\n 1 0 S\n 2 0 S\n 3 0 S\n"},
                    .dimensions = kElementDims};

// Each row runs twice, with and without interpolation, and the counts of its steps after time zero
// must add up to 0. The probe comes first because a counter that was not working would also give
// 0.
TEST(SwitchModels, AllocateNothingAfterTimeZero) {
    // The counter sees an allocation.
    g_news = 0;
    // Counting is on for this one allocation only, so whatever the test framework allocates in its
    // assertions cannot disturb the expected 1.
    g_counting = true;
    int* volatile probe = new int(1);  // volatile: the pair may not be elided
    g_counting = false;
    delete probe;
    ASSERT_EQ(g_news, 1);
    struct Row {
        const char* name;
        std::function<void()> begin;
        std::function<void(Int cmd)> call;
    };
    const Real d[6] = {1e-3, 1e-3, 1e-3, 2e-3, 2e-3, 2e-3};
    // The std::function wrappers are built here, before any run, so storage they may need for
    // their captures is never counted.
    const Row rows[] = {
        {"timed and logic", [] {},
         [&](Int cmd) {
             Int o[6];
             TBREAK(0.001, 0.002, 1, o[0]);
             TFAULT(0.003, 0.001, 0, o[0]);
             BRKLOGIC(cmd, d[0], d[1], CBR(10, 1), o[0], o[1]);
             BRKLOGICD(cmd, 1, d[0], d[1], 2e-3, CBR(10, 1), o[0], o[1]);
             BRKLOGIC3(cmd, d[0], d[1], d[2], d[3], d[4], d[5], CBR(10, 1), CBR(11, 1), CBR(12, 1), o[0], o[1], o[2],
                       o[3], o[4], o[5]);
             BRKLOGIC3D(cmd, 0, d[0], d[1], d[2], d[3], d[4], d[5], 2e-3, CBR(10, 1), CBR(11, 1), CBR(12, 1), o[0],
                        o[1], o[2], o[3], o[4], o[5]);
             (void)CLOCKGATE(1.0);
         }},
        {"breakers", [] { BREAKER1(0.01, 1e6, 0.5); },
         [](Int cmd) {
             BREAKER(1, 10, 0.01, 1e6, 0, cmd);
             BREAKERC(1, 11, 0.01, 1e6, 0.5, 0, cmd);
             BREAKER0(1, 12, 0.01, 1e6, 0, cmd);
             BREAKER0(1, 7, 0.01, 1e6, 1, cmd);
             Int flag = 0;
             Real p = 0, q = 0;
             BRKPQ3(1, 10, 11, 12, 4, 5, 6, flag, 1e-3, p, q);
         }},
        {"FAULT3", [] { FAULT3_SET(1e6, 0.5); },
         [](Int cmd) { FAULT3(1, 7, 8, 9, 10, 11, 12, 0, cmd, NSTEP / 300 % 2 == 0 ? 1 : 7, 0.1); }},
        {"FAULT3C", [] {}, [](Int cmd) { FAULT3C(1, 7, 8, 9, 10, 11, 12, 0, cmd, 4, 0.5, 0.1, 1e6); }},
        {"FAULT30", [] {}, [](Int cmd) { FAULT30(1, 7, 8, 9, 10, 11, 12, 0.1, 1e6, 0, cmd, 7); }},
        {"SPARKGAP", [] {},
         [](Int) {
             for (Int b = 10; b <= 12; ++b) SPARKGAP(1, b, 0.1, 1e6, 20.0);
         }},
    };
    for (const bool interpolate : {true, false})
        for (const Row& row : rows) {
            SCOPED_TRACE(::testing::Message() << row.name << " interpolate " << interpolate);
            ModelNet net = kNet;
            // Only this pass's copy of the net changes; kNet stays as it is for the other rows.
            if (!interpolate) net.parameters = " INTERPOLATE = NO\n";
            ModelCase c(net);
            c.begin(row.begin);
            long news = 0;
            // -1 means no state seen yet, so the first reading of the branch is not taken for a
            // change.
            Int changes = 0, last = -1;
            c.dynamics([&] {
                PVSRC3(1, 1, 2, 3, 0.0, Logical(true), 100.0, kTwoPi * 50, 0.3);
                // Integer division gives 1 for steps 0 to 149, 0 for 150 to 299, then 1 again;
                // over 800 steps the command falls at 150, 450 and 750 and rises at 300 and 600.
                const Int cmd = NSTEP / 150 % 2 == 0 ? 1 : 0;  // 3/4 of a period each way
                // Read before the row's call, so it shows the state branch 10 was left in by the
                // steps before.
                const Int now = OPENBR(10, 1) ? 1 : 0;
                if (last >= 0 && now != last) ++changes;
                last = now;
                g_news = 0;
                // The window spans the row's call alone: the source above and the bookkeeping
                // around it stay outside, and at time zero it stays shut.
                g_counting = !TIMEZERO;
                row.call(cmd);
                g_counting = false;
                news += g_news;
            });
            const ModelRun r = c.run(800);
            report(r);
            // A run that stopped early would have few steps to count and could pass with 0, so the
            // test ends here instead.
            ASSERT_FALSE(r.stopped) << r.out;
            EXPECT_EQ(news, 0);
            // The calls of that row only read currents and fill local outputs, so nothing there
            // drives branch 10. The other rows need at least two changes, one each way, or the
            // zero count would not cover both opening and closing.
            if (row.name != std::string("timed and logic")) {
                EXPECT_GT(changes, 1) << "the branches switched";
            }
        }
}

}  // namespace
}  // namespace kesta::test
