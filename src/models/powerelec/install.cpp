#include "models/powerelec/install.hpp"

#include "run/upcalls.hpp"

namespace kesta {

// No service of this family is called back yet.
void install_powerelec_services() {}

}  // namespace kesta
