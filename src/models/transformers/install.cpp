/*
 * Hooks the section reader and saturation step into UPCALLS; repeat calls store the same.
 */
#include "models/transformers/install.hpp"

#include "models/transformers/transformers.hpp"
#include "run/upcalls.hpp"

namespace kesta {

void install_transformers_services() {
    UPCALLS.DSMINT = DSMINT;
    UPCALLS.DSMSAT = DSMSAT;
}

}  // namespace kesta
