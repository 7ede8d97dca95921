// Least behaviour of the pending services (see pending.hpp).
#include "run/pending.hpp"

namespace kesta {

// ---- DEALLOCALL: nothing allocated by this build is left to release.
void DEALLOCALL() {}

// ---- MONFREE: the monitor lists are not allocated by this build.
void MONFREE() {}

}  // namespace kesta
