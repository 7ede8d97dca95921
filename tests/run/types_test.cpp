#include <gtest/gtest.h>

#include "run/run.hpp"
#include "run/types.hpp"

using namespace kesta;

TEST(Logical, TrueIsMinusOneAndReadByLowestBit) {
    Logical t = true, f = false;
    EXPECT_EQ(t.v, -1);
    EXPECT_EQ(f.v, 0);
    EXPECT_TRUE(Logical::from_raw(1));
    EXPECT_FALSE(Logical::from_raw(2));
}

TEST(FText, PadsCutsAndTrims) {
    Text12 a("ABC");
    EXPECT_EQ(a.view(), "ABC         ");
    EXPECT_EQ(a.trimmed(), "ABC");
    Text12 b("ABCDEFGHIJKLMNOP");
    EXPECT_EQ(b.view(), "ABCDEFGHIJKL");
    EXPECT_TRUE(a == std::string_view("ABC  "));
}

TEST(FArray, FirstIndexFastestAndColumnsContiguous) {
    FArray<int, 2> a("A");
    ASSERT_TRUE(a.allocate(3, 2));
    EXPECT_EQ(a(1, 1), 0);  // zero at allocation
    a(2, 1) = 21;
    a(3, 2) = 32;
    EXPECT_EQ(a.all()[1], 21);
    EXPECT_EQ(a.all()[5], 32);
    auto c = a.col(2);
    EXPECT_EQ(c.size(), 3u);
    EXPECT_EQ(c[2], 32);
}

TEST(FArray, RefusesOverflowingSizes) {
    FArray<double, 3> a("BIG");
    EXPECT_FALSE(a.allocate(std::int64_t{1} << 40, std::int64_t{1} << 40, 16));
    EXPECT_FALSE(a.allocated());
    EXPECT_FALSE(a.allocate(-1, 2, 2));
}

TEST(FArrayDeathTest, OutOfRangeIsAProgramFaultByName) {
    FArray<int, 2> a("VNODE");
    ASSERT_TRUE(a.allocate(3, 2));
    EXPECT_DEATH(a(4, 1) = 1, "VNODE\\(4,1\\)");
    EXPECT_DEATH(a(1, 0) = 1, "VNODE");
    EXPECT_DEATH((void)a.col(3), "VNODE");
}

TEST(Family, OverflowLandsInSpareSlotAndIsRecorded) {
    Family<double> f("STORF");
    ASSERT_TRUE(f.allocate(4));
    f(4) = 1.0;
    EXPECT_EQ(f.overflow(), 0);
    f(5) = 2.0;
    EXPECT_EQ(f.overflow(), 5);
    EXPECT_EQ(f(4), 1.0);
}
