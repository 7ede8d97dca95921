// Control blocks in a test case: 10,000 block calls in the dynamics pass of every
// step, run through the case table like a generated module's calls. Only the calls
// of the steps after time zero are timed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "models/control/classic.hpp"
#include "run/run.hpp"
#include "support/modelcase.hpp"

namespace kesta {
namespace {

// The blocks of the mix, one line each; the calls go round the mix in this order.
struct BlockCall {
    const char* name;
    Real (*call)(const Real& x);
    Int stor;  // STOR words per call
};
constexpr BlockCall kMix[] = {
    {"REALPOLE", [](const Real& x) { return REALPOLE(1.0, 0.01, x); }, 2},
    {"LEADLAG", [](const Real& x) { return LEADLAG(0.05, 0.01, 1.0, x); }, 2},
    {"PICTRL", [](const Real& x) { return PICTRL(2.0, 0.01, -1.0, 1.0, 0.0, x); }, 3},
    {"RATELIM", [](const Real& x) { return RATELIM(200.0, 200.0, x); }, 3},
    {"SECORD", [](const Real& x) { return SECORD(1, 1.0, 0.7, 314.159, x); }, 5},
};
constexpr Int kMixSize = sizeof kMix / sizeof kMix[0];
constexpr Int kCalls = 10000;
static_assert(kCalls % kMixSize == 0);

Int stor_words() {
    Int n = 0;
    for (const BlockCall& b : kMix) n += b.stor;
    return n * (kCalls / kMixSize);
}

void control_step(benchmark::State& state) {
    const Int steps = static_cast<Int>(state.range(0));
    std::vector<Real> x(kCalls);
    std::chrono::duration<double> spent{};
    test::ModelCase c({.subsystems = 0, .dimensions = " STOR = " + std::to_string(stor_words()) + "\n"});
    c.dynamics([&] {
        // Inputs that move every step, so the limiters and integrators work.
        for (Int k = 0; k < kCalls; ++k) x[k] = std::sin(0.01 * NSTEP + 1e-3 * k);
        const auto t0 = std::chrono::steady_clock::now();
        Real sum = 0;
        for (Int k = 0; k < kCalls; k += kMixSize) {
            for (Int j = 0; j < kMixSize; ++j) sum += kMix[j].call(x[k + j]);
        }
        benchmark::DoNotOptimize(sum);
        if (!TIMEZERO) spent += std::chrono::steady_clock::now() - t0;
    });
    for (auto _ : state) {
        spent = {};
        const test::ModelRun r = c.run(steps);
        if (r.stopped) {
            state.SkipWithError("the test case stopped");
            break;
        }
        state.SetIterationTime(spent.count());
    }
    std::string mix;
    for (const BlockCall& b : kMix) mix += (mix.empty() ? "" : " ") + std::string(b.name);
    state.SetLabel(mix);
    const double calls = static_cast<double>(kCalls) * steps;
    state.SetItemsProcessed(static_cast<std::int64_t>(calls) * state.iterations());  // block calls per second
    state.counters["ns_per_call"] =
        benchmark::Counter(calls * state.iterations() * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace
}  // namespace kesta

BENCHMARK(kesta::control_step)->Arg(200)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
