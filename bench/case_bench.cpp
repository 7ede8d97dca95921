// The sample of samples/station run to its finish time (0.2 s in 4000 steps of
// 50 us) through the case table with the generated modules, stand-alone and
// without output files: the map and page files read, the begin walks, every step.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "case/modules.hpp"
#include "models/models.hpp"
#include "run/driver/case_table.hpp"
#include "run/run.hpp"
#include "run/storage_model.hpp"
#include "support/modelcase.hpp"
#include "support/testsupport.hpp"

namespace kesta {
namespace {

namespace fs = std::filesystem;

constexpr double kFinishTime = 0.2;  // the sample's FINISH_TIME

void sample_run(benchmark::State& state) {
    // The run folder, and the R-L-C data file above it.
    const test::TempDir root;
    const fs::path sample = fs::path(KESTA_SAMPLES) / "station", run = root.path() / "run";
    fs::copy_file(sample / "RLC_DATA.TXT", root.path() / "RLC_DATA.TXT");
    fs::copy(sample / "run", run);
    fs::copy_file(run / "station.map", run / "case.map");
    Int steps = 0;
    for (auto _ : state) {
        RESTORE_START();
        install_model_services();
        thecase::register_generated_case();
        const test::ModelRun r = test::simulate_map_in(run);
        if (r.stopped) {
            state.SkipWithError("the sample stopped");
            break;
        }
        steps = NSTEP;
    }
    // Simulated seconds per second: the factor over real time.
    state.counters["realtime_factor"] = benchmark::Counter(kFinishTime * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["us_per_step"] = benchmark::Counter(1e-6 * steps * state.iterations(),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(sample_run)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kesta

BENCHMARK_MAIN();
