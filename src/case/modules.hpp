// The case's generated modules, Station > Main > Network. See modules.cpp.
#pragma once

namespace kesta::thecase {

// The begin walks, run on the time-zero step of a data start, each after its
// pointer reset.
void DYN_BEGIN();
void OUT_BEGIN();
// The top module's dynamics and output routines, every step.
void STATION_DYN();
void STATION_OUT();

// Registers the four with the driver.
void register_generated_case();

}  // namespace kesta::thecase
