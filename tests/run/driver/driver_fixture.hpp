// A small test case for the driver: its four routines log what they see and take
// fixed blocks of storage, as a generated case does.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run/driver/case_table.hpp"
#include "run/driver/driver.hpp"
#include "run/stops.hpp"
#include "support/modelcase.hpp"
#include "support/testsupport.hpp"

namespace kesta::test {

// What a routine of the test case saw on entry.
struct Seen {
    std::string routine;
    Int nstep;
    bool timezero, firststep, laststep, printstep;
    Real time, tsub;
    Int nexc, nstorf, nrtcf, nstxfrf, nstof, ninst, nocnptr;
};

// Blocks each routine takes. A data-start time-zero pass takes zero_storf in place
// of storf in the dynamics routine (a model that advances its pointer conditionally).
struct Takes {
    Int dyn_stor = 3, dyn_storf = 2, dyn_txfr = 1, dyn_stof = 1, dyn_rtcf = 1;
    Int out_stor = 1, out_txfr = 1, out_rtcf = 1;
    Int begin_rtcf_dyn = 1, begin_rtcf_out = 1;
    Int zero_storf = -1;  // -1: as dyn_storf
};

inline std::vector<Seen> LOG;
inline Takes TAKES;
inline const bool fixture_restorable = on_restore_start([] {
    LOG.clear();
    TAKES = Takes{};
});

inline void log_entry(const char* routine) {
    LOG.push_back({routine, NSTEP, TIMEZERO, FIRSTSTEP, LASTSTEP, PRINTSTEP, TIME, TSUB, NEXC, NSTORF, NRTCF, NSTXFRF,
                   NSTOF, NINST, NOCNPTR});
}

inline void test_dyn_begin() {
    log_entry("DYN_BEGIN");
    NRTCF += TAKES.begin_rtcf_dyn;
}
inline void test_out_begin() {
    log_entry("OUT_BEGIN");
    NRTCF += TAKES.begin_rtcf_out;
}
inline void test_station_dyn() {
    log_entry("STATION_DYN");
    NEXC += TAKES.dyn_stor;
    NSTORF += (TIMEZERO && TAKES.zero_storf >= 0) ? TAKES.zero_storf : TAKES.dyn_storf;
    NSTXFRF += TAKES.dyn_txfr;
    NSTOF += TAKES.dyn_stof;
    NRTCF += TAKES.dyn_rtcf;
}
inline void test_station_out() {
    log_entry("STATION_OUT");
    NEXC += TAKES.out_stor;
    NSTXFRF += TAKES.out_txfr;
    NRTCF += TAKES.out_rtcf;
}

// Registers the test case and allocates the storage as a load does in the first
// run: storage families of 100, nodes and subsystems as given.
inline void load_case(Int nodes, Int subsystems) {
    register_case({test_dyn_begin, test_out_begin, test_station_dyn, test_station_out});
    LOG.clear();
    if (!STOR.allocated()) {
        for (int k : {10, 27, 28, 29, 30, 51, 52, 59, 60, 61, 62, 63, 64}) NDUSE(k) = 100;
        NDUSE(1) = nodes;
        NDUSE(2) = subsystems;
        Int status = -1;
        DYNALLOC(status);
        ASSERT_EQ(status, 0);
        RESETSTATE();
    }
}

// A single data start as the driver leaves it after the load, without subsystems
// unless nodes and subsystems are given.
inline void prepare_run(Int nsteps, Int nprint, Int nodes = 0, Int subsystems = 0) {
    load_case(nodes, subsystems);
    STARTMODE = "DATA";
    IIISNP = 0;
    NSUBSYS = 0;
    DELT = DELTRUN = 50e-6;
    PRINT = nprint * DELT;
    NSTEPS = nsteps;
    NRUN = NRUNS = 1;
    FIRSTRUN = true;
}

// The entries of one routine in the log.
inline std::vector<Seen> entries_of(const std::string& routine) {
    std::vector<Seen> r;
    for (const Seen& s : LOG)
        if (s.routine == routine) r.push_back(s);
    return r;
}

// A stand-alone data start of the map file case.map in dir, run to its finish
// time; what it wrote on the console, and whether it stopped.
inline std::string simulate_case_map(const TempDir& dir, bool& stopped) {
    const ModelRun r = simulate_map_in(dir);
    stopped = r.stopped;
    return r.out;
}

}  // namespace kesta::test
