#include "models/lines/install.hpp"

#include "run/upcalls.hpp"

namespace kesta {

// No service of this family is called back yet.
void install_lines_services() {}

}  // namespace kesta
