// Radio links, module signals, control values and the bracketed model data blocks.
#include <array>
#include <string>

#include "input_fixture.hpp"
#include "input/sections.hpp"

namespace kesta::test {
namespace {

// Runs the readers of several map and data sections on short texts and compares the global tables
// or arrays they fill. Section readers are entered with their header already taken and go on to
// the first header that is not theirs, while READXY and READMATX look for the opening bracket
// themselves and stop on the closing one. load() covers both through its header argument and ends
// each text with NEXT:, which shows where a reader came to rest. fails() allocates anew first, as
// each stop frees the tables.
class Sections : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        fresh();
    }
    // TX 4, TXRX 5, CX 3, CXMAP 4, STOL..STOC 2 each (again after a stop, which frees them).
    static void fresh() { allocate({{37, 4}, {38, 5}, {16, 3}, {17, 4}, {23, 2}, {24, 2}, {25, 2}, {26, 2}}); }
    // Opens the text; a section's reader is entered after its header, a block's before it.
    void load(const std::string& text, bool header = true) {
        CURUNIT = REST_UNIT;
        open("s" + std::to_string(++files_) + ".dta", text + "NEXT:\n");
        if (header) RDCMNT();
    }
    template <class F>
    std::string fails(const std::string& text, F f, bool header = true) {
        fresh();
        load(text, header);
        return stops(f);
    }
    // Gives each text opened in a test its own file name.
    int files_ = 0;
};

TEST_F(Sections, RadioLinksAppendRecordByRecord) {
    // Each record is a count followed by that many indices. The counts 3, 0 and 2 fill the five
    // TXRX entries exactly; the empty record and the comment line leave no gap, and a comma
    // separates as well as a blank.
    load("RADIOLINKS:\n 3 1 2 3\n 0\n! note\n 2 4, 1\n");
    SET_RADIO();
    const Int want[] = {1, 2, 3, 4, 1};
    for (Int k = 1; k <= 5; ++k) EXPECT_EQ(TXRX(k), want[k - 1]) << k;
    EXPECT_EQ(SECTION.trimmed(), "NEXT:");

    struct Case {
        const char* text;
        const char* line;
    };
    // In the first row each record is valid alone, but 3 + 3 exceeds the 5 entries, so the second
    // count is refused. Index 5 is above the TX dimension of 4, while the 0 beside it is not
    // reported.
    const Case cases[] = {
        {"RADIOLINKS:\n 3 1 2 3\n 3 1 2 3\n", " Invalid # of wireless radio links:            3"},
        {"RADIOLINKS:\n -1\n", " Invalid # of wireless radio links:           -1"},
        {"RADIOLINKS:\n 2 0 5\n", " Invalid wireless radio link index:            5"},
        {"RADIOLINKS:\n 2 0 5\n", " Errors occurred in RADIOLINKS section of mapfile"},
        {"RADIOLINKS:\n 2 1 x\n", " Error reading radio link information in map file"},
        {"MOCNS:\n", " Unexpected end of radio link mapping"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string out = fails(c.text, [] { SET_RADIO(); });
        EXPECT_TRUE(has_line(out, c.line)) << out;
    }
}

TEST_F(Sections, SignalsOfConsecutiveSectionsInOneCall) {
    // load() takes only the STOF: header; RDSTOX finds the other three itself and returns at
    // NEXT:. A record is an index and a value, and logical values may be T or .false. alike.
    load("STOF:\n 2 1.5\nSTOI:\n 1 -7\nSTOL:\n 2 T\n 1 .false.\nSTOC:\n 2 (1.0, -2.5)\n");
    RDSTOX();
    EXPECT_EQ(STOF(2), 1.5);
    EXPECT_EQ(STOI(1), -7);
    EXPECT_TRUE(STOL(2));
    EXPECT_FALSE(STOL(1));
    EXPECT_EQ(STOC(2), Complex(1.0, -2.5));
    EXPECT_EQ(SECTION.trimmed(), "NEXT:");

    // Runs parallel to the expected lines below. Every dimension is 2, so the indices try one
    // above it, 0 and a negative number.
    const char* texts[] = {"STOL:\n 3 T\n", "STOI:\n 0 1\n", "STOF:\n 3 1.0\n", "STOC:\n -1 (0,0)\n"};
    const char* lines[] = {" STOL Dimension out of bounds in MAP file", " STOI Dimension out of bounds in MAP file",
                           " STOF Dimension out of bounds in MAP file", " STOC Dimension out of bounds in MAP file"};
    for (int i = 0; i < 4; ++i) {
        const std::string out = fails(texts[i], [] { RDSTOX(); });
        EXPECT_TRUE(has_line(out, lines[i])) << out;
    }
    const std::string out = fails("STOF:\n 1 x\n", [] { RDSTOX(); });
    EXPECT_TRUE(has_line(out, " Error while reading data")) << out;
}

TEST_F(Sections, ControlValuesAndTheirMap) {
    // CX: may come back after CXMAP:. A CX record is an index and a value, whereas a CXMAP record
    // is a count and values appended to the earlier ones, so the two records fill entries 1 to 4.
    load("CX:\n 3 0.5\nCXMAP:\n 2 7 8\n 2 9 10\nCX:\n 1 -1\n");
    RDCXMAPPING();
    EXPECT_EQ(CX(3), 0.5);
    EXPECT_EQ(CX(1), -1.0);
    const Int want[] = {7, 8, 9, 10};
    for (Int k = 1; k <= 4; ++k) EXPECT_EQ(CXMAP(k), want[k - 1]) << k;

    struct Case {
        const char* text;
        const char* line;
    };
    // A CXMAP count of 0 is refused, unlike an empty radio link record. In the third row the first
    // record fills all 4 entries and the next one overflows them. The last promises two values and
    // has one.
    const Case cases[] = {
        {"CX:\n 4 1.0\n", " CX Dimension out of bounds in MAP file"},
        {"CXMAP:\n 0\n", " CXMAP Dimension out of bounds in MAP file"},
        {"CXMAP:\n 4 1 2 3 4\n 1 5\n", " CXMAP Dimension out of bounds in MAP file"},
        {"CXMAP:\n 2 1\n", " Error while reading data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string out = fails(c.text, [] { RDCXMAPPING(); });
        EXPECT_TRUE(has_line(out, c.line)) << out;
    }
}

TEST_F(Sections, XyPairsInABracketedBlock) {
    std::array<Real, 3> x{}, y{};
    // Exactly N pairs, and N + 2 with the surplus passed over; a '/' leaves Y at 0.
    for (const char* text : {"{\n 1 10\n 2, 20\n 3 /\n}\n", "{\n 1 10\n! c\n 2 20\n 3 /\n 4 40\n 5 50\n}\n"}) {
        SCOPED_TRACE(text);
        // The -1 proves that the 0 expected for the third pair was written by this call.
        y.fill(-1.0);
        load(text, false);
        READXY(3, x, y);
        EXPECT_EQ(SECTION.trimmed(), "}");
        EXPECT_EQ(x[1], 2.0);
        EXPECT_EQ(y[1], 20.0);
        EXPECT_EQ(x[2], 3.0);
        EXPECT_EQ(y[2], 0.0);
        // READXY stays on the closing bracket, so the next header needs a read of its own.
        RDCMNT();
        EXPECT_EQ(SECTION.trimmed(), "NEXT:");
    }
    load("{\n 9 9\n}\n", false);
    // Asking for no pairs still consumes the block up to its bracket.
    READXY(0, x, y);
    EXPECT_EQ(SECTION.trimmed(), "}");

    struct Case {
        const char* text;
        const char* line;
    };
    // The fixed request is for 3 pairs. A short block gives two lines, hence the repeated text.
    // The third row has all its pairs but meets NEXT: where the bracket should be.
    const Case cases[] = {
        {"{\n 1 10\n 2 20\n}\n", " Expecting            3 pairs but found only            2"},
        {"{\n 1 10\n 2 20\n}\n", " Unexpected end of data encountered by READXY"},
        {"{\n 1 10\n 2 20\n 3 30\n", " Model data is missing end bracket, }"},
        {" 1 10\n", " Model data is missing begin bracket, {"},
        {"{\n 1 x\n", " Error while reading data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string out = fails(c.text, [&] { READXY(3, x, y); }, false);
        EXPECT_TRUE(has_line(out, c.line)) << out;
    }
    // The arrays hold 3. The block is empty too, yet the size is what gets reported, so it is
    // checked before the pairs are counted.
    const std::string out = fails("{\n}\n", [&] { READXY(4, x, y); }, false);
    EXPECT_TRUE(has_line(out, " READXY: more pairs asked for than the table holds:            4")) << out;
}

TEST_F(Sections, MatrixRowsInABracketedBlock) {
    // Room for two columns of READMATX_LD entries. Storage is by column: element (i, j) sits at (j
    // - 1) * READMATX_LD + i - 1.
    std::array<Real, 2 * READMATX_LD> a{};
    // Tells entries cleared to 0 by READMATX from entries it never wrote.
    a.fill(-1.0);
    load("{\n 1 2\n 3 /\n}\n", false);
    READMATX(2, 2, a);
    EXPECT_EQ(a[0], 1.0);                 // (1, 1)
    EXPECT_EQ(a[READMATX_LD], 2.0);       // (1, 2)
    EXPECT_EQ(a[1], 3.0);                 // (2, 1)
    EXPECT_EQ(a[READMATX_LD + 1], 0.0);   // (2, 2), cleared before the read
    EXPECT_EQ(a[2], -1.0);                // outside the matrix: untouched

    std::string out = fails("{\n 1 2\n}\n", [&] { READMATX(2, 2, a); }, false);
    EXPECT_TRUE(has_line(out, " Expecting            2 rows but found only            1")) << out;
    // Too many rows for one column of the storage.
    out = fails("{\n}\n", [&] { READMATX(101, 1, a); }, false);
    EXPECT_NE(out.find("does not fit its storage"), std::string::npos) << out;
    // Two rows fit, but a third column would start at 2 * READMATX_LD, just past the end of the
    // array.
    out = fails("{\n}\n", [&] { READMATX(2, 3, a); }, false);
    EXPECT_NE(out.find("does not fit its storage"), std::string::npos) << out;
}

}  // namespace
}  // namespace kesta::test
