#include "run/driver/entry.hpp"

#include <cstdio>

namespace kesta {

int PROCESS_ENTRY(int, char**) {
    std::printf(" KESTA\n");
    return 0;
}

}  // namespace kesta
