#include "models/elements/install.hpp"

#include "run/upcalls.hpp"

namespace kesta {

// No service of this family is called back yet.
void install_elements_services() {}

}  // namespace kesta
