// The sample of samples/station copied into a temporary folder: its run folder
// (map, page files, console answers) and the R-L-C data file one level above it,
// where the case's "..\RLC_DATA.TXT" finds it. Also the sample's source data, for
// expected values worked out apart from the engine.
#pragma once

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "support/testsupport.hpp"

namespace kesta::test {

inline constexpr double kStationDelt = 50e-6;
inline constexpr double kVm = 187.79421361337702;     // 230 kV line to line, peak phase
inline constexpr double kOmega = 376.99111843077515;  // 2 pi 60
inline constexpr double kTramp = 1e-4;
inline constexpr double kThird = 2.0 * 3.14159265358979323846 / 3.0;

// The ramp of the sources at time t: 0 at time zero, 0.5 one step later, then 1.
inline double ramp(double t) { return std::min(t / kTramp, 1.0); }

class StationSample {
public:
    StationSample() {
        namespace fs = std::filesystem;
        const fs::path from = fs::path(KESTA_SAMPLES) / "station";
        fs::copy_file(from / "RLC_DATA.TXT", root_.path() / "RLC_DATA.TXT");
        fs::copy(from / "run", run());
    }
    std::filesystem::path run() const { return root_.path() / "run"; }
    std::string text(const std::string& name) const { return read_file(run() / name); }
    void write(const std::string& name, const std::string& text) const { root_.write("run/" + name, text); }
    // Replaces the first `from` of a file of the run folder (a test failure without one).
    void edit(const std::string& name, const std::string& from, const std::string& to) const {
        write(name, replaced_once(text(name), from, to));
    }

private:
    TempDir root_;
};

}  // namespace kesta::test
