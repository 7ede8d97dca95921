// The services of the power electronics and the static var compensators that lower layers call back.
#pragma once

namespace kesta {

// Fills this family's entries of UPCALLS.
void install_powerelec_services();

}  // namespace kesta
