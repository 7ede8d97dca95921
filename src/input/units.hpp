// The stack of input units: each unit is one file's records and a cursor, so a
// reader can step back exactly one record. Files written through a unit keep a
// stream instead.
#pragma once

#include <cstdio>
#include <string>

#include "run/records.hpp"
#include "run/types.hpp"

namespace kesta {

inline constexpr Int REST_UNIT = 49;  // the stack's rest value; never opened
inline constexpr Int MAP_UNIT = 50;   // the map file
inline constexpr int MAX_INCLUDE_DEPTH = 32;

// Unit number of the top of the stack, the unit every reader reads.
inline Int CURUNIT = REST_UNIT;

// Opens DATAFNAME for reading on CURUNIT + 1. Returns only on success.
void OPENFILE();
// Opens DATAFNAME on CURUNIT + 1: mode 1 an existing file for reading, mode 2 a new
// file for writing, any other mode a file for writing that may or may not exist.
void OPENFILE1(const Int& mode);
// Closes unit CURUNIT and steps the stack down by one.
void CLOSEFILE();
// CLOSEFILE for a file being written: false when its records could not all be
// written out (the unit is closed and the stack stepped down all the same).
bool close_written_file();

enum class UnitStatus { Ok, EndOfFile, Error };

// The next record of a unit (the whole line, tabs as blanks, no line end); a unit
// that is not open for reading gives Error.
UnitStatus unit_read(Int unit, std::string& line);
// The next record of a unit without a copy; the view lasts while the unit stays open.
UnitStatus unit_read_view(Int unit, std::string_view& line);
// Steps a reading unit back by one record.
void unit_backspace(Int unit);
// Puts a reading unit back at its first record.
void unit_rewind(Int unit);
// Closes one unit that a model keeps open across steps, wherever it sits on the
// stack; the top then steps down past the units no longer open.
void close_unit(Int unit);
bool unit_open_for_read(Int unit);
// The stream of a unit opened for writing (standard output for the console unit MSGUNIT), or null.
std::FILE* unit_stream(Int unit);
// The number of open units above the rest unit that were opened by INCLUDE lines.
int include_depth();
// True when the file DATAFNAME names is open for reading on one of the stack's units.
bool datafname_already_open();
// Opens the page data file named by a MAP: line (DATAFNAME) as OPENFILE does; a
// page file that is already open (a MAP: line naming its own file or one below
// it) stops the run under the routine's name instead of opening it again.
void open_page_file(const char* routine);
// Marks the top unit as opened by an INCLUDE line.
void mark_included();

// The free-form reader's view of a unit: each request takes the unit's next record.
class UnitSource;
// The free-form reader of a reading unit, kept with the unit so that a row read on
// every step reuses its buffers; call restart() before each statement. A unit that
// is not open for reading yields no record: each statement ends as at its file's end.
ListRead& unit_reader(Int unit);

class UnitSource : public LineSource {
public:
    explicit UnitSource(Int unit) : unit_(unit) {}
    bool next_line(std::string& line) override;
    bool failed() const { return failed_; }

private:
    Int unit_;
    bool failed_ = false;
};

}  // namespace kesta
