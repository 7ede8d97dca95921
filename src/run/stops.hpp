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

}  // namespace kesta
