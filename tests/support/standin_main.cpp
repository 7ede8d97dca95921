// The engine with the stand-in case: what the tests start as a process to run a
// map file of their own.
#include "run/driver/entry.hpp"
#include "support/standin.hpp"

int main(int argc, char** argv) {
    kesta::test::register_standin_case();
    return kesta::PROCESS_ENTRY(argc, argv);
}
