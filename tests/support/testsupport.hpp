// Helpers for the tests.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "run/types.hpp"

namespace kesta::test {

// A fresh temporary folder, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }
    // Writes a file below the folder and returns its full path.
    std::filesystem::path write(const std::string& name, const std::string& text) const;

private:
    std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& p);

// Captures what the process writes on standard output between start() and stop().
class StdoutCapture {
public:
    void start();
    std::string stop();

private:
    int saved_ = -1;
    std::filesystem::path file_;
};

// What f writes on standard output.
std::string captured(const std::function<void()>& f);

// What f writes on standard output, and whether it ended in a stop of the run.
struct StopOutcome {
    bool stopped = false;
    std::string out;
};
StopOutcome capture_stop(const std::function<void()>& f);

// The text with its first `from` replaced by `to`; a test failure when it has none.
std::string replaced_once(std::string text, const std::string& from, const std::string& to);

// The lines of a text, without their line ends.
std::vector<std::string> lines_of(const std::string& text);

struct RunResult {
    int status = -1;  // exit status, or -1 when killed by a signal
    std::string out;  // standard output
    std::string err;  // standard error
};

// Limits this process's address space to what it maps now and `extra` bytes more,
// for a forked child that is to meet the limit; false when its mappings cannot be read.
bool limit_address_space(std::size_t extra);

// Bounds for a run of the engine: its address space (ulimit -v, in KiB) and its
// time (a run still going then is ended, status 124); 0 for no bound.
struct RunLimits {
    long vmem_kib = 0;
    int seconds = 0;
};

// Runs the engine with the stand-in case (kesta_bin) with the arguments (a
// shell-quoted string) and the given standard input.
RunResult run_kesta(const std::string& args, const std::string& stdin_text = "",
                    const std::filesystem::path& cwd = {}, const RunLimits& limits = {});
// The same with the executable bin.
RunResult run_engine(const std::string& bin, const std::string& args, const std::string& stdin_text = "",
                     const std::filesystem::path& cwd = {}, const RunLimits& limits = {});

// Allocates the storage arrays for the DIMENSIONS: amounts given as (dimension
// number, amount), every other amount 0.
void allocate_case(std::initializer_list<std::pair<int, Int>> amounts);

// Path of the engine built with the stand-in case (tests/kesta_standin), which
// runs any map file: the one the process tests start.
std::string kesta_bin();
// Path of build/kesta, the engine with the generated case.
std::string case_bin();

}  // namespace kesta::test
