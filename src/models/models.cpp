/*
 * Gathers the installers of six model families and the output's snapshots behind one call, so
 * start-up code needs no family header.
 */
#include "models/models.hpp"

#include "models/control/install.hpp"
#include "models/elements/install.hpp"
#include "models/lines/install.hpp"
#include "models/machines/install.hpp"
#include "models/powerelec/install.hpp"
#include "models/transformers/install.hpp"
#include "output/snapshot.hpp"

namespace kesta {

// The power electronics installer has an empty body, so its call adds nothing to UPCALLS.
void install_model_services() {
    install_elements_services();
    install_control_services();
    install_transformers_services();
    install_lines_services();
    install_powerelec_services();
    install_machines_services();
    install_snapshots();
}

}  // namespace kesta
