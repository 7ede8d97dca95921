// The services of the rotating machines that lower layers call back.
#pragma once

namespace kesta {

// Fills this family's entries of UPCALLS.
void install_machines_services();

}  // namespace kesta
