// One call of each machine run routine, in a test case after its set-up: the
// permanent-magnet machine in its three forms on a 10 ohm star load, and the
// induction machine in both forms with five windings per axis on a 60 Hz supply. The routine is
// called again and again at its own place in the step (its pointers put back
// before each call), so every call reads and writes its real blocks.
#include <benchmark/benchmark.h>

#include <functional>
#include <string>

#include "models/machines/machcase.hpp"
#include "models/elements/vsource.hpp"
#include "models/machines/inducmc.hpp"
#include "models/machines/pmmachine.hpp"
#include "run/run.hpp"

namespace kesta {
namespace {

const std::string kStar = " 1 0 R 10.0\n 2 0 R 10.0\n 3 0 R 10.0\n";
const std::string kPmLines =
    "DATADSD:\n 13.8 1.0 376.99111843077515\n 1.0 0.6 0.9 0.5 1.05 0.6 0.1\n 0.005 0.02 0.02\n 1.0\n 1000.0\n"
    " 50.0 10.0\n";

// Runs `call` in the dynamics pass after `pre`; at step 100 it is timed, its
// pointers put back before each timed call.
void time_calls(benchmark::State& state, const std::string& branches, const std::function<void()>& begin,
                const std::function<void()>& call, const std::function<void()>& pre = nullptr) {
    test::ModelCase c({.nodes = 3, .branches = {branches}, .dimensions = " STORF = 80\n RTCF = 80\n"});
    if (begin) c.begin(begin);
    c.dynamics([&] {
        if (pre) pre();
        const Int sf = NSTORF, rt = NRTCF, ri = NRTCI, st = NEXC;
        call();
        if (NSTEP != 100) return;
        for (auto _ : state) {
            NSTORF = sf;
            NRTCF = rt;
            NRTCI = ri;
            NEXC = st;
            call();
        }
        state.counters["us_per_call"] =
            benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6,
                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    });
    c.run(101);
}

void pm_machine(benchmark::State& state) {
    time_calls(state, kStar + " 1 0 R 1e6\n 2 0 R 1e6\n 3 0 R 1e6\n" + kPmLines, nullptr, [] {
        static const Int nodes[3] = {1, 2, 3};
        Real te = 0.0;
        test::with_section("p1.dta", "DATADSD:", [&] { PM_MACHINE(1, nodes, 4, 5, 6, 1.0, te); });
        benchmark::DoNotOptimize(te);
    });
}
BENCHMARK(pm_machine)->Unit(benchmark::kMicrosecond);

const std::string kSplit = kStar + " 1 0 R 1000\n 2 0 R 1000\n 3 0 R 1000\n 1 0 R 1e6\n 2 0 R 1e6\n 3 0 R 1e6\n";

void pmmc_run(benchmark::State& state) {
    time_calls(
        state, kSplit,
        [] { PMMC_SET(13.8, 23.9023, 60.0, 1.0, 0.6, 1.05, 0.6, 0.1, 0.005, 0.02, 0.02, 0.7071067811865476, 1000.0, 50.0, 10.0); },
        [] {
            Real te = 0.0;
            PMMC_RUN(1, 4, 5, 6, 7, 8, 9, 1.0, te);
            benchmark::DoNotOptimize(te);
        });
}
BENCHMARK(pmmc_run)->Unit(benchmark::kMicrosecond);

void pmmc_runm(benchmark::State& state) {
    time_calls(
        state, kSplit,
        [] {
            PMMC_SETM(13.8, 23.9023, 60.0, 1.0, 0.6, 1.05, 0.6, 0.1, 0.005, 0.02, 0.02, 0.7071067811865476, 125.51, 50.0,
                      10.0, 0.0, 1.0);
        },
        [] { PMMC_RUNM(1, 4, 5, 6, 7, 8, 9, 0, 1.0, -0.25); });
}
BENCHMARK(pmmc_runm)->Unit(benchmark::kMicrosecond);

// Five windings per axis: four equal rotor windings; no saturation (the curves are
// straight), so the inverse inductance matrix stays as stored.
const std::string kSupply = " 0 1 RE 0.001 0.0\n 0 2 RE 0.001 0.0\n 0 3 RE 0.001 0.0\n";
const std::string kInducLines =
    "DATADSD:\n 0.01 0.06 0.06 0.06 0.06\n 3.0 0.1 0.4 0.4 0.4 0.4 0 0 0 0 0 0\n 10.0 4.16 376.99111843077515\n"
    " 1.0 0.0 1.0\n 0 0 10 10 -1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n 0 0 10 10 -1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
void supply() { PVSRC3(1, 1, 2, 3, 0.0, Logical(true), 3.3966260, 376.99111843077515, 0.0); }

void inducmc(benchmark::State& state) {
    time_calls(
        state, kSupply + kInducLines, nullptr,
        [] { test::with_section("p1.dta", "DATADSD:", [] { INDUCMC(1, 1, 2, 3, 0, 0, 0, 0, 0.98, 1, 0.0, 3); }); },
        supply);
}
BENCHMARK(inducmc)->Unit(benchmark::kMicrosecond);

void inducmc_run(benchmark::State& state) {
    time_calls(
        state, kSupply + " 1 0 R 1.0\n 2 0 R 1.0\n 3 0 R 1.0\n 1 0 R 1e6\n 2 0 R 1e6\n 3 0 R 1e6\n",
        [] {
            const Real r[5] = {0.01, 0.06, 0.06, 0.06, 0.06}, x[12] = {3.0, 0.1, 0.4, 0.4, 0.4, 0.4};
            const Real cx[10] = {0, 10, -1}, cy[10] = {0, 10};
            INDUCMC_SET(3, 10.0, 4.16, 376.99111843077515, 1.0, 0.0, 1.0, 20.0, 10.0, r, x, cx, cy, cx, cy);
        },
        [] { INDUCMC_RUN(1, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 0, 0, 0.98, 1, 0.0); }, supply);
}
BENCHMARK(inducmc_run)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kesta

BENCHMARK_MAIN();
