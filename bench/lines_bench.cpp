// Three-conductor Bergeron, frequency-dependent modal, phase-domain and MFDTD lines in a
// test case: the per-step line update and the line-end currents, timed over the
// steps after time zero; the rest of the step (the solution, the passes) is not
// timed.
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

// The FRE-PHASE line-constants file of the phase-domain rows: three conductors,
// Yc columns and three delay groups (5, 10 and 15 steps) of `poles` real poles
// each; diagonal residues (the others zero but stepped all the same) that keep H
// below 0.9 at every frequency.
std::string frephase_file(Int poles) {
    auto rec = [](Real x) { return " " + std::to_string(x) + "\n"; };
    auto complex = [&](Real re) { return rec(re) + rec(0.0); };
    std::string f = "FRE-PHASE\nAdmittance\nYc\n 3\nPoles\n";
    for (int i = 1; i <= 3; ++i) {
        f += " " + std::to_string(poles) + "\n";
        for (Int j = 1; j <= poles; ++j) {
            f += complex(-100.0 * j);
            for (int k = 1; k <= 3; ++k) f += complex(k == i ? 1e-3 / poles : 0.0);
        }
    }
    for (int i = 1; i <= 3; ++i)
        for (int k = 1; k <= 3; ++k) f += rec(k == i ? 1.0 / 300 : -1e-5);
    f += "Propagation\nFunction\n 3\nDelays\n" + rec(0.25e-3) + rec(0.5e-3) + rec(0.75e-3) + "Poles\n";
    for (int g = 1; g <= 3; ++g) {
        f += " " + std::to_string(poles) + "\n";
        for (Int j = 1; j <= poles; ++j) f += complex(-1000.0 * j);
    }
    f += "Residues\n";
    for (int g = 1; g <= 3; ++g)
        for (int c = 1; c <= 3; ++c)
            for (int r = 1; r <= 3; ++r)
                for (Int j = 1; j <= poles; ++j) f += complex(c == r ? 300.0 * j / poles : 0.0);
    return f;
}

// n of those lines (header form) from nodes 1..3 of subsystem 1 to nodes 1..3 of
// subsystem 2.
std::string frephase_page(Int n) {
    std::string p = "BRANCHES:\n 0 1 RE 100.0 1.0\n 2 0 R 100.0\n 3 0 R 100.0\n 4 0 R 100.0\nTLINES:\n";
    for (Int k = 0; k < n; ++k) p += test::header_entry("p", 3, " 1 1 2 3 /", " 2 4 5 6 /");
    return p;
}

// The MFDTD line-constants file of the MFDTD rows: three coupled conductors, v dt =
// 15 km (above every wave's step, so the grid is stable), `segments` segments and
// `poles` real poles with diagonal residues.
std::string mfdtd_file(Int segments, Int poles) {
    auto rec = [](const std::string& x) { return " " + x + "\n"; };
    auto upper = [&](const char* diag, const char* off) {
        std::string s;
        for (int i = 1; i <= 3; ++i)
            for (int j = i; j <= 3; ++j) s += rec(i == j ? diag : off);
        return s;
    };
    std::string f = "MFDTD  3 " + std::to_string(poles) + "\n" + rec("3e8") + rec(std::to_string(segments * 15000));
    f += upper("1e-5", "0") + upper("1.6e-6", "2e-7") + upper("0", "0") + upper("1.2e-11", "-1e-12");
    f += rec(std::to_string(poles));
    for (Int p = 1; p <= poles; ++p)
        f += rec("(" + std::to_string(-1000.0 * p) + ", 0)") + upper("(-0.01, 0)", "(-0.001, 0)");
    return f;
}

// Runs the case of `text` for `steps` steps per iteration, timing the line calls;
// `tlo` the text of p.tlo, when the lines need one.
void run_lines(benchmark::State& state, const std::string& text, Int steps, const std::string& tlo = "") {
    test::LineCase c;
    c.nodes = 3;
    if (!tlo.empty()) c.file("p.tlo", tlo);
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

// Terms per line and step of a phase-domain line of K conductors, NG groups and n
// poles in each group and Yc column: line currents, interpolations, propagation
// states, incident-current and history terms.
void frephase_step(benchmark::State& state) {
    const Int lines = static_cast<Int>(state.range(0)), steps = static_cast<Int>(state.range(1));
    constexpr double K = 3, NG = 3, n = 10;
    run_lines(state, frephase_page(lines), steps, frephase_file(static_cast<Int>(n)));
    const double terms = K * K + K * NG + K * NG * n + K * K * NG * (n + 1) + K * K * n;
    state.counters["ns_per_term_step"] = ns_per(state, terms * lines * steps);
    state.counters["ns_per_line_step"] = ns_per(state, 1.0 * lines * steps);
}

// Ten MFDTD lines of three conductors: the cost of a segment in a step, which
// should grow with the poles and stay flat with the segments.
void mfdtd_step(benchmark::State& state) {
    const Int segments = static_cast<Int>(state.range(0)), poles = static_cast<Int>(state.range(1));
    constexpr Int lines = 10, steps = 2000;
    run_lines(state, frephase_page(lines), steps, mfdtd_file(segments, poles));
    state.counters["ns_per_segment_step"] = ns_per(state, 1.0 * lines * segments * steps);
}

// The fastest of the repetitions: on a shared machine the others carry the
// time the processor spent elsewhere.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// Every row: manual time, with the fastest repetition.
void timed_rows(benchmark::internal::Benchmark* b) {
    b->UseManualTime()->ComputeStatistics("min", fastest)->Unit(benchmark::kMillisecond);
}
// Rows of 10, 100 and 1000 lines (the last over fewer steps).
void by_line_count(benchmark::internal::Benchmark* b) {
    b->ArgNames({"lines", "steps"})->Args({10, 2000})->Args({100, 2000})->Args({1000, 200});
    timed_rows(b);
}

}  // namespace
}  // namespace kesta

BENCHMARK(kesta::line_step)->Apply(kesta::by_line_count);

BENCHMARK(kesta::fredep_step)
    ->ArgNames({"lines", "poles"})
    ->Args({100, 2})
    ->Args({100, 10})
    ->Args({100, 20})
    ->Apply(kesta::timed_rows);

BENCHMARK(kesta::frephase_step)->Apply(kesta::by_line_count);

BENCHMARK(kesta::mfdtd_step)
    ->ArgNames({"segments", "poles"})
    ->Args({10, 5})
    ->Args({20, 5})
    ->Args({40, 5})
    ->Args({10, 0})
    ->Args({10, 10})
    ->Apply(kesta::timed_rows);

BENCHMARK_MAIN();
