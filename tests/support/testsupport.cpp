/*
 * Gives tests scratch folders, captured standard output, case storage and runs of the engine as a
 * child process. In-process captures point descriptor 1 at a file and read it back; capture_stop
 * also turns the two stop exceptions into a flag. Engine runs go through a shell command whose
 * three streams are files in a TempDir, read before that folder goes.
 */
#include "support/testsupport.hpp"

#include <gtest/gtest.h>

#include "run/stops.hpp"
#include "run/storage_model.hpp"
#include "run/dims.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace kesta::test {

TempDir::TempDir() {
    std::random_device rd;
    auto base = std::filesystem::temp_directory_path();
    for (;;) {
        path_ = base / ("kesta-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
        // False means the name already exists, so the loop draws another number rather than share
        // a folder.
        if (std::filesystem::create_directory(path_)) break;
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    // With ec, a filesystem error here does not throw out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(const std::string& name, const std::string& text) const {
    auto p = path_ / name;
    std::filesystem::create_directories(p.parent_path());
    // The temporary stream closes at the end of this statement, so the text is written out before
    // the path is returned.
    std::ofstream(p, std::ios::binary) << text;
    return p;
}

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void StdoutCapture::start() {
    // Sends text buffered earlier to the original output, keeping it out of the capture.
    std::fflush(stdout);
    file_ = std::filesystem::temp_directory_path() /
            ("kesta-capture-" + std::to_string(::getpid()) + "-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    saved_ = ::dup(1);
    std::FILE* f = std::fopen(file_.c_str(), "w");
    ::dup2(::fileno(f), 1);
    // Closes only the extra descriptor; descriptor 1 keeps the file open.
    std::fclose(f);
}

std::string StdoutCapture::stop() {
    // Must come before descriptor 1 is restored, or the buffered tail would miss the file.
    std::fflush(stdout);
    ::dup2(saved_, 1);
    ::close(saved_);
    std::string s = read_file(file_);
    std::filesystem::remove(file_);
    return s;
}

std::string captured(const std::function<void()>& f) {
    StdoutCapture cap;
    cap.start();
    f();
    return cap.stop();
}

StopOutcome capture_stop(const std::function<void()>& f) {
    StdoutCapture cap;
    cap.start();
    StopOutcome o;
    try {
        f();
    } catch (const StandaloneStop&) {
        o.stopped = true;
    } catch (const FatalCatalogError&) {
        o.stopped = true;
    }
    o.out = cap.stop();
    return o;
}

std::string replaced_once(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << "no " << from;
    // A missing `from` fails the test without ending it, and the text comes back unchanged.
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> v;
    std::istringstream in(text);
    // A final line end adds no empty entry: "a\n\nb\n" gives "a", "" and "b".
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
}

void allocate_case(std::initializer_list<std::pair<int, Int>> amounts) {
    NDUSE.fill(0);
    for (auto [k, n] : amounts) NDUSE(k) = n;
    // Starts nonzero, so the check below passes only if DYNALLOC sets it to 0.
    Int status = -1;
    DYNALLOC(status);
    ASSERT_EQ(status, 0);
}

std::string kesta_bin() { return KESTA_STANDIN_BIN; }
std::string case_bin() { return KESTA_CASE_BIN; }

bool limit_address_space(std::size_t extra) {
    long pages = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    // The first statm field counts pages: 1000 pages of 4096 bytes with extra = 1000000 give a
    // limit of 5096000 bytes.
    const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + extra;
    const rlimit lim{limit, limit};
    setrlimit(RLIMIT_AS, &lim);
    return pages > 0;
}

RunResult run_kesta(const std::string& args, const std::string& stdin_text, const std::filesystem::path& cwd,
                    const RunLimits& limits) {
    return run_engine(kesta_bin(), args, stdin_text, cwd, limits);
}

RunResult run_engine(const std::string& bin, const std::string& args, const std::string& stdin_text,
                     const std::filesystem::path& cwd, const RunLimits& limits) {
    TempDir tmp;
    auto in = tmp.write("stdin", stdin_text);
    auto out = tmp.path() / "stdout";
    auto err = tmp.path() / "stderr";
    std::string cmd;
    // The steps are chained with &&, so a failed cd or ulimit keeps the engine from starting. A
    // relative bin is looked up from cwd.
    if (!cwd.empty()) cmd += "cd '" + cwd.string() + "' && ";
    if (limits.vmem_kib > 0) cmd += "ulimit -v " + std::to_string(limits.vmem_kib) + " && ";
    if (limits.seconds > 0) cmd += "timeout " + std::to_string(limits.seconds) + " ";
    cmd += "'" + bin + "' " + args + " <'" + in.string() + "' >'" + out.string() + "' 2>'" + err.string() + "'";
    int rc = std::system(cmd.c_str());
    RunResult r;
    if (rc != -1 && WIFEXITED(rc)) r.status = WEXITSTATUS(rc);
    r.out = read_file(out);
    r.err = read_file(err);
    return r;
}

}  // namespace kesta::test
