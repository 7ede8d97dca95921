// The file names of snapshots, formed from a 34-character name of the run settings.
// Used where a snapshot is written or read and where a snapshot start is checked.
#pragma once

#include <string>

#include "run/types.hpp"

namespace kesta {

// The base of a snapshot name: the folder part as it stands, then the last path
// component up to its first blank or '.' among its first 28 characters (with
// neither there, its first 28 characters).
std::string snap_base(const Text34& name);
// One file for every snapshot of a kind: the base and ".snp".
std::string snap_single_name(const Text34& name);
// Numbered files: the base, "_", the two-digit number and ".snp".
std::string snap_numbered_name(const Text34& name, Int number);
// The snapshot a run starts from: a name of exactly "input_snap" as it stands,
// any other in the single-file form.
std::string snap_start_name(const Text34& name);

}  // namespace kesta
