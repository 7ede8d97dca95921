/*
 * Pins down the behaviour of the basic value types: a logical with a raw integer inside,
 * fixed-length blank-padded text, arrays indexed from 1 and an array that tolerates an index past
 * its end. The arrays must be allocated before elements are used, so the tests assert the result
 * of allocate first. The two array kinds part ways on a bad index: FArray ends the process, Family
 * records the index and carries on. Each test builds its own objects, so they can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "run/run.hpp"
#include "run/types.hpp"

using namespace kesta;

TEST(Logical, TrueIsMinusOneAndReadByLowestBit) {
    Logical t = true, f = false;
    EXPECT_EQ(t.v, -1);
    EXPECT_EQ(f.v, 0);
    // The raw values 1 and 2 are both nonzero, but 2 has its lowest bit clear and so reads as
    // false.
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

// Blank-padded comparison and trimming, against the padded texts compared whole.
TEST(FText, ComparesAsIfPaddedWithBlanks) {
    // The only nonblank character sits in column 72, the last of a Text72, so trimming or
    // comparing that stops short would miss it.
    const std::string x71 = std::string(71, ' ') + "X";
    const std::string_view texts[] = {"",         "   ",          "ENDPAGE",      "ENDPAGE:",   "ENDPAGE  ",
                                      "ENDPAGE:X", "ABCDEFGH",    "ABCDEFGHI",    "ABCDEFG H",  "       X",
                                      x71,        "A       B"};
    // At 87 characters this is longer than a Text72, yet it must equal "ENDPAGE" because the
    // excess is all blank.
    const std::string long_blank = "ENDPAGE" + std::string(80, ' ');
    const std::string long_text = std::string(72, 'A') + "B";
    auto padded = [](std::string_view s, std::size_t n) {
        std::string t(s);
        // Taking the larger length keeps resize from ever cutting the text.
        t.resize(std::max(n, t.size()), ' ');
        return t;
    };
    for (std::string_view t : texts) {
        const Text72 a(t);
        std::string_view ref = t;
        while (!ref.empty() && ref.back() == ' ') ref.remove_suffix(1);
        EXPECT_EQ(a.trimmed(), ref) << "'" << t << "'";
        for (std::string_view b : {t, std::string_view("ENDPAGE"), std::string_view("ENDPAGE:"), std::string_view(""),
                                   std::string_view(long_blank), std::string_view(long_text), std::string_view(x71)}) {
            const std::size_t n = std::max<std::size_t>(72, b.size());
            EXPECT_EQ(a == b, padded(a.view(), n) == padded(b, n)) << "'" << t << "' == '" << b << "'";
        }
    }
}

TEST(FArray, FirstIndexFastestAndColumnsContiguous) {
    FArray<int, 2> a("A");
    ASSERT_TRUE(a.allocate(3, 2));
    EXPECT_EQ(a(1, 1), 0);  // zero at allocation
    a(2, 1) = 21;
    a(3, 2) = 32;
    // With 3 rows, a(i,j) lies at offset (i-1) + 3*(j-1): a(2,1) at 1 and a(3,2) at 5.
    EXPECT_EQ(a.all()[1], 21);
    EXPECT_EQ(a.all()[5], 32);
    auto c = a.col(2);
    EXPECT_EQ(c.size(), 3u);
    EXPECT_EQ(c[2], 32);
}

// Every kind of element is zero (a text blank) when allocated, also in memory
// that held values before.
TEST(FArray, ZeroAgainAfterFreeAndAllocate) {
    FArray<double, 2> r("R");
    FArray<Int, 1> i("I");
    FArray<Logical, 1> l("L");
    FArray<Complex, 1> c("C");
    FArray<Text12, 1> t("T");
    // The second round may get back blocks the first one filled with nonzero values, so allocate
    // has to clear them itself.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(r.allocate(300, 100));
        ASSERT_TRUE(i.allocate(5000));
        ASSERT_TRUE(l.allocate(7));
        ASSERT_TRUE(c.allocate(9));
        ASSERT_TRUE(t.allocate(3));
        EXPECT_TRUE(std::all_of(r.all().begin(), r.all().end(), [](double v) { return v == 0.0; }));
        EXPECT_TRUE(std::all_of(i.all().begin(), i.all().end(), [](Int v) { return v == 0; }));
        EXPECT_TRUE(std::all_of(l.all().begin(), l.all().end(), [](Logical v) { return v.v == 0; }));
        EXPECT_TRUE(std::all_of(c.all().begin(), c.all().end(), [](Complex v) { return v == Complex{}; }));
        EXPECT_TRUE(std::all_of(t.all().begin(), t.all().end(), [](const Text12& v) { return v == ""; }));
        r.fill(1.5);
        i.fill(-1);
        l.fill(Logical(true));
        c.fill(Complex(1, 2));
        t.fill(Text12("X"));
        r.free();
        i.free();
        l.free();
        c.free();
        t.free();
    }
    FArray<double, 1> none("NONE");
    ASSERT_TRUE(none.allocate(0));
    EXPECT_TRUE(none.allocated());  // an empty array is still allocated
}

TEST(FArray, RefusesOverflowingSizes) {
    FArray<double, 3> a("BIG");
    // The product is 2^84 elements; wrapped to 64 bits it would be 0 and pass for a tiny request.
    EXPECT_FALSE(a.allocate(std::int64_t{1} << 40, std::int64_t{1} << 40, 16));
    EXPECT_FALSE(a.allocated());
    EXPECT_FALSE(a.allocate(-1, 2, 2));
}

TEST(FArrayDeathTest, OutOfRangeIsAProgramFaultByName) {
    FArray<int, 2> a("VNODE");
    ASSERT_TRUE(a.allocate(3, 2));
    // Offset 3 is inside the storage, being a(1,2), so only a check of each index on its own
    // catches this.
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
