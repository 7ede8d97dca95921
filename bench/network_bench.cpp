// The network solution on RLC ladders of N nodes in one subsystem: a 100 V source
// behind 10 ohm at node 1, a series R-L between neighbours, a C to ground at
// every node; and the same ladder with an AC source at every tenth node.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "models/elements/install.hpp"
#include "models/elements/vsource.hpp"
#include "support/netfixture.hpp"

namespace kesta {
namespace {

using test::BranchSpec;
using test::Net;

std::unique_ptr<Net> ladder(Int n, bool interpolate) {
    auto net = std::make_unique<Net>(n, 2 * n + 1, 1, 4 * n + 10);
    net->branch(1, BranchSpec{.from = 0, .to = 1, .R = 10, .source = true, .E = 100});
    for (Int i = 1; i <= n; ++i) {
        net->branch(1, BranchSpec{.from = i, .to = 0, .CuF = 10});
        if (i < n) net->branch(1, BranchSpec{.from = i, .to = i + 1, .R = 0.1, .L = 1e-4});
    }
    net->options(interpolate, true);
    for (int k = 0; k < 5; ++k) net->step();
    return net;
}

void step(benchmark::State& state) {
    const Int n = static_cast<Int>(state.range(0));
    auto net = ladder(n, state.range(1) != 0);
    Int chatter = 0;
    for (auto _ : state) {
        net->step();
        chatter += RETRIANG(1) ? 1 : 0;
    }
    state.counters["chatter_steps"] = chatter;
    state.SetItemsProcessed(state.iterations());  // steps per second
    state.counters["factorisations"] = NTRIANG(1);
    state.counters["ns_per_node"] =
        benchmark::Counter(static_cast<double>(n) * state.iterations() * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One re-factorisation after a conductance change at node m = N x range(1) / 2
// (1 for range(1) = 0).
void refactor(benchmark::State& state) {
    const Int n = static_cast<Int>(state.range(0));
    auto net = ladder(n, true);
    const Int m = state.range(1) == 0 ? 1 : static_cast<Int>(n * state.range(1) / 2);
    GmView gm;
    GETGM(1, gm);
    Real delta = 1e-3;
    for (auto _ : state) {
        gm(m, m) += delta;
        delta = -delta;
        MXINV(1) = m;
        ITRIANG(1);
    }
    state.SetLabel("from node " + std::to_string(m));
}

// The ladder with a source behind 10 ohm from ground to every tenth node, all of
// them 50 Hz sine waves: the built-in AC source that the case sets by its model
// call every step and the solution evaluates again at its solution points (driven
// 1), or the same wave written into the source branches by the case from a table
// of one period (driven 0). The network solves the same moving voltages either
// way, so the difference of the two is the source's own work.
struct SourceLadder {
    static constexpr Int kPeriod = 400;  // steps of 50 us in 20 ms
    std::unique_ptr<Net> net;
    std::vector<Int> sources;
    std::vector<Real> wave;
    bool driven;

    SourceLadder(Int n, bool drive) : driven(drive) {
        const Int count = n / 10;
        net = std::make_unique<Net>(n, 2 * n + 1 + count, 1, 4 * n + 10, 50e-6, count);
        net->branch(1, BranchSpec{.from = 0, .to = 1, .R = 10, .source = true, .E = 100});
        for (Int i = 1; i <= n; ++i) {
            net->branch(1, BranchSpec{.from = i, .to = 0, .CuF = 10});
            if (i < n) net->branch(1, BranchSpec{.from = i, .to = i + 1, .R = 0.1, .L = 1e-4});
            if (i % 10 == 0) sources.push_back(net->branch(1, BranchSpec{.from = 0, .to = i, .R = 10, .source = true, .E = 0}));
        }
        for (Int k = 0; k < kPeriod; ++k) wave.push_back(50.0 * std::sin(314.1592653589793 * k * DELT));
        net->options(true, true);
        install_elements_services();
        for (int k = 0; k < 5; ++k) step();
    }

    // The case's part of a step (the sources), then the solution.
    void step() {
        if (driven) {
            TIMEZERO = NSTEP == 0;
            TIME = NSTEP * DELT;
            TSUB = (NSTEP - 1) * DELT;
            NSTORI = NSTORF = NSTORL = NSTORC = 1;
            const Logical ac(true);
            const Real mag = 50.0, w = 314.1592653589793, angle = 0.0, tramp = 0.0;
            for (const Int b : sources) PVSRC1(1, b, tramp, ac, mag, w, angle);
        } else {
            const Real e = wave[static_cast<std::size_t>(NSTEP % kPeriod)];
            for (const Int b : sources) EBR(b, 1) = e;
        }
        net->step();
    }
};

void source_step(benchmark::State& state) {
    SourceLadder s(static_cast<Int>(state.range(0)), state.range(1) != 0);
    for (auto _ : state) s.step();
    state.SetItemsProcessed(state.iterations());
    state.counters["sources"] = static_cast<double>(s.sources.size());
    state.counters["factorisations"] = NTRIANG(1);
    state.counters["ns_per_source"] =
        benchmark::Counter(static_cast<double>(s.sources.size()) * state.iterations() * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The fastest of the repetitions: on a shared machine the others carry the
// time the processor spent elsewhere.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

BENCHMARK(step)
    ->ArgNames({"nodes", "interpolate"})
    ->ArgsProduct({{100, 1000, 3000}, {1, 0}})
    ->ComputeStatistics("min", fastest);
BENCHMARK(source_step)
    ->ArgNames({"nodes", "driven"})
    ->ArgsProduct({{1000, 3000}, {0, 1}})
    ->ComputeStatistics("min", fastest);
BENCHMARK(refactor)
    ->ArgNames({"nodes", "at"})
    ->ArgsProduct({{100, 1000, 3000}, {0, 1, 2}})
    ->ComputeStatistics("min", fastest);

}  // namespace
}  // namespace kesta

BENCHMARK_MAIN();
