// PARAMETERS: reader: title, times and the per-subsystem solution options.
#include <cmath>
#include <limits>
#include <string>

#include "input/casedata.hpp"
#include "input/dimensions.hpp"
#include "input/linereader.hpp"
#include "input/units.hpp"
#include "run/messages.hpp"
#include "run/records.hpp"
#include "run/run.hpp"
#include "run/upcalls.hpp"

namespace kesta {

namespace {

[[noreturn]] void stop(Int kind = 1) { ABORTRUN(Text12("RDPARM"), kind); }
void say(std::string_view a, std::string_view b = {}) { (FreeRecord() << a << b).write(); }
void warn(std::string_view text) { COMPWARN(0, 0, 1, text); }

// Shared stop for a malformed value and a failed unit read. It does not return, so callers need no
// error path after it.
[[noreturn]] void read_failed() {
    say("Error while reading data from line:");
    stop();
}

// The first number of a value; false (target unchanged) for a blank value.
template <class T>
bool number(const Text72& value, T& target) {
    // A blank value counts as "not given": the caller's default or earlier setting stays in force.
    if (value.trimmed().empty()) return false;
    // Reading goes into a copy that starts from the current value, so a failed read leaves target
    // untouched, and an item the read does not store keeps what it had.
    T v = target;
    ListRead rd(value.view());
    rd >> v;
    // Text that is not a number stops the run, while a value that ends before any number is
    // treated like a blank one.
    if (rd.status() == ReadStatus::ConvError) read_failed();
    if (rd.status() == ReadStatus::EndOfFile) return false;
    target = v;
    return true;
}

// A time must be a finite number of seconds.
bool time_value(const Text72& key, const Text72& value, Real& target) {
    // target is already overwritten when the finite test runs. That does no harm because the
    // failing branch stops the run, and the callers pass a local and copy it to the global after
    // their own range test.
    if (!number(value, target)) return false;
    if (!std::isfinite(target)) {
        say("ERROR: Time value is not a finite number: ", key.trimmed());
        stop();
    }
    return true;
}

// Fills entries 1..NSUBSYS and leaves later ones alone, so NSUBSYS must hold its final value
// before the PARAMETERS: section is read.
template <class T>
void for_subsystems(FArray<T, 1>& a, T v) {
    for (Int k = 1; k <= NSUBSYS; ++k) a(k) = v;
}

// YES/NO option that can only clear a per-subsystem flag (default true).
void disable_option(const char* key, const Text72& word, FArray<Logical, 1>& flags, const char* notice) {
    // YES is accepted but sets nothing: after a NO line, a later YES does not bring the flags
    // back. The notice is limited to run 1, so it is not repeated in further runs; an unknown word
    // is reported in each run and changes nothing.
    if (word == "NO") {
        for_subsystems(flags, Logical(false));
        if (NRUN == 1) say(notice);
    } else if (!(word == "YES")) {
        say(std::string("Unknown option for ") + key + ": ", word.trimmed());
    }
}

// YES/NO option that can only set a global flag.
void enable_flag(const char* key, const Text72& word, Logical& flag) {
    // NO is accepted without clearing the flag, so a flag that is already true stays true unless
    // the caller resets it first, as USE_SUBSYSDIM does.
    if (word == "YES") {
        flag = true;
    } else if (!(word == "NO")) {
        say(std::string("Unknown option for ") + key + ": ", word.trimmed());
    }
}

void read_parameter_line(const Text72& line) {
    const Text72 key = GET_KEY(line);
    const Text72 value = GET_VALUE(line);
    // The value goes through GET_KEY as well, so option words are compared in the same form as the
    // keys.
    const Text72 word = GET_KEY(value);
    if (key == "TITLE") {
        if (value.trimmed().empty()) {
            TITLE = "***Blank_Title***";
        } else {
            std::string t;
            ListRead rd(value.view());
            rd >> t;
            if (rd.status() == ReadStatus::ConvError) read_failed();
            if (rd.ok()) TITLE = t;
        }
    } else if (key == "VERSION") {
        // The number is parsed and then dropped, but a malformed one still stops the run through
        // number().
        Real v = 0.0;
        number(value, v);
    } else if (key == "TIME_STEP") {
        Real v = DELT;
        if (time_value(key, value, v)) {
            // Written as a negated comparison so that zero and negative values share one refusal.
            // DELT must stay positive because RDPARM later divides by it.
            if (!(v > 0.0)) {
                say("ERROR: Undefined, Zero or Negative time-step");
                stop();
            }
            DELT = v;
        }
    } else if (key == "PRINT_STEP") {
        Real v = 0.0;
        if (time_value(key, value, v)) {
            if (v < 0.0) {
                warn("Negative print-step, timestep would be used as print step");
                PRINT = DELT;
            } else {
                // The print step is never set below the time step known at this point: with DELT
                // 0.001, a PRINT_STEP of 0 gives 0.001. A TIME_STEP line that comes later does not
                // redo this, but RDPARM raises PRINT at the end if DELT has become larger.
                PRINT = std::max(DELT, v);
            }
        }
    } else if (key == "FINISH_TIME") {
        Real v = FINTIM;
        if (time_value(key, value, v)) {
            if (!(v > 0.0)) {
                say("ERROR: Undefined, Zero or Negative finish time");
                stop();
            }
            FINTIM = v;
        }
    } else if (key == "START_TIME") {
        Real v = 0.0;
        if (number(value, v) && v < 0.0) warn("WARNING!: Negative start time");
    } else if (key == "SNAP_TIME") {
        // Zero is a valid snap time, unlike the time step and finish time, which must be positive.
        Real v = TIME;
        if (time_value(key, value, v)) {
            if (v < 0.0) {
                say("ERROR!: Negative snap time");
                stop();
            }
            TIME = v;
        }
    } else if (key == "SNAP_IIISNP") {
        Int v = IIISNP;
        if (number(value, v)) {
            if (v < 0) {
                say("ERROR: Negative snap time");
                stop();
            }
            IIISNP = v;
        }
    } else if (key == "SCREEN_PMAX") {
        number(value, SCREEN_PMAX);
    } else if (key == "SCREEN_PMIN") {
        number(value, SCREEN_PMIN);
    } else if (key == "SOLUTION") {
        // The method is 0 for the subsystems whatever the word says. The word decides just which
        // message appears, and that in run 1 alone.
        for_subsystems(SOLUTION, Int{0});
        if (NRUN == 1) {
            if (word == "TRAPEZOIDAL") {
                say("Solution Method: Trapezoidal Integration");
            } else {
                warn("Unrecognized Solution Method, Defaulting to Trapezoidal");
                say("################## WARNING ##################");
                say("Unrecognized Solution Method: ", word.view().substr(0, 30));
                say("Defaulting to trapezoidal integration method.");
                say("#############################################");
            }
        }
    } else if (key == "CHATTER_LEVEL") {
        Real v = 0.0;
        // A level of zero or less is replaced by 0.001, while 0.5 is stored as 0.5. A blank value
        // leaves the present levels.
        if (number(value, v)) for_subsystems(CHATTER_LEVEL, v > 0.0 ? v : 0.001);
    } else if (key == "SHORT_CIRCUIT") {
        Real r = 0.0;
        // The entry is stored as a reciprocal: 0.0005 becomes 2000. Values up to 1.0e-8 leave the
        // array as it was, which excludes division by zero and keeps the stored number below
        // 1.0e8.
        if (number(value, r) && r > 1.0e-8) for_subsystems(SHORT_CIRCUIT, 1.0 / r);
    } else if (key == "INTERPOLATE") {
        disable_option("INTERPOLATE", word, INTERPOLATE, "Disabling network interpolation.");
    } else if (key == "REMOVE_CHATTER") {
        disable_option("REMOVE_CHATTER", word, REMOVE_CHATTER, "Disabling chatter removal.");
    } else if (key == "DETECT_CHATTER") {
        disable_option("DETECT_CHATTER", word, DETECT_CHATTER, "Disabling chatter detection.");
    } else if (key == "PRINT_DIMENSIONS") {
        enable_flag("PRINT_DIMENSIONS", word, PRINT_DIMENSIONS);
    } else if (key == "USE_SUBSYSDIM") {
        // Cleared first, so the last USE_SUBSYSDIM line decides: NO or an unknown word leaves
        // false, whatever an earlier line set.
        USE_SUBSYSDIM = false;
        enable_flag("USE_SUBSYSDIM", word, USE_SUBSYSDIM);
    } else if (key == "PRINT_PARAMETERS") {
        enable_flag("PRINT_PARAMETERS", word, PRINT_PARAMETERS);
    } else if (key == "ECHO_DATA") {
        enable_flag("ECHO_DATA", word, ECHO_DATA);
    } else if (key == "EXTRAPOLATE") {
        disable_option("EXTRAPOLATE", word, EXTRAPOLATE, "Disabling source extrapolation.");
    } else {
        // An unknown key is reported but not fatal, so the remaining lines of the section are
        // still read.
        warn("RDPARM: Unresolved parameter in Map/Snap file");
        say("WARNING: RDPARM: Unresolved parameter: ", key.trimmed());
        say("in data file: ", DATAFNAME.view().substr(0, 34));
        say("... continuing reading data");
    }
}

}  // namespace

// Needs SECTION to stand at PARAMETERS: already. Each line is applied as it is read, so a repeated
// key takes effect again; the relations between the times are settled after the last line, when
// their order in the file no longer matters.
void RDPARM() {
    if (!(SECTION == "PARAMETERS:")) {
        say("Expecting section PARAMETERS: in map/snap file.");
        say("Instead found section: ", SECTION.trimmed());
        stop(2);
    }
    for (;;) {
        RDCMNT();
        // RDCMNT may have moved SECTION on to the next keyword. Leaving here keeps that section's
        // data unread for its own reader.
        if (!(SECTION == "PARAMETERS:") || !rdcmnt_data_waiting()) break;
        std::string rec;
        const UnitStatus st = unit_read(CURUNIT, rec);
        if (st == UnitStatus::EndOfFile) {
            say("Unexpected End_Of_File");
            stop();
        }
        if (st == UnitStatus::Error) read_failed();
        read_parameter_line(Text72(rec));
    }
    // The hook is optional, and it runs before the adjustments below, so it sees the times as the
    // section left them.
    if (PRINT_PARAMETERS && UPCALLS.WRITEPARM) UPCALLS.WRITEPARM(MSGUNIT);
    if (!(DELT > 0.0)) {
        say("WARNING: Using default time step of 50 usec.");
        stop();
    }
    // This step must precede the finish-time one: together they give DELT <= PRINT <= FINTIM. With
    // DELT 0.01, PRINT 0.001 and FINTIM 0.005, PRINT becomes 0.01 and then FINTIM becomes 0.01.
    if (DELT > PRINT) {
        PRINT = DELT;
        warn("Print time has been adjusted to DELT");
        (FreeRecord() << "WARNING: Print time has been adjusted to " << PRINT).write();
    }
    if (PRINT > FINTIM) {
        FINTIM = PRINT;
        warn("Finish time has been adjusted to PrintTime");
        (FreeRecord() << "WARNING: Finish time has been adjusted to " << FINTIM).write();
    }
    // The step count of the run must be countable.
    if (FINTIM / DELT > static_cast<Real>(std::numeric_limits<Int>::max() - 1)) {
        (FreeRecord() << "ERROR: Finish time " << FINTIM << " is too many time steps of " << DELT).write();
        stop();
    }
}

}  // namespace kesta
