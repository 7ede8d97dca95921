// The one-time set-up of a fuzz target: a fresh folder of its own as the working
// folder, and the console's output discarded.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace kesta::test {

inline void fuzz_setup_once() {
    static bool done = false;
    if (done) return;
    done = true;
    char dir[] = "/tmp/kesta-fuzz-XXXXXX";
    if (!::mkdtemp(dir)) std::abort();
    std::filesystem::current_path(dir);
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
}

}  // namespace kesta::test
