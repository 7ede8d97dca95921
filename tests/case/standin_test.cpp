// The stand-in case's output routine: node voltages of subsystem 1 into the channels.
#include <gtest/gtest.h>

#include "support/standin.hpp"
#include "run/driver/case_table.hpp"
#include "run/storage.hpp"
#include "run/inputpos.hpp"
#include "run/run.hpp"

namespace kesta {
namespace {

TEST(StandInCase, OutputRoutineCopiesTheNodeVoltagesOfSubsystemOne) {
    struct Case {
        Int nsubsys, nocn, nbus;
        Real want[4];  // OCN(1..4) afterwards; -1 is the untouched fill
    };
    const Case cases[] = {
        {1, 4, 2, {11, 12, -1, -1}},   // fewer nodes than channels
        {1, 2, 3, {11, 12, -1, -1}},   // fewer channels than nodes
        {2, 3, 3, {11, 12, 13, -1}},   // subsystem 2 is never read
        {0, 4, 3, {-1, -1, -1, -1}},   // no subsystem: nothing recorded
        {1, 0, 3, {-1, -1, -1, -1}},   // no channels
    };
    test::register_standin_case();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "NSUBSYS " << c.nsubsys << " NOCN " << c.nocn << " NBUS " << c.nbus);
        ASSERT_TRUE(VNODE.allocate(4, 2));
        ASSERT_TRUE(NBUS.allocate(2));
        ASSERT_TRUE(OCN.allocate(4));
        for (Int k = 1; k <= 4; ++k) {
            VNODE(k, 1) = 10 + k;
            VNODE(k, 2) = 20 + k;
            OCN(k) = -1;
        }
        NSUBSYS = c.nsubsys;
        NOCN = c.nocn;
        NBUS(1) = c.nbus;
        NBUS(2) = 4;
        THECASE.STATION_OUT();
        for (Int k = 1; k <= 4; ++k) EXPECT_EQ(OCN(k), c.want[k - 1]) << "OCN(" << k << ")";
    }
}

}  // namespace
}  // namespace kesta
