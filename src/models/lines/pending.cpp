// Least behaviour of the pending services (see pending.hpp).
#include "models/lines/pending.hpp"

namespace kesta {

// ---- KOB_INIT, SEND_KOBLIST: no coupled lines in this build.
void KOB_INIT() {}
void SEND_KOBLIST() {}

}  // namespace kesta
