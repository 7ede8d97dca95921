// The services of the transformers that lower layers call back.
#pragma once

namespace kesta {

// Fills this family's entries of UPCALLS.
void install_transformers_services();

}  // namespace kesta
