// Logical, integer and real conversions and the phasor helpers.
#include <gtest/gtest.h>

#include "run/convert.hpp"

namespace kesta {
namespace {

TEST(Convert, LogicalsIntegersAndReals) {
    EXPECT_EQ(ITOL(2).v, -1);
    EXPECT_EQ(ITOL(0).v, 0);
    EXPECT_EQ(LTOI(Logical::from_raw(3)), 1);
    EXPECT_EQ(LTOI(Logical::from_raw(2)), 0);  // only the lowest bit counts
    EXPECT_EQ(LTOR(Logical(true)), 1.0f);
    EXPECT_FALSE(RTOL(0.49));
    EXPECT_TRUE(RTOL(-0.5));
    EXPECT_TRUE(RTOL(0.5));
    EXPECT_EQ(I2CLRSIGN(-32768, Logical(true)), 0);
    EXPECT_EQ(I2CLRSIGN(-1, Logical(true)), 32767);
    EXPECT_EQ(I2CLRSIGN(-5, Logical(false)), -5);
}

TEST(Convert, Phasors) {
    EXPECT_EQ(ANGD(0, 0), 0.0);
    EXPECT_EQ(ANGD(1e-21, -1e-21), 0.0);
    EXPECT_EQ(ANGD(-1, 0), 180.0);
    EXPECT_NEAR(ANGD(1, 1), 45.0, 1e-12);
    EXPECT_EQ(MAGN(3, 4), 5.0);
    // The engine's degree factor, not the full-precision one.
    EXPECT_EQ(PCOSD(2, 60), 2 * std::cos(60 * 0.017453292519943));
    EXPECT_EQ(PSIND(2, 30), 2 * std::sin(30 * 0.017453292519943));
}

}  // namespace
}  // namespace kesta
