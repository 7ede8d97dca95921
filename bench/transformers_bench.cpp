// Saturation of 100 three-phase UMEC transformers (core type 2, six windings, 19
// branches) in one test case, every core driven onto its saturated segments and
// the ramp on: one DSMSAT pass over all of them, timed after the set-up.
#include <benchmark/benchmark.h>

#include <string>

#include "models/transformers/transformers.hpp"
#include "run/run.hpp"
#include "support/modelcase.hpp"

namespace kesta {
namespace {

// The TRAFOS dimension below spells this count out as 100, so the two must change together.
constexpr Int kTransformers = 100;

void saturation(benchmark::State& state) {
    std::string branches, section;
    for (Int k = 1; k <= 6; ++k) branches += " " + std::to_string(k) + " 0 R 1000\n";
    for (Int t = 1; t <= kTransformers; ++t) {
        section += "6 1 /\n";
        for (Int k = 1; k <= 6; ++k) section += " " + std::to_string(k) + " 0 1 1\n";
        section += " 1 1 1 1 1 1 1\n 1 1\n 1 1 2 1.5 /\n 0 19 2\n";
    }
    test::ModelCase c({.nodes = 6,
                       .branches = {branches + "TRANSFORMERS:\n" + section},
                       .dimensions = " WINDINGS = 6\n TRAFOS = 100\n"});
    c.begin([] {
        for (Int t = 1; t <= kTransformers; ++t) {
            // UMECIN is one block shared by all the set-up calls, so it is cleared and refilled
            // before each: x goes to entries 9 to 12, y to 19 to 22.
            for (Int f = 1; f <= 28; ++f) UMECIN(f) = 0.0;
            const Real x[4] = {1, 2, 10, 100}, y[4] = {1.0, 1.1, 1.2, 1.3};
            for (Int p = 0; p < 4; ++p) {
                UMECIN(9 + p) = x[p];
                UMECIN(19 + p) = y[p];
            }
            UMEC_TF_3P2W(t, 2, 100, 50, 0.1, 230, 115, 1, 1, 1, 1, 1);
        }
    });
    c.each_step([&] {
        // The whole timing loop runs inside this one step, which keeps the set-up out of the
        // measured time.
        if (NSTEP != 1) return;
        for (Int t = 1; t <= kTransformers; ++t) {
            TRSATACT(t) = 1;
            TRSATRAMP(t) = 1.0;
            // Branches 1, 3 and 5 get +1.5 times TRBHB(1, t), branches 2, 4 and 6 get -1.5 times
            // it.
            for (Int k = 1; k <= 6; ++k) TRBRFLUX(k, t) = (k % 2 ? 1.5 : -1.5) * TRBHB(1, t);
        }
        const Int ss = 1;
        for (auto _ : state)
            for (Int t = 1; t <= kTransformers; ++t) DSMSAT(ss, t);
        // The inverted rate is time per transformer: 1000 iterations in 0.05 s give 0.1 / 0.05 =
        // 2, inverted 0.5 us.
        state.counters["us_per_transformer_step"] =
            benchmark::Counter(static_cast<double>(kTransformers) * state.iterations() * 1e-6,
                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    });
    c.run(2);
}
BENCHMARK(saturation)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kesta

BENCHMARK_MAIN();
