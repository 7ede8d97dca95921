#include "models/elements/install.hpp"

#include "models/elements/vsource.hpp"
#include "run/upcalls.hpp"

namespace kesta {

// The solution re-evaluates the built-in AC sources at its solution point.
void install_elements_services() { UPCALLS.SRC_EVAL = SRC_EVAL; }

}  // namespace kesta
