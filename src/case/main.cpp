#include "case/station.hpp"
#include "run/driver/entry.hpp"

int main(int argc, char** argv) {
    kesta::register_shipped_case();
    return kesta::PROCESS_ENTRY(argc, argv);
}
