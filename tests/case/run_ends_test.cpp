// End to end: how a run of the RC sample ends when it is not a normal finish.
// An interrupt ends a stand-alone run at a step boundary; a front end that goes
// away ends a connected one with status 1; monitor sizes beyond the bounds are
// refused and the run goes on. Every output record written is whole.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "link/protocol.hpp"
#include "support/frontend.hpp"
#include "support/testsupport.hpp"

namespace kesta {
namespace {

namespace fs = std::filesystem;
using test::EngineProcess;
using test::FrontEnd;

constexpr std::size_t kRecordLength = 23 + 1 + 23;  // time and one channel

class SampleRun : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path sample = fs::path(KESTA_SAMPLES) / "rc";
        for (const char* name : {"rc.map", "rc.dta", "answers.txt"}) fs::copy_file(sample / name, dir_.path() / name);
    }
    fs::path path(const char* name) const { return dir_.path() / name; }
    void remove_output() const {
        fs::remove(path("rc.inf"));
        fs::remove(path("rc_01.out"));
    }
    std::vector<std::string> out_lines() const { return test::lines_of(test::read_file(path("rc_01.out"))); }
    // The output file ends with a line end and every record after the title is whole.
    void expect_whole_records() const {
        const std::string text = test::read_file(path("rc_01.out"));
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), '\n');
        const std::vector<std::string> lines = out_lines();
        for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i].size(), kRecordLength) << i << ": " << lines[i];
        EXPECT_EQ(test::read_file(path("rc.inf")), "Vcap           capacitor voltage, V\n");
    }
    test::TempDir dir_;
};

// Waits (bounded) until the condition holds.
template <class F>
bool within_ms(int ms, F f) {
    for (int k = 0; k < ms; ++k) {
        if (f()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return f();
}

TEST_F(SampleRun, InterruptEndsTheRunAtAStepWithWholeRecords) {
    // Twenty million steps, a record every hundred: far longer than the test waits.
    std::string map = test::read_file(path("rc.map"));
    map.replace(map.find(" PRINT_STEP = 100e-6"), 20, " PRINT_STEP = 5e-3");
    map.replace(map.find(" FINISH_TIME = 2e-3"), 19, " FINISH_TIME = 1e3");
    const struct {
        int signal;
        int status;
        const char* name;
    } rows[] = {{SIGINT, 130, "SIGINT"}, {SIGTERM, 143, "SIGTERM"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        remove_output();
        dir_.write("rc.map", map);
        EngineProcess engine(EngineProcess::Alone{test::read_file(path("answers.txt"))}, dir_.path().string());
        ASSERT_TRUE(within_ms(10000, [&] { return out_lines().size() > 3; })) << engine.output();
        ::kill(engine.pid(), r.signal);
        EXPECT_EQ(engine.wait(), r.status) << engine.output();
        const std::string out = engine.output();
        EXPECT_NE(out.find(std::string(" Run ending on signal ") + r.name + " after step"), std::string::npos) << out;
        EXPECT_NE(out.find(" ERROR: Abnormal termination of KESTA by RUNLOOP"), std::string::npos) << out;
        expect_whole_records();
        EXPECT_LT(out_lines().size(), 200000u);  // ended long before the finish time
    }
}

// Start-up settings of a data start from rc.map with output files named rc.
void send_settings(FrontEnd& fe, const std::vector<test::WireFrame>& extra = {}) {
    for (const test::WireFrame& f : extra) fe.send(f);
    fe.send(fe.frame().put_int(ST_DATAFILE).put_text("rc.map"));
    fe.send(fe.frame().put_int(ST_OUTFILE).put_text("rc"));
    fe.send_code(ST_END);
}

TEST_F(SampleRun, LostFrontEndEndsWithStatusOneAndWholeRecords) {
    const struct {
        const char* name;
        bool bad_frame;  // a frame of length 0 instead of a close
    } rows[] = {{"front end closes", false}, {"length-0 frame", true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        remove_output();
        FrontEnd fe;
        EngineProcess engine(fe.port(), dir_.path().string());
        ASSERT_TRUE(fe.accept());
        fe.greet(false);
        send_settings(fe);
        ASSERT_TRUE(fe.receive_code(RP_RUNSTART)) << engine.output();
        fe.send(fe.frame().put_int(RQ_STEPS).put_int(2));
        // The output files are opened in step 0, after its messages were read: from
        // then on the engine runs its two steps and then waits for more.
        ASSERT_TRUE(within_ms(5000, [&] { return !test::read_file(path("rc.inf")).empty(); })) << engine.output();
        if (r.bad_frame) {
            fe.send_raw(test::wire_int(0, false));
            EXPECT_TRUE(fe.closed_by_peer());  // no closing message on a broken link
        } else {
            fe.close();
        }
        EXPECT_EQ(engine.wait(), 1) << engine.output();
        const std::string out = engine.output();
        EXPECT_NE(out.find(" The link to VORIK was lost: the simulation ended in run           1 at step"),
                  std::string::npos)
            << out;
        EXPECT_EQ(out.find("Output file:"), std::string::npos) << out;
        EXPECT_NE(out.find("exiting.  Status code = 1\n"), std::string::npos) << out;
        // Steps 0 and 1 ran; step 0 printed its record: 100 V behind 10 ohm onto
        // 10 uF with a 50 us step gives 20 V at time zero (see sample_rc_test).
        expect_whole_records();
        const std::vector<std::string> lines = out_lines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_NEAR(std::stod(lines[1].substr(23)), 20.0, 1e-10);
    }
}

// Peak resident memory of a running process, in KiB (0 when it cannot be read).
long peak_kib(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// The sanitizer's own shadow memory and allocator take about 200 MB before the run
// does anything; the tables refused here would take 943 MB and 16 GB.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kPeakBoundKib = 400 * 1024;
#else
constexpr long kPeakBoundKib = 100 * 1024;
#endif

TEST_F(SampleRun, MonitorSizesBeyondTheBoundsAreRefusedAndTheRunGoesOn) {
    constexpr std::int32_t big = 2147483647;
    const std::vector<std::int32_t> rows[] = {{1, 4000, 4000, 4000, 4000}, {big, big, big, big, big}};
    for (const auto& v : rows) {
        SCOPED_TRACE(v[1]);
        remove_output();
        FrontEnd fe;
        EngineProcess engine(fe.port(), dir_.path().string());
        ASSERT_TRUE(fe.accept());
        fe.greet(false);
        test::WireFrame sizes = fe.frame().put_int(ST_MONSIZES);
        for (std::int32_t n : v) sizes.put_int(n);
        send_settings(fe, {sizes});
        ASSERT_TRUE(fe.receive_code(RP_RUNSTART)) << engine.output();
        const long peak = peak_kib(engine.pid());
        EXPECT_GT(peak, 0);
        EXPECT_LT(peak, kPeakBoundKib) << "KiB";
        fe.send(fe.frame().put_int(RQ_STEPS).put_int(1000));
        // Step 0 has read its messages once the output files exist; a quit read
        // before the 41 steps are done ends the run early, which changes nothing here.
        ASSERT_TRUE(within_ms(5000, [&] { return !test::read_file(path("rc.inf")).empty(); })) << engine.output();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        fe.send_code(RQ_QUIT);
        ASSERT_TRUE(fe.receive_code(LINK_CLOSE)) << engine.output();
        fe.send_code(LINK_CLOSE);
        EXPECT_EQ(engine.wait(), 0) << engine.output();
        EXPECT_NE(engine.output().find(" Warning: the monitor sizes from VORIK are too large; nothing is monitored."),
                  std::string::npos)
            << engine.output();
        expect_whole_records();
    }
}

}  // namespace
}  // namespace kesta
