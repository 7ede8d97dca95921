// Fuzz target of the line reader and the map-file reader. The input is split at
// lines "@@" into the map file case.map and the page files p1.dta, p2.dta, ...;
// a run must end either loaded or in the usual stop, never in a crash.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "input/input.hpp"
#include "network/gmstore.hpp"
#include "run/run.hpp"
#include "run/storage_model.hpp"
#include "run/stops.hpp"
#include "support/fuzzsetup.hpp"

namespace {

// Dimensions stay small so the storage of one run fits the fuzzer's memory.
bool small_numbers(std::string_view text) {
    int run = 0;
    for (char c : text) {
        run = (c >= '0' && c <= '9') ? run + 1 : 0;
        if (run > 2) return false;
    }
    return true;
}

void free_storage() {
    kesta::DEALLOCALL();
    kesta::Int status = 0;
    kesta::FREEGM(status);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kesta::test::fuzz_setup_once();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!small_numbers(text)) return 0;
    int part = 0;
    std::size_t pos = 0;
    while (pos <= text.size() && part < 4) {
        std::size_t end = text.find("\n@@\n", pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string name = part == 0 ? "case.map" : "p" + std::to_string(part) + ".dta";
        std::ofstream(name, std::ios::binary) << text.substr(pos, end - pos);
        pos = end + 4;
        ++part;
    }
    for (; part < 4; ++part) std::filesystem::remove("p" + std::to_string(part) + ".dta");

    using namespace kesta;
    CURUNIT = REST_UNIT;
    NRUN = 1;
    STARTMODE = "DATA";
    STARTFILE = "case.map";
    ECHO_DATA = false;
    USE_SUBSYSDIM = false;
    try {
        READDATA();
    } catch (const StandaloneStop&) {
    } catch (const FatalCatalogError&) {
    }
    while (CURUNIT > REST_UNIT) CLOSEFILE();
    free_storage();
    return 0;
}
