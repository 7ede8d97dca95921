/*
 * Sorts the lines of the current input unit into headers, comments and data, and builds section
 * skipping and searching on that. RDCMNT is the centre: it leaves the current keyword in SECTION
 * and, at a data line, steps the unit back and sets a flag. The caller must then read that line
 * itself before calling RDCMNT again, or it gets the same line once more. NEXTKEY and GOTOSECTION
 * put a marker in SECTION and read lines away until a header replaces it. RDCMNT_IN_FILE and
 * GOTOSECTION also set the confining unit, so that the end of that file returns to them.
 */
#include "input/linereader.hpp"

#include <string>

#include "input/units.hpp"
#include "run/messages.hpp"
#include "run/records.hpp"
#include "run/run.hpp"
#include "run/storage_model.hpp"

namespace kesta {

namespace {

// Token scans run to this column, so they need the full padded view of a Text72, not the trimmed
// one.
constexpr std::size_t REC = 72;

// GOTOSECTION confines the line reader to the file it searches: when that unit
// ends (its ENDPAGE line or its physical end), RDCMNT returns instead of reading on.
Int g_confine_unit = 0;
// Set by RDCMNT and cleared by the confined callers, who have no other sign that the file ended.
bool g_confine_hit = false;
bool g_data_waiting = false;

const bool restorable = on_restore_start([] {
    g_confine_unit = 0;
    g_confine_hit = g_data_waiting = false;
    SECTION = Text72();
});

// '#' is skipped in front of a token but does not end one. '=' ends a token but is not skipped, so
// a line starting with '=' has an empty key.
bool is_skip(char c) { return c == ' ' || c == '"' || c == '\'' || c == '#'; }
bool ends_token(char c) { return c == ' ' || c == '=' || c == '"' || c == '\''; }

// The token that starts at or after column `from` (0-based); `end` receives the
// column that ended it.
Text72 token_at(std::string_view line, std::size_t from, std::size_t& end) {
    std::size_t b = from;
    while (b < REC && is_skip(line[b])) ++b;
    // Nothing but skipped characters was left, so column 72 itself is returned; on a blank line
    // that gives a blank token.
    if (b >= REC) {
        end = REC;
        return Text72(line.substr(REC - 1, 1));
    }
    // In "  NODES = 12" the token starts at column 2 and end becomes 7, the blank after it.
    std::size_t e = b;
    while (e < REC && !ends_token(line[e])) ++e;
    end = e;
    return Text72(line.substr(b, e - b));
}

[[noreturn]] void stop(const char* routine, Int kind) { ABORTRUN(Text12(routine), kind); }

void say(std::string_view a, std::string_view b = {}) { (FreeRecord() << a << b).write(); }

// The file name of an INCLUDE line: one free-form text item after the first 'E'.
bool include_name(const Text72& line, Text72& name) {
    const std::string_view v = line.view();
    // In an INCLUDE line the first 'E' is the last letter of the keyword, so the name follows it.
    const std::size_t e = v.find('E');
    if (e == std::string_view::npos) return false;
    std::string item;
    ListRead rd(v.substr(e + 1));
    rd >> item;
    if (!rd.ok() || item.find_first_not_of(' ') == std::string::npos) return false;
    name = item;
    return true;
}

void open_include(const Text72& line) {
    Text72 name;
    if (!include_name(line, name)) {
        say("INCLUDE line without a file name");
        stop("RDCMNT", 1);
    }
    DATAFNAME = name;
    // Refuses a file that includes itself, directly or through others. DATAFNAME has to be set
    // before the test, which works on it.
    if (datafname_already_open()) {
        say("INCLUDE of a file that is already open: ", DATAFNAME.trimmed());
        stop("RDCMNT", 1);
    }
    if (include_depth() >= MAX_INCLUDE_DEPTH) {
        (FreeRecord() << "INCLUDE files nested deeper than " << Int{MAX_INCLUDE_DEPTH} << " levels: "
                      << DATAFNAME.trimmed())
            .write();
        stop("RDCMNT", 1);
    }
    OPENFILE();
    mark_included();
}

// Reads away the waiting data line of a skipped section.
void skip_data_line() {
    // A failure is just reported: both callers go straight on to RDCMNT, which decides whether the
    // run stops.
    std::string_view rec;
    switch (unit_read_view(CURUNIT, rec)) {
        case UnitStatus::Ok: break;
        case UnitStatus::EndOfFile: say("NEXTKEY: Unexpected End_Of_File"); break;
        case UnitStatus::Error: say("NEXTKEY: Error while reading data"); break;
    }
}

}  // namespace

Text72 GET_KEY(const Text72& line) {
    std::size_t end = 0;
    return token_at(line.view(), 0, end);
}

Text72 LASTLINE() { return CURLINE; }

bool rdcmnt_data_waiting() { return g_data_waiting; }

void RDCMNT() {
    g_data_waiting = false;
    for (;;) {
        std::string_view rec;
        const UnitStatus st = unit_read_view(CURUNIT, rec);
        // In a confined file a read error counts as its end too. The unit stays open here, unlike
        // after ENDPAGE.
        if (st != UnitStatus::Ok && CURUNIT == g_confine_unit) {
            g_confine_hit = true;
            return;
        }
        if (st == UnitStatus::EndOfFile) {
            say("End_Of_File while reading data file ", DATAFNAME.trimmed());
            stop("RDCMNT", 1);
        }
        if (st == UnitStatus::Error) {
            (FreeRecord() << "Error Reading Unit# " << CURUNIT).write();
            (FreeRecord() << "Likely file names are: " << DATAFNAME.trimmed() << " " << MAPSNAPNAME.trimmed()).write();
            stop("RDCMNT", 1);
        }
        const Text72 line(rec);
        if (ECHO_DATA) (FreeRecord() << line.trimmed()).write();
        CURLINE = line;
        const Text72 key = GET_KEY(line);
        const std::string_view k = key.trimmed();

        if (k == "ENDPAGE" || k == "ENDPAGE:") {
            SECTION = "ENDPAGE:";
            // Kept because CLOSEFILE moves CURUNIT on to another file.
            const Int closed = CURUNIT;
            CLOSEFILE();
            if (closed == g_confine_unit) {
                g_confine_hit = true;
                return;
            }
            if (!unit_open_for_read(CURUNIT)) {
                say("ENDPAGE closed the last open input file: ", DATAFNAME.trimmed());
                stop("RDCMNT", 1);
            }
            // Reading goes on in the file below, so callers see "ENDPAGE:" only when a data line
            // comes next.
            continue;
        }
        if (k == "ENDCASE" || k == "ENDCASE:") {
            SECTION = "ENDCASE:";
            return;
        }
        if (k == "ENDFILE" || k == "ENDFILE:") {
            SECTION = "ENDFILE:";
            return;
        }
        if (k == "INCLUDE") {
            // Inside a skipped section the named file is not opened.
            if (SECTION == "NEXTKEY:") continue;
            SECTION = "INCLUDE:";
            open_include(line);
            return;
        }
        if (k == "MAP:") {
            SECTION = "MAP:";
            std::size_t end = 0;
            token_at(line.view(), 0, end);
            // In MAP: "p1.dta" the key ends at column 4; the second scan starts at 5, skips the
            // quote and yields p1.dta.
            DATAFNAME = token_at(line.view(), end + 1 < REC ? end + 1 : REC, end);
            return;
        }
        // Tested before the comment rule, so that CX: and CXMAP: in the first column are headers
        // and not comments.
        if (!k.empty() && (k.front() == '{' || k.front() == '}' || k.find(':') != std::string_view::npos)) {
            SECTION = key;
            return;
        }
        if (line[0] == 'C' || line[0] == 'c' || k.empty() || k.front() == '!' || k.front() == '/') continue;
        unit_backspace(CURUNIT);
        g_data_waiting = true;
        return;
    }
}

Text72 GET_VALUE(const Text72& line) {
    const std::string_view v = line.view();
    const std::size_t eq = v.find('=');
    if (eq == std::string_view::npos) return Text72();
    return Text72(v.substr(eq + 1));
}

void GET_FNAME(const Text72& line, Text72& name) {
    // The last column is left out, so an opening quote has at least one column after it. The two
    // kinds of quote may be mixed.
    const std::string_view v = line.view().substr(0, 71);
    const std::size_t open = v.find_first_of("'\"");
    if (open == std::string_view::npos) {
        say("GET_FNAME 01: Cannot extract filename from ", line.view());
        return;
    }
    const std::string_view rest = line.view().substr(open + 1);
    const std::size_t close = rest.find_first_of("'\"");
    if (close == std::string_view::npos) {
        say("GET_FNAME 02: Cannot extract filename from ", line.view());
        return;
    }
    name = rest.substr(0, close);
}

// Unlike RDCMNT, this does not treat a leading 'C' as a comment and leaves SECTION and CURLINE
// alone.
void SKIPCMNT(const Int& unit) {
    for (;;) {
        std::string_view rec;
        switch (unit_read_view(unit, rec)) {
            case UnitStatus::Ok: break;
            case UnitStatus::EndOfFile: say("SKIPCMNT: Unexpected End_Of_File"); return;
            case UnitStatus::Error: say("SKIPCMNT: Error while reading data"); return;
        }
        const Text72 key = GET_KEY(Text72(rec));
        if (key.trimmed().empty() || key.view().front() == '!') continue;
        unit_backspace(unit);
        return;
    }
}

void NEXTKEY() {
    SECTION = "NEXTKEY:";
    for (;;) {
        RDCMNT();
        if (!(SECTION == "NEXTKEY:")) return;
        skip_data_line();
    }
}

bool RDCMNT_IN_FILE() {
    const Int saved_unit = g_confine_unit;
    // The old unit is put back afterwards, so confined reads can nest.
    g_confine_unit = CURUNIT;
    g_confine_hit = false;
    RDCMNT();
    g_confine_unit = saved_unit;
    const bool ended = g_confine_hit;
    g_confine_hit = false;
    return !ended;
}

void GOTOSECTION() {
    const Text72 wanted = SECTION;
    // Cleared so that a data line at the start, which leaves SECTION as it was, cannot pass for
    // the wanted header. The search runs forward from the current position.
    SECTION = Text72();
    const Int saved_unit = g_confine_unit;
    g_confine_unit = CURUNIT;
    g_confine_hit = false;
    RDCMNT();
    for (;;) {
        if (g_confine_hit) {
            g_confine_unit = saved_unit;
            say("ERROR: Could not find section: ", wanted.trimmed());
            stop("GOTOSECTION", 1);
        }
        if (SECTION == wanted) {
            g_confine_unit = saved_unit;
            return;
        }
        SECTION = "NEXTKEY:";
        RDCMNT();
        // NEXTKEY cannot be used here: it does not look at g_confine_hit and would loop at the end
        // of the file.
        while (!g_confine_hit && SECTION == "NEXTKEY:") {
            skip_data_line();
            RDCMNT();
        }
    }
}

}  // namespace kesta
