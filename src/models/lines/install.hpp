// The services of the transmission lines and cables that lower layers call back.
#pragma once

namespace kesta {

// Fills this family's entries of UPCALLS.
void install_lines_services();

}  // namespace kesta
