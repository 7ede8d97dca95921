/*
 * Captures what OUTMSG and DLGRETRY write to standard output and compares it character by
 * character with expected text, along with whether StandaloneStop was thrown. Most tests go
 * through one helper that turns a call into a pair of text and stop flag, and the expected texts
 * are built from shared header and ending strings. Two globals outlive a call, ND and DLGTRIES, so
 * the tests that depend on them set them first.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "run/dims.hpp"
#include "run/messages.hpp"
#include "run/stops.hpp"
#include "support/testsupport.hpp"

using namespace kesta;

namespace {

// The message number has no default; the other arguments default to zero, so a case lists values
// just up to the last one it needs. {250, 3} means number 250 with i1 = 3.
struct Args {
    Int number;
    Int i1 = 0, i2 = 0, i3 = 0;
    Real x1 = 0.0, x2 = 0.0;
};

// The text has 24 characters in a 72-column field. That is why the case for 207 expects 48 blanks
// after it, while the one for 213 shows 32 columns of it, the text and 8 blanks.
const Text72 LINE("C an offending data line");

// What OUTMSG prints, and whether it stopped the run.
std::pair<std::string, bool> outmsg(const Args& a) {
    kesta::test::StdoutCapture cap;
    cap.start();
    bool stopped = false;
    try {
        // Other exception types are not caught here, so they fail the calling test instead of
        // being taken for a stop.
        OUTMSG(a.number, a.i1, a.i2, a.i3, a.x1, a.x2, LINE.view());
    } catch (const StandaloneStop&) {
        stopped = true;
    }
    // Stopping the capture after the handler keeps the text that was printed before the throw.
    return {cap.stop(), stopped};
}

// These strings are built from one another and initialized in order of declaration: RULE must
// precede TERMINATING, and TERMINATING and LINE must precede OFFENDING.
const std::string RULE = " " + std::string(57, '=') + "\n";
const std::string HEADER = "\n **** ERROR IN READING OF DATA FILE!  ****\n";
const std::string CONTINUING = "\n **** EXECUTION CONTINUING ****\n\n";
const std::string TERMINATING =
    "\n **** EXECUTION TERMINATING  ****\n\n" + RULE + " ERROR: Abnormal termination of KESTA by OUTMSG      \n" + RULE + " \n";
const std::string OFFENDING = "\n **** THE OFFENDING LINE IN THE DATA FILE IS: ****\n" + LINE.str() + "\n\n\n" + TERMINATING;

}  // namespace

TEST(NumberedMessages, RangesAndTheirEndings) {
    struct Case {
        Args args;
        std::string out;
        bool stops;
    };
    const std::string comments = " **** MAXIMUM OF 200 SEQUENTIAL COMMENT LINES ARE ALLOWED :( ****\n";
    // The cases cover the different endings. Number 35 prints the header and the offending line
    // and stops, 40 prints the header and continues, 4 stops without showing the line, and 150 has
    // no ending at all.
    const Case cases[] = {
        {{0}, HEADER + comments + OFFENDING, true},
        {{1}, HEADER + comments + OFFENDING, true},
        {{-4}, HEADER + comments + OFFENDING, true},
        {{99}, HEADER + comments + OFFENDING, true},
        {{35}, HEADER + OFFENDING, true},
        {{40}, HEADER + CONTINUING, false},
        {{4}, HEADER + "\n **** END OF FILE REACHED! **** \n" + TERMINATING, true},
        {{150}, "\n **** NON-VALID RESPONSE ****\n", false},
        {{250, 3}, " ****    3 MULTIPLE RUNS ARE COMPLETED ****\n", false},
        {{290}, " PARAMETER XA EXCEEDS RANGE 0.05<XA<0.35\n" + CONTINUING, false},
        {{350}, "\n IS CASE STARTING FROM DATA INPUT OR SNAPSHOT? \n ENTER 0 FOR DATA,  1 FOR SNAPSHOT:\n", false},
        {{110}, CONTINUING, false},
        {{450}, "\n **** SORRY, MAXIMUM OF FOUR ATTEMPTS ALLOWED ****\n\n" + TERMINATING, true},
        {{500, 7}, " CHECK FOR AN ERROR IN VZNO   SURGE ARRESTER IN SUBSYSTEM   7\n" + TERMINATING, true},
        {{213}, " **** SNAPSHOT WRITTEN TO FILE: C an offending data line        \n", false},
    };
    for (const Case& c : cases) {
        const auto [out, stopped] = outmsg(c.args);
        EXPECT_EQ(out, c.out) << c.args.number;
        EXPECT_EQ(stopped, c.stops) << c.args.number;
    }
}

TEST(NumberedMessages, FieldsInTheirWidths) {
    struct Case {
        Args args;
        std::string out;
    };
    const std::string dashes(56, '-');
    // A value too wide for its field becomes asterisks: 100 fits the three columns of 219, 1000
    // does not. In 220, 123.456 keeps plain form at three digits, while 1234.5 needs an exponent.
    // In 249 the real is rounded to the nearest integer with halves away from zero, so 2.5 gives 3
    // and -2.5 gives -3.
    const Case cases[] = {
        {{219, 100}, " => This run is 100% complete.\n"},
        {{219, 1000}, " => This run is ***% complete.\n"},
        {{220, 0, 0, 0, 123.456, 1234.5}, "\n" + std::string(10, ' ') + "  123.    " + std::string(39, ' ') + " 0.123E+04\n"},
        {{231, 0, 0, 0, 4.6}, "\n\n\n\n" + dashes + "\n    KESTA(tm)  Version 4.60\n" + dashes + "\n"},
        {{233, 9, 5, 7}, " The Current Time is  09:05:07\n\n\n"},
        {{232, 2026, 3, 14}, "\n KESTA AC & DC Simulation run on 2026-03-14\n"},
        {{207, 0, 0, 0, 2.5}, "      THE C an offending data line" + std::string(48, ' ') +
                                  "IMUM OCN # SO FAR =  2.5000000    .\n"},
        {{318, 0, 0, 0, 0.05}, "\n THIS CASE WILL START AT T =  0.500000E-01 SECONDS\n ENTER NEW FINISH TIME:\n"},
        {{249, 4, 5, 6, 2.5}, " CHECK MAC100 SYNC MACHINE DATA FOR SUBSYSTEM   3 CONNECTED TO BUSSES:    4   5   6\n"},
        {{249, 4, 5, 6, -2.5}, " CHECK MAC100 SYNC MACHINE DATA FOR SUBSYSTEM  -3 CONNECTED TO BUSSES:    4   5   6\n"},
        {{217}, std::string(11, ' ') + "C an offending data line" + std::string(29, ' ') + "\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(outmsg(c.args).first, c.out) << c.args.number;
}

TEST(NumberedMessages, DimensionReportShowsTheWorkingDimensions) {
    // Each entry holds its own index, so a report row that reads the wrong entry shows a wrong
    // number.
    for (int k = 1; k <= NDIMS; ++k) ND(k) = k;
    ND(10) = 123456;
    ND(13) = 10000;  // too wide for its 4 columns
    const std::string report =
        "\n **** DIMENSIONING EXCEEDED! ****\n\n\n\n"
        " **** KESTA IS CURRENTLY DIMENSIONED AS FOLLOWS: ****\n\n"
        " VARIABLE   CURRENT         DIMENSIONED                     \n"
        "   NAME      VALUE           QUANTITY                       \n"
        "                                                              \n"
        "    ND1        1    # of Nodes Per Subsystem                \n"
        "    ND2        2    # of Subsystems                         \n"
        "    ND3        3    # of Windings Per Transformer           \n"
        "    ND4        4    # of Transformers                       \n"
        "    ND5        5    # of Phases or Modes Per T-line         \n"
        "    ND6        6    # of T-lines and Cables                 \n"
        "    ND8        8    # of Pole/Zeroes for tline Curve Fit    \n"
        "\n"
        "    ND10  123456    # of Stor Locations (STOR)              \n"
        "    ND13    ****    # of OCN Output Channels                \n"
        "    ND27      27    # of Logical Stor Locations (STORL)     \n"
        "    ND28      28    # of Integer Stor Locations (STORI)     \n"
        "    ND29      29    # of Real    Stor Locations (STORF)     \n"
        "    ND30      30    # of Complex Stor Locations (STORC)     \n"
        "\n"
        " IF ANY OF THESE DIMENSIONS HAVE BEEN EXCEEDED, THEN\n"
        " YOU MAY HAVE SOME CUSTOM MODELS WITH IMPROPER VORIK SCRIPT\n"
        " DIRECTIVES.\n";
    auto [out, stopped] = outmsg({465});
    EXPECT_EQ(out, report + OFFENDING);
    EXPECT_TRUE(stopped);
    // Number 7 puts its own line between the header and the same report, whereas 465 starts
    // directly with the report.
    std::tie(out, stopped) = outmsg({7, 40, 2});
    EXPECT_EQ(out, HEADER + " **** YOU HAVE OVER   40 NODES IN SUBSYSTEM   2! ****\n" + report + OFFENDING);
}

TEST(NumberedMessages, EveryNumberHasAnEntry) {
    // A number without an entry, or an entry with a malformed field, is a program fault.
    for (Int n = -3; n <= 600; ++n) {
        const std::string out = outmsg({n, 1, 2, 3, 1.5, 2.5}).first;
        EXPECT_FALSE(out.empty()) << n;
    }
}

TEST(NumberedMessages, DialogRetriesEndOnTheFourth) {
    const std::string again = "\n **** NON-VALID RESPONSE ****\n\n **** PLEASE TRY AGAIN ****\n";
    // The counter carries over from call to call and from test to test, so the count must start
    // from a known value.
    DLGTRIES = 0;
    for (int k = 1; k <= 3; ++k) {
        kesta::test::StdoutCapture cap;
        cap.start();
        DLGRETRY();
        EXPECT_EQ(cap.stop(), again) << k;
    }
    // The capture sits outside EXPECT_THROW so that the text of the fourth call can still be read
    // after the exception.
    kesta::test::StdoutCapture cap;
    cap.start();
    EXPECT_THROW(DLGRETRY(), StandaloneStop);
    EXPECT_EQ(cap.stop(),
              "\n **** NON-VALID RESPONSE ****\n\n **** SORRY, MAXIMUM OF FOUR ATTEMPTS ALLOWED ****\n\n" + TERMINATING);
}

TEST(NumberedMessages, SnapshotProblemsCountAsDialogTries) {
    DLGTRIES = 0;
    outmsg({106});
    outmsg({107});
    outmsg({108});
    // Three messages raise the counter by two, so one of them must leave it alone.
    EXPECT_EQ(DLGTRIES, 2);
}
