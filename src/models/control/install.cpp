#include "models/control/install.hpp"

#include "run/upcalls.hpp"

namespace kesta {

// No service of this family is called back yet.
void install_control_services() {}

}  // namespace kesta
