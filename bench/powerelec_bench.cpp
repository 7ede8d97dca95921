// Power-electronic switches in a test case: the dynamics pass of 1,000 and 10,000
// diodes between the same two nodes, half of them forward-biased (ON, waiting for
// their current zero) and half reverse-biased (OFF, waiting for their voltage),
// run through the case table like a generated module's calls, and the static var
// compensator's step. Only the model calls of the steps after time zero are timed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <string>

#include "input/linereader.hpp"
#include "input/units.hpp"
#include "models/elements/vsource.hpp"
#include "models/powerelec/peswitch.hpp"
#include "models/powerelec/svc.hpp"
#include "network/network.hpp"
#include "run/run.hpp"
#include "support/modelcase.hpp"
#include "timedcase.hpp"

namespace kesta {
namespace {

void switch_step(benchmark::State& state) {
    const Int n = static_cast<Int>(state.range(0));
    constexpr Int kSteps = 200;
    // Branch 1 a constant 100 V behind 1 ohm, branch 2 the 10 ohm load, then the
    // valves: odd ones from node 1 to node 2, even ones back.
    std::string branches = " 0 1 RE 1.0 0.0\n 2 0 R 10.0\n";
    for (Int k = 0; k < n; ++k) branches += k % 2 == 0 ? " 1 2 S\n" : " 2 1 S\n";
    const std::string dims = " STOR = " + std::to_string(25 * n) + "\n STORI = " + std::to_string(8 * n) +
                             "\n STORL = " + std::to_string(2 * n) + "\n STORF = " + std::to_string(7 * n) + "\n";
    test::ModelCase c({.nodes = 2, .branches = {branches}, .dimensions = dims});
    std::chrono::duration<double> spent{};
    Int on = 0;
    c.dynamics([&] {
        PVSRC1(1, 1, 0.0, Logical(false), 100.0, 376.99, 0.0);
        const Real ron = 1e-3, roff = 1e6, tfire = 0.0, vbd = 1e5, vf = 0.0, trec = 0.0;
        const Int gate = 0, boflag = 0;
        Int kind = 0;
        const auto t0 = std::chrono::steady_clock::now();
        for (Int br = 3; br < 3 + n; ++br)
            PESWITCH(1, br, ron, roff, gate, tfire, kind, boflag, vbd, vbd, vf, trec);
        if (!TIMEZERO) spent += std::chrono::steady_clock::now() - t0;
        if (NSTEP == kSteps) {
            on = 0;
            for (Int br = 3; br < 3 + n; ++br) on += OPENBR(br, 1) ? 0 : 1;
        }
    });
    run_timed(state, c, kSteps, spent);
    state.counters["switches_on"] = static_cast<double>(on);
    const double calls = static_cast<double>(n) * kSteps;
    state.SetItemsProcessed(static_cast<std::int64_t>(calls) * state.iterations());
    state.counters["ns_per_call"] =
        benchmark::Counter(calls * state.iterations() * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One SVCDYN call at a firing angle of 110 degrees (NSUB 4, NREF 4) on a stiff
// 115 kV source, 2000 steps after its set-up; only the calls are timed.
void svc_step(benchmark::State& state) {
    constexpr Int kSteps = 2000;
    const Real w = 376.99111843077515, vm = 115.0 * std::sqrt(2.0 / 3.0), alpha = 110.0 * 3.141592653589793 / 180;
    test::ModelCase c({.nodes = 3,
                       .branches = {" 0 1 RE 0.01 0.0\n 0 2 RE 0.01 0.0\n 0 3 RE 0.01 0.0\n"
                                    " 0 1 R 1e6\n 0 2 R 1e6\n 0 3 R 1e6\n 1 0 R 1e6\n 2 0 R 1e6\n 3 0 R 1e6\n"},
                       .dimensions = " STOR = 400\n RTCF = 200\n RTCI = 10\n"});
    std::chrono::duration<double> spent{};
    c.begin([] {
        Int ncap = 4, nc0 = 0;
        SVC(1, 4, 5, 6, 7, 8, 9, 100, 115, 20, 1, 1, 1, 60, 0.1, 0.1, 0.2, 100, 100, 1, 1000, 0.1, 0.01, 1e6, 1e5,
            ncap, nc0, 100, 2000, 4, 4, 0.2, 10, 0, 1, 1);
    });
    c.dynamics([&] {
        PVSRC3(1, 1, 2, 3, 0.0, Logical(true), vm, w, 0.0);
        Int incr = 0, dir = 0, nord = 0;
        const auto t0 = std::chrono::steady_clock::now();
        SVCDYN(1, 4, 5, 6, alpha, incr, 1, dir, nord, 0);
        if (!TIMEZERO) spent += std::chrono::steady_clock::now() - t0;
    });
    run_timed(state, c, kSteps, spent);
    state.counters["us_per_call"] = benchmark::Counter(static_cast<double>(kSteps) * state.iterations() * 1e-6,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The older form's call on the same data, from its data lines.
void svcdata_step(benchmark::State& state) {
    constexpr Int kSteps = 2000;
    const Real w = 376.99111843077515, vm = 115.0 * std::sqrt(2.0 / 3.0), alpha = 110.0 * 3.141592653589793 / 180;
    // The winding matrix of the set-up above (lower triangle), the valve and stage data.
    const Real l1 = 132.25 / (0.01 * w), l2 = 4.0 / (0.01 * w), l3 = 12.0 / (0.01 * w);
    const Real m12 = (1 - 0.1 * 132.25 / (2 * w * l1)) * std::sqrt(l1 * l2);
    const Real m13 = (1 - 0.1 * 132.25 / (2 * w * l1)) * std::sqrt(l1 * l3);
    const Real m23 = (1 - 0.2 * 4.0 / (2 * w * l2)) * std::sqrt(l2 * l3);
    Real L[9][9] = {};
    for (Int k = 0; k < 3; ++k) {
        L[k][k] = l1, L[k + 3][k + 3] = l3, L[k + 6][k + 6] = l2;
        L[k + 6][k] = m12, L[k + 3][k] = m13, L[k + 6][k + 3] = m23;
    }
    std::string lines = "DATADSD:\n";
    for (Int r = 0; r < 9; ++r) {
        for (Int c = 0; c < 9; ++c) lines += " " + std::to_string(L[r][c]);
        lines += "\n";
    }
    lines += " 0.0572957795131 1000 0.1 0.01 1e6\n 25.1191513718 1e5 4 0 0.276034630\n";
    test::ModelCase c({.nodes = 3,
                       .branches = {" 0 1 RE 0.01 0.0\n 0 2 RE 0.01 0.0\n 0 3 RE 0.01 0.0\n" + lines},
                       .dimensions = " STOR = 800\n"});
    std::chrono::duration<double> spent{};
    c.dynamics([&] {
        PVSRC3(1, 1, 2, 3, 0.0, Logical(true), vm, w, 0.0);
        Int incr = 0, dir = 0, nord = 0;
        if (TIMEZERO) {
            DATAFNAME = "p1.dta";
            OPENFILE();
            SECTION = "DATADSD:";
            GOTOSECTION();
        }
        const auto t0 = std::chrono::steady_clock::now();
        SVCDATA(1, 1, 2, 3, alpha, incr, 1, dir, nord, 0, 100, 2000, 4, 4, 100, 115, 60, 0.2, 10, 0, 1, 1);
        if (!TIMEZERO) spent += std::chrono::steady_clock::now() - t0;
        if (TIMEZERO) CLOSEFILE();
    });
    run_timed(state, c, kSteps, spent);
    state.counters["us_per_call"] = benchmark::Counter(static_cast<double>(kSteps) * state.iterations() * 1e-6,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace
}  // namespace kesta

BENCHMARK(kesta::svcdata_step)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(kesta::svc_step)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(kesta::switch_step)->ArgName("switches")->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
