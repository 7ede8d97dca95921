// Least behaviour of the pending services (see pending.hpp).
#include "link/pending.hpp"

#include "run/run.hpp"

namespace kesta {

// ---- Run-time messages: without a front end there is nothing to wait for.
void GET_MESSAGES(Int&, Int& endcode) { endcode = 1; }
void SEND_MONITOR() {}
void SEND_MONVALS() {}
void SEND_TXARRAY() {}
void SEND_PERCENT(const Int&) {}
void RESET_BUTTON() {}
void CLR_MONLIST() {}

}  // namespace kesta
