// Writing and reading a snapshot of the network benchmark's 1000-node RLC ladder
// with 100,000 STOR words: one buffered pass each, linear in the file's size.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "input/units.hpp"
#include "output/snapshot.hpp"
#include "run/snapfiles.hpp"
#include "support/netfixture.hpp"

namespace kesta {
namespace {

namespace fs = std::filesystem;

constexpr Int kNodes = 1000;
constexpr Int kStor = 100000;

// The ladder after a few steps, with its STOR words, in a folder of its own.
struct Case {
    fs::path dir = fs::temp_directory_path() / ("kesta-snapbench-" + std::to_string(::getpid()));
    std::unique_ptr<test::Net> net;
    Case() {
        fs::create_directories(dir);
        fs::current_path(dir);
        net = std::make_unique<test::Net>(kNodes, 2 * kNodes + 1, 1, 4 * kNodes + 10);
        net->branch(1, test::BranchSpec{.from = 0, .to = 1, .R = 10, .source = true, .E = 100});
        for (Int i = 1; i <= kNodes; ++i) {
            net->branch(1, test::BranchSpec{.from = i, .to = 0, .CuF = 10});
            if (i < kNodes) net->branch(1, test::BranchSpec{.from = i, .to = i + 1, .R = 0.1, .L = 1e-4});
        }
        for (int k = 0; k < 5; ++k) net->step();
        NDUSE(4) = NTRFTOT;  // the amounts in use, as the first step's storage check leaves them
        NDUSE(10) = ND(10) = kStor;
        STOR.allocate(kStor);
        for (Int k = 1; k <= kStor; ++k) STOR(k) = 1.0 / k;
        VERSION = 4.6;
        PRINT = DELT;
        FINTIM = 1.0;
        TIME = NSTEP * DELT;
        MAPFNAME = "ladder.map";
        SNAPFNAME = "ladder";
        STARTFILE = "ladder";
        CURUNIT = REST_UNIT;
        NRUN = 2;  // the storage stays as allocated
        STARTMODE = "SNAP";
    }
    ~Case() {
        fs::current_path(fs::temp_directory_path());
        fs::remove_all(dir);
    }
};

Case& the_case() {
    static Case c;
    return c;
}

// Console lines of the writer and the reader go nowhere while they are timed.
struct Quiet {
    int saved = -1;
    Quiet() {
        std::fflush(stdout);
        saved = ::dup(1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::close(null);
    }
    ~Quiet() {
        std::fflush(stdout);
        ::dup2(saved, 1);
        ::close(saved);
    }
};

void write_snapshot(benchmark::State& state) {
    Case& c = the_case();
    for (auto _ : state) {
        Quiet q;
        WRITESNP();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(fs::file_size(c.dir / "ladder.snp")) * state.iterations());
}

void read_snapshot(benchmark::State& state) {
    Case& c = the_case();
    {
        Quiet q;
        WRITESNP();
    }
    for (auto _ : state) {
        Quiet q;
        CURUNIT = REST_UNIT;
        READSNP();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(fs::file_size(c.dir / "ladder.snp")) * state.iterations());
}

BENCHMARK(write_snapshot)->Unit(benchmark::kMillisecond);
BENCHMARK(read_snapshot)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kesta

BENCHMARK_MAIN();
