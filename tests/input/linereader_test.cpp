// The line reader's grammar, the unit stack with pages and includes, the section
// skip and search, and the file opens.
#include <string>
#include <vector>

#include "input_fixture.hpp"

namespace kesta::test {
namespace {

// The expected outcome of one RDCMNT call. It decides which checks apply: Data must leave the line
// waiting, PageEnd must close the file, and Map must set DATAFNAME.
enum class Kind { Data, Header, Comment, PageEnd, EndCase, EndFile, Map };

// One input line and the state it must lead to. The line is followed by NEXT: in its own file,
// with LOWER: in the file below. The section therefore shows where the reader stopped: NEXT: means
// the line was passed over, LOWER: that its file was closed, and PREV: that the section was left
// alone.
struct LineCase {
    std::string line;
    Kind kind;
    const char* section;  // SECTION after the call (data lines and comments: as expected there)
    const char* key;      // GET_KEY of the line
};

class LineReader : public InputTest {};

TEST_F(LineReader, ClassifiesEachLineByItsFirstToken) {
    // The 42 stands in columns 81 and 82, past the 72 characters that a Text72 or CURLINE holds,
    // so it can only come from the full record.
    const std::string wide = "  1" + std::string(77, ' ') + "42";
    const std::vector<LineCase> cases = {
        {"", Kind::Comment, "NEXT:", ""},
        {"   ! a comment", Kind::Comment, "NEXT:", "!"},
        {"/ slash comment", Kind::Comment, "NEXT:", "/"},
        {"C plain comment", Kind::Comment, "NEXT:", "C"},
        {"c lower case", Kind::Comment, "NEXT:", "c"},
        {"CX = 5", Kind::Comment, "NEXT:", "CX"},
        {" CX = 5", Kind::Data, "PREV:", "CX"},
        {"CX:", Kind::Header, "CX:", "CX:"},
        {"  1 2 R 5.0", Kind::Data, "PREV:", "1"},
        {"#TRANSFORMERS 3", Kind::Data, "PREV:", "TRANSFORMERS"},
        {"#BRANCHES:", Kind::Header, "BRANCHES:", "BRANCHES:"},
        {"DIMENSIONS:  ! trailing words", Kind::Header, "DIMENSIONS:", "DIMENSIONS:"},
        {"KEY=VALUE:1", Kind::Data, "PREV:", "KEY"},
        {"A:B = 3", Kind::Header, "A:B", "A:B"},
        {"'quoted' 5", Kind::Data, "PREV:", "quoted"},
        {"{", Kind::Header, "{", "{"},
        {"}", Kind::Header, "}", "}"},
        {"\tTAB:", Kind::Header, "TAB:", "TAB:"},
        {"CRLF:\r", Kind::Header, "CRLF:", "CRLF:"},
        {"ENDPAGE:", Kind::PageEnd, "LOWER:", "ENDPAGE:"},
        {"ENDPAGE more words", Kind::PageEnd, "LOWER:", "ENDPAGE"},
        {"ENDPAGE=1", Kind::PageEnd, "LOWER:", "ENDPAGE"},
        {"endpage", Kind::Data, "PREV:", "endpage"},
        {"ENDCASE", Kind::EndCase, "ENDCASE:", "ENDCASE"},
        {"ENDFILE:", Kind::EndFile, "ENDFILE:", "ENDFILE:"},
        {"INCLUDE:", Kind::Header, "INCLUDE:", "INCLUDE:"},
        {"MAP: 'page1.dta'", Kind::Map, "MAP:", "MAP:"},
        {"\"MAP:\"  \"p2.dta\" trailing", Kind::Map, "MAP:", "MAP:"},
        {wide, Kind::Data, "PREV:", "1"},
        {"ENDFILE", Kind::EndFile, "ENDFILE:", "ENDFILE"},
    };
    int i = 0;
    for (const LineCase& c : cases) {
        SCOPED_TRACE("line: " + c.line);
        const std::string name = "case" + std::to_string(++i) + ".dta";
        // Every case starts from an empty stack: lower.dta goes on MAP_UNIT and the case's own
        // file on MAP_UNIT + 1.
        CURUNIT = REST_UNIT;
        open("lower.dta", "LOWER:\n");
        open(name, c.line + "\nNEXT:\n");
        SECTION = "PREV:";
        RDCMNT();
        EXPECT_EQ(SECTION.trimmed(), c.section);
        // Builds the line as the reader is expected to hold it: cut at the carriage return, with
        // tabs turned into blanks. Without a return, find gives npos and substr keeps the whole
        // line.
        std::string clean = c.line.substr(0, c.line.find('\r'));
        for (char& ch : clean) ch = ch == '\t' ? ' ' : ch;
        EXPECT_EQ(GET_KEY(Text72(clean)).trimmed(), c.key);
        EXPECT_EQ(rdcmnt_data_waiting(), c.kind == Kind::Data);
        // Only a page end drops one unit. INCLUDE: with a colon counts as a plain header and opens
        // nothing, and a MAP: line only names its file.
        EXPECT_EQ(CURUNIT, c.kind == Kind::PageEnd ? MAP_UNIT : MAP_UNIT + 1);
        if (c.kind == Kind::Data || c.kind == Kind::Header) {
            EXPECT_EQ(CURLINE.view(), Text72(clean).view());
        }
        if (c.kind == Kind::Map) {
            // The counter i was raised before the file was named, so it is 27 for the first MAP:
            // entry of the table. A new entry placed above that one shifts this number.
            EXPECT_EQ(DATAFNAME.trimmed(), i == 27 ? "page1.dta" : "p2.dta");
        }
        if (c.kind == Kind::Data) {
            // The data line is read again, whole, by the caller's own read.
            std::string rec;
            EXPECT_EQ(unit_read(CURUNIT, rec), UnitStatus::Ok);
            EXPECT_EQ(rec, c.line);
        }
    }
    // A value beyond column 72 is seen by the free-form read of the data line.
    CURUNIT = REST_UNIT;
    open("wide.dta", wide + "\n");
    RDCMNT();
    UnitSource src(CURUNIT);
    ListRead rd(src);
    Int a = 0, b = 0;
    rd >> a >> b;
    EXPECT_TRUE(rd.ok());
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 42);
}

// Traces the unit number and section after every call through a map file on unit 50, a page on 51
// and two nested includes on 52 and 53, then back down again.
TEST_F(LineReader, FollowsPagesAndNestedIncludesAndUnwindsTheStack) {
    write("page.dta", "VOLTAGES:\n 1 2.0\nINCLUDE 'inc1.dta'\nAFTER1:\nENDPAGE\n");
    write("inc1.dta", "INC1:\n INCLUDE inc2.dta\nENDPAGE\n");
    write("inc2.dta", "! only a comment\nINC2:\nENDPAGE\n");
    open("case.map", "DIMENSIONS:\nMAP: page.dta\n 0 0\nENDCASE:\n");

    std::vector<std::string> seen;
    auto step = [&] {
        RDCMNT();
        std::string s = std::to_string(CURUNIT) + " " + std::string(SECTION.trimmed());
        // A data line stays in place until the caller reads it. Without this read the next RDCMNT
        // would meet the same line again and the sequence would not move on.
        if (rdcmnt_data_waiting()) {
            std::string rec;
            unit_read(CURUNIT, rec);
            s += " data";
        }
        seen.push_back(s);
    };
    step();  // DIMENSIONS:
    step();  // MAP:
    EXPECT_EQ(DATAFNAME.trimmed(), "page.dta");
    step();  // the node record, read away
    // The MAP: line has only set DATAFNAME; the page is opened here, after the node record below
    // that line has been taken from unit 50. An INCLUDE line, in contrast, is opened by RDCMNT
    // itself.
    OPENFILE();
    for (int k = 0; k < 6; ++k) step();
    const std::vector<std::string> want = {
        "50 DIMENSIONS:", "50 MAP:", "50 MAP: data", "51 VOLTAGES:", "51 VOLTAGES: data", "52 INCLUDE:",
        "52 INC1:",       "53 INCLUDE:", "53 INC2:",
    };
    EXPECT_EQ(seen, want);
    // One call may close several files: it meets ENDPAGE on unit 53, then on 52, and returns only
    // at the next header on 51.
    step();  // inc2 ends, inc1 ends, back in the page: AFTER1:
    EXPECT_EQ(seen.back(), "51 AFTER1:");
    step();  // the page ends; the map file goes on with ENDCASE:
    EXPECT_EQ(seen.back(), "50 ENDCASE:");
    // ENDCASE: does not close its file, so the map file is still open on unit 50 and has to be
    // closed by the caller.
    CLOSEFILE();
    EXPECT_EQ(CURUNIT, REST_UNIT);
}

// A unit's records: line ends (LF and CR LF) taken off, tabs as blanks, empty
// lines kept, a last line without a line end; a record's view stays good while
// more units are opened above it.
TEST_F(LineReader, UnitRecordsAndTheirViews) {
    open("short.dta", "ab\ncd");  // a text shorter than a string keeps in place
    std::string_view first;
    ASSERT_EQ(unit_read_view(CURUNIT, first), UnitStatus::Ok);
    // The forty opens make the set of units grow while `first` still points into the text of the
    // lowest one. Text that moved with its unit would leave the view dangling.
    for (int k = 0; k < 40; ++k) open("more" + std::to_string(k) + ".dta", "x\n");
    EXPECT_EQ(first, "ab");
    for (int k = 0; k < 40; ++k) CLOSEFILE();
    CLOSEFILE();
    // Gives five records: "a", "b c", two empty ones (one ended by LF, one by CR LF) and a last
    // one that stops at the end of the file.
    open("recs.dta", "a\r\nb\tc\n\n\r\nlast\twithout end");
    std::string rec1;
    ASSERT_EQ(unit_read(CURUNIT, rec1), UnitStatus::Ok);
    EXPECT_EQ(rec1, "a");
    std::vector<std::string> rest;
    for (std::string rec; unit_read(CURUNIT, rec) == UnitStatus::Ok;) rest.push_back(rec);
    EXPECT_EQ(rest, (std::vector<std::string>{"b c", "", "", "last without end"}));
    // The loop above ended on a read that found no record. One step back from there lands before
    // the last record, not after it.
    unit_backspace(CURUNIT);
    std::string again;
    ASSERT_EQ(unit_read(CURUNIT, again), UnitStatus::Ok);
    EXPECT_EQ(again, "last without end");
    CLOSEFILE();

    // The reader of a unit that is not open takes nothing: every statement fails
    // and leaves its items as they were.
    for (int statement = 0; statement < 2; ++statement) {
        // CURUNIT is back at REST_UNIT, so the unit above it has just been closed. Asking twice
        // shows that the first failed statement does not make the next one succeed.
        ListRead& closed = unit_reader(CURUNIT + 1);
        Real x = 7.5;
        closed >> x;
        EXPECT_FALSE(closed.ok()) << statement;
        EXPECT_EQ(x, 7.5) << statement;
    }
}

// The data line is read twice, once by RDCMNT and once by unit_read, but must appear once in the
// output. Each echoed line gets one leading blank, so " 1 2" comes out with two.
TEST_F(LineReader, EchoesEveryLineItReadsButNotTheCallersReads) {
    open("echo.dta", "! note\nSEC:\n 1 2\n");
    ECHO_DATA = true;
    const std::string out = quiet([] {
        RDCMNT();
        RDCMNT();
        std::string rec;
        unit_read(CURUNIT, rec);
    });
    EXPECT_EQ(out, " ! note\n SEC:\n  1 2\n");
}

TEST_F(LineReader, BadFilesAndIncludesStopWithAMessage) {
    write("self.dta", "INCLUDE self.dta\n");
    write("deep.dta", "INCLUDE deep2.dta\n");
    write("noname.dta", "INCLUDE\n");
    write("eof.dta", "! nothing but a comment\n");
    write("mapend.dta", "ENDPAGE\n");
    // A directory exists under its name but cannot be read as a file, so it must give the same
    // open error as a missing file.
    std::filesystem::create_directory("adir");
    write("dir.dta", "INCLUDE adir\n");
    write("missing.dta", "INCLUDE nosuch.dta\n");
    struct Case {
        const char* file;
        const char* line;
    };
    const Case cases[] = {
        {"self.dta", " INCLUDE of a file that is already open: self.dta"},
        {"noname.dta", " INCLUDE line without a file name"},
        {"eof.dta", " End_Of_File while reading data file eof.dta"},
        {"mapend.dta", " ENDPAGE closed the last open input file: mapend.dta"},
        {"dir.dta", " ***WARN*** KESTA: Error while opening file for read: adir"},
        {"missing.dta", " ***WARN*** KESTA: Error while opening file for read: nosuch.dta"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // A stop leaves the units as they were at the failure, so the stack is set back before the
        // next case.
        CURUNIT = REST_UNIT;
        SECTION = "MAINPAGE:";
        const std::string out = stops([&] {
            DATAFNAME = c.file;
            OPENFILE();
            RDCMNT();
            RDCMNT();
        });
        EXPECT_TRUE(has_line(out, c.line)) << out;
    }
    // Includes nested deeper than the limit.
    for (int k = 1; k <= MAX_INCLUDE_DEPTH + 1; ++k) {
        // Each file includes the next one. The last file, one past the limit, is written too, so
        // the stop comes from the depth and not from a file that is missing.
        write("d" + std::to_string(k) + ".dta", "INCLUDE d" + std::to_string(k + 1) + ".dta\n");
    }
    CURUNIT = REST_UNIT;
    const std::string out = stops([&] {
        open("top.dta", "INCLUDE d1.dta\n");
        for (;;) RDCMNT();
    });
    EXPECT_TRUE(has_line(out, " INCLUDE files nested deeper than           32 levels: d33.dta")) << out;
    // top.dta is on unit 50 and d1 to d32 fill units 51 to 82. The include of d33.dta is refused
    // before it takes a unit, so CURUNIT stays at 50 + 32 = 82.
    EXPECT_EQ(CURUNIT, MAP_UNIT + MAX_INCLUDE_DEPTH);
}

// With nothing opened, CURUNIT is still REST_UNIT, the 49 in the message. The reader can't tell
// which file was meant, so it lists both DATAFNAME and MAPSNAPNAME.
TEST_F(LineReader, ReadErrorOnAUnitThatIsNotOpen) {
    MAPSNAPNAME = "case.map";
    DATAFNAME = "page.dta";
    const std::string out = stops([] { RDCMNT(); });
    EXPECT_TRUE(has_line(out, " Error Reading Unit#           49")) << out;
    EXPECT_TRUE(has_line(out, " Likely file names are: page.dta case.map")) << out;
}

// The include names a file that does not exist. Opening it would stop the run, so reaching NEW: on
// the same unit proves that the skip does not follow includes.
TEST_F(LineReader, SkipPassesOverDataAndIncludesOfTheSkippedSection) {
    open("skip.dta", "OLD:\n 1 2 3\nINCLUDE nosuch.dta\n! c\n 4\nNEW:\n");
    RDCMNT();
    NEXTKEY();
    EXPECT_EQ(SECTION.trimmed(), "NEW:");
    EXPECT_EQ(CURUNIT, MAP_UNIT);
}

// SECTION is both input and result: the caller puts the wanted header there before the call. The
// second search starts after the first header and has to pass its data and the braces, which
// RDCMNT on its own would return as headers.
TEST_F(LineReader, GotoSectionFindsAHeaderAndSkipsOtherSectionsAndBlocks) {
    open("mod.dta", "DATADSD:\n 1 2\n {\n 3 4\n }\nDATADSO:\n 5 6\n");
    SECTION = "DATADSD:";
    GOTOSECTION();
    EXPECT_EQ(SECTION.trimmed(), "DATADSD:");
    SECTION = "DATADSO:";
    GOTOSECTION();
    EXPECT_EQ(SECTION.trimmed(), "DATADSO:");
    RDCMNT();
    EXPECT_TRUE(rdcmnt_data_waiting());
    EXPECT_EQ(CURLINE.trimmed(), " 5 6");
}

TEST_F(LineReader, GotoSectionDoesNotLeaveTheFileItSearches) {
    // The file below continues with the wanted header: still not found.
    open("lower.dta", "DATADSO:\n 1\n");
    // RDCMNT would follow this ENDPAGE into lower.dta, whose first line is the wanted header. The
    // search has to end at the ENDPAGE instead, or it would take a section from another file.
    open("upper.dta", "DATADSD:\n 2\nENDPAGE\n");
    SECTION = "DATADSO:";
    std::string out = stops([] { GOTOSECTION(); });
    EXPECT_TRUE(has_line(out, " ERROR: Could not find section: DATADSO:")) << out;

    // A file without an end line.
    CURUNIT = REST_UNIT;
    open("short.dta", "DATADSD:\n 2\n");
    SECTION = "DATADSO:";
    out = stops([] { GOTOSECTION(); });
    EXPECT_TRUE(has_line(out, " ERROR: Could not find section: DATADSO:")) << out;
}

// Mode 1 opens for reading, and mode 2 for writing, where a file that already exists is an error.
// Mode 0 fails here because the folder is missing. The extra advice belongs to failed reads of
// .clo and .tlo names.
TEST_F(LineReader, FailedOpensReportTheFileAndLineConstantsAdvice) {
    write("exists.out", "x\n");
    struct Case {
        Int mode;
        const char* name;
        const char* warn;
        bool advice;
    };
    const Case cases[] = {
        {1, "cable1.clo", " ***WARN*** KESTA: Error while opening file for read: cable1.clo", true},
        {1, "line.x.tlo", " ***WARN*** KESTA: Error while opening file for read: line.x.tlo", true},
        {1, "page.dta", " ***WARN*** KESTA: Error while opening file for read: page.dta", false},
        {2, "exists.out", " ***WARN*** KESTA: Error while opening file for write: exists.out", false},
        {0, "nodir/x.out", " ***WARN*** KESTA: Error while opening file: nodir/x.out", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CURUNIT = REST_UNIT;
        DATAFNAME = c.name;
        const std::string out = stops([&] { OPENFILE1(c.mode); });
        EXPECT_TRUE(has_line(out, c.warn)) << out;
        // Cuts at the last dot only, so "line.x.tlo" gives "line.x" and a dot within the name is
        // kept.
        const std::string stem(std::string_view(c.name).substr(0, std::string_view(c.name).rfind('.')));
        EXPECT_EQ(has_line(out, "        solved for Line/Cable:" + stem), c.advice) << out;
        EXPECT_EQ(has_line(out, "      - Check for and Correct Errors."), c.advice) << out;
    }
}

TEST_F(LineReader, OpenForWritingGivesAStreamOnTheNextUnit) {
    DATAFNAME = "new.out";
    OPENFILE1(2);
    EXPECT_EQ(CURUNIT, MAP_UNIT);
    write_record("hello", unit_stream(CURUNIT));
    CLOSEFILE();
    EXPECT_EQ(CURUNIT, REST_UNIT);
    EXPECT_EQ(read_file(tmp_.path() / "new.out"), "hello\n");
    DATAFNAME = "new.out";
    // Mode 2 would refuse new.out now that it exists, while mode 0 empties it. That is why the
    // "hello" record is gone afterwards.
    OPENFILE1(0);  // replaces it
    CLOSEFILE();
    EXPECT_EQ(read_file(tmp_.path() / "new.out"), "");
}

TEST_F(LineReader, KeyValueAndQuotedNameHelpers) {
    // The value keeps the blank after the equals sign. Without an equals sign the result is all
    // blanks, not the rest of the line.
    EXPECT_EQ(GET_VALUE(Text72("NODES = 12")).view(), Text72(" 12").view());
    EXPECT_EQ(GET_VALUE(Text72("NODES 12")).view(), Text72().view());
    EXPECT_EQ(GET_KEY(Text72("   ")).view(), Text72().view());
    // Blanks, both kinds of quote and the # before the key are all dropped, and the key ends at
    // the equals sign.
    EXPECT_EQ(GET_KEY(Text72("  \"'#KEY\"=1")).trimmed(), "KEY");

    Text72 name("unchanged");
    // The closing quote need not be of the same kind as the opening one: here ' opens the name and
    // " ends it.
    GET_FNAME(Text72("FILE = 'a.dta\" rest"), name);
    EXPECT_EQ(name.trimmed(), "a.dta");
    name = "unchanged";
    const std::string out = quiet([&] {
        GET_FNAME(Text72("no quote"), name);
        GET_FNAME(Text72("one 'quote"), name);
    });
    // Both failures, no quote at all and a single quote, only print a message. The name keeps its
    // old value, so a caller can't tell from it that nothing was found.
    EXPECT_EQ(name.trimmed(), "unchanged");
    EXPECT_NE(out.find(" GET_FNAME 01: Cannot extract filename from no quote"), std::string::npos) << out;
    EXPECT_NE(out.find(" GET_FNAME 02: Cannot extract filename from one 'quote"), std::string::npos) << out;
}

TEST_F(LineReader, SkipCmntStopsBeforeTheFirstLineThatIsNotBlankOrBang) {
    // A 'C' in column 1 is no comment here: only blank lines and '!' lines are passed over.
    open("notes.dta", "\n   ! a note\n!x = 1\n\"  \"\nC not skipped\n 5 6\n");
    quiet([] { SKIPCMNT(CURUNIT); });
    std::string rec;
    ASSERT_EQ(unit_read(CURUNIT, rec), UnitStatus::Ok);
    EXPECT_EQ(rec, "C not skipped");
    CLOSEFILE();

    // The end of the file and a unit that is not open are reported; the caller goes on.
    open("onlynotes.dta", "! one\n\n");
    const std::string eof = quiet([] { SKIPCMNT(CURUNIT); });
    EXPECT_EQ(eof, " SKIPCMNT: Unexpected End_Of_File\n");
    CLOSEFILE();
    const Int closed = CURUNIT + 5;
    const std::string err = quiet([&] { SKIPCMNT(closed); });
    EXPECT_EQ(err, " SKIPCMNT: Error while reading data\n");
}

}  // namespace
}  // namespace kesta::test
