// Values the map reader and its section readers write for the rest of the engine.
#pragma once

#include "run/scalars.hpp"  // IIISNP among the run-control values

namespace kesta {

inline Text72 TITLE("**Untitled**");
inline Real SCREEN_PMAX = 2.0;  // scale of the console strip chart
inline Real SCREEN_PMIN = -2.0;

// Page subsystems taken so far in PAGESUBS (NNODE and MAPNUMBERING: run/checks.hpp).
inline Int NSUBS = 0;

// KOB line ends read so far (servers, clients).
inline Int KOBSREAD = 0;
inline Int KOBCREAD = 0;

}  // namespace kesta
