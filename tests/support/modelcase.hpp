// The model test kit: runs a one-component test case through the case table,
// stand-alone, for a number of steps, as the generated case runs.
//
// The network is written as a map file and one page data file per subsystem, so
// its branches go through the map reader and the branch reader like a real case's;
// the run loop resets the pointers before each pass, completes the diagonals at
// time zero, solves, and runs every storage-pointer check. Each storage family gets
// the map reader's headroom (STOR 10000, STORx and RTCx 1000, STXFRx 100, STOx 0)
// plus what the test's DIMENSIONS: lines give it.
//
//   ModelCase c({.nodes = 2, .branches = {" 0 1 RE 10.0 100.0\n 1 2 L 1e-3\n 2 0 C 10.0\n"}});
//   std::vector<Real> v;
//   c.dynamics([&] { MY_MODEL(ss, br, r, out); });   // the case's dynamics routine
//   c.each_step([&] { v.push_back(VNODE(2, 1)); });    // after the output pass
//   const ModelRun r = c.run(100);                     // steps 0 .. 100
//   EXPECT_FALSE(r.stopped) << r.out;
//
// Page node k of subsystem s's page is node k of subsystem s. A run starts from the
// process-start state (RESTORE_START, then the models' services installed again),
// so the pointer checks take their reference in the run itself. The storage is freed
// when the run ends: read results in the routines, not after run().
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "run/types.hpp"
#include "support/testsupport.hpp"

namespace kesta::test {

struct ModelNet {
    Int nodes = 1;       // nodes of each subsystem
    Int subsystems = 1;  // 0: a case without a network
    // BRANCHES: records of each subsystem's page, one text per subsystem (records
    // one per line, as the branch reader takes them).
    std::vector<std::string> branches{};
    Real delt = 50e-6;
    std::string dimensions{};// further DIMENSIONS: lines, e.g. " STORF = 4\n"
    std::string parameters{};// further PARAMETERS: lines, e.g. " INTERPOLATE = NO\n"
    Int print_every = 1;     // print interval in steps
};

struct ModelRun {
    bool stopped = false;  // the run ended through ABORTRUN
    std::string out{};     // what the run wrote on the console
};

// A whole data start and the run continued from its snapshot.
struct ContinuedRuns {
    ModelRun whole, continued;
};

// A stand-alone data start of the map file case.map in dir, run to its finish time
// (runs times over, as a multiple run).
ModelRun simulate_map_in(const TempDir& dir, Int runs = 1);
ModelRun simulate_map_in(const std::filesystem::path& dir, Int runs = 1);
// The driver connected to a front end on the loopback port, in the folder (the
// front end names the map file and the runs).
ModelRun simulate_connected_in(const std::filesystem::path& dir, int port);

class ModelCase {
public:
    explicit ModelCase(ModelNet net);
    ~ModelCase();
    ModelCase(const ModelCase&) = delete;
    ModelCase& operator=(const ModelCase&) = delete;

    // The case's four routines; each is optional.
    ModelCase& begin(std::function<void()> f);      // DYN_BEGIN, time zero of a data start
    ModelCase& out_begin(std::function<void()> f);  // OUT_BEGIN
    ModelCase& dynamics(std::function<void()> f);   // STATION_DYN
    ModelCase& output(std::function<void()> f);     // STATION_OUT
    // Called at the end of every output pass, after the output routine: the place
    // to read a step's results (VNODE and CBR of the step are there).
    ModelCase& each_step(std::function<void()> f);

    // A data start of nsteps steps after time zero (nsteps + 1 steps in all).
    ModelRun run(Int nsteps);
    // The same under a front end listening on the loopback port: the engine
    // connects, and the front end sends the start-up settings (ST_DATAFILE
    // "case.map") and grants the steps. The closing exchange is the caller's.
    ModelRun run_connected(Int nsteps, int port);
    // A data start of nsteps steps that writes a snapshot at the end of step `at`,
    // then, as a new process would, a snapshot start from it on to step nsteps, in
    // the same folder. The case's routines serve both runs (STARTMODE tells them
    // apart); the continued run's first step is step at + 1. With a port, the
    // continued run is connected to a front end there, which starts it from "snap".
    ContinuedRuns run_continued(Int nsteps, Int at, int port = 0);

    // The map file and the page files as written for the run.
    std::string map_text(Int nsteps) const;

private:
    // Writes the files into the folder and installs the case from process start.
    void prepare(const TempDir& dir, Int nsteps) const;
    ModelNet net_;
};

// Runs `call` as the dynamics routine of a case on `net` for two steps (after
// `begin` as its begin routine, if given): success when the run stopped under
// `routine` (its abnormal-termination line) after writing `message`.
::testing::AssertionResult stops_with(const ModelNet& net, std::function<void()> call, const std::string& message,
                                      const std::string& routine, std::function<void()> begin = {});

}  // namespace kesta::test
