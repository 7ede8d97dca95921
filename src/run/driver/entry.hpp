// The process entry: reads the command line and runs the engine.
#pragma once

namespace kesta {

// Returns the process exit status.
int PROCESS_ENTRY(int argc, char** argv);

}  // namespace kesta
