// Run values that the driver and the start-up settings write and the network
// solution reads. Declared in the foundation because their writers sit above it.
#pragma once

#include "run/types.hpp"

namespace kesta {

inline Logical FIRSTRUN(true);  // the run being prepared or run is the first one
inline Logical PLOTREQ;         // a text plot on the console is requested
inline Int NTRFTOT = 0;         // transformers of the case
inline Int NSTORIREC = 1;       // STORI index of the record whose model is being evaluated

}  // namespace kesta
