// Least behaviour of the pending services (see pending.hpp).
#include "models/control/pending.hpp"

namespace kesta {

// ---- BUSMONITOR: no monitor in this build; the monitored values stay 0.
void BUSMONITOR() {}

}  // namespace kesta
