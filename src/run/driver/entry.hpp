// The process entry: reads the command line and runs the engine.
#pragma once

namespace kesta {

// Returns the process exit status.
int PROCESS_ENTRY(int argc, char** argv);

// The exit status of a status code: a non-zero code whose low 8 bits are 0 (which
// the system would show as success) gives 255.
int exit_status(int code);

}  // namespace kesta
