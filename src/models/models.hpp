// Chief header of the model library: the one install point of the models' services.
//
// Layers, lowest first: the foundation (src/run/), then the network, the input and
// the output in a chain, the link beside them on the foundation; the models above
// them all; the driver above the models; the case on top. A lower layer that must
// call a model (the solution re-evaluating a source, a saturation update, the line
// step) does it through UPCALLS, which only this install point fills.
#pragma once

namespace kesta {

// Fills UPCALLS from every model family, and with the snapshot writer and the
// parameter echo of the output. The process entry calls it once; a test
// calls it again after RESTORE_START, which empties UPCALLS.
void install_model_services();

}  // namespace kesta
