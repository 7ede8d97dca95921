// Record writer and free-form reader. Expected strings of the fixed fields and
// of the free-form reals were produced by gfortran with the same edit
// descriptors (list-directed output for the free-form reals).
#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cstring>
#include <cmath>
#include <limits>
#include <locale>
#include <random>
#include <vector>

#include "run/records.hpp"

namespace kesta {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// NaN compares unequal even to itself, so the tests check its printed text or use isnan.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Here w is the field width and m the least number of digits, filled with leading zeros; m = 0
// asks for no padding. The value 5 with w = 2 and m = 2 gives "05".
struct IntCase {
    std::int64_t v;
    int w, m;
    const char* want;
};

TEST(FixedFields, IntegerFieldsMatchFortran) {
    // The sign needs a column of its own: -7 with three digits takes four columns, so a width of 3
    // yields asterisks. The smallest 64-bit value fills exactly 20 columns, and its magnitude does
    // not fit the signed type, so simply negating it would overflow.
    const IntCase cases[] = {
        {-1234, 5, 0, "-1234"}, {123456, 5, 0, "*****"}, {-12345, 5, 0, "*****"}, {0, 5, 0, "    0"},
        {7, 5, 3, "  007"},     {-7, 5, 3, " -007"},    {-7, 3, 3, "***"},      {5, 2, 2, "05"},
        {0, 1, 0, "0"},         {1000, 3, 0, "***"},    {100, 3, 0, "100"},
        {std::numeric_limits<std::int64_t>::min(), 20, 0, "-9223372036854775808"},
    };
    for (const auto& c : cases) EXPECT_EQ(fmt_I(c.v, c.w, c.m), c.want) << c.v << " I" << c.w << "." << c.m;
}

enum class Ed { F, E, ES, G };
// An e of 0 selects the default exponent form. F has no exponent, so edit() does not pass e on for
// it.
struct RealCase {
    Ed ed;
    double v;
    int w, d, e;
    const char* want;
};

std::string edit(const RealCase& c) {
    switch (c.ed) {
        case Ed::F: return fmt_F(c.v, c.w, c.d);
        case Ed::E: return fmt_E(c.v, c.w, c.d, c.e);
        case Ed::ES: return fmt_ES(c.v, c.w, c.d, c.e);
        case Ed::G: return fmt_G(c.v, c.w, c.d, c.e);
    }
    // Reached just for a value outside the enumerators; the empty string then fails both checks of
    // the caller.
    return {};
}

// When a field is one column short, the zero before the point is dropped first: 0.5 with two
// decimals is "0.50" in four columns and ".50" in three. If that is not enough, the whole field
// turns into asterisks.
TEST(FixedFields, RealFieldsMatchFortran) {
    // Rounding works on the stored binary value: 0.25 is an exact tie and goes to the even 0.2,
    // while 0.35 is stored slightly low and gives 0.3. Rounding can also carry into the exponent,
    // as 9.99996 with four digits becomes 0.1000E+02. For G with three digits, 99.96 rounds to 100
    // and stays in plain form with four blanks in place of the exponent, but 999.6 rounds to 1000
    // and needs an exponent. Negative infinity needs nine columns for the long word, so at width 8
    // it shrinks to "-Inf".
    const RealCase cases[] = {
        // F: rounding of the exact binary value (ties to even), the optional
        // leading zero, the sign of a value that rounds to zero, overflow.
        {Ed::F, 3.14159, 10, 3, 0, "     3.142"},
        {Ed::F, -0.0005, 10, 3, 0, "    -0.001"},
        {Ed::F, -0.0004, 10, 3, 0, "    -0.000"},
        {Ed::F, 0.0, 10, 3, 0, "     0.000"},
        {Ed::F, -0.0, 10, 3, 0, "    -0.000"},
        {Ed::F, 1e10, 10, 3, 0, "**********"},
        {Ed::F, 999999.9999, 10, 3, 0, "**********"},
        {Ed::F, -99999.9996, 10, 3, 0, "**********"},
        {Ed::F, 0.5, 4, 2, 0, "0.50"},
        {Ed::F, 0.5, 3, 2, 0, ".50"},
        {Ed::F, -0.5, 4, 2, 0, "-.50"},
        {Ed::F, 2.5, 5, 0, 0, "   2."},
        {Ed::F, 3.5, 5, 0, 0, "   4."},
        {Ed::F, 0.4, 5, 0, 0, "   0."},
        {Ed::F, 0.25, 5, 1, 0, "  0.2"},
        {Ed::F, 0.35, 5, 1, 0, "  0.3"},
        {Ed::F, 1.005, 6, 2, 0, "  1.00"},
        {Ed::F, 1.5e-7, 11, 6, 0, "   0.000000"},
        {Ed::F, 9.999, 4, 2, 0, "****"},
        {Ed::F, 0.1, 1, 0, 0, "*"},
        {Ed::F, 0.1, 2, 0, 0, "0."},
        {Ed::F, 1e300, 4, 2, 0, "****"},
        {Ed::F, 123.4567895, 11, 6, 0, " 123.456789"},
        {Ed::F, 6.1, 4, 2, 0, "6.10"},
        // E: 0.dddd form, exponent without E beyond 99, optional zero, Ee.
        {Ed::E, 12345.678, 12, 4, 0, "  0.1235E+05"},
        {Ed::E, 0.0, 12, 4, 0, "  0.0000E+00"},
        {Ed::E, -1e-300, 12, 4, 0, " -0.1000-299"},
        {Ed::E, 1e100, 12, 4, 0, "  0.1000+101"},
        {Ed::E, 9.99996, 12, 4, 0, "  0.1000E+02"},
        {Ed::E, 12345.678, 12, 4, 3, " 0.1235E+005"},
        {Ed::E, 12345.678, 10, 4, 0, "0.1235E+05"},
        {Ed::E, 12345.678, 9, 4, 0, ".1235E+05"},
        {Ed::E, -12345.678, 10, 4, 0, "-.1235E+05"},
        {Ed::E, 12345.678, 12, 4, 1, "   0.1235E+5"},
        {Ed::E, 1e-11, 12, 4, 1, "************"},
        {Ed::E, 1e-99, 12, 4, 0, "  0.1000E-98"},
        {Ed::E, 0.99996e-99, 12, 4, 0, "  0.1000E-98"},
        {Ed::E, -0.0, 14, 6, 0, " -0.000000E+00"},
        // ES: one digit before the point.
        {Ed::ES, 12345.678, 12, 4, 0, "  1.2346E+04"},
        {Ed::ES, 0.0, 12, 4, 0, "  0.0000E+00"},
        {Ed::ES, -9.99996, 12, 4, 0, " -1.0000E+01"},
        {Ed::ES, 1e-300, 12, 4, 0, "  1.0000-300"},
        {Ed::ES, 1e-300, 12, 4, 3, " 1.0000E-300"},
        // G: the range is judged after rounding to d digits.
        {Ed::G, 999.6, 10, 3, 0, " 0.100E+04"},
        {Ed::G, 0.05, 10, 3, 0, " 0.500E-01"},
        {Ed::G, 1e10, 10, 3, 0, " 0.100E+11"},
        {Ed::G, 0.0, 10, 3, 0, "  0.00    "},
        {Ed::G, 1.0, 10, 3, 0, "  1.00    "},
        {Ed::G, 99.94, 10, 3, 0, "  99.9    "},
        {Ed::G, 99.96, 10, 3, 0, "  100.    "},
        {Ed::G, 0.09996, 10, 3, 0, " 0.100    "},
        {Ed::G, 0.09994, 10, 3, 0, " 0.999E-01"},
        {Ed::G, -12.345, 10, 3, 0, " -12.3    "},
        {Ed::G, 0.1, 10, 3, 0, " 0.100    "},
        {Ed::G, -999.4, 10, 3, 0, " -999.    "},
        {Ed::G, 123.456, 13, 8, 0, "123.45600    "},
        {Ed::G, 1.5e-9, 13, 8, 0, ".15000000E-08"},
        {Ed::G, 5.0, 11, 3, 3, "  5.00     "},
        {Ed::G, 5e200, 11, 3, 3, " 0.500E+201"},
        {Ed::G, 1.0, 5, 3, 0, "*****"},
        {Ed::G, 1000.0, 5, 3, 0, "*****"},
        {Ed::G, 1e-300, 10, 3, 0, " 0.100-299"},
        {Ed::G, 0.0, 24, 16, 3, "  0.000000000000000     "},
        {Ed::G, 3.141592653589793, 24, 16, 3, "  3.141592653589793     "},
        {Ed::G, 1e-20, 24, 16, 3, " 0.9999999999999999E-020"},
        {Ed::G, 13.8, 13, 8, 0, "13.800000    "},
        // Infinity and NaN as far as the width allows.
        {Ed::F, kInf, 10, 2, 0, "  Infinity"},
        {Ed::F, -kInf, 10, 2, 0, " -Infinity"},
        {Ed::F, kNaN, 10, 2, 0, "       NaN"},
        {Ed::F, kInf, 8, 0, 0, "Infinity"},
        {Ed::F, kInf, 9, 0, 0, " Infinity"},
        {Ed::F, -kInf, 9, 0, 0, "-Infinity"},
        {Ed::F, -kInf, 8, 0, 0, "    -Inf"},
        {Ed::F, kInf, 4, 0, 0, " Inf"},
        {Ed::F, kInf, 3, 0, 0, "Inf"},
        {Ed::F, -kInf, 3, 0, 0, "***"},
        {Ed::F, -kInf, 4, 0, 0, "-Inf"},
        {Ed::F, kInf, 2, 0, 0, "**"},
        {Ed::F, kNaN, 3, 0, 0, "NaN"},
        {Ed::F, kNaN, 2, 0, 0, "**"},
        {Ed::E, kInf, 12, 4, 0, "    Infinity"},
        {Ed::E, kNaN, 12, 4, 0, "         NaN"},
        {Ed::G, kInf, 10, 3, 0, "  Infinity"},
        {Ed::G, kNaN, 10, 3, 0, "       NaN"},
    };
    for (const auto& c : cases) {
        const std::string got = edit(c);
        EXPECT_EQ(got, c.want) << "value " << c.v << " w " << c.w << " d " << c.d << " e " << c.e;
        // A field must fill its width exactly, asterisks included, or later columns of a record
        // would shift. This also catches a table entry typed with the wrong number of blanks.
        EXPECT_EQ(got.size(), static_cast<std::size_t>(c.w));
    }
}

TEST(FixedFields, TextLogicalAndDegenerateWidths) {
    // Short text is moved to the right end of the field; text that is too long keeps its leftmost
    // characters. Logicals put their letter in the last column.
    EXPECT_EQ(fmt_A("abc", 5), "  abc");
    EXPECT_EQ(fmt_A("abc", 2), "ab");
    EXPECT_EQ(fmt_L(true, 1), "T");
    EXPECT_EQ(fmt_L(false, 3), "  F");
    // Widths and digit counts no field can have give a defined result, never UB.
    EXPECT_EQ(fmt_I(5, 0), "");
    // A width of zero gives an empty string, while an impossible digit count in a usable width
    // gives asterisks, so the record keeps its layout.
    EXPECT_EQ(fmt_F(1.0, 0, 2), "");
    EXPECT_EQ(fmt_F(1.0, 6, -1), "******");
    EXPECT_EQ(fmt_E(1.0, 6, 0), "******");
    EXPECT_EQ(fmt_G(1.0, 6, 0), "******");
    EXPECT_EQ(fmt_F(1e308, 8, 100000), "********");
    // The smallest subnormal, about 4.94E-324, is written with a leading zero, which raises the
    // exponent to -323. Three exponent digits leave no room for the letter E.
    EXPECT_EQ(fmt_E(std::numeric_limits<double>::denorm_min(), 12, 4), "  0.4941-323");
    EXPECT_EQ(fmt_E(1.0, 30, 4, 40), std::string(30, '*'));
}

TEST(FixedFields, FixedRecordHasNoLeadingBlank) {
    FixedRecord r;
    // The overflowing 1000 becomes three asterisks and the fields after it keep their columns. The
    // 4 is padded to width 3, so three blanks precede it, one of them from the text.
    r.text("Current SS# (").I(1000, 3).text(" ) is greater than max SS# ").I(4, 3);
    EXPECT_EQ(r.str(), "Current SS# (*** ) is greater than max SS#   4");
    // Clearing allows the object to be reused; without it the second record would be appended to
    // the first.
    r.clear();
    // The G field starts with a blank of its own, so eleven blanks come before 0.500E-01, ten of
    // them from blanks(10).
    r.blanks(10).G(0.05, 10, 3).blanks(2).I(9, 2, 2).text(":").F(1.5, 6, 2);
    EXPECT_EQ(r.str(), "           0.500E-01  09:  1.50");
}

// ---- Free-form records -----------------------------------------------------

TEST(FreeRecords, TextsIntegersLogicals) {
    FreeRecord r;
    EXPECT_EQ(r.str(), " ");  // an empty record is a single blank
    // Texts and characters are joined without separators, an Int takes 12 columns and a logical
    // takes two, a blank and its letter. Text12 keeps its padding: "NAME" brings eight blanks with
    // it, and the blank of the logical makes nine before the T.
    r << "abc" << Int(1) << "def" << Int(-1234) << Text12("NAME") << true << Logical(false) << 'x';
    EXPECT_EQ(r.str(), " abc           1def       -1234NAME         T Fx");
    FreeRecord big;
    // The longest Int has 11 characters, so one blank of its field remains, after the blank that
    // starts the record.
    big << std::numeric_limits<Int>::min();
    EXPECT_EQ(big.str(), "  -2147483648");
    big.clear();
    big << "Subsystem" << Int(3) << " has ideal branches";
    EXPECT_EQ(big.str(), " Subsystem           3 has ideal branches");
}

// Each real is written with 17 significant digits in a field of 26 columns. Plain form leaves five
// blanks where the exponent would stand.
TEST(FreeRecords, RealsMatchFortranListOutput) {
    // Plain form serves zero and magnitudes from 0.1 up to below 1e17. So 1e16 still shows all its
    // digits before the point, while 1e17 and 0.09999999999999999 switch to a three-digit
    // exponent.
    const struct {
        double v;
        const char* want;
    } cases[] = {
        {1.0, "   1.0000000000000000     "},
        {0.1, "  0.10000000000000001     "},
        {-0.1, " -0.10000000000000001     "},
        {0.05, "   5.0000000000000003E-002"},
        {1.0e10, "   10000000000.000000     "},
        {1.0e20, "   1.0000000000000000E+020"},
        {0.0, "   0.0000000000000000     "},
        {-0.0, "  -0.0000000000000000     "},
        {-1.5, "  -1.5000000000000000     "},
        {123456.789, "   123456.78900000000     "},
        {1e-300, "   1.0000000000000000E-300"},
        {1e16, "   10000000000000000.     "},
        {1e17, "   1.0000000000000000E+017"},
        {0.09999999999999999, "   9.9999999999999992E-002"},
        {2.5e-5, "   2.5000000000000001E-005"},
        {5e-324, "   4.9406564584124654E-324"},
        {-1234567.125, "  -1234567.1250000000     "},
        {std::numeric_limits<double>::max(), "   1.7976931348623157E+308"},
        {std::numeric_limits<double>::min(), "   2.2250738585072014E-308"},
        {kInf, "                  Infinity"},
        {-kInf, "                 -Infinity"},
        {kNaN, "                       NaN"},
    };
    for (const auto& c : cases) {
        FreeRecord r;
        r << c.v;
        // The extra blank is the one that starts the record, not part of the real's field.
        EXPECT_EQ(r.str(), std::string(" ") + c.want) << c.v;
    }
    FreeRecord r;
    // The blanks around the number belong to its field, so they stay even between two texts.
    r << "v=" << 1.5 << "w";
    EXPECT_EQ(r.str(), " v=   1.5000000000000000     w");
}

// Seventeen significant digits identify every double: what the writer gives,
// the reader gives back exactly.
TEST(FreeRecords, RealsReadBackExactly) {
    // A fixed seed gives the same sequence on every run, so a failure can be reproduced.
    std::mt19937_64 gen(12345);
    // Drawing bit patterns instead of values spreads the samples over the whole exponent range,
    // very large and very small numbers alike.
    std::uniform_int_distribution<std::uint64_t> bits;
    for (int k = 0; k < 20000; ++k) {
        double v;
        const std::uint64_t b = bits(gen);
        std::memcpy(&v, &b, sizeof v);
        // Patterns whose exponent bits are all ones are infinities or NaN. They are about 1 in
        // 2048, so nearly all of the 20000 rounds remain.
        if (!std::isfinite(v)) continue;
        FreeRecord r;
        r << v;
        Real back = 0;
        ListRead rd(r.str());
        rd >> back;
        ASSERT_TRUE(rd.ok()) << r.str();
        // Comparing bytes also tells -0.0 from 0.0, which == treats as equal. ASSERT ends the test
        // at the first mismatch instead of reporting thousands.
        ASSERT_EQ(std::memcmp(&back, &v, sizeof v), 0) << r.str();
    }
}

// A numeric facet with a decimal comma in the global C++ locale (and the C
// locale, where one is installed) changes nothing.
TEST(FreeRecords, IndependentOfTheLocale) {
    struct Comma : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
    };
    // The locale object takes over the facet and deletes it when its last user is gone, so no
    // delete is needed. The call returns the previous global locale, which is kept for restoring.
    const std::locale saved = std::locale::global(std::locale(std::locale::classic(), new Comma));
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"};
    // setlocale returns null for a locale that is not installed, so the loop stops at the first
    // name that works. If none does, the test still runs with the C++ facet alone.
    for (const char* n : names)
        if (std::setlocale(LC_ALL, n)) break;
    FreeRecord r;
    r << 1.5;
    // These strings must be made while the comma locales are active; they are compared after the
    // locales have been put back.
    const std::string f = fmt_F(2.25, 6, 2) + fmt_E(2.5, 10, 3) + fmt_G(0.5, 10, 3);
    Real x = 0;
    ListRead("3.25D0") >> x;
    // Both locales are reset before the checks, so that a failed expectation cannot leave the
    // comma in force for later tests.
    std::setlocale(LC_ALL, "C");
    std::locale::global(saved);
    EXPECT_EQ(r.str(), "    1.5000000000000000     ");
    EXPECT_EQ(f, "  2.25 0.250E+01 0.500    ");
    EXPECT_EQ(x, 3.25);
}

// ---- Free-form reader --------------------------------------------------------

TEST(ListReader, StatementsOverSeveralRecords) {
    // Expected values as gfortran reads the same file with the same statements.
    TextLines src("1 2\n3 /\n4\n 'ab\ncd' 4*\n (1.5,\n -2) .true. f\n7.5\n");
    // The -1 marks a variable that no value has reached, as d shows after the slash.
    Int a = -1, b = -1, c = -1, d = -1;
    ListRead r1(src);
    r1 >> a >> b >> c >> d;  // continues into the second record; "/" ends it
    EXPECT_TRUE(r1.ok());
    EXPECT_TRUE(r1.slashed());
    EXPECT_EQ(r1.lines_used(), 2);
    EXPECT_EQ((std::array{a, b, c, d}), (std::array<Int, 4>{1, 2, 3, -1}));

    // A new statement starts on a fresh record, here the third one.
    ListRead(src) >> a;
    EXPECT_EQ(a, 4);

    FText<10> s;
    Complex z;
    Logical l1, l2;
    // The quoted text joins "ab" and "cd" with nothing in between. The item 4* stands for four
    // nulls, so a, b, c and d keep 4, 2, 3 and -1 from the earlier statements.
    ListRead r3(src);
    r3 >> s >> a >> b >> c >> d >> z >> l1 >> l2;  // text across a record end, nulls, complex across one
    EXPECT_TRUE(r3.ok());
    // The text takes two records and the complex value ends in the fourth, which also holds both
    // logicals.
    EXPECT_EQ(r3.lines_used(), 4);
    EXPECT_EQ(s.view(), "abcd      ");
    EXPECT_EQ((std::array{a, b, c, d}), (std::array<Int, 4>{4, 2, 3, -1}));
    EXPECT_EQ(z, Complex(1.5, -2.0));
    EXPECT_TRUE(l1);
    // True is stored as -1, so the raw value is checked as well as its truth.
    EXPECT_EQ(l1.v, -1);
    EXPECT_FALSE(l2);

    ListRead r4(src);
    r4 >> a;  // "7.5" is no integer
    EXPECT_EQ(r4.status(), ReadStatus::ConvError);
    EXPECT_EQ(a, 4);
    // The failed statement has still used up its record, so this one finds no more input, and a
    // keeps its old value.
    ListRead r5(src);
    r5 >> a;
    EXPECT_EQ(r5.status(), ReadStatus::EndOfFile);
    EXPECT_EQ(a, 4);
}

TEST(ListReader, SeparatorsNullsAndRepeats) {
    // A null leaves its variable alone but counts as an item, so "1,,3" fills the first and third.
    // "2*,7" gives two nulls and then 7, while "2*" alone runs out of input at the third item. A
    // slash ends the statement successfully with the remaining variables unchanged; running out of
    // input is EndOfFile. In "2*9 8 7" the third variable takes 8 and the 7 is not used. Values
    // stored before an error stay stored, as in "1 x 3".
    const struct {
        const char* rec;
        ReadStatus st;
        std::array<Int, 3> want;  // starting from -1 each
    } cases[] = {
        {"1,,3", ReadStatus::Ok, {1, -1, 3}},
        {" ,5", ReadStatus::EndOfFile, {-1, 5, -1}},  // a comma first: null, then the third item needs more
        {"1 , 2 ,3", ReadStatus::Ok, {1, 2, 3}},
        {"1\t2,\t3", ReadStatus::Ok, {1, 2, 3}},
        {"2*", ReadStatus::EndOfFile, {-1, -1, -1}},
        {"2*,7", ReadStatus::Ok, {-1, -1, 7}},
        {"3*9", ReadStatus::Ok, {9, 9, 9}},
        {"2*9 8 7", ReadStatus::Ok, {9, 9, 8}},
        {"4 ", ReadStatus::EndOfFile, {4, -1, -1}},
        {"1 2/ 3", ReadStatus::Ok, {1, 2, -1}},
        {"1,/", ReadStatus::Ok, {1, -1, -1}},
        {"/", ReadStatus::Ok, {-1, -1, -1}},
        {"", ReadStatus::EndOfFile, {-1, -1, -1}},
        {"+5 -0 7", ReadStatus::Ok, {5, 0, 7}},
        {"1 x 3", ReadStatus::ConvError, {1, -1, -1}},
        {"1 2.0 3", ReadStatus::ConvError, {1, -1, -1}},
        {"2147483647 -2147483648 2147483648", ReadStatus::ConvError, {2147483647, -2147483647 - 1, -1}},
        {"0*5", ReadStatus::ConvError, {-1, -1, -1}},
        {"'5'", ReadStatus::ConvError, {-1, -1, -1}},
    };
    for (const auto& c : cases) {
        std::array<Int, 3> v{-1, -1, -1};
        ListRead r{std::string_view(c.rec)};
        r >> v[0] >> v[1] >> v[2];
        EXPECT_EQ(r.status(), c.st) << '"' << c.rec << '"';
        EXPECT_EQ(v, c.want) << '"' << c.rec << '"';
    }
    // A comma after a record end still belongs to the value before it.
    TextLines src("1\n,2\n");
    Int a = -1, b = -1;
    // The comma that opens the second record ends the value 1 and does not create a null, so b
    // becomes 2 instead of staying -1.
    ListRead(src) >> a >> b;
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
}

TEST(ListReader, RealConstants) {
    // A signed exponent may follow without a letter, so "1.0-3" is 0.001, but a letter must be
    // followed by digits. A value too small becomes zero and is accepted; one too large is a
    // conversion error. In "1,5" the comma is a separator, not a decimal point, so x is 1.
    const struct {
        const char* rec;
        bool ok;
        double want;
    } cases[] = {
        {"1.0D-3", true, 1.0e-3}, {"1.0d-3", true, 1.0e-3}, {"2.5E+2", true, 250.0}, {"1.0-3", true, 1.0e-3},
        {"1.0+3", true, 1.0e3},   {"1q2", true, 100.0},     {".5", true, 0.5},     {"5.", true, 5.0},
        {"-7", true, -7.0},       {"+.25e1", true, 2.5},    {"1e-400", true, 0.0}, {"0.0e99999", true, 0.0},
        {"-inf", true, -kInf},    {"Infinity", true, kInf}, {".", false, 0},       {"+", false, 0},
        {"1.0E", false, 0},       {"1.0E+", false, 0},      {"1..0", false, 0},    {"1.0x", false, 0},
        {"1e400", false, 0},      {"-1e400", false, 0},     {"T", false, 0},       {"1,5", true, 1.0},
    };
    for (const auto& c : cases) {
        // The start value shows that a failed conversion leaves the variable as it was.
        Real x = -42;
        ListRead r{std::string_view(c.rec)};
        r >> x;
        EXPECT_EQ(r.ok(), c.ok) << c.rec;
        EXPECT_EQ(x, c.ok ? c.want : -42) << c.rec;
    }
    for (const char* rec : {"NaN", "nan(0x1)"}) {
        Real n = 0;
        // The braces matter here: with parentheses the line would declare a function named r
        // instead of creating a reader.
        ListRead r{std::string_view(rec)};
        r >> n;
        EXPECT_TRUE(r.ok() && std::isnan(n)) << rec;
    }
    Real neg = 1;
    // Underflow keeps the sign. Since -0.0 == 0 holds, signbit is needed to see it.
    ListRead("-1e-400") >> neg;
    EXPECT_TRUE(neg == 0 && std::signbit(neg));
}

TEST(ListReader, TextsLogicalsComplex) {
    std::string a, b, c;
    // A doubled apostrophe inside apostrophes stands for one, and double quotes delimit text as
    // well. Unquoted text ends at the slash, so "ignored" goes nowhere.
    ListRead("'it''s', \"x y\" plain/ignored") >> a >> b >> c;
    EXPECT_EQ(a, "it's");
    EXPECT_EQ(b, "x y");
    EXPECT_EQ(c, "plain");

    // The free-form file name of an INCLUDE line: ended by a blank, comma or slash.
    for (const char* rec : {" 'sub page.dta' rest", " sub.dta rest", "sub.dta,rest", "sub.dta/rest"}) {
        Text72 name;
        ListRead(rec) >> name;
        // The expected name depends on whether the record has an apostrophe: quoting lets the
        // blank in "sub page.dta" through, where it would otherwise end the name.
        EXPECT_EQ(name.trimmed(), std::string_view(rec).find('\'') != std::string_view::npos ? "sub page.dta" : "sub.dta");
    }

    const struct {
        const char* rec;
        bool ok, want;
    } logicals[] = {{"T", true, true},        {".TRUE.", true, true},   {"true", true, true}, {"t", true, true},
                    {".False.", true, false}, {"F", true, false},      {"1", false, false},  {".", false, false},
                    {"'T'", false, false},    {"yes", false, false}};
    for (const auto& c : logicals) {
        // The raw 7 is neither the -1 of true nor the 0 of false, so a logical left untouched by
        // an error can be told from one that was set.
        Logical l = Logical::from_raw(7);
        ListRead r{std::string_view(c.rec)};
        r >> l;
        EXPECT_EQ(r.ok(), c.ok) << c.rec;
        EXPECT_EQ(l.v, c.ok ? (c.want ? -1 : 0) : 7) << c.rec;
    }

    Complex z1, z2, z3(9, 9);
    // The repeat count applies to the whole parenthesized pair, so z2 and z3 both receive (-1.5,
    // 3). Blanks around the parts are accepted.
    ListRead r("(1,2) 2*( -1.5D0 , 3 )");
    r >> z1 >> z2 >> z3;
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(z1, Complex(1, 2));
    EXPECT_EQ(z2, Complex(-1.5, 3));
    EXPECT_EQ(z3, Complex(-1.5, 3));
    // A complex item needs parentheses and two numeric parts. Each of these breaks that rule in
    // one way, and z keeps its start value.
    for (const char* bad : {"1.5", "(1.5)", "(a,2)"}) {
        Complex z(9, 9);
        ListRead rb(bad);
        rb >> z;
        EXPECT_EQ(rb.status(), ReadStatus::ConvError) << bad;
        EXPECT_EQ(z, Complex(9, 9)) << bad;
    }
    // A quoted text or a complex value that is never closed is an end of file.
    TextLines open_quote("'abc\n");
    std::string t;
    EXPECT_EQ((ListRead(open_quote) >> t).status(), ReadStatus::EndOfFile);
    Complex zz;
    // A text passed directly is a single record, so the search for the second part has no further
    // record to turn to.
    EXPECT_EQ((ListRead("(1,") >> zz).status(), ReadStatus::EndOfFile);
}

TEST(ListReader, ErrorsStopTheStatement) {
    Int a = -1, b = -1;
    Real x = -1;
    ListRead r("5 abc 7 8.5");
    // The Real item meets "abc" and fails; b is then skipped although a valid 7 follows.
    r >> a >> x >> b;
    EXPECT_EQ(r.status(), ReadStatus::ConvError);
    EXPECT_EQ(a, 5);
    EXPECT_EQ(x, -1);
    EXPECT_EQ(b, -1);  // nothing is read after the error

    // Blank records are passed over; the rest of the last record is not used.
    TextLines src("\n   \n 1 2 3\n4\n");
    ListRead r2(src);
    r2 >> a;
    // The count includes the two blank records passed over before the one holding the data.
    EXPECT_EQ(r2.lines_used(), 3);
    // The next statement begins at the record "4", not at the 2 left over from the previous one.
    ListRead(src) >> b;
    EXPECT_EQ(b, 4);

    // A statement with no items still passes over one record.
    TextLines two("skip me\n9\n");
    // With no item read before it, finish() consumes "skip me", which leaves the 9 for the next
    // statement. Once both records are gone, the same call reports the end of the file.
    EXPECT_TRUE(ListRead(two).finish().ok());
    ListRead(two) >> a;
    EXPECT_EQ(a, 9);
    EXPECT_EQ(ListRead(two).finish().status(), ReadStatus::EndOfFile);
}

TEST(ListReader, TextLinesDropCarriageReturns) {
    // The input mixes both kinds of line end. An empty line in the middle is returned as an empty
    // string, and the last line is returned although no newline closes it.
    TextLines src("a\r\nb\n\nc");
    std::string l;
    std::vector<std::string> got;
    while (src.next_line(l)) got.push_back(l);
    EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "", "c"}));
}

}  // namespace
}  // namespace kesta
