// The start-up settings from the test front end, and the snapshot start check.
#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <string>

#include "link/link.hpp"
#include "link/linktest.hpp"
#include "run/messages.hpp"
#include "run/stops.hpp"
#include "run/storage_model.hpp"
#include "support/testsupport.hpp"

namespace kesta::test {
namespace {

// A front end with the engine connected, working in a fresh folder (the start
// file names are short names in the current folder).
class StartUp : public ::testing::Test {
protected:
    // The old folder is noted first, so TearDown has somewhere to return to even when a connection
    // check below fails: gtest then skips the test body but still calls TearDown.
    void SetUp() override {
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
        ASSERT_TRUE(FrontEndOpen("127.0.0.1", fe_.port()));
        ASSERT_TRUE(fe_.accept());
        fe_.greet(true);
    }
    // Members are destroyed after TearDown, so the process has already left the temporary folder
    // when dir_ goes.
    void TearDown() override {
        FrontEndClose();
        std::filesystem::current_path(old_);
    }
    // Starts a message that the tests fill by chained puts. Values must follow in the order the
    // receiver takes them out: the code first, then its items.
    WireFrame f() { return fe_.frame(); }
    TempDir dir_;
    FrontEnd fe_;
    std::filesystem::path old_;
};

// All messages are queued before REC_SETTINGS runs, so one thread can play both sides. Several
// pairs contradict each other on purpose, to show that the later message decides.
TEST_F(StartUp, EveryCodeOnceThenEnd) {
    dir_.write("case.map", "DIMENSIONS:\n");
    // The count comes first, then that many reals. The 3 ends up in NDUSE(18) and the values in
    // DX_ARRAY(1) to DX_ARRAY(3).
    fe_.send(f().put_int(ST_DXARRAY).put_int(3).put_real(1.5).put_real(-2.0).put_real(7.25));
    // The data start that follows replaces the start mode and file name and leaves RELABELT off,
    // although this message carries a 1 for it. Only the finish time 9.0 survives.
    fe_.send(f().put_int(ST_SNAPFILE).put_text("old").put_int(1).put_real(9.0));
    fe_.send(f().put_int(ST_DATAFILE).put_text("case.map"));
    // Overruled by the output file named next, just as ST_NOSNAP is overruled by the snapshot
    // request after it.
    fe_.send(f().put_int(ST_NOOUTPUT));
    fe_.send(f().put_int(ST_OUTFILE).put_text("results"));
    fe_.send(f().put_int(ST_NOSNAP));
    fe_.send(f().put_int(ST_SNAPSHOT).put_text("snapA").put_real(0.02).put_int(2));
    fe_.send(f().put_int(ST_MULTIRUN).put_int(0).put_text("series"));
    // Two buses, one group, then the longest first, second and third list kept per node: 2, 1 and
    // 1. The sizes must precede the bus and group messages, whose rows are stored by them.
    fe_.send(f().put_int(ST_MONSIZES).put_int(2).put_int(1).put_int(2).put_int(1).put_int(1));
    // A bus message holds the bus, its node count and the nodes. Its table row is not sent but
    // follows from the order of arrival.
    fe_.send(f().put_int(ST_MONBUS).put_int(1).put_int(2).put_int(11).put_int(12));
    // A row has room for three nodes, so a count of 4 is refused while the row itself is still
    // used up.
    fe_.send(f().put_int(ST_MONBUS).put_int(2).put_int(4).put_int(11).put_int(12).put_int(13).put_int(14));
    fe_.send(f().put_int(ST_MONBUS).put_int(3).put_int(1).put_int(99));  // row 3: beyond 2 buses
    // Group 1 on bus 1 (two nodes): a first list of 3 (only 2 kept), one pair, and
    // for the second node one pair of the third list.
    fe_.send(f().put_int(ST_MONGROUP).put_int(1)
                 .put_int(3).put_int(5).put_int(6).put_int(7).put_int(1).put_int(8).put_int(9).put_int(0)
                 .put_int(0).put_int(0).put_int(1).put_int(10).put_int(11));
    // Group 2 lies beyond one group; bus 9 beyond the buses: lists of 3 nodes, read and dropped.
    fe_.send(f().put_int(ST_MONGROUP).put_int(9)
                 .put_int(1).put_int(1).put_int(0).put_int(0)
                 .put_int(0).put_int(1).put_int(2).put_int(3).put_int(0)
                 .put_int(0).put_int(0).put_int(2).put_int(4).put_int(5).put_int(6).put_int(7));
    fe_.send(f().put_int(ST_ROLE).put_int(1));
    fe_.send(f().put_int(ST_OPTIONS).put_int(5).put_int(1));
    fe_.send(f().put_int(RQ_CONTINUE).put_int(1));  // no meaning at start-up
    // An unknown code is skipped with its whole frame, so the unread 1.0 is not mistaken for the
    // next message.
    fe_.send(f().put_int(99).put_real(1.0));
    fe_.send_code(ST_END);
    // REC_SETTINGS must stop reading at ST_END. Taking one frame too many would swallow the first
    // request of the run.
    fe_.send(f().put_int(RQ_STEPS).put_int(10));  // after ST_END: left for the run

    StdoutCapture out;
    out.start();
    REC_SETTINGS();
    const std::string console = out.stop();

    EXPECT_EQ(NDUSE(18), 3);
    // Fatal on failure, because the element checks below need all three elements to exist.
    ASSERT_EQ(DX_ARRAY.size(), 3);
    EXPECT_EQ(DX_ARRAY(1), 1.5);
    EXPECT_EQ(DX_ARRAY(2), -2.0);
    EXPECT_EQ(DX_ARRAY(3), 7.25);
    EXPECT_EQ(STARTMODE.view(), "DATA");
    EXPECT_EQ(STARTFILE.trimmed(), "case.map");
    EXPECT_EQ(MAPFNAME.trimmed(), "case.map");
    EXPECT_FALSE(RELABELT);
    EXPECT_EQ(FINTIM, 9.0);  // the snapshot start's finish time stays
    EXPECT_TRUE(OUTREQ);
    EXPECT_EQ(OUTFNAME.trimmed(), "results");
    EXPECT_TRUE(SNAPREQ);
    EXPECT_EQ(TSNAP, 0.02);
    EXPECT_EQ(SNAPINTV, 0.02);
    EXPECT_TRUE(SNAPNEWF);
    EXPECT_EQ(SNAPFNAME.trimmed(), "snapA");
    EXPECT_TRUE(MRUNMODE);
    EXPECT_TRUE(MRUNOPEN);
    // A requested count of 0 means an open series: NRUNS is set to 2 and MRUNOPEN tells that the
    // number is not final.
    EXPECT_EQ(NRUNS, 2);
    EXPECT_EQ(MRUNFNAME.trimmed(), "series");
    EXPECT_EQ(MSROLE, 1);
    EXPECT_TRUE(FEQUIET);
    EXPECT_EQ(SNAPALLOW, 1);

    EXPECT_EQ(NMONBUS, 2);
    EXPECT_EQ(MONBUS(1, 1), 1);
    EXPECT_EQ(MONBUS(1, 2), 2);
    EXPECT_EQ(MONBUSND(1, 1), 11);
    EXPECT_EQ(MONBUSND(1, 2), 12);
    EXPECT_EQ(MONBUSND(1, 3), 0);
    EXPECT_EQ(MONBUS(2, 2), 0);  // four nodes: refused with a warning
    EXPECT_NE(console.find("Warning: monitored bus"), std::string::npos) << console;
    EXPECT_EQ(MONGRPBUS(1), 1);
    // The message lists 5, 6 and 7 for this node, but the sizes keep two. The 7 must still be
    // read, or the 1 behind it would not be found as the count of the second list.
    EXPECT_EQ(MONGRPL1(1, 1, 1), 5);
    EXPECT_EQ(MONGRPL1(1, 1, 2), 6);
    EXPECT_EQ(MONGRPL2(1, 1, 1, 1), 8);
    EXPECT_EQ(MONGRPL2(1, 1, 1, 2), 9);
    // The group message has no node count of its own. Bus 1 was given two nodes earlier, so a
    // second set of three lists is read, and its only pair belongs to node 2.
    EXPECT_EQ(MONGRPL3(1, 2, 1, 1), 10);
    EXPECT_EQ(MONGRPL3(1, 2, 1, 2), 11);
    EXPECT_EQ(MONGRPL3(1, 1, 1, 1), 0);
    // Three bus messages give 3, the refused one and the one beyond the table included.
    EXPECT_EQ(MONBUSROW, 3);
    // Two group messages give 3: this counter stands at the next row, while MONBUSROW stands at
    // the last one received.
    EXPECT_EQ(MONGRPROW, 3);

    EXPECT_FALSE(LinkBroken(0));
    // The request sent behind ST_END must still be waiting, with its code and value unread.
    ASSERT_TRUE(LinkReceive(0, true));
    Int code = -1, n = 0;
    LinkGetInt(0, code);
    LinkGetInt(0, n);
    EXPECT_EQ(code, RQ_STEPS);
    EXPECT_EQ(n, 10);
}

TEST_F(StartUp, EndAloneGivesTheDefaultsAndNoReply) {
    fe_.send_code(ST_END);
    REC_SETTINGS();
    EXPECT_EQ(STARTMODE.view(), "DATA");
    EXPECT_EQ(STARTFILE.trimmed(), "datafile");  // cannot be opened: no reply, the start goes on
    EXPECT_EQ(FINTIM, 0.5);
    EXPECT_EQ(NOCN, 10);
    EXPECT_FALSE(OUTREQ || PLOTREQ || SNAPREQ || MRUNMODE || FEQUIET);
    EXPECT_EQ(NRUNS, 1);
    EXPECT_EQ(TSNAP, 1e6);
    EXPECT_EQ(OUTFNAME.trimmed(), "out");
    EXPECT_EQ(SNAPFNAME.trimmed(), "snap.snp");
    EXPECT_EQ(RTSNAPFNAME.trimmed(), "runtime.snp");
    EXPECT_EQ(MRUNFNAME.trimmed(), "mrun");
    EXPECT_FALSE(DX_ARRAY.allocated());
    // A data start is not answered, even when its file cannot be opened. The front end would
    // otherwise find a reply it does not expect.
    EXPECT_FALSE(fe_.receive(200));
}

TEST_F(StartUp, SnapshotRequestsAndRunCounts) {
    // The first two fields are sent, the others are expected. A time of 1e12 + 0.5 stands for
    // never: a negative time puts both the first snapshot and the interval there, and mode 0 only
    // the interval, so that one snapshot is taken and no second falls due.
    struct Row {
        Real t;
        Int mode;
        Real tsnap, intv;
        bool newfiles;
    } const rows[] = {
        {-1.0, 0, 1e12 + 0.5, 1e12 + 0.5, false},  // never due
        {0.02, 1, 0.02, 0.02, false},              // every 0.02 s into one file
        {0.02, 2, 0.02, 0.02, true},               // to new numbered files
        {0.02, 0, 0.02, 1e12 + 0.5, false},        // one snapshot
    };
    for (const Row& r : rows) {
        fe_.send(f().put_int(ST_SNAPSHOT).put_text("s").put_real(r.t).put_int(r.mode));
        // Each pass is a complete start-up, so it needs its own ST_END to make REC_SETTINGS
        // return.
        fe_.send_code(ST_END);
        REC_SETTINGS();
        EXPECT_TRUE(SNAPREQ);
        EXPECT_EQ(TSNAP, r.tsnap) << r.t << " " << r.mode;
        EXPECT_EQ(SNAPINTV, r.intv) << r.t << " " << r.mode;
        EXPECT_EQ(bool(SNAPNEWF), r.newfiles) << r.t << " " << r.mode;
    }
    // A count of 0 or below opens a series with NRUNS at 2, a count of 1 is an ordinary single
    // run, and 3 is a series of known length.
    struct Runs {
        Int n, runs;
        bool mode, open;
    } const runs[] = {{0, 2, true, true}, {1, 1, false, false}, {3, 3, true, false}, {-4, 2, true, true}};
    for (const Runs& r : runs) {
        fe_.send(f().put_int(ST_MULTIRUN).put_int(r.n).put_text("m"));
        fe_.send_code(ST_END);
        REC_SETTINGS();
        EXPECT_EQ(NRUNS, r.runs) << r.n;
        EXPECT_EQ(bool(MRUNMODE), r.mode) << r.n;
        EXPECT_EQ(bool(MRUNOPEN), r.open) << r.n;
    }
}

TEST_F(StartUp, SecondSizesAndDxArrayAreIgnoredAndHugeCountsAllocateNothing) {
    fe_.send(f().put_int(ST_DXARRAY).put_int(2).put_real(1.0).put_real(2.0));
    // The first array wins: both its length 2 and its values stay, and the 9.0 is dropped with a
    // warning.
    fe_.send(f().put_int(ST_DXARRAY).put_int(1).put_real(9.0));
    fe_.send(f().put_int(ST_MONSIZES).put_int(1).put_int(1).put_int(1).put_int(1).put_int(1));
    // Taking these sizes would raise NMONBUS from 1 to 50.
    fe_.send(f().put_int(ST_MONSIZES).put_int(50).put_int(1).put_int(1).put_int(1).put_int(1));
    // Bus 0 has no row to give a node count, so three nodes are assumed: three times three list
    // counts, nine zeros in all. The message is dropped but still uses up a group row, hence
    // MONGRPROW at 2.
    fe_.send(f().put_int(ST_MONGROUP).put_int(0).put_int(0).put_int(0).put_int(0)
                 .put_int(0).put_int(0).put_int(0).put_int(0).put_int(0).put_int(0));  // bus row below 1
    fe_.send_code(ST_END);
    StdoutCapture out;
    out.start();
    REC_SETTINGS();
    const std::string console = out.stop();
    ASSERT_EQ(DX_ARRAY.size(), 2);
    EXPECT_EQ(DX_ARRAY(1), 1.0);
    EXPECT_EQ(DX_ARRAY(2), 2.0);
    EXPECT_EQ(NMONBUS, 1);
    EXPECT_EQ(MONGRPBUS(1), 0);
    EXPECT_EQ(MONGRPROW, 2);
    EXPECT_NE(console.find("second DX array"), std::string::npos) << console;
    EXPECT_NE(console.find("monitor sizes from VORIK came a second time"), std::string::npos) << console;
    EXPECT_NE(console.find("names bus"), std::string::npos) << console;
}

TEST_F(StartUp, DxArrayOutlivesTheAllocationOfASnapshotStart) {
    // Must equal the first number in the snapshot file, or the start is refused before the
    // allocation is reached.
    VERSION = 4.6;
    dir_.write("case.snp", "4.6 1.0 1e-4\n");
    fe_.send(f().put_int(ST_DXARRAY).put_int(2).put_real(4.5).put_real(-1.0));
    fe_.send(f().put_int(ST_SNAPFILE).put_text("case").put_int(0).put_real(2.0));
    fe_.send_code(ST_END);
    REC_SETTINGS();
    // Without an accepted snapshot the steps below would test a data start instead.
    ASSERT_EQ(STARTMODE.view(), "SNAP");
    Int status = -1;
    // Allocation and reset both come after the array was received, and neither may release or
    // clear it.
    DYNALLOC(status);
    ASSERT_EQ(status, 0);
    RESETSTATE();
    ASSERT_EQ(DX_ARRAY.size(), 2);
    EXPECT_EQ(DX_ARRAY(1), 4.5);
    EXPECT_EQ(DX_ARRAY(2), -1.0);
}

// Monitor sizes are bounded: no list above 16 MiB, no reply above one frame.
// Refused sizes leave nothing monitored and the start-up goes on.
TEST_F(StartUp, MonitorSizesBeyondTheBoundsAreRefused) {
    // The largest count, so that products of the sizes do not fit in 32 bits. The bound has to
    // hold for them as well.
    constexpr Int big = INT_MAX;
    // The limit is 16777216 bytes. Bus nodes take 12 bytes a bus (three numbers of 4 bytes):
    // 1398101 buses need 16777212 and fit, one more needs 16777224. Group flows take 24 bytes a
    // group, so 699051 groups need 16777224. A list of pairs for 4000 groups, 3 nodes and 4000
    // entries at 8 bytes makes 384 MB.
    struct Row {
        const char* name;
        Int v[5];
        bool taken;
    } const rows[] = {
        {"2^28 buses: 2 GB of voltages", {1 << 28, 1, 1, 1, 1}, false},
        {"4000 groups of 4000-long lists: 384 MB", {1, 4000, 4000, 4000, 4000}, false},
        {"five counts of 2^31-1", {big, big, big, big, big}, false},
        {"bus nodes one row past 16 MiB", {1398102, 0, 0, 0, 0}, false},
        {"group flows one row past 16 MiB", {0, 699051, 0, 0, 0}, false},
        {"bus nodes filling 16 MiB", {1398101, 0, 0, 0, 0}, true},  // last: sizes are taken once
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        fe_.send(f().put_int(ST_MONSIZES).put_int(r.v[0]).put_int(r.v[1]).put_int(r.v[2]).put_int(r.v[3]).put_int(r.v[4]));
        // Sent in each pass, because a bus row must be read and counted even when there is no
        // table to store it in.
        fe_.send(f().put_int(ST_MONBUS).put_int(1).put_int(1).put_int(5));
        fe_.send(f().put_int(ST_DATAFILE).put_text("next.map"));
        fe_.send_code(ST_END);
        StdoutCapture out;
        out.start();
        REC_SETTINGS();
        const std::string console = out.stop();
        EXPECT_EQ(STARTFILE.trimmed(), "next.map");  // the messages after the sizes were read
        // One check for both outcomes: the warning must be absent exactly when the sizes are
        // taken.
        EXPECT_EQ(console.find("monitor sizes from VORIK are too large; nothing is monitored") == std::string::npos,
                  r.taken)
            << console;
        EXPECT_EQ(MONBUS.allocated(), r.taken);
        EXPECT_EQ(NMONBUS, r.taken ? r.v[0] : 0);
        if (r.taken) {
            EXPECT_EQ(MONBUSND(MONBUSROW, 1), 5);  // rows count on over the refused sizes
        }
    }
}

#if !defined(__SANITIZE_ADDRESS__)
// Monitor sizes within the bounds that still cannot be had leave nothing
// monitored instead of ending the process (run in a child whose address space
// is limited to a little above what it maps).
TEST_F(StartUp, MonitorSizesBeyondMemoryAreRefused) {
    // Each list stays within 16 MiB, but bus nodes (about 16.8 million bytes), group flows and the
    // second list (the same again each) need some 50 million together, more than the 32 MiB left
    // to the child.
    fe_.send(f().put_int(ST_MONSIZES).put_int(1398101).put_int(699050).put_int(1).put_int(1).put_int(1));
    fe_.send(f().put_int(ST_MONBUS).put_int(1).put_int(1).put_int(5));
    fe_.send_code(ST_END);
    // The child inherits the connection with the queued messages. The address space limit ends
    // with it and does not touch later tests.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Large blocks from fresh mappings, and the free heap given back, so that
        // the lists must come from address space beyond the limit.
        mallopt(M_MMAP_THRESHOLD, 128 * 1024);
        malloc_trim(0);
        const bool limited = limit_address_space(32u << 20);
        StdoutCapture out;
        out.start();
        REC_SETTINGS();
        const std::string console = out.stop();
        const bool refused = console.find("cannot be allocated") != std::string::npos;
        // Expectations failing in the child would not reach the parent, so the result travels in
        // the exit status. _exit skips destructors and exit handlers, which leaves the folder and
        // the test output to the parent.
        _exit(limited && refused && NMONBUS == 0 && !MONBUS.allocated() && MONBUSROW == 1 ? 0 : 1);
    }
    int status = -1;
    // Polls without blocking, so a child that hangs fails the test after 10 seconds instead of
    // stopping it.
    ASSERT_TRUE(within_ms(10000, [&] { return waitpid(child, &status, WNOHANG) == child; }));
    // A child killed by a signal, as after an uncaught allocation failure, has no exit status and
    // counts as failed.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
#endif

TEST_F(StartUp, AnAbsurdDxCountBreaksTheLinkWithoutAllocating) {
    // Claims 2^30 values but carries one. The count must be checked against the frame before
    // memory is taken for it.
    fe_.send(f().put_int(ST_DXARRAY).put_int(1 << 30).put_real(1.0));
    fe_.send_code(ST_END);
    ::testing::internal::CaptureStderr();
    // Stays 0 if REC_SETTINGS returns normally, so a missing stop fails the check for 1 below.
    int status = 0;
    try {
        REC_SETTINGS();
    } catch (const StandaloneStop& s) {
        status = s.status;
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(LinkBroken(0));
    EXPECT_FALSE(DX_ARRAY.allocated());
    EXPECT_NE(err.find("Exchange Error: Item read past the end of the frame."), std::string::npos);
}

TEST_F(StartUp, FrontEndGoneEndsTheStartUp) {
    // No ST_END follows, so REC_SETTINGS keeps waiting until the connection closes.
    fe_.send(f().put_int(ST_OUTFILE).put_text("x"));
    // Closes from a second thread, since this one is held inside REC_SETTINGS. The delay lets the
    // wait begin first.
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        fe_.close();
    });
    ::testing::internal::CaptureStderr();
    const auto t0 = std::chrono::steady_clock::now();
    int status = 0;
    try {
        REC_SETTINGS();
    } catch (const StandaloneStop& s) {
        status = s.status;
    }
    // Taken before the join, so that it measures only REC_SETTINGS.
    const auto waited = std::chrono::steady_clock::now() - t0;
    ::testing::internal::GetCapturedStderr();
    // Has to be reached before closer leaves scope: destroying a thread that was not joined ends
    // the process.
    closer.join();
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(LinkBroken(0));
    EXPECT_EQ(OUTFNAME.trimmed(), "x");  // what came before is kept
    EXPECT_LT(waited, std::chrono::seconds(3));
}

TEST_F(StartUp, AcceptedSnapshotStartIsAnswered) {
    VERSION = 4.6;
    // The comment line, the empty line and the leading blanks must be skipped to reach the
    // version, start time and time step.
    dir_.write("case.snp", "! written by KESTA\n\n  4.6 2.0 5.0E-05\nDIMENSIONS:\n");
    fe_.send(f().put_int(ST_SNAPFILE).put_text("case").put_int(1).put_real(3.0));
    fe_.send(f().put_int(ST_SNAPSHOT).put_text("s").put_real(0.1).put_int(0));
    fe_.send_code(ST_END);
    REC_SETTINGS();
    EXPECT_EQ(STARTMODE.view(), "SNAP");
    EXPECT_TRUE(RELABELT);
    EXPECT_EQ(FINTIM, 3.0);
    EXPECT_EQ(TIME, 2.0);
    EXPECT_EQ(DELT, 5.0e-5);
    // The requested 0.1 is added to the start time 2.0. The sum is rounded, hence the comparison
    // with a tolerance.
    EXPECT_DOUBLE_EQ(TSNAP, 2.1);  // counted from the snapshot's start
    auto reply = fe_.receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->get_int(), RP_SNAPSTART);
    EXPECT_EQ(reply->get_real(), 2.0);
    // The reply is the code and the start time, with nothing behind them.
    EXPECT_TRUE(reply->fully_read());
}

// Stand-alone refusals of SNAP_OK: the console lines and the abnormal end.
TEST(SnapOk, RefusedSnapshotsEndTheRun) {
    // The first number decides the version cases: 3.1 and asterisks are named as older formats,
    // 4.5 merely differs from 4.6. With only two numbers on the line, the search for the third
    // runs into the end of the file.
    struct Case {
        const char* name;
        const char* file;  // null: no file
        std::vector<std::string> lines;
    } const cases[] = {
        {"version 3", "3.1 0.5 1e-4\n", {" ERROR: KESTA: Incompatible snap-shot file", " Seems like a VORIK V3 snap-shot file"}},
        {"version 2", "****** 0.5\n", {" ERROR: KESTA: Incompatible snap-shot file", " Seems like a VORIK V2 snap-shot file"}},
        {"older version", "4.5 0.5 1e-4\n",
         {" **** INCOMPATIBLE SNAP-SHOT FILE case.snp   ! ****",
          "      THIS SNAPSHOT WAS WRITTEN WITH A DIFFERENT VERSION OF KESTA!",
          "      PLEASE TAKE A NEW SNAP-SHOT WITH THIS VERSION"}},
        {"ends before the version line", "! only a comment\n", {" KESTA: Unexpected End_Of_File"}},
        {"ends inside the version line", "4.6 0.5\n", {" KESTA: Unexpected End_Of_File"}},
        {"unreadable version line", "4.6 abc 1e-4\n", {" KESTA: Error while reading snap file:"}},
        {"missing file", nullptr, {" KESTA: Error while opening file for read: case.snp"}},
    };
    TempDir dir;
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    VERSION = 4.6;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file of the case before would otherwise be found by the missing file case.
        std::filesystem::remove(dir.path() / "case.snp");
        if (c.file) dir.write("case.snp", c.file);
        STARTFILE = "case.snp";
        DLGTRIES = 0;
        Logical ok;
        // A value no file holds, to show that a refused snapshot leaves the start time untouched.
        Real start = -1.0;
        StdoutCapture out;
        out.start();
        bool stopped = false;
        try {
            SNAP_OK(ok, start);
        } catch (const StandaloneStop&) {
            stopped = true;
        }
        // Placed after the catch, so that the console is restored whether or not the run was
        // stopped.
        const std::string console = out.stop();
        EXPECT_TRUE(stopped);
        EXPECT_FALSE(ok);
        EXPECT_EQ(start, -1.0);
        // The added line end makes sure that nothing follows the expected text on its line.
        for (const std::string& l : c.lines) EXPECT_NE(console.find(l + "\n"), std::string::npos) << l << "\n" << console;
        // A missing file already stops the run in OPENFILE1, before SNAP_OK has anything to judge.
        const char* by = c.file ? "ERROR: Abnormal termination of KESTA by SNAP_OK" : "by OPENFILE1";
        EXPECT_NE(console.find(by), std::string::npos) << console;
        if (std::string(c.name) == "older version") {
            EXPECT_EQ(DLGTRIES, 1);
        }
    }
    std::filesystem::current_path(old);
}

TEST(SnapOk, StartFileNamesFormTheSnapshotName) {
    TempDir dir;
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    VERSION = 4.6;
    // The two files differ in start time, so the time returned tells which one was read.
    dir.write("case1.snp", "4.6 0.25 1e-5\n");
    dir.write("input_snap", "4.6 0.75 1e-5\n");
    struct {
        // A bare name gets .snp, a name with .snp stays, and another extension is replaced:
        // case1.old leads to case1.snp. The name input_snap is read as it stands.
        const char* start;
        Real time;
    } const rows[] = {{"case1", 0.25}, {"case1.snp", 0.25}, {"case1.old", 0.25}, {"input_snap", 0.75}};
    for (const auto& r : rows) {
        STARTFILE = r.start;
        Logical ok;
        Real start = 0.0;
        SNAP_OK(ok, start);
        EXPECT_TRUE(ok) << r.start;
        EXPECT_EQ(start, r.time) << r.start;
    }
    std::filesystem::current_path(old);
}

}  // namespace
}  // namespace kesta::test
