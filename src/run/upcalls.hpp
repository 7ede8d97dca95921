// Services that a lower layer calls in a higher one. The higher layer installs its
// routine here at start-up (or a test installs a double); an empty entry means the
// service is not part of this build and the caller applies its least behaviour.
#pragma once

#include "run/types.hpp"

namespace kesta {

struct Upcalls {
    // Network matrix store: frees it (abnormal termination).
    void (*FREEGM)() = nullptr;
    // Transformer and line readers of the map file, and the line pre-scan.
    void (*DSMINT)(Int& pagebase) = nullptr;
    void (*DSLINT)(Int& pagebase, Int& pagessbase, Int& pagecscs, Int& pagecscr) = nullptr;
    void (*DSLINTDIM)() = nullptr;
    // Re-evaluation of a built-in source at the solution point (record in NSTORIREC).
    void (*SRC_EVAL)() = nullptr;
    // Saturation update of a saturable transformer.
    void (*DSMSAT)(const Int& ss, const Int& ntrf) = nullptr;
    // Writes the PARAMETERS: values in force on a unit (output layer).
    void (*WRITEPARM)(const Int& unit) = nullptr;
    // Writes a snapshot now: the front end's request between steps (output layer).
    void (*WRITESNP)() = nullptr;
    // Per-step line update and line-end currents.
    void (*TLINE_STEP)() = nullptr;
    void (*TLINE_ENDI)() = nullptr;
    // Reads the rest of a KOB_PORTS message: the hosts and ports of the KOB line ends.
    void (*REC_KOB_PORT)() = nullptr;
    // Closes the KOB line connections at once (an abnormal stop).
    void (*KOB_CLOSE)() = nullptr;
};

inline Upcalls UPCALLS;

}  // namespace kesta
