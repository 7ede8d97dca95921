/*
 * Registers the generated case, then returns PROCESS_ENTRY's result as exit status.
 */
#include "case/modules.hpp"
#include "run/driver/entry.hpp"

int main(int argc, char** argv) {
    kesta::thecase::register_generated_case();
    return kesta::PROCESS_ENTRY(argc, argv);
}
