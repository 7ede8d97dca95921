// The services of the control and measurement functions that lower layers call back.
#pragma once

namespace kesta {

// Fills this family's entries of UPCALLS.
void install_control_services();

}  // namespace kesta
