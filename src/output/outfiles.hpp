// The output files of a run: one ".inf" file describing the channels and numbered
// ".out" files of up to ten channel values per print step each.
#pragma once

#include <string>

#include "run/types.hpp"

namespace kesta {

// OUTUNIT (run control): the unit just below the open value files, value file f
// being on OUTUNIT + f; 0 while none is open.

// Mode 1 opens the output files (writes the ".inf" file and the title line of every
// ".out" file), 3 writes the record of this step, 2 closes them, 0 lists the names
// of the value files of run NRUN.
void OUTPUTFILE(const Int& mode);

// For a stop that leaves the run: flushes and closes the open value files, so that
// every record written is on disk, and marks them closed (OUTUNIT = 0). It never
// stops; a failed flush or close writes "Error occurred while writing output file"
// and gives false. Nothing to close gives true.
bool OUTCLOSEALL();

// One value of a record: the general real field of 23 columns with 14 significant
// digits; values that are not finite as "NaN", "Inf" or "-Inf" right-aligned.
void put_out_value(std::string& line, Real value);

}  // namespace kesta
