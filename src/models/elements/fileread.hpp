// File-driven sources: FILEREAD and FILEREADT play back a text file of samples,
// interpolated in time; the sample-file helpers are shared with the X-Y tables.
// See fileread.cpp.
#pragma once

#include <string_view>

#include "run/types.hpp"

namespace kesta {

// N values per row of FNAME (len characters as passed); FSMODE 1 spaces the rows
// 1/FS apart, else by their first column; EOFMODE 0 hold, 1 repeat, 2 extrapolate.
void FILEREAD(const char* FNAME, const Int& PATHFLAG, const Int& N, const Int& FSMODE, const Int& EOFMODE,
              const Real& FS, Real* OUT, int len);
// As FILEREAD, the first row at TSTART; before it OUT is 0 (HOLDFLAG 0) or the first row.
void FILEREADT(const char* FNAME, const Int& PATHFLAG, const Int& N, const Int& FSMODE, const Int& EOFMODE,
               const Int& HOLDFLAG, const Real& FS, const Real& TSTART, Real* OUT, int len);

// Sets DATAFNAME to a model's file: "../" and FNAME when PATHFLAG is 0, else FNAME,
// its first token. With check_length, a FNAME longer than the name allows stops the
// run under routine.
void model_file_name(const char* routine, std::string_view fname, Int pathflag, bool check_length);
// Opens the file model_file_name() named on the next unit and returns the unit.
Int open_model_file(const char* routine, std::string_view fname, Int pathflag, bool check_length);
// Stops under routine with head followed by the file's name.
[[noreturn]] void model_file_error(const char* routine, std::string_view head, std::string_view fname, Int pathflag);

}  // namespace kesta
