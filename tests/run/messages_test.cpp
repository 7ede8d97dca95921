/*
 * Pins down, character for character, what the message, user-stop and abort routines put on the
 * console, and which frames they send when a front end is connected. Stand-alone cases run the
 * call under a stdout capture and compare the returned text. Connected cases first call
 * LinkRecorder::install, which clears the recorded frames and sets FECONNECT, and then compare the
 * frames as readable lines. Aborts are observed through the exception they throw: StandaloneStop
 * without a front end, FatalCatalogError with one. The routines work on global run state, so a
 * case sets the globals it depends on before the call.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "link_recorder.hpp"
#include "run/messages.hpp"
#include "run/run.hpp"
#include "run/stops.hpp"
#include "run/storage_model.hpp"
#include "run/upcalls.hpp"
#include "support/testsupport.hpp"

using namespace kesta;
using kesta::test::LinkRecorder;

namespace {

// For calls that return normally. An exception from f passes straight through and the text is not
// returned, so calls that end the run go through stopped_output instead.
std::string captured(const std::function<void()>& f) {
    kesta::test::StdoutCapture cap;
    cap.start();
    f();
    return cap.stop();
}

// One blank and 57 equals signs; it opens the abort banner and closes it, followed there by a line
// holding a single blank.
const std::string RULE = " " + std::string(57, '=') + "\n";
// The identity tag for instance 3 and module 7, each number right-aligned in 12 columns.
const std::string TAG37 = "[           3:           7]";

// Runs f, which must end the run with a stand-alone stop, and gives its output.
std::string stopped_output(const std::function<void()>& f, int* status = nullptr) {
    kesta::test::StdoutCapture cap;
    cap.start();
    try {
        f();
        // A non-fatal failure, so the capture is still stopped below and the caller gets the
        // output to compare.
        ADD_FAILURE() << "the run did not stop";
    } catch (const StandaloneStop& s) {
        if (status) *status = s.status;
    }
    return cap.stop();
}

}  // namespace

TEST(ComponentMessages, ConsoleRecords) {
    struct Case {
        bool warn;
        Int inst, mod, cls, code;
        std::string text, expected;
    };
    // Class 1 prints as ERROR, classes 0 and 2 as INFO. The tag follows the text only when the
    // instance is positive and the line code is above 0, that is on the first or sole line of a
    // message; codes 0 and -1 mark continuation lines and go without it. Trailing blanks of the
    // text stay in front of the tag.
    const Case cases[] = {
        {false, 3, 7, 2, 1, "Bad value", " ***INFO*** Bad value" + TAG37 + "\n"},
        {false, 3, 7, 1, 1, "Pivot small", " ***ERROR** Pivot small" + TAG37 + "\n"},
        {false, 3, 7, 0, 1, "Switched", " ***INFO*** Switched" + TAG37 + "\n"},
        {false, 0, 7, 2, 1, "No identity", " ***INFO*** No identity\n"},
        {false, 3, 7, 2, 3, "first", " ***INFO*** first" + TAG37 + "\n"},
        {false, 3, 7, 2, 0, "middle", " ***INFO*** middle\n"},
        {false, 3, 7, 2, -1, "last", " ***INFO*** last\n"},
        {false, 3, 7, 2, 1, "blanks kept  ", " ***INFO*** blanks kept  " + TAG37 + "\n"},
        {false, 3, 7, 2, 1, "", " ***INFO*** " + TAG37 + "\n"},
        {true, 3, 7, 0, 1, "Careful", " ***WARN*** Careful" + TAG37 + "\n"},
        {true, 3, 7, 0, -1, "end", " ***WARN*** end\n"},
    };
    for (const Case& c : cases) {
        const std::string out = captured([&] {
            if (c.warn)
                COMPWARN(c.inst, c.mod, c.code, c.text);
            else
                COMPMSG(c.inst, c.mod, c.cls, c.code, c.text);
        });
        EXPECT_EQ(out, c.expected) << c.text;
    }
}

// A pair with a zero or negative member is ignored as a whole: after (0, 5) the module is still 4,
// not 5.
TEST(ComponentMessages, SetCompIdNeedsBothPositive) {
    COMPINST = 2;
    COMPMOD = 4;
    SETCOMPID(0, 5);
    SETCOMPID(5, -1);
    EXPECT_EQ(COMPINST, 2);
    EXPECT_EQ(COMPMOD, 4);
    SETCOMPID(6, 9);
    EXPECT_EQ(COMPINST, 6);
    EXPECT_EQ(COMPMOD, 9);
}

// The code of the first line gives the number of lines and opens the frame, 0 adds a text, and -1
// adds the last one and sends. Code 1 opens and sends at once. The items after the leading 14 are
// instance, module, class, code and the texts. A warning travels as class 1, and an empty text
// still takes its place in the frame.
TEST(ComponentMessages, ConnectedLinesTravelAsOneFrame) {
    LinkRecorder::install();
    const std::string out = captured([] {
        COMPMSG(3, 7, 2, 3, "first");
        COMPMSG(3, 7, 2, 0, "middle");
        EXPECT_TRUE(LinkRecorder::frames.empty());  // still open after the middle line
        COMPMSG(3, 7, 2, -1, "last");
        COMPMSG(0, 7, 1, 1, "alone");
        COMPWARN(3, 7, 1, "warned");
        COMPMSG(3, 7, 2, 1, "");
    });
    EXPECT_EQ(out, "");
    const std::vector<std::string> expected = {
        "14 3 7 2 3 'first' 'middle' 'last'",
        "14 0 7 1 1 'alone'",
        "14 3 7 1 1 'warned'",
        "14 3 7 2 1 ''",
    };
    EXPECT_EQ(LinkRecorder::frames, expected);
}

TEST(ComponentMessages, LinesHelperCountsTheLineCodes) {
    struct Case {
        std::size_t n;
        std::vector<Int> codes;
    };
    // The first line carries the count, the last one -1 and those between 0; a single line is both
    // first and last and carries 1.
    const Case cases[] = {{1, {1}}, {2, {2, -1}}, {3, {3, 0, -1}}, {6, {6, 0, 0, 0, 0, -1}}};
    for (const Case& c : cases) {
        std::vector<Int> codes;
        for (std::size_t k = 1; k <= c.n; ++k) codes.push_back(line_code(k, c.n));
        EXPECT_EQ(codes, c.codes) << c.n;
    }
    // The same console records and front-end frames as the lines written one by one.
    const auto by_hand = [] {
        COMPMSG(3, 7, 2, 3, "first");
        COMPMSG(3, 7, 2, 0, "middle");
        COMPMSG(3, 7, 2, -1, "last");
        COMPWARN(3, 7, 2, "warned");
        COMPWARN(3, 7, -1, "twice");
        COMPMSG(3, 7, 1, 1, "alone");
    };
    const auto helper = [] {
        compmsg_lines(3, 7, 2, {"first", "middle", "last"});
        compwarn_lines(3, 7, {"warned", "twice"});
        compmsg_lines(3, 7, 1, {"alone"});
    };
    // Compared before the recorder is installed, because once connected these messages no longer
    // reach the console.
    EXPECT_EQ(captured(helper), captured(by_hand));
    LinkRecorder::install();
    captured(by_hand);
    // A copy, since the next install clears the recorder's list.
    const std::vector<std::string> frames = LinkRecorder::frames;
    ASSERT_EQ(frames.size(), 3u);
    LinkRecorder::install();
    captured(helper);
    EXPECT_EQ(LinkRecorder::frames, frames);
}

// Code 2 announces two lines, but the second never comes. The next message or notice first sends
// the open frame as it stands, with the count still 2 and a single text, so its items do not run
// into the new frame.
TEST(ComponentMessages, OpenFrameIsSentBeforeAnyOtherMessage) {
    LinkRecorder::install();
    COMPMSG(3, 7, 2, 2, "first of two");
    SEND_NOTICE();
    COMPMSG(3, 7, 2, 2, "again first of two");
    COMPMSG(3, 7, 2, 1, "a new message");
    const std::vector<std::string> expected = {
        "14 3 7 2 2 'first of two'",
        "18",
        "14 3 7 2 2 'again first of two'",
        "14 3 7 2 1 'a new message'",
    };
    EXPECT_EQ(LinkRecorder::frames, expected);
}

TEST(ComponentMessages, LongTextIsCutToAFrameText) {
    LinkRecorder::install();
    COMPMSG(1, 1, 2, 1, std::string(600, 'x'));
    ASSERT_EQ(LinkRecorder::frames.size(), 1u);
    // Of 600 characters 511 arrive. The recorder itself cuts a text only at a NUL, so the limit
    // comes from the sending side.
    EXPECT_EQ(LinkRecorder::frames[0], "14 1 1 2 1 '" + std::string(511, 'x') + "'");
}

TEST(ComponentMessages, NoticeOnlyWhenConnected) {
    SEND_NOTICE();  // stand-alone: no link operation is touched, nothing printed
    LinkRecorder::install();
    SEND_NOTICE();
    EXPECT_EQ(LinkRecorder::frames, std::vector<std::string>{"18"});
}

TEST(UserStop, ShortensTheRunAndWarns) {
    struct Case {
        Int request, nstep, nstepend, nrun, nruns, msrole;
        Int want_nstepend, want_nruns;
        std::string out;
    };
    const std::string ending = " ***WARN*** Run ending on user request.";
    // Request 0 ends the current run at the next step: at step 10 NSTEPEND drops from 100 to 11.
    // Request 1 also lowers NRUNS to the current run, 3 to 2, except with MSROLE 2, where the
    // series goes on and a further warning says why. That warning is left out in the last run,
    // where no runs remain to cancel. Any other request, here 5, changes nothing.
    const Case cases[] = {
        {0, 10, 11, 1, 1, 0, 11, 1, ""},  // already ends at the next step
        {0, 10, 100, 1, 1, 0, 11, 1, ending + "\n"},
        {0, 10, 100, 2, 3, 0, 11, 3, ending + "\n ***WARN***  Continuing with next run.\n"},
        {1, 10, 100, 2, 3, 0, 11, 2, " ***WARN*** Simulation ending on user request.\n"},
        {1, 10, 100, 2, 3, 2, 11, 3,
         ending + "\n ***WARN***  Continuing with next run. \n"
                  " ***WARN*** Slave simulations cannot finish without Master's consent.\n"},
        {1, 10, 100, 3, 3, 2, 11, 3, ending + "\n"},
        {5, 10, 100, 2, 3, 0, 100, 3, ""},
    };
    for (const Case& c : cases) {
        NSTEP = c.nstep;
        NSTEPEND = c.nstepend;
        NRUN = c.nrun;
        NRUNS = c.nruns;
        MSROLE = c.msrole;
        // Without a positive instance the warnings carry no identity tag, as the expected texts
        // assume.
        COMPINST = 0;
        const std::string out = captured([&] { USERSTOP(c.request); });
        EXPECT_EQ(NSTEPEND, c.want_nstepend) << c.request << " " << c.nrun;
        EXPECT_EQ(NRUNS, c.want_nruns) << c.request << " " << c.nrun;
        EXPECT_EQ(out, c.out) << c.request << " " << c.nrun;
    }
}

TEST(AbortRun, BannerForEachContextKind) {
    CURLINE = "1 2 3 BAD /";
    // File names fill a field of 34 columns: this one is cut after 34 characters and marked with
    // three dots, while the 8 characters of case.map are padded with 26 blanks.
    DATAFNAME = "a_data_file_name_longer_than_thirty_four.dta";
    MAPSNAPNAME = "case.map";
    const std::string line72 = " " + CURLINE.str() + "\n";
    const std::string data = " Data file name: a_data_file_name_longer_than_thirt...\n";
    const std::string map = " Map/snap file name: case.map" + std::string(26, ' ') + "\n";
    const std::string head = " Following is the last read data line:\n";
    const std::string name = " ERROR: Abnormal termination of KESTA by RDPARM      \n";
    // Kind 1 shows the last data line and the data file, 2 the same line and the map file, 3 both
    // files without the line. Kinds 0 and 7 give just the name of the aborting routine, padded to
    // 12 columns.
    const std::pair<Int, std::string> cases[] = {
        {0, RULE + name + RULE + " \n"},
        {1, RULE + head + line72 + data + name + RULE + " \n"},
        {2, RULE + head + line72 + map + name + RULE + " \n"},
        {3, RULE + data + map + name + RULE + " \n"},
        {7, RULE + name + RULE + " \n"},
    };
    for (const auto& [kind, expected] : cases) {
        int status = 0;
        // kind is captured by an initializer because C++17 does not let a lambda capture a
        // structured binding directly.
        EXPECT_EQ(stopped_output([&, kind = kind] { ABORTRUN(Text12("RDPARM"), kind); }, &status), expected) << kind;
        EXPECT_EQ(status, 2000);
    }
    EXPECT_EQ(line72.size(), 74u);  // the blank, all 72 columns and the line end
}

TEST(AbortRun, StandaloneFreesStorageMonitorListsAndMatrixStore) {
    Int status = -1;
    DYNALLOC(status);
    ASSERT_EQ(status, 0);
    MONALLOC(2, 1, 1, 1, 1);
    ASSERT_TRUE(STOR.allocated());
    ASSERT_TRUE(MONBUSV.allocated());
    static bool arrays_gone_first = false;
    // The hook samples the arrays at the moment the matrix store is released, which is how the
    // order becomes visible. The flag is static so that the lambda can set it without a capture.
    UPCALLS.FREEGM = [] { arrays_gone_first = !STOR.allocated() && !MONBUSV.allocated(); };
    stopped_output([] { ABORTRUN(Text12("SOLVENET"), 0); });
    EXPECT_TRUE(arrays_gone_first);  // the matrix store is freed last
    EXPECT_FALSE(STOR.allocated());
    EXPECT_FALSE(MONBUSV.allocated());
}

TEST(AbortRun, ConnectedReportsTheAbortAndReturnsToTheEntry) {
    static int freed = 0;
    UPCALLS.FREEGM = [] { ++freed; };
    LinkRecorder::install();
    // Leaves a two-line message open, to show that the abort sends it ahead of its own frames.
    COMPMSG(0, 0, 2, 2, "first line of an unfinished message");
    kesta::test::StdoutCapture cap;
    cap.start();
    // Stays 0 if ABORTRUN returns without throwing, so the comparison with 2000 below also catches
    // a missing abort.
    int number = 0;
    try {
        ABORTRUN(Text12("TLINE"), 0);
    } catch (const FatalCatalogError& e) {
        number = e.number;
    }
    const std::string out = cap.stop();
    EXPECT_EQ(number, 2000);
    EXPECT_EQ(out, RULE + " ERROR: Abnormal termination of KESTA by TLINE       \n" + RULE + " \n");
    // The pending message goes first, then the two frames of the abort. The banner is still
    // printed on the console, unlike ordinary messages under a connection.
    const std::vector<std::string> expected = {"14 0 0 2 2 'first line of an unfinished message'", "10", "0 0 0"};
    EXPECT_EQ(LinkRecorder::frames, expected);
    EXPECT_EQ(freed, 0);  // the process ends; nothing is released on this path
}

// Both routines print their own explanation and then end in the same banner as ABORTRUN with no
// context lines, naming KESTA_STOP or the discontinued routine as the source.
TEST(AbortRun, UserCodeStopAndDiscontinuedRoutines) {
    const std::string stop = stopped_output([] { KESTA_STOP(); });
    EXPECT_EQ(stop,
              " ***INFO*** ERROR: KESTA is Terminated by a User-Written Routine\n"
              " ***INFO*** This message is generated by a call to KESTA_STOP in your\n"
              " ***INFO*** code. You should communicate any diagnostic messages before\n"
              " ***INFO*** calling this routine.\n" +
                  RULE + " ERROR: Abnormal termination of KESTA by KESTA_STOP  \n" + RULE + " \n");
    const std::string disc = stopped_output([] { DISCONTINUED(Text12("THYR25")); });
    EXPECT_EQ(disc,
              " THYR25       has been discontinued and cannot be supported\n"
              " See Migrating to KESTA 3.1 section in on-line help\n" +
                  RULE + " ERROR: Abnormal termination of KESTA by THYR25      \n" + RULE + " \n");
}
