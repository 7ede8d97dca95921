// The run-time requests and the reports, against the test front end: what each
// request changes, and the frames that answer it, item by item.
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "link/link.hpp"
#include "link/linktest.hpp"
#include "run/messages.hpp"
#include "run/run.hpp"
#include "run/upcalls.hpp"
#include "support/testsupport.hpp"

namespace kesta::test {
namespace {

using Item = std::variant<std::int32_t, double, std::string>;
using Frame = std::vector<Item>;

// The items of a frame, read by the kinds the expectation gives, and nothing more.
void expect_frame(WireFrame f, const Frame& want, const std::string& where) {
    // The C++ type of each expected item decides how many bytes are read: 0 takes a 4-byte
    // integer, 0.0 an 8-byte real. An expectation of the wrong kind therefore shifts all items
    // after it. The frame comes by value, so reading it leaves the caller's copy at its start.
    for (std::size_t k = 0; k < want.size(); ++k) {
        if (const auto* i = std::get_if<std::int32_t>(&want[k])) {
            EXPECT_EQ(f.get_int(), *i) << where << ", item " << k;
        } else if (const auto* x = std::get_if<double>(&want[k])) {
            // Times and steps are products such as 7 * 50e-6, so a few units in the last place are
            // allowed. This comparison takes -0.0 for 0.0; the test of negated currents compares
            // bits instead.
            EXPECT_DOUBLE_EQ(f.get_real(), *x) << where << ", item " << k;
        } else {
            EXPECT_EQ(f.get_text(), std::get<std::string>(want[k])) << where << ", item " << k;
        }
    }
    EXPECT_TRUE(f.fully_read()) << where << ": more items than expected, or fewer";
}

// The frame is built without asking the front end for its byte order, so it suits links greeted
// with false, as every link in this file is.
WireFrame rq(std::int32_t code) { return WireFrame().put_int(code); }

// With these values the time is 7 * 50 us = 350 us, and the fixture's print step of 1 ms is 20
// steps.
constexpr Real kDelt = 50e-6;
constexpr Int kStep = 7;

// The engine side connected to the test front end (little-endian), with a small
// case allocated: 8 nodes, 2 subsystems, 3 branches, 5 controls, TX of 4, 10
// channels, module signals of 4, 3 VAR and 2 CON values.
class RunTime : public ::testing::Test {
protected:
    // The case values are assigned after the reset calls so that they are the ones left standing.
    // The link is opened last, when the storage that requests write to exists.
    void SetUp() override {
        RESTORE_START();
        allocate();
        RESETSTATE();
        NSUBSYS = 2;
        DELT = kDelt;
        PRINT = 1e-3;
        NSTEP = kStep;
        TIME = NSTEP * DELT;
        NRUN = NRUNS = 1;
        FECONNECT = true;
        ASSERT_TRUE(FrontEndOpen("127.0.0.1", fe_.port()));
        ASSERT_TRUE(fe_.accept());
        fe_.greet(false);
        // Take the greeting in, so that every byte waiting later belongs to a frame.
        ASSERT_TRUE(within_ms(3000, [] {
            // The result is ignored because a greeting completes no frame; greeted() is what tells
            // that it was taken in.
            TheExchange->Receive(false);
            return TheExchange->Reader().greeted();
        }));
    }
    void TearDown() override { FrontEndClose(); }

    static void allocate() {
        // Each pair is the number of an amount and its size; 37 is the TX amount that a later test
        // sets to 0 through NDUSE. The sizes fix the bounds the tests probe: with 5 controls index
        // 6 is the first bad one, with 4 TX values index 5.
        allocate_case(
            {{1, 8}, {2, 2}, {15, 3}, {16, 5}, {37, 4}, {13, 3}, {23, 4}, {24, 4}, {25, 4}, {11, 3}, {12, 2}});
    }

    // Sends the frames and waits until the engine's side holds every byte of them.
    void send(const std::vector<WireFrame>& frames) {
        Int total = 0;
        for (const WireFrame& f : frames) {
            fe_.send(f);
            total += static_cast<Int>(f.bytes().size());
        }
        // With steps granted the dispatcher returns once nothing more is waiting, so a frame still
        // under way would be missed and the case would fail at random. A failed assertion here
        // leaves this helper, not the test that called it.
        ASSERT_TRUE(within_ms(3000, [&] { return TheExchange->Available() >= total; }));
    }

    // The frames the engine has sent so far.
    std::vector<WireFrame> replies() {
        // The first receive that brings nothing ends the loop. The frames are consumed in the
        // order sent, so a second call returns just what came later.
        std::vector<WireFrame> r;
        while (auto f = fe_.receive(50)) r.push_back(*f);
        return r;
    }

    void expect_replies(const std::vector<Frame>& want, const std::string& where) {
        const auto got = replies();
        // The count must match before the loop indexes the frames. An empty expectation thus
        // checks that the engine stayed silent.
        ASSERT_EQ(got.size(), want.size()) << where;
        for (std::size_t k = 0; k < want.size(); ++k) expect_frame(got[k], want[k], where + ", reply " + std::to_string(k));
    }

    FrontEnd fe_;
};

const Int kVnode51 = var_address(VT_VNODE, 5, 1);

// One row of the request table. All its requests are sent before a single dispatcher call; granted
// is the step count handed in and granted_after the count that call must leave. The first function
// prepares the case, the last looks at the state the requests changed.
struct RequestCase {
    const char* name;
    std::function<void()> before;
    std::vector<WireFrame> requests;
    Int granted;
    std::vector<Frame> replies;
    Int granted_after;
    std::function<void()> after;
};

TEST_F(RunTime, RequestsAgainstTheirReplies) {
    const Real t = kStep * kDelt;
    // Replaces the watch list. MONVAR counts from 1, so word k of the vector goes to entry k + 1.
    const auto list = [](std::vector<Int> words) {
        NMONVAR = static_cast<Int>(words.size());
        for (std::size_t k = 0; k < words.size(); ++k) MONVAR(static_cast<Int>(k + 1)) = words[k];
    };
    const auto none = [] {};
    // The first rows follow the granted count. From 0, a request for 0 steps answers with a status
    // and the next adds 4. From 6, -2 answers but leaves 6. INT_MAX - 1 plus 5 stops at INT_MAX
    // instead of wrapping. A status request drops 10 granted steps to 0, so the following 3 gives
    // 3 and not 13.
    const RequestCase cases[] = {
        {"steps 0: status, no step", none, {rq(RQ_STEPS).put_int(0), rq(RQ_STEPS).put_int(4)}, 0,
         {{RP_STATUS, kStep, t}}, 4, none},
        {"steps -2: status, steps kept", none, {rq(RQ_STEPS).put_int(-2)}, 6, {{RP_STATUS, kStep, t}}, 6, none},
        {"steps INT_MIN: a bounded pause", none, {rq(RQ_STEPS).put_int(INT_MIN)}, 1, {{RP_STATUS, kStep, t}}, 1, none},
        {"steps add, saturating", none, {rq(RQ_STEPS).put_int(5)}, INT_MAX - 1, {}, INT_MAX, none},
        {"status while granted: steps 0, then a wait", none, {rq(RQ_STATUS), rq(RQ_STEPS).put_int(3)}, 10,
         {{RP_STATUS, kStep, t}}, 3, none},
        {"monitor add", none, {rq(RQ_MONADD).put_int(kVnode51)}, 1, {{RP_MONADDED, kVnode51}}, 1,
         [] {
             EXPECT_EQ(NMONVAR, 1);
             EXPECT_EQ(MONVAR(1), kVnode51);
         }},
        {"a 2049th address: no reply, nothing changed", [&] { list(std::vector<Int>(2048, 3)); },
         {rq(RQ_MONADD).put_int(kVnode51)}, 1, {}, 1,
         [] {
             // 2048 entries fill the list, so the new address must neither raise the count nor
             // overwrite the last entry.
             EXPECT_EQ(NMONVAR, 2048);
             EXPECT_EQ(MONVAR(2048), 3);
         }},
        {"remove an absent address: list kept, still answered", [&] { list({1, 2, 3, 4, 5}); },
         {rq(RQ_MONREMOVE).put_int(9)}, 1, {{RP_MONREMOVED, 9}}, 1, [] { EXPECT_EQ(NMONVAR, 5); }},
        {"remove the first of two equal", [&] { list({4, 6, 4}); }, {rq(RQ_MONREMOVE).put_int(4)}, 1,
         {{RP_MONREMOVED, 4}}, 1,
         [] {
             // From 4, 6, 4 the first 4 goes, the rest move down one place and the freed third
             // entry is cleared.
             EXPECT_EQ(NMONVAR, 2);
             EXPECT_EQ(MONVAR(1), 6);
             EXPECT_EQ(MONVAR(2), 4);
             EXPECT_EQ(MONVAR(3), 0);
         }},
        {"remove from an empty list: no reply", none, {rq(RQ_MONREMOVE).put_int(4)}, 1, {}, 1, none},
        {"set a control", none, {rq(RQ_SETVAR).put_int(2).put_real(3.5)}, 1, {{RP_VARSET, 2}}, 1,
         [] { EXPECT_EQ(CX(2), 3.5); }},
        {"print step 1.05 ms: 21 steps", none, {rq(RQ_PLOTSTEP).put_real(1.05e-3)}, 1, {{RP_PLOTSTEP, 1050.0}}, 1,
         [] {
             // PRINT becomes a whole number of steps, 21 * 50 us, and may differ from the request
             // in the last bits; FEPRINT must hold the requested value exactly. The next row asks
             // for 1.01 ms, which is 20.2 steps and rounds to the 20 already set, so nothing
             // changes.
             EXPECT_DOUBLE_EQ(PRINT, 1.05e-3);
             EXPECT_EQ(FEPRINT, 1.05e-3);
         }},
        {"print step 1.01 ms: still 20 steps, no reply", none, {rq(RQ_PLOTSTEP).put_real(1.01e-3)}, 1, {}, 1,
         [] { EXPECT_EQ(PRINT, 1e-3); }},
        {"print step not finite: ignored", none, {rq(RQ_PLOTSTEP).put_real(std::nan(""))}, 1, {}, 1,
         [] { EXPECT_EQ(PRINT, 1e-3); }},
        {"print step beyond 32-bit steps: ignored", none, {rq(RQ_PLOTSTEP).put_real(1e6)}, 1, {}, 1,
         [] { EXPECT_EQ(PRINT, 1e-3); }},
        {"print step below half a step: one step", none, {rq(RQ_PLOTSTEP).put_real(1e-9)}, 1, {{RP_PLOTSTEP, 50.0}},
         1, [] { EXPECT_DOUBLE_EQ(PRINT, kDelt); }},
        {"values: both indices step", [] {
             // The second value comes from (6, 2), not (6, 1): the 99.0 is there to show up if
             // only the first index moved.
             VNODE(5, 1) = 1.5;
             VNODE(6, 1) = 99.0;
             VNODE(6, 2) = -2.5;
         },
         {rq(RQ_VALUES).put_int(kVnode51).put_int(2)}, 1, {{RP_VALUES, kVnode51, 2, 1.5, -2.5}}, 1, none},
        {"values: the count lowered to what the array holds", [] {
             // There are 10 channels, so from index 9 the 5 values asked for shrink to 2, and the
             // reply carries the lowered count.
             OCN(9) = 0.25;
             OCN(10) = 0.5;
         },
         {rq(RQ_VALUES).put_int(var_address(VT_OCN, 9)).put_int(5)}, 1,
         {{RP_VALUES, var_address(VT_OCN, 9), 2, 0.25, 0.5}}, 1, none},
        {"values: a start outside the array gives count 0", none,
         {rq(RQ_VALUES).put_int(var_address(VT_OCN, 11)).put_int(3),
          rq(RQ_VALUES).put_int(var_address(VT_CBR, 1, 3)).put_int(1)},
         1, {{RP_VALUES, var_address(VT_OCN, 11), 0}, {RP_VALUES, var_address(VT_CBR, 1, 3), 0}}, 1, none},
        {"values: module signals, VAR and CON, each count lowered to what its array holds from the index on", [] {
             // Each array ends at its own size: signals 3 and 4 of 4 give 2 values, signal 4 gives
             // 1, VAR from 2 of 3 gives 2, CON from 2 of 2 gives 1 and CON from 3 gives 0. The
             // STOI values travel as integers, the others as reals.
             STOI(3) = 5;
             STOI(4) = -6;
             STOF(4) = 0.125;
             VAR(2) = 1.5;
             VAR(3) = -2.0;
             CON(2) = 0.75;
         },
         {rq(RQ_VALUES).put_int(var_address(VT_STOI, 3)).put_int(5),
          rq(RQ_VALUES).put_int(var_address(VT_STOF2, 4)).put_int(3),
          rq(RQ_VALUES).put_int(var_address(VT_VAR, 2)).put_int(4),
          rq(RQ_VALUES).put_int(var_address(VT_CON, 2)).put_int(2),
          rq(RQ_VALUES).put_int(var_address(VT_CON, 3)).put_int(1)},
         1,
         {{RP_VALUES, var_address(VT_STOI, 3), 2, 5, -6},
          {RP_VALUES, var_address(VT_STOF2, 4), 1, 0.125},
          {RP_VALUES, var_address(VT_VAR, 2), 2, 1.5, -2.0},
          {RP_VALUES, var_address(VT_CON, 2), 1, 0.75},
          {RP_VALUES, var_address(VT_CON, 3), 0}},
         1, none},
        {"values: no value keeps its count and sends no item", none,
         {rq(RQ_VALUES).put_int(var_address(VT_NOVALUE, 1)).put_int(3)}, 1,
         {{RP_VALUES, var_address(VT_NOVALUE, 1), 3}}, 1, none},
        {"values: logicals as 0 and 1, negated currents, time, a type above 11", [] {
             // A logical goes out as an integer judged by its lowest bit alone, so the non-zero
             // raw value -2 is sent as 0.
             STOL(2) = true;
             STOL(3) = Logical::from_raw(-2);  // lowest bit clear: false
             CBR(3, 2) = 4.0;
         },
         {rq(RQ_VALUES).put_int(var_address(VT_STOL, 2)).put_int(2),
          rq(RQ_VALUES).put_int(var_address(VT_CBRNEG, 3, 2)).put_int(1),
          rq(RQ_VALUES).put_int(var_address(VT_TIME, 0)).put_int(2), rq(RQ_VALUES).put_int(12 << 24).put_int(1)},
         1,
         {{RP_VALUES, var_address(VT_STOL, 2), 2, 1, 0},
          {RP_VALUES, var_address(VT_CBRNEG, 3, 2), 1, -4.0},
          {RP_VALUES, var_address(VT_TIME, 0), 2, t, t},
          {RP_VALUES, 12 << 24, 1, 0.0}},
         1, none},
        {"push button: no reply", none, {rq(RQ_BUTTON).put_int(3).put_real(1.0)}, 1, {}, 1,
         [] {
             EXPECT_EQ(CX(3), 1.0);
             EXPECT_EQ(NBUTTON, 1);
         }},
        {"monitor: bus voltages, then group flows", [] {
             MONALLOC(1, 1, 1, 1, 1);
             MONBUSV(1) = 1.25;
             MONGRPV(1, 1) = 0.5;
             MONGRPV(1, 2) = 0.75;
             MONGRPV(1, 3) = -0.125;
         },
         {rq(RQ_MONITOR)}, 1, {{RP_BUSVOLTS, 1.25}, {RP_GROUPFLOWS, 0.5, 0.75, -0.125}}, 1, none},
        {"monitor: nothing monitored, nothing sent", none, {rq(RQ_MONITOR)}, 1, {}, 1, none},
        {"TX array: pairs up to an index below 1", none,
         {rq(RQ_TXARRAY).put_int(2).put_real(0.5).put_int(4).put_real(-1.0).put_int(0)}, 1, {}, 1,
         [] {
             // Index 0 ends the pairs. The elements not named keep their values, as TX(1) shows.
             EXPECT_EQ(TX(2), 0.5);
             EXPECT_EQ(TX(4), -1.0);
             EXPECT_EQ(TX(1), 0.0);
         }},
        {"last run", [] { NRUNS = 3; }, {rq(RQ_LASTRUN)}, 1, {}, 1,
         [] {
             // The run count falls from 3 to the run in progress, which is 1, so this run becomes
             // the last.
             EXPECT_EQ(NRUNS, 1);
             EXPECT_TRUE(LASTRUN);
         }},
        {"stop run: the run ends after the next step", [] { NSTEPEND = 100; }, {rq(RQ_STOPRUN)}, 1,
         {{RP_COMPMSG, 0, 0, 1, 1, std::string("Run ending on user request.")}}, 1, [] { EXPECT_EQ(NSTEPEND, 8); }},
        {"stop run of a role 1 case: ignored", [] {
             // In the row above the end step falls from 100 to 8, the current step 7 plus one, and
             // a message reports it. With role 1 the request must change nothing and send nothing.
             NSTEPEND = 100;
             MSROLE = 1;
         },
         {rq(RQ_STOPRUN)}, 1, {}, 1, [] { EXPECT_EQ(NSTEPEND, 100); }},
        {"step mark", none, {rq(RQ_MARKSTEP)}, 1, {}, 1, [] { EXPECT_TRUE(STEPMARK); }},
        {"KOB ports of no line end", none, {rq(KOB_PORTS).put_int(0)}, 1, {}, 1, none},
    };
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The watch list and the monitors are cleared before the row's own preparation, which may
        // fill them. Array values such as CX and TX carry over from row to row, so a row has to
        // set what it reads.
        NMONVAR = 0;
        MONFREE();
        NMONBUS = NMONBRG = 0;
        c.before();
        send(c.requests);
        // Starting at -1 shows that the dispatcher itself stored the 0.
        Int granted = c.granted, endcode = -1;
        GET_MESSAGES(granted, endcode);
        EXPECT_EQ(endcode, 0);
        EXPECT_EQ(granted, c.granted_after);
        expect_replies(c.replies, c.name);
        c.after();
        // Flags and counts that would change later rows go back to the fixture's values. Zeroing
        // NBUTTON forgets the presses without touching the control they set.
        NBUTTON = 0;
        MSROLE = 0;
        NRUNS = NRUN;
        LASTRUN = false;
        STEPMARK = false;
        PRINT = 1e-3;
    }
}

TEST_F(RunTime, QuitAndContinueReturnAtOnce) {
    // Quit gives end code 1 and continue gives 2, each on its own call, with the later frames left
    // waiting. The integer after the continue code belongs to the caller, who reads it from the
    // frame still open.
    send({rq(RQ_QUIT), rq(RQ_CONTINUE).put_int(1), rq(RQ_MARKSTEP)});
    Int granted = 0, endcode = -1;
    GET_MESSAGES(granted, endcode);
    EXPECT_EQ(endcode, 1);
    GET_MESSAGES(granted, endcode);
    EXPECT_EQ(endcode, 2);
    Int more = 0;
    LinkGetInt(0, more);  // the caller's int
    EXPECT_EQ(more, 1);
    EXPECT_FALSE(STEPMARK);  // not read: the dispatcher returned first
}

TEST_F(RunTime, UnknownCodeAndSnapshotRequestOnTheConsole) {
    Int calls = 0;
    // The snapshot writer installed below captures nothing, so it reaches the test's counter and
    // its note of RTSNAP through these statics.
    static Int* CALLS = nullptr;
    static bool RTSNAP_SEEN = false;
    CALLS = &calls;
    const auto run = [&](std::vector<WireFrame> frames) {
        send(frames);
        return captured([] {
            // One granted step lets the dispatcher return when the frames are used up; with 0 it
            // would wait for more.
            Int granted = 1, endcode = -1;
            GET_MESSAGES(granted, endcode);
        });
    };
    // Code 9 means nothing at run time; the rest of its frame is not read.
    EXPECT_EQ(run({rq(9).put_int(5).put_real(2.0)}), " Unimplemented message #           9\n");

    // Manual snapshots not allowed: nothing; allowed without a writer: a warning.
    SNAPALLOW = 0;
    EXPECT_EQ(run({rq(RQ_SNAPSHOT)}), "");
    SNAPALLOW = 1;
    EXPECT_EQ(run({rq(RQ_SNAPSHOT)}), " Snapshot not written: snapshots are not supported by this build\n");

    // With a writer: called once, with RTSNAP set around it.
    UPCALLS.WRITESNP = [] {
        ++*CALLS;
        RTSNAP_SEEN = RTSNAP;
    };
    SNAPALLOW = 0;
    run({rq(RQ_SNAPSHOT)});
    EXPECT_EQ(calls, 0);
    SNAPALLOW = 1;
    run({rq(RQ_SNAPSHOT)});
    EXPECT_EQ(calls, 1);
    // RTSNAP was true inside the call and is false again after it, so the writer can tell a
    // snapshot requested at run time.
    EXPECT_TRUE(RTSNAP_SEEN);
    EXPECT_FALSE(RTSNAP);
    EXPECT_TRUE(replies().empty());
}

TEST_F(RunTime, InvalidIndicesEndTheRunWithTheirReason) {
    struct Bad {
        WireFrame request;
        const char* text;
        const char* routine;
    };
    // Each row goes just past a bound: button 0, control 6 of 5, TX element 5 of 4 after a good
    // pair, and 2 KOB line ends in a case that has none.
    const Bad cases[] = {
        {rq(RQ_BUTTON).put_int(0).put_real(1.0), "Invalid address of Push Button", "SET_BUTTON"},
        {rq(RQ_SETVAR).put_int(6).put_real(1.0), "Invalid address of Slider/Switch/Dial", "SET_VAR"},
        {rq(RQ_TXARRAY).put_int(1).put_real(1.0).put_int(5).put_real(2.0).put_int(0), "Invalid element of TX array",
         "GET_TXARRAY"},
        {rq(KOB_PORTS).put_int(2).put_text("localhost").put_int(4000), "Total number received does not match the total number of KOB lines",
         "REC_KOB_PORT"},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.routine);
        if (!CX.allocated()) {
            allocate();  // the stop before freed the storage
        }
        send({c.request});
        // The stop is caught here so that the loop can go on. The link outlives it: the next row
        // sends its request over the same one.
        const StopOutcome o = capture_stop([] {
            Int granted = 0, endcode = -1;
            GET_MESSAGES(granted, endcode);
        });
        EXPECT_TRUE(o.stopped);
        EXPECT_NE(o.out.find(std::string("ERROR: Abnormal termination of KESTA by ") + c.routine), std::string::npos)
            << o.out;
        // The front end gets the reason, then the abort, then a TX array frame with flag 0 and
        // count 0, in that order.
        expect_replies({{RP_COMPMSG, 0, 0, 2, 1, std::string(c.text)}, {RP_ABORT}, {RP_TXARRAY, 0, 0}}, c.routine);
    }
}

TEST_F(RunTime, LinkThatFailsWhileWaitingEndsAsAQuit) {
    fe_.close();
    // With no step granted the dispatcher has to wait, and the closed peer ends that wait. The end
    // code is the 1 of a real quit, so a caller who must tell them apart has to ask LinkBroken.
    Int granted = 0, endcode = -1;
    GET_MESSAGES(granted, endcode);
    EXPECT_EQ(endcode, 1);
    GET_MESSAGES(granted, endcode);  // and it never waits on it again
    EXPECT_EQ(endcode, 1);
}

// A request whose frame ends before its items is a link that failed, not a
// request for index 0: the run ends as a quit (the process then exits 1, as for
// a front end that went away), and what the frame left out is not applied.
TEST_F(RunTime, RequestCutShortEndsTheRunAsALostLinkNotAsABadIndex) {
    struct Short {
        const char* name;
        WireFrame request;
    };
    const Short cases[] = {
        {"slider without its index", rq(RQ_SETVAR)},
        {"slider without its value", rq(RQ_SETVAR).put_int(2)},
        {"button without its index", rq(RQ_BUTTON)},
        {"button without its value", rq(RQ_BUTTON).put_int(2)},
        {"TX pair without its value", rq(RQ_TXARRAY).put_int(2)},
    };
    for (const Short& c : cases) {
        SCOPED_TRACE(c.name);
        // A failed link stays failed: each case on a link of its own.
        FrontEndClose();
        FrontEnd fe;
        ASSERT_TRUE(FrontEndOpen("127.0.0.1", fe.port()));
        ASSERT_TRUE(fe.accept());
        fe.greet(false);
        ASSERT_TRUE(within_ms(3000, [] {
            TheExchange->Receive(false);
            return TheExchange->Reader().greeted();
        }));
        if (!CX.allocated()) allocate();  // a stop frees the storage
        // Reading past the end of a frame breaks the link and yields 0. The presets of 0.5 reveal
        // a 0 that was stored before the break was noticed, and an unchecked index 0 would show as
        // a stop below.
        CX(2) = 0.5;
        TX(2) = 0.5;
        NBUTTON = 0;
        fe.send(c.request);
        // The fixture's send() writes to fe_, not to this case's own front end, so the wait for
        // the bytes is repeated here.
        const Int size = static_cast<Int>(c.request.bytes().size());
        ASSERT_TRUE(within_ms(3000, [&] { return TheExchange->Available() >= size; }));
        // No step is granted, so the call can return only because the link failed, not because the
        // request was passed over.
        Int granted = 0, endcode = -1;
        const StopOutcome o = capture_stop([&] { GET_MESSAGES(granted, endcode); });
        EXPECT_FALSE(o.stopped) << o.out;
        EXPECT_EQ(endcode, 1);
        EXPECT_TRUE(LinkBroken(0));
        EXPECT_EQ(CX(2), 0.5);
        EXPECT_EQ(TX(2), 0.5);
        EXPECT_EQ(NBUTTON, 0);
        EXPECT_FALSE(fe.receive(50)) << "no reply to a request cut short";
    }
}

TEST_F(RunTime, PartialFrameWithStepsGrantedNeitherWaitsNorIsLost) {
    const std::string bytes = rq(RQ_MARKSTEP).bytes();
    // The frame has 8 bytes, a length word and the code. Three of them do not even complete the
    // length, so the dispatcher cannot know yet how much will come.
    fe_.send_raw(bytes.substr(0, 3));
    ASSERT_TRUE(within_ms(3000, [] { return TheExchange->Available() >= 3; }));
    Int granted = 5, endcode = -1;
    const auto t0 = std::chrono::steady_clock::now();
    GET_MESSAGES(granted, endcode);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
    EXPECT_EQ(endcode, 0);
    EXPECT_EQ(granted, 5);
    EXPECT_FALSE(STEPMARK);
    fe_.send_raw(bytes.substr(3));
    ASSERT_TRUE(within_ms(3000, [&] { return TheExchange->Available() >= static_cast<Int>(bytes.size() - 3); }));
    // The mark is set only if the three bytes taken earlier were kept and joined to these five.
    GET_MESSAGES(granted, endcode);
    EXPECT_TRUE(STEPMARK);
}

// An address without a value holds no items, so however many values the front
// end asks of it, the answer is one frame of three items and costs nothing: a
// count of 2^31 - 1 must not hold the engine (it took some 20 s when the reply
// walked every one of them).
TEST_F(RunTime, ValuesOfAnAddressWithoutValueAnswerAtOnceForAnyCount) {
    const Int word = var_address(VT_NOVALUE, 1);
    send({rq(RQ_VALUES).put_int(word).put_int(INT_MAX)});
    Int granted = 5, endcode = -1;
    const auto t0 = std::chrono::steady_clock::now();
    GET_MESSAGES(granted, endcode);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    EXPECT_EQ(endcode, 0);
    // The count comes back as asked, since no array stands behind the address to lower it.
    expect_replies({{RP_VALUES, word, INT_MAX}}, "no value, largest count");
}

// ---- Reports ------------------------------------------------------------------

TEST_F(RunTime, WatchedValuesInListOrderWithZeroForAddressesOutsideTheirArrays) {
    // An empty list still sends its frame, holding the code alone.
    SEND_MONVALS();
    expect_replies({{RP_MONVALUES}}, "empty list");

    STOL(1) = true;
    OCN(2) = 7.5;
    STOF(4) = 9.0;
    // Eight addresses give seven items, because the one without a value adds nothing. STOF(99),
    // STOI(0), node 9 of 8 and the unknown type 13 each send a zero, so the items after them keep
    // their places; the zero for STOI is an integer like the values of that array. The frame has
    // no count, so the front end must know the list to read it.
    const Int words[] = {var_address(VT_TIME, 0), var_address(VT_STOL, 1), var_address(VT_NOVALUE, 0),
                         var_address(VT_OCN, 2),  var_address(VT_STOF, 99), var_address(VT_STOI, 0),
                         var_address(VT_VNODE, 9, 1), 13 << 24};
    NMONVAR = 0;
    for (Int w : words) MONVAR(++NMONVAR) = w;
    SEND_MONVALS();
    const Real t = kStep * kDelt;
    expect_replies({{RP_MONVALUES, t, 1, 7.5, 0.0, 0, 0.0, 0.0}}, "list");

    // Re-labelled after a snapshot start: the time counts from the snapshot's step.
    RELABELT = true;
    // Step 7 less snapshot step 4 leaves 3 steps, or 150 us. The count of 1 keeps just the time
    // address in the list.
    IIISNP = 4;
    NMONVAR = 1;
    SEND_MONVALS();
    expect_replies({{RP_MONVALUES, 3 * kDelt}}, "re-labelled");
}

// The negated current is the branch current with its sign flipped, bit for bit:
// a branch carrying exactly nothing reads as minus zero, and minus zero as zero.
TEST_F(RunTime, NegatedCurrentFlipsTheSignBitOfZeroToo) {
    CBR(1, 1) = 0.0;
    // Computing 0.0 - x would pass for 0.1 but give plus zero for a current of plus zero, so both
    // zeros are tried.
    CBR(2, 1) = -0.0;
    CBR(3, 1) = 0.1;
    const Int word = var_address(VT_CBRNEG, 1, 1);
    NMONVAR = 1;
    MONVAR(1) = word;
    SEND_MONVALS();
    send({rq(RQ_VALUES).put_int(var_address(VT_CBRNEG, 1, 1)).put_int(1),
          rq(RQ_VALUES).put_int(var_address(VT_CBRNEG, 2, 1)).put_int(1),
          rq(RQ_VALUES).put_int(var_address(VT_CBRNEG, 3, 1)).put_int(1)});
    Int granted = 1, endcode = -1;
    GET_MESSAGES(granted, endcode);
    auto got = replies();
    ASSERT_EQ(got.size(), 4u);
    // -0.0 == 0.0 is true, so the values are compared as bit patterns.
    const auto bits = [](Real x) { return std::bit_cast<std::uint64_t>(x); };
    ASSERT_EQ(got[0].get_int(), RP_MONVALUES);
    EXPECT_EQ(bits(got[0].get_real()), bits(-0.0)) << "watched";
    const Real want[] = {-0.0, 0.0, -0.1};
    // Reply 0 is the watched-value frame sent before the requests, so the answer to request k is
    // reply k + 1.
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        WireFrame& f = got[static_cast<std::size_t>(k + 1)];
        ASSERT_EQ(f.get_int(), RP_VALUES);
        f.get_int();
        ASSERT_EQ(f.get_int(), 1);
        EXPECT_EQ(bits(f.get_real()), bits(want[k]));
    }
}

TEST_F(RunTime, PercentOnAThousandStepDataStartEveryStepAPrintStep) {
    NSTEPS = 1000;
    IIISNP = 0;
    // The loop runs on the engine's own step number, with the time and the first-step flag set to
    // match, because the report takes its state from these globals and not from arguments.
    for (NSTEP = 0; NSTEP <= 1000; ++NSTEP) {
        FIRSTSTEP = NSTEP == 0;
        TIME = NSTEP * DELT;
        SEND_PERCENT(0);
    }
    // Every call sends its status first; a per cent report follows when due.
    std::vector<std::pair<Int, Int>> sent;  // step, per cent
    Int statuses = 0, step = -1;
    for (const WireFrame& r : replies()) {
        // Reading moves the frame's position, so a copy is read and not the const element.
        WireFrame f = r;
        const Int code = f.get_int();
        if (code == RP_STATUS) {
            // A per cent frame carries no step, so the step of the status just before it is kept
            // to pair the two.
            step = f.get_int();
            EXPECT_EQ(step, statuses++);
        } else {
            ASSERT_EQ(code, RP_PERCENT);
            sent.emplace_back(step, f.get_int());
        }
    }
    EXPECT_EQ(statuses, 1001);
    // One report at 0 and 99 from 2 to 100 make 100. Step 10 is 1 % of 1000 steps but gets no
    // report; the first after the start comes at step 20.
    ASSERT_EQ(sent.size(), 100u);  // 0 %, then 2 % to 100 %
    EXPECT_EQ(sent[0], std::make_pair(0, 0));
    EXPECT_EQ(sent[1], std::make_pair(20, 2));
    EXPECT_EQ(sent[2], std::make_pair(30, 3));
    EXPECT_EQ(sent[3], std::make_pair(40, 4));
    EXPECT_EQ(sent.back(), std::make_pair(1000, 100));
}

TEST_F(RunTime, PercentOfARunWithoutStepsIsAHundred) {
    NSTEPS = 0;
    FIRSTSTEP = true;
    // With argument 1 the per cent frame is the whole answer: no status precedes it, as it does
    // with 0. A run of no steps must give 100 without dividing by the step count.
    SEND_PERCENT(1);
    expect_replies({{RP_PERCENT, 100}}, "no steps");
}

TEST_F(RunTime, TxArrayFlagZeroOnlyInTheLastRun) {
    TX(1) = 1.5;
    TX(4) = -3.0;
    LASTRUN = false;
    SEND_TXARRAY();
    LASTRUN = true;
    SEND_TXARRAY();
    // LASTRUN is still true here, so the flag stays 0; with no TX amount the count is 0 and no
    // values follow, although the array was filled.
    NDUSE(37) = 0;  // no TX amount in DIMENSIONS:
    SEND_TXARRAY();
    expect_replies({{RP_TXARRAY, 1, 4, 1.5, 0.0, 0.0, -3.0}, {RP_TXARRAY, 0, 4, 1.5, 0.0, 0.0, -3.0}, {RP_TXARRAY, 0, 0}},
                   "TX");
}

TEST_F(RunTime, PushButtonsHoldForOneStep) {
    struct Press {
        std::vector<Real> values;
        Real during;
    };
    // In the second row two presses of one control fall in the same step: the later value 2.0
    // holds during the step, and a single reset clears both presses.
    const Press cases[] = {{{1.0}, 1.0}, {{1.0, 2.0}, 2.0}};
    for (const Press& c : cases) {
        CX(3) = 0.0;
        std::vector<WireFrame> frames;
        for (Real v : c.values) frames.push_back(rq(RQ_BUTTON).put_int(3).put_real(v));
        send(frames);
        Int granted = 1, endcode = -1;
        GET_MESSAGES(granted, endcode);
        EXPECT_EQ(CX(3), c.during);
        RESET_BUTTON();  // start of the next step
        EXPECT_EQ(CX(3), 0.0);
        EXPECT_EQ(NBUTTON, 0);
    }
    // The store holds 100 presses in a step; the 101st is dropped.
    std::vector<WireFrame> frames;
    // Even k press control 1 and odd k control 2, with value k + 1. Press 100 (k = 99) leaves
    // 100.0 in control 2, and press 99 leaves 99.0 in control 1. The dropped press 101 would have
    // made control 1 read 101.0.
    for (int k = 0; k < 101; ++k) frames.push_back(rq(RQ_BUTTON).put_int(1 + k % 2).put_real(k + 1.0));
    send(frames);
    Int granted = 1, endcode = -1;
    GET_MESSAGES(granted, endcode);
    EXPECT_EQ(NBUTTON, 100);
    EXPECT_EQ(CX(2), 100.0);
    EXPECT_EQ(CX(1), 99.0);
    RESET_BUTTON();
    EXPECT_EQ(CX(1), 0.0);
    EXPECT_EQ(CX(2), 0.0);
}

TEST_F(RunTime, UserTextMessagesWithTheirIdsAndNothingWhenQuiet) {
    // The forms without an id send -1 in its place, so both forms share one frame layout.
    // UMSG_TEXTR sends its real already written as text, 1e6 as "1e+06", while UMSG_REAL sends the
    // binary value.
    UMSG_REAL(3, 2.5, "hello   ");
    UMSG_REAL_ID(9, 3, 2.5, "id");
    UMSG_TEXTR(1, 1e6, "x");
    UMSG_TEXTR_ID(7, 1, 0.125, "y");
    UMSG_INTS(1, 2, "t");
    UMSG_INTS_ID(4, -1, 2, "u");
    expect_replies({{RP_TEXTREAL, -1, 3, 2.5, std::string("hello   ")},
                    {RP_TEXTREAL, 9, 3, 2.5, std::string("id")},
                    {RP_TEXTVALUE, -1, 1, std::string("1e+06"), std::string("x")},
                    {RP_TEXTVALUE, 7, 1, std::string("0.125"), std::string("y")},
                    {RP_TEXTINTS, -1, 1, 2, std::string("t")},
                    {RP_TEXTINTS, 4, -1, 2, std::string("u")}},
                   "user texts");
    FEQUIET = true;
    UMSG_REAL(3, 2.5, "quiet");
    UMSG_TEXTR(3, 2.5, "quiet");
    UMSG_INTS(3, 2, "quiet");
    // The quiet flag is cleared before FECONNECT, so the last call is silenced by the missing
    // connection alone. The link itself is still open, which lets the final check see a frame sent
    // by mistake.
    FEQUIET = false;
    FECONNECT = false;
    UMSG_INTS(3, 2, "stand-alone");
    EXPECT_TRUE(replies().empty());
}

}  // namespace
}  // namespace kesta::test
