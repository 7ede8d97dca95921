// The time-step loop and the driver under a front end (the tests' own, on the
// loopback address): the run-start report, granted steps, quit and continue.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "driver_fixture.hpp"
#include "link/link.hpp"
#include "support/frontend.hpp"
#include "support/testsupport.hpp"

namespace kesta::test {
namespace {

// The engine side connected to a test front end whose script runs in a thread.
class Connected : public ::testing::Test {
protected:
    template <class Script>
    void connect(Script script) {
        fe_thread_ = std::thread([this, script] {
            if (!fe_.accept()) return;
            fe_.greet(false);
            script(fe_);
        });
        ASSERT_TRUE(FrontEndOpen("127.0.0.1", fe_.port()));
        HostGiven = true;
        FECONNECT = true;
    }
    void TearDown() override {
        FrontEndClose();
        if (fe_thread_.joinable()) fe_thread_.join();
    }
    FrontEnd fe_;
    std::thread fe_thread_;
};

std::atomic<int> GRANTS_SENT{0};
std::vector<int> GRANTS_SEEN;  // grants sent when each dynamics pass began
std::atomic<int> STEPS_DONE{0};
Int LOADS = 0;  // loads of the case by the driver
const bool restorable = on_restore_start([] {
    GRANTS_SENT = 0;
    GRANTS_SEEN.clear();
    STEPS_DONE = 0;
    LOADS = 0;
});

// The test case, counting its dynamics passes for the front end's script.
void counting_case() {
    register_case({test_dyn_begin, test_out_begin,
                   [] {
                       GRANTS_SEEN.push_back(GRANTS_SENT);
                       test_station_dyn();
                       ++STEPS_DONE;
                   },
                   test_station_out});
}

// Waits (bounded) until the engine has run n dynamics passes.
bool wait_steps(int n) {
    for (int k = 0; k < 5000 && STEPS_DONE < n; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return STEPS_DONE >= n;
}

TEST_F(Connected, RunStartReportThenTheLoopNeverRunsAheadOfTheGrantedSteps) {
    prepare_run(14, 100);
    NOCN = 7;
    NRUNS = 2;
    NRUN = 1;
    std::vector<std::int32_t> runstart;
    connect([&runstart](FrontEnd& fe) {
        auto f = fe.receive_code(RP_RUNSTART);
        if (!f) return;
        for (int k = 0; k < 5; ++k) runstart.push_back(f->get_int());
        f->get_text();
        runstart.push_back(f->fully_read());
        for (int k = 0; k < 3; ++k) {
            // A little late, so that an engine that did not wait would run ahead.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            GRANTS_SENT = k + 1;
            fe.send(fe.frame().put_int(RQ_STEPS).put_int(5));
            if (!wait_steps(5 * (k + 1))) return;
        }
    });
    counting_case();
    RUNLOOP();
    EXPECT_FALSE(RUNQUIT);
    fe_thread_.join();
    // Code, channels, print intervals (14 / 100), runs, run, and the host name.
    EXPECT_EQ(runstart, (std::vector<std::int32_t>{RP_RUNSTART, 7, 0, 2, 1, 1}));
    ASSERT_EQ(GRANTS_SEEN.size(), 15u);
    for (std::size_t k = 0; k < GRANTS_SEEN.size(); ++k)
        EXPECT_GE(GRANTS_SEEN[k], static_cast<int>(k / 5) + 1) << "step " << k;
    EXPECT_EQ(GRANTS_SEEN[4], 1);  // steps 0 to 4 on the first grant, without waiting
}

TEST_F(Connected, QuitEndsTheLoopBeforeTheStepsWork) {
    prepare_run(20, 100);
    connect([](FrontEnd& fe) {
        if (!fe.receive_code(RP_RUNSTART)) return;
        fe.send(fe.frame().put_int(RQ_STEPS).put_int(3));
        // Sent with the grant, the quit would be read at once on the first step.
        if (wait_steps(3)) fe.send_code(RQ_QUIT);
    });
    counting_case();
    RUNLOOP();
    EXPECT_TRUE(RUNQUIT);
    EXPECT_EQ(entries_of("STATION_DYN").size(), 3u);
}

TEST_F(Connected, FrontEndThatGoesAwayEndsTheRunAsAQuit) {
    prepare_run(20, 100);
    connect([](FrontEnd& fe) {
        if (!fe.receive_code(RP_RUNSTART)) return;
        fe.send(fe.frame().put_int(RQ_STEPS).put_int(2));
        wait_steps(2);
        fe.close();
    });
    counting_case();
    RUNLOOP();
    EXPECT_TRUE(RUNQUIT);
    EXPECT_EQ(entries_of("STATION_DYN").size(), 2u);
}

}  // namespace
}  // namespace kesta::test

namespace kesta::test {
namespace {

// A series of three runs of 10 steps each, loaded as the map reader leaves it.
void ten_step_load() {
    ++LOADS;
    load_case(0, 0);
    counting_case();
    DELT = 50e-6;
    PRINT = DELT;
    FINTIM = 9 * DELT;
}

TEST_F(Connected, QuitAfterRunTwoOfThreeEndsTheSeriesWithTheWarningBox) {
    DRIVERSERVICES.load_data = ten_step_load;
    connect([](FrontEnd& fe) {
        fe.send(fe.frame().put_int(ST_MULTIRUN).put_int(3).put_text("series"));
        fe.send_code(ST_END);
        for (int run = 1; run <= 2; ++run) {
            if (!fe.receive_code(RP_RUNSTART)) return;
            fe.send(fe.frame().put_int(RQ_STEPS).put_int(1000));
            if (!wait_steps(10 * run)) return;
            if (run == 1) fe.send(fe.frame().put_int(RQ_CONTINUE).put_int(0));
            if (run == 2) fe.send_code(RQ_QUIT);
        }
    });
    StdoutCapture cap;
    cap.start();
    SIMULATE(true, true, HostName, HostPort);
    const std::string out = cap.stop();
    EXPECT_EQ(LOADS, 2);
    EXPECT_EQ(STEPS_DONE, 20);
    const std::string box = " \n"
                            " ***************************************************\n"
                            " WARNING: VORIK aborted KESTA on run           2 of           3\n"
                            " KESTA did not close Multiple-run output file(s).\n"
                            " This may cause file system error on next run.\n"
                            " ***************************************************\n"
                            " \n";
    const std::size_t at = out.find(box);
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_LT(out.find("=> KESTA Run #     2 of     3 Started..."), at);
    EXPECT_EQ(out.find("=> KESTA Run #     3"), std::string::npos) << out;
    // Connected, only the start line of a run is printed; the summary follows the box.
    EXPECT_EQ(out.find("=> Completed run #"), std::string::npos) << out;
    EXPECT_LT(at, out.find("         Input file: datafile"));
    EXPECT_LT(out.find("         Input file: datafile"), out.find("Multiple run output: series"));
}

// An open-ended series starts as two runs; each answer "continue with 1" adds one.
TEST_F(Connected, OpenEndedSeriesGrowsWithEachContinueOfOne) {
    DRIVERSERVICES.load_data = ten_step_load;
    connect([](FrontEnd& fe) {
        fe.send(fe.frame().put_int(ST_MULTIRUN).put_int(0).put_text("open"));
        fe.send_code(ST_END);
        const int answers[] = {1, 0, 0};
        for (int run = 1; run <= 3; ++run) {
            if (!fe.receive_code(RP_RUNSTART)) return;
            fe.send(fe.frame().put_int(RQ_STEPS).put_int(1000));
            if (!wait_steps(10 * run)) return;
            fe.send(fe.frame().put_int(RQ_CONTINUE).put_int(answers[run - 1]));
        }
    });
    StdoutCapture cap;
    cap.start();
    SIMULATE(true, true, HostName, HostPort);
    const std::string out = cap.stop();
    // Run 1 answered 1: three runs; run 2 answered 0 but was not the last; run 3 ends it.
    EXPECT_EQ(LOADS, 3);
    EXPECT_EQ(NRUNS, 3);
    EXPECT_NE(out.find("=> KESTA Run #     3 of     3 Started..."), std::string::npos) << out;
    EXPECT_EQ(out.find("WARNING: VORIK aborted KESTA"), std::string::npos) << out;
}

}  // namespace
}  // namespace kesta::test

namespace kesta::test {
namespace {

// A continue whose frame lacks its int has broken the link: the series ends
// there, as for a front end that went away, and no further run is loaded.
TEST_F(Connected, ContinueCutShortEndsTheSeriesAsALostLink) {
    DRIVERSERVICES.load_data = ten_step_load;
    connect([](FrontEnd& fe) {
        fe.send(fe.frame().put_int(ST_MULTIRUN).put_int(3).put_text("series"));
        fe.send_code(ST_END);
        if (!fe.receive_code(RP_RUNSTART)) return;
        fe.send(fe.frame().put_int(RQ_STEPS).put_int(1000));
        if (!wait_steps(10)) return;
        fe.send_code(RQ_CONTINUE);
    });
    StdoutCapture cap;
    cap.start();
    int status = 0;
    try {
        SIMULATE(true, true, HostName, HostPort);
    } catch (const StandaloneStop& s) {
        status = s.status;
    }
    const std::string out = cap.stop();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(LOADS, 1);
    EXPECT_EQ(STEPS_DONE, 10);
    EXPECT_EQ(out.find("=> KESTA Run #     2"), std::string::npos) << out;
    EXPECT_NE(out.find("The link to VORIK was lost: the simulation ended in run           1"), std::string::npos) << out;
}

}  // namespace
}  // namespace kesta::test
