// The run settings of the start-up: received from the front end (REC_SETTINGS)
// or asked on the console (DIALOG), and the check of a snapshot to start from.
#pragma once

#include "run/run.hpp"

namespace kesta {

// Row counters of the monitor descriptions, for the whole process: the last bus
// row stored and the next branch-group row.
inline Int MONBUSROW = 0;
inline Int MONGRPROW = 1;

// Every setting above, and those of run control, to the defaults of a start;
// the console's differ in the snapshot names.
void start_defaults(bool console);

// Whether STARTFILE can be opened for reading.
bool start_file_readable();

// Connected start: the defaults, then every start-up setting until ST_END, then
// the check of the start file (RP_SNAPSTART for an accepted snapshot). When the
// front end goes away (or sends a bad frame) it throws StandaloneStop{1}.
void REC_SETTINGS();

// Stand-alone start: the same settings asked on the console. The fourth invalid
// answer, and the end of console input, end the process.
void DIALOG();

// A map file name given with ".dat" or ".dta" gets ".map" instead.
void FIXMAPNAME();

// Opens the snapshot named by STARTFILE and accepts it when this engine's version
// wrote it: ok true, start the snapshot's TIME. Every refusal ends the run.
void SNAP_OK(Logical& ok, Real& start);

}  // namespace kesta
