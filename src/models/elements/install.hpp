// The services of the sources, breakers and passive elements that lower layers call back.
#pragma once

namespace kesta {

// Fills this family's entries of UPCALLS.
void install_elements_services();

}  // namespace kesta
