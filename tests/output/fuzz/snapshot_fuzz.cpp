// Fuzz target of the snapshot reader. The input is the snapshot a run starts from
// (case.snp); a start must end either loaded or in the usual stop, never in a crash.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "input/units.hpp"
#include "output/snapshot.hpp"
#include "run/run.hpp"
#include "run/stops.hpp"
#include "support/fuzzsetup.hpp"

namespace {

// Every amount of DIMENSIONS: (the first number after a '=' before PARAMETERS:)
// stays below 10, so the storage of one start fits the fuzzer's memory.
bool small_dimensions(std::string_view text) {
    std::string_view dims = text.substr(0, text.find("PARAMETERS:"));
    for (std::size_t eq = dims.find('='); eq != std::string_view::npos; eq = dims.find('=', eq + 1)) {
        std::size_t k = dims.find_first_not_of(' ', eq + 1);
        int digits = 0;
        while (k < dims.size() && dims[k] >= '0' && dims[k] <= '9') ++digits, ++k;
        if (digits > 1) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kesta::test::fuzz_setup_once();
    static std::istringstream no_answers;  // the console gives no port numbers
    std::cin.rdbuf(no_answers.rdbuf());
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!small_dimensions(text)) return 0;
    std::ofstream("case.snp", std::ios::binary) << text;

    using namespace kesta;
    RESTORE_START();
    VERSION = 4.6;
    CURUNIT = REST_UNIT;
    NRUN = 1;
    STARTMODE = "SNAP";
    STARTFILE = "case";
    FINTIM = 1.0;
    try {
        READSNP();
    } catch (const StandaloneStop&) {
    } catch (const FatalCatalogError&) {
    }
    while (CURUNIT > REST_UNIT) CLOSEFILE();
    RESTORE_START();
    return 0;
}
