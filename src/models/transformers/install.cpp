#include "models/transformers/install.hpp"

#include "run/upcalls.hpp"

namespace kesta {

// No service of this family is called back yet.
void install_transformers_services() {}

}  // namespace kesta
