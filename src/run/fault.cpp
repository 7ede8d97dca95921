/*
 * Reports an index outside its extents on standard error, then aborts the process without
 * returning. Index 5 against extent 4 of GM prints "GM(5) outside extents (4)".
 */
#include <cstdio>
#include <cstdlib>

#include "run/types.hpp"

namespace kesta {

[[noreturn]] void program_fault(const char* what, const char* name, const std::int64_t* idx, int nidx,
                                const std::int64_t* ext, int next) {
    // Flushed first because abort need not write out buffered output.
    std::fflush(stdout);
    std::fprintf(stderr, "KESTA program fault: %s: %s(", what, name);
    for (int k = 0; k < nidx; ++k) std::fprintf(stderr, "%s%lld", k ? "," : "", static_cast<long long>(idx[k]));
    std::fprintf(stderr, ") outside extents (");
    for (int k = 0; k < next; ++k) std::fprintf(stderr, "%s%lld", k ? "," : "", static_cast<long long>(ext[k]));
    std::fprintf(stderr, ")\n");
    std::abort();
}

}  // namespace kesta
