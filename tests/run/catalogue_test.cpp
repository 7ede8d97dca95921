/*
 * Tests the message catalogue from the bottom up: lookup by row and column, filling of
 * placeholders, number conversions compared with snprintf, and finally CatalogMessage itself. The
 * lower tests use their own MessageCatalog or none, while CatalogMessage works through the global
 * TheCatalog, which the fixture sets and clears around each of its tests. A message number is row
 * * 1000 + column, and a fatal one leaves CatalogMessage as a FatalCatalogError carrying that
 * number. Standalone, messages are printed; once LinkRecorder is installed they are recorded as
 * frames instead.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "link_recorder.hpp"
#include "run/catalogue.hpp"
#include "run/stops.hpp"
#include "support/testsupport.hpp"

using namespace kesta;
using kesta::test::LinkRecorder;

namespace {

// Fills a template directly, without TheCatalog and without printing. Called with no arguments it
// passes an empty list, which is how a missing argument is tested.
template <class... A>
std::string fill(std::string_view text, const A&... args) {
    const std::array<CatalogArg, sizeof...(A)> list{CatalogArg(args)...};
    return format_catalog_text(text, list);
}

struct CatalogFixture : ::testing::Test {
    MessageCatalog catalog{CatalogTable};
    void SetUp() override { TheCatalog = &catalog; }
    // The catalogue is a member of the fixture and dies with it, so the global pointer must not
    // outlive the test.
    void TearDown() override { TheCatalog = nullptr; }

    // Runs f and gives what it printed and the number of the fatal error it raised (0 if none).
    static std::pair<std::string, int> run(const std::function<void()>& f) {
        kesta::test::StdoutCapture cap;
        cap.start();
        int number = 0;
        // Catching the fatal error here lets the capture be stopped and its text returned together
        // with the number. Other exceptions pass through and fail the test.
        try {
            f();
        } catch (const FatalCatalogError& e) {
            number = e.number;
        }
        return {cap.stop(), number};
    }
};

}  // namespace

TEST(Catalogue, CountsRowsAndTemplates) {
    const MessageCatalog c(CatalogTable);
    ASSERT_EQ(c.rows(), 6);
    const Int columns[] = {4, 72, 16, 9, 87, 7};
    for (Int r = 1; r <= 6; ++r) EXPECT_EQ(c.columns(r), columns[r - 1]) << r;
    EXPECT_STREQ(c.Get(5, 40), "*** Chatter detected in voltage at node [I] in SS [I]! ***\n");
    EXPECT_STREQ(c.Get(2, 6), "");  // a column without a template
    EXPECT_STREQ(c.Get(2, 72), "*** Problem writing to output file: '[S34]'! ***\n");
    // Rows and columns count from 1. Row 1 has 4 columns and row 6 has 7, so 5 and 8 are one past
    // the end. Outside the table the result is null, unlike the empty string of an unused column
    // inside it.
    for (auto [r, col] : {std::pair{0, 1}, {7, 1}, {1, 0}, {1, 5}, {6, 8}, {-1, -1}})
        EXPECT_EQ(c.Get(r, col), nullptr) << r << " " << col;
}

TEST(Catalogue, PlaceholderRules) {
    const Int nine = 9, five = 5, one = 1, two = 2;
    const std::int16_t short7 = 7;
    const float quarter = 0.25f;
    EXPECT_EQ(fill("[I%02d]:[I%02d]", nine, five), "09:05");
    EXPECT_EQ(fill("a[[x]b"), "a[x]b");
    // The first two brackets give one literal "[", then "[I]" is filled, and the "]" left over is
    // ordinary text.
    EXPECT_EQ(fill("[[[I]]", nine), "[9]");
    // An unknown code still uses up its argument, so the next placeholder shows the second one.
    EXPECT_EQ(fill("[Q3] then [I]", one, two), "<Format code not support 'Q3'> then 2");
    EXPECT_EQ(fill("[] [I]", one, two), "<Format code not support ''> 2");
    EXPECT_EQ(fill("[I] and [I]", one), "1 and <Invalid arg for 'I'>");
    EXPECT_EQ(fill("[I]"), "<Invalid arg for 'I'>");
    EXPECT_EQ(fill("[2I] [1I] [I]", one, two), "2 1 2");  // a digit selects; the next takes the one after
    // A wrong kind uses up its argument too: "[I]" meets the third one, 4.5, and rejects it.
    EXPECT_EQ(fill("[R] [S] [I]", one, one, 4.5), "<Invalid arg for 'R'> <Invalid arg for 'S'> <Invalid arg for 'I'>");
    EXPECT_EQ(fill("[I2] [R4] [I]", short7, quarter, nine), "7 0.25 9");
    EXPECT_EQ(fill("[I2]", nine), "<Invalid arg for 'I2'>");  // a 4-byte integer for a 2-byte one
    EXPECT_EQ(fill("[I%x]", nine), "<Format code not support 'I%x'>");
    EXPECT_EQ(fill("[R%d]", 1.5), "<Format code not support 'R%d'>");
    EXPECT_EQ(fill("100% done [I", nine), "100% done ");  // no "]": the text ends
    const std::string code40(40, 'I');
    // Of an overlong code only the first 31 characters are kept for the error text.
    EXPECT_EQ(fill("[" + code40 + "]", nine), "<Format code not support '" + std::string(31, 'I') + "'>");
    // At most ten arguments are collected.
    EXPECT_EQ(fill("[I][I][I][I][I][I][I][I][I][I][I]", one, one, one, one, one, one, one, one, one, two, two),
              "1111111112<Invalid arg for 'I'>");
}

TEST(Catalogue, TextArguments) {
    const Text34 abc("abc");
    EXPECT_EQ(fill("<[S34]>", abc), "<abc>");  // trailing blanks of a full-length text go
    EXPECT_EQ(fill("<[S]>", std::string("ab  ")), "<ab  >");  // a text without length stays whole
    EXPECT_EQ(fill("<[S3]>", std::string("abcdef")), "<abc>");
    // The length 6 is needed because a string built from the bare literal would already end at the
    // NUL.
    EXPECT_EQ(fill("<[S10]>", std::string("ab \0cd", 6)), "<ab >");  // up to the NUL, blanks kept
    EXPECT_EQ(fill("<[S5%-8s]>", std::string("xy")), "<xy      >");
    // Longer text is cut to 255 characters.
    EXPECT_EQ(catalog_text_arg(std::string(400, 'z'), 0).size(), 255u);
}

// The conversions are done without printf; they must give what printf gives in
// the C locale.
TEST(Catalogue, ConversionsMatchPrintf) {
    const char* real_convs[] = {"%g", "%.2f", "%#+-10.3g", "%11.6f", "%e", "%.3E", "%10.4G", "%+.0f", "%#.0f",
                                "%#.0e", "%-12.5g", "%012.4f", "% g", "%#g", "%.0g", "%G"};
    // The values sit on edges of the printf rules: 0.5 and 2.5 are exact ties for "%.0f", 0.0001
    // and 0.00001 lie on either side of the switch of "%g" to exponent form, and 99999.5 can carry
    // into another digit. Signed zeros, infinities and NaNs test the sign and padding rules.
    const double reals[] = {0.0, -0.0, 4.6, -4.6, 123.456, 1234.5, 0.0001, 0.00001, 1e-300, 6.02e23,
                            -9.9995, 99999.5, 1e15, 0.5, 2.5, 999999.0, 1e300, 12.5,
                            std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN()};
    for (const char* conv : real_convs) {
        for (double x : reals) {
            // The longest result is 1e300 with "%11.6f": 301 digits, a point and 6 decimals, 308
            // characters.
            char want[512];
            std::snprintf(want, sizeof want, conv, x);
            EXPECT_EQ(fill(std::string("[R") + conv + "]", x), want) << conv << " " << x;
        }
    }
    const char* int_convs[] = {"%d", "%02d", "%04d", "%3d", "%-5d", "%+d", "% d", "%.3d", "%.0d", "%08.3d", "%i"};
    // The smallest value is written as a subtraction because 2147483648 does not fit a 32-bit int.
    // Zero matters for "%.0d", which prints no digits.
    const Int ints[] = {0, 7, -7, 12345, -2147483647 - 1, 2147483647};
    for (const char* conv : int_convs) {
        for (Int v : ints) {
            char want[64];
            std::snprintf(want, sizeof want, conv, v);
            EXPECT_EQ(fill(std::string("[I") + conv + "]", v), want) << conv << " " << v;
        }
    }
}

// Guards the table against edits: a template may not need more than the ten arguments that are
// collected, may not select them by digit, and may use only conversions valid for its letter. A
// failure shows the message number.
TEST(Catalogue, EveryTemplateFitsItsLetters) {
    const MessageCatalog c(CatalogTable);
    for (Int r = 1; r <= c.rows(); ++r) {
        for (Int col = 1; col <= c.columns(r); ++col) {
            const auto phs = catalog_placeholders(c.Get(r, col));
            EXPECT_LE(phs.size(), 10u) << r * 1000 + col;
            for (const CatalogPlaceholder& ph : phs) {
                EXPECT_EQ(ph.argdigit, 0) << r * 1000 + col;
                EXPECT_TRUE(catalog_conversion_valid(ph.letter, ph.conv)) << r * 1000 + col << " " << ph.code;
            }
        }
    }
}

TEST_F(CatalogFixture, StandaloneShowsTemplatesAndTheFatalRule) {
    const Int ss = 4, node = 12;
    auto [out, n] = run([&] { CatalogMessage(5, 40, node, ss); });
    EXPECT_EQ(out, "*** Chatter detected in voltage at node 12 in SS 4! ***\n");
    EXPECT_EQ(n, 0);

    std::tie(out, n) = run([] { CatalogMessage(2, 5); });  // row 2, columns 1 to 9: not fatal
    EXPECT_EQ(out, "\n*** Problem in reading offending data line from input file! ***\n\n");
    EXPECT_EQ(n, 0);

    // Row 2 from column 10 on is fatal: a heading comes before the template, and the number is 2 *
    // 1000 + 40.
    std::tie(out, n) = run([] { CatalogMessage(2, 40); });
    EXPECT_EQ(out,
              "*** Error in reading of data file! ***\n"
              "*** Maximum of 200 sequential comment lines are allowed ****\n");
    EXPECT_EQ(n, 2040);

    std::tie(out, n) = run([&] { CatalogMessage(2, 32, ss); });
    EXPECT_EQ(out,
              "*** Error in reading of data file! ***\n"
              "*** Invalid data line ***\n"
              "    Check mutual data in subsystem #4.\n"
              "    (Did you remember the terminating '/' at the end of all data lines?)\n"
              "    (Did you place a 'C' or 'c' at the beginning of comment cards?)\n"
              "    (Did you place an 'O' where a '0' should have been?)\n");
    EXPECT_EQ(n, 2032);

    // Column 0 takes its text from the caller instead of the table. It gets the same heading and
    // is fatal with 2000.
    std::tie(out, n) = run([] { CatalogMessage(2, 0, "RUN ABORTED\n"); });
    EXPECT_EQ(out, "*** Error in reading of data file! ***\nRUN ABORTED\n");
    EXPECT_EQ(n, 2000);

    std::tie(out, n) = run([] { CatalogMessage(1, 9); });  // outside the table: nothing
    EXPECT_EQ(out, "");
}

TEST_F(CatalogFixture, ConnectedForwardsOnlyItsSet) {
    LinkRecorder::install();
    const Real version = 4.6;
    const Int file = 2, h = 1, m = 2, s = 3;
    const Text34 name("out_01.out");
    auto [out, n] = run([&] {
        CatalogMessage(1, 2, version);
        CatalogMessage(5, 82, file, name);
        CatalogMessage(5, 87, h, m, s);  // elapsed time: not forwarded
        CatalogMessage(1, 1);
        CatalogMessage(5, 85, h, m, s);
        CatalogMessage(5, 40, name, s);  // wrong kind: the item keeps the placeholder's kind
    });
    EXPECT_EQ(out, "");
    EXPECT_EQ(n, 0);
    // After the leading 5 come row, column and the items: reals marked r, texts in quotes. The
    // messages 5087 and 1001 leave no frame. In the last one the name stands where the template
    // wants an integer, so 0 is sent for it and the 3 keeps its place.
    const std::vector<std::string> expected = {"5 1 2 r4.6", "5 5 82 2 'out_01.out'", "5 5 85 1 2 3", "5 5 40 0 3"};
    EXPECT_EQ(LinkRecorder::frames, expected);

    // The recorder is static and keeps its frames between calls, so it is emptied before checking
    // that nothing is sent.
    LinkRecorder::frames.clear();
    std::tie(out, n) = run([] { CatalogMessage(2, 0, "RUN ABORTED"); });
    EXPECT_EQ(out, "");
    EXPECT_TRUE(LinkRecorder::frames.empty());
    // The text is neither printed nor forwarded, yet the error is still raised, so the caller
    // still stops.
    EXPECT_EQ(n, 2000);
}

// Not a fixture test, so TheCatalog is null here. The first call must return quietly for the
// second to be reached, and the second must raise its fatal number even with no table to read.
TEST(Catalogue, WithoutACatalogueNothingIsShown) {
    kesta::test::StdoutCapture cap;
    cap.start();
    int n = 0;
    try {
        CatalogMessage(1, 1);
        CatalogMessage(2, 40);
    } catch (const FatalCatalogError& e) {
        n = e.number;
    }
    EXPECT_EQ(cap.stop(), "");
    EXPECT_EQ(n, 2040);
}
