// Services of the control and measurement functions that callers need before their
// owner has built them. Each has the least behaviour its callers need.
#pragma once

namespace kesta {

// Monitored bus voltages and branch-group flows of the present step.
void BUSMONITOR();

}  // namespace kesta
