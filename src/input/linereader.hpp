// The line reader and the section grammar every text input shares, the section
// skip and search, and the key/value helpers of the keyed sections.
#pragma once

#include "run/inputpos.hpp"
#include "run/types.hpp"

namespace kesta {

// Current section keyword: changed by RDCMNT only at a keyword or a section header.
inline Text72 SECTION;

// Reads lines of CURUNIT until a section header, ENDCASE, ENDFILE, an INCLUDE just
// opened, a MAP: line or a data line (stepped back for the caller's own read).
// Never returns at end of file or on a read error: it stops the run.
void RDCMNT();
// RDCMNT kept to the current file, for records that must follow in it: false when
// the file ends first (its physical end, or an ENDPAGE line, which closes it).
bool RDCMNT_IN_FILE();
// True when the last RDCMNT returned at a data line (stepped back for its caller).
bool rdcmnt_data_waiting();
// A copy of the last line the line reader read.
Text72 LASTLINE();
// The first token of a line: leading blanks, quotes and '#' skipped; ended by a
// blank, '=' or a quote.
Text72 GET_KEY(const Text72& line);
// The text after the first '=' of a line; blank without '='.
Text72 GET_VALUE(const Text72& line);
// The text between the first quote and the next one; without either, a message
// and the name is left unchanged.
void GET_FNAME(const Text72& line, Text72& name);
// Skips the rest of the current section, leaving the next keyword in SECTION.
void NEXTKEY();
// Passes over the lines of `unit` whose first token is blank or begins with '!',
// stepping the unit back before the first other line. The end of the file or a read
// error is reported on the console and the caller goes on.
void SKIPCMNT(const Int& unit);
// Positions the current file after the header of the section named in SECTION;
// stops the run when the file holds no such section.
void GOTOSECTION();

}  // namespace kesta
