#include "models/machines/install.hpp"

#include "run/upcalls.hpp"

namespace kesta {

// No service of this family is called back yet.
void install_machines_services() {}

}  // namespace kesta
