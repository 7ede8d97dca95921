// The stand-in case: the engine's tests run map files of every kind through it,
// in process and as the executable tests/kesta_standin (the engine with this case
// in place of the generated one). Its begin and dynamics routines are empty; its
// output routine records the node voltages of subsystem 1 in the output channels,
// so that a case read from its map file alone (branches, transformers and lines of
// its page data files, no models) writes meaningful output.
#pragma once

namespace kesta::test {

// Registers the stand-in's routines with the driver.
void register_standin_case();

}  // namespace kesta::test
