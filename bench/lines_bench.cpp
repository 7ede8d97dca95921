// Three-conductor Bergeron and frequency-dependent lines in a test case: the per-step line update and the
// line-end currents, timed over the steps after time zero; the rest of the step
// (the solution, the passes) is not timed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>
#include <string>

#include "models/lines/lines.hpp"
#include "models/lines/linecase.hpp"  // the test case of the line tests
#include "run/run.hpp"
#include "run/upcalls.hpp"

namespace kesta {
namespace {

std::chrono::duration<double> SPENT{}, CLOCK{};

// What one timed interval costs with nothing in it, taken off every interval: with
// ten lines a step's two calls are short enough for it to show.
std::chrono::duration<double> clock_cost() {
    std::chrono::duration<double> least{1.0};
    for (int k = 0; k < 1000; ++k) {
        const auto t0 = std::chrono::steady_clock::now();
        least = std::min<std::chrono::duration<double>>(least, std::chrono::steady_clock::now() - t0);
    }
    return least;
}

void timed_step() {
    const auto t0 = std::chrono::steady_clock::now();
    TLINE_STEP();
    if (!TIMEZERO) SPENT += std::chrono::steady_clock::now() - t0 - CLOCK;
}
void timed_endi() {
    const auto t0 = std::chrono::steady_clock::now();
    TLINE_ENDI();
    if (!TIMEZERO) SPENT += std::chrono::steady_clock::now() - t0 - CLOCK;
}

// n lines from nodes 1..3 of subsystem 1 to nodes 1..3 of subsystem 2, modes of
// 15 and 10 steps (a source at conductor a, 100 ohm at b and c and at the far end).
std::string page(Int n) {
    std::string p = "BRANCHES:\n 0 1 RE 100.0 1.0\n 2 0 R 100.0\n 3 0 R 100.0\n 4 0 R 100.0\nTLINES:\n";
    for (Int k = 0; k < n; ++k)
        p += " 3 0 1 2 60.0 60.0 100.0 1e-9 1e-9\n 1 4 0.75 450.0 0 0 0 0 0\n 2 5 0.5 250.0 0 0 0 0 0\n"
             " 3 6 0.5 250.0 0 0 0 0 0\n";
    return p;
}

// n three-conductor FRE-DEP lines (inline form, identity transformation, modes of
// 15, 10 and 10 steps), each mode with `poles` surge-impedance poles and as many
// propagation poles.
std::string fredep_page(Int n, Int poles) {
    auto list = [&](Real first, Real step) {
        std::string s;
        for (Int k = 0; k < poles; ++k)
            s += " " + std::to_string(first + step * k) + (k % 6 == 5 || k + 1 == poles ? "\n" : "");
        return s;
    };
    const std::string p = std::to_string(poles);
    const std::string fits = " " + p + " " + p + " 300.0\n" + list(150, 100) + list(100, 100) + " 0 " + p + " 1.0\n" +
                             list(1000, 1000);
    std::string text = "BRANCHES:\n 0 1 RE 100.0 1.0\n 2 0 R 100.0\n 3 0 R 100.0\n 4 0 R 100.0\nTLINES:\n";
    const char* travel[] = {"0.75", "0.5", "0.5"};
    for (Int k = 0; k < n; ++k) {
        text += "FRE-DEP 3 0 1 2\n";
        for (int m = 1; m <= 3; ++m) {
            text += " " + std::to_string(m) + " " + std::to_string(m + 3) + " " + travel[m - 1] + "\n" + fits;
            for (int j = 1; j <= 3; ++j) text += std::string(" 0 0 ") + (j == m ? "1.0" : "0.0") + "\n";
        }
    }
    return text;
}

// Runs the case of `text` for `steps` steps per iteration, timing the line calls.
void run_lines(benchmark::State& state, const std::string& text, Int steps) {
    test::LineCase c;
    c.nodes = 3;
    test::LINE_DYN = nullptr;
    CLOCK = clock_cost();
    for (auto _ : state) {
        SPENT = {};
        test::LINE_DYN = [] {
            if (!TIMEZERO) return;
            UPCALLS.TLINE_STEP = timed_step;
            UPCALLS.TLINE_ENDI = timed_endi;
        };
        const test::ModelRun r = c.run(text, steps);
        if (r.stopped) {
            state.SkipWithError("the test case stopped");
            break;
        }
        state.SetIterationTime(SPENT.count());
    }
}

// Nanoseconds per item, over all iterations.
benchmark::Counter ns_per(const benchmark::State& state, double items) {
    return benchmark::Counter(items * static_cast<double>(state.iterations()) * 1e-9,
                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void line_step(benchmark::State& state) {
    const Int lines = static_cast<Int>(state.range(0)), steps = static_cast<Int>(state.range(1));
    run_lines(state, page(lines), steps);
    const double mode_steps = 3.0 * lines * steps;
    state.counters["ns_per_mode_step"] = ns_per(state, mode_steps);
}

void fredep_step(benchmark::State& state) {
    const Int lines = static_cast<Int>(state.range(0)), poles = static_cast<Int>(state.range(1)), steps = 1000;
    run_lines(state, fredep_page(lines, poles), steps);
    const double mode_steps = 3.0 * lines * steps;
    state.counters["ns_per_mode_step"] = ns_per(state, mode_steps);
    state.counters["ns_per_pole_step"] = ns_per(state, 2.0 * poles * mode_steps);
}

// The fastest of the repetitions: on a shared machine the others carry the
// time the processor spent elsewhere.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

}  // namespace
}  // namespace kesta

BENCHMARK(kesta::line_step)
    ->ArgNames({"lines", "steps"})
    ->Args({10, 2000})
    ->Args({100, 2000})
    ->Args({1000, 200})
    ->UseManualTime()
    ->ComputeStatistics("min", kesta::fastest)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(kesta::fredep_step)
    ->ArgNames({"lines", "poles"})
    ->Args({100, 2})
    ->Args({100, 10})
    ->Args({100, 20})
    ->UseManualTime()
    ->ComputeStatistics("min", kesta::fastest)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
