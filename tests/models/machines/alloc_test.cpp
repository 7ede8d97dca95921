// The machines allocate nothing after time zero: every operator new of the test
// program is counted while their run routines are called, step after step.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "machcase.hpp"
#include "models/elements/vsource.hpp"
#include "models/machines/inducmc.hpp"
#include "models/machines/pmmachine.hpp"
#include "support/countnew.hpp"

namespace kesta::test {
namespace {

// Stator nodes 1..3 fed behind 1 mohm (branches 1..3); branches 4..9 from the
// nodes to ground, for the machines' own branches.
const std::string kNet =
    " 0 1 RE 0.001 0.0\n 0 2 RE 0.001 0.0\n 0 3 RE 0.001 0.0\n 1 0 R 1.0\n 2 0 R 1.0\n 3 0 R 1.0\n 1 0 R 1e6\n"
    " 2 0 R 1e6\n 3 0 R 1e6\n"
    "DATADSD:\n 13.8 1.0 376.99111843077515\n 1.0 0.6 0.9 0.5 1.05 0.6 0.1\n 0.005 0.02 0.02\n 1.0\n 1000.0\n 50.0 10.0\n"
    "DATADSO:\n 0.01 0.06 0.06 0.06 0.06\n 3.0 0.1 0.4 0.4 0.4 0.4 0 0 0 0 0 0\n 10.0 4.16 376.99111843077515\n"
    " 1.0 0.0 1.0\n 0 0 1 1 2 1.5 4 2 -1 0 0 0 0 0 0 0 0 0 0 0\n 0 0 1 1 2 1.5 4 2 -1 0 0 0 0 0 0 0 0 0 0 0\n";

TEST(Machines, AllocateNothingAfterTimeZero) {
    const Real r[5] = {0.01, 0.06, 0.06, 0.06, 0.06}, x[12] = {3.0, 0.1, 0.4, 0.4, 0.4, 0.4};
    const Real cx[10] = {0, 1, 2, 4, -1}, cy[10] = {0, 1, 1.5, 2};
    ModelCase c({.nodes = 3, .branches = {kNet}, .dimensions = " STORF = 120\n RTCF = 200\n"});
    c.begin([&] {
        PMMC_SET(13.8, 23.9023, 60.0, 1.0, 0.6, 1.05, 0.6, 0.1, 0.005, 0.02, 0.02, 0.7071067811865476, 1000.0, 50.0,
                 10.0);
        PMMC_SETM(13.8, 23.9023, 60.0, 1.0, 0.6, 1.05, 0.6, 0.1, 0.005, 0.02, 0.02, 0.7071067811865476, 125.51, 50.0,
                  10.0, 0.0, 1.0);
        INDUCMC_SET(3, 10.0, 4.16, 376.99111843077515, 1.0, 0.0, 1.0, 20.0, 10.0, r, x, cx, cy, cx, cy);
    });
    long news = 0;
    c.dynamics([&] {
        PVSRC3(1, 1, 2, 3, 0.0, Logical(true), 3.3966260, 376.99111843077515, 0.0);
        g_counting = !TIMEZERO;
        static const Int nodes[3] = {1, 2, 3};
        Real te = 0.0;
        with_section("p1.dta", "DATADSD:", [&] { PM_MACHINE(1, nodes, 7, 8, 9, 1.0, te); });
        PMMC_RUN(1, 4, 5, 6, 7, 8, 9, 1.0, te);
        PMMC_RUNM(1, 4, 5, 6, 7, 8, 9, 0, 1.0, -0.1);
        // The curves saturate: the inverse inductance matrix is rebuilt in some steps.
        with_section("p1.dta", "DATADSO:", [&] { INDUCMC(1, 1, 2, 3, 0, 0, 0, 0, 0.98, 1, 0.0, 3); });
        INDUCMC_RUN(1, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 0, 0, 0.98, 1, 0.0);
        g_counting = false;
        news += g_news;
        g_news = 0;
    });
    const ModelRun run = c.run(600);
    report(run);
    EXPECT_FALSE(run.stopped) << run.out;
    EXPECT_EQ(news, 0);
}

}  // namespace
}  // namespace kesta::test
