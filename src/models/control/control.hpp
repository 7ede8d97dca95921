// Chief header of the control and measurement functions.
#pragma once

namespace kesta {

// The bus and branch-flow monitor of the front end: filtered bus voltages into
// MONBUSV, and the current, active and reactive power of each branch group into
// MONGRPV. Every step of a connected run.
void BUSMONITOR();

}  // namespace kesta
