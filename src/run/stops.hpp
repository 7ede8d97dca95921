// The two ways a run leaves the engine's routines for the process entry.
#pragma once

namespace kesta {

// A fatal data error of the template catalogue (2000 plus its column); the process
// entry closes the link and ends with this message number.
struct FatalCatalogError {
    int number;
};

// A stand-alone stop (abnormal termination without the front end, or a stop that
// ends the process); caught by the process entry after the storage is freed.
struct StandaloneStop {
    int status;
};

// SIGINT or SIGTERM noted while the runs go on (see InterruptCatch); 0 when none.
int interrupt_signal();

// While one lives, SIGINT and SIGTERM only note the signal, so that the run can
// end at a step boundary with its records whole; the old handling comes back with it.
class InterruptCatch {
public:
    InterruptCatch();
    ~InterruptCatch();
    InterruptCatch(const InterruptCatch&) = delete;
    InterruptCatch& operator=(const InterruptCatch&) = delete;
};

}  // namespace kesta
