// Services of the front-end link that callers need before their owner has built
// them. Without a link nothing connects, nothing is sent and nothing waits.
#pragma once

#include "link/link.hpp"
#include "run/types.hpp"

namespace kesta {

// Run-time messages. GET_MESSAGES waits for messages whenever no steps are granted.
void GET_MESSAGES(Int& granted, Int& endcode);
void SEND_MONITOR();
void SEND_MONVALS();
void SEND_TXARRAY();
void SEND_PERCENT(const Int& flag);
void RESET_BUTTON();
void CLR_MONLIST();

}  // namespace kesta
