// The DIMENSIONS: section: its reader with the case pre-scan, the dimension
// checks and its writer; and the PARAMETERS: reader.
#pragma once

#include <span>
#include <string>

#include "run/storage_model.hpp"
#include "run/types.hpp"

namespace kesta {

// Reads DIMENSIONS: into NDUSE; in the first run of a data start pre-scans the
// case, and in the first run has the storage allocated; then checks the amounts.
void RDDIM();
// A working dimension as its DIMENSIONS: key and amount, e.g. "NODES = 65536".
std::string dimension_name(int k);
// Writes the one-line report of an allocation request that could not be had.
void say_request(std::span<const TableRequest> tables);
// Stops the run when a required amount exceeds its working dimension.
void NDCHECK();
// Writes the DIMENSIONS: section (amounts required and allocated) on a unit.
void WRITEDIM(const Int& unit);
// Reads PARAMETERS: (times, title, solution options).
void RDPARM();

}  // namespace kesta
