#include "input/units.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "run/inputpos.hpp"
#include "run/messages.hpp"
#include "run/run.hpp"
#include "run/storage_model.hpp"

namespace kesta {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

struct UnitReader {
    explicit UnitReader(Int unit) : src(unit), rd(src) {}
    UnitSource src;
    ListRead rd;
};

struct Unit {
    bool reading = false;
    bool included = false;
    // The file's text, tabs as blanks, and each record's place in it; a vector
    // so that the text stays put when the table of units grows.
    std::vector<char> text;
    std::vector<std::pair<std::size_t, std::size_t>> records;  // first column, length
    std::size_t next = 0;  // index of the next record

    std::string_view record(std::size_t k) const { return {text.data() + records[k].first, records[k].second}; }
    dev_t dev = 0;
    ino_t ino = 0;
    std::unique_ptr<std::FILE, FileCloser> out;
    std::unique_ptr<UnitReader> reader;  // made on first use; stays put while the table grows

    void close() { *this = Unit{}; }
};

std::vector<Unit> g_units;

// Process start: every unit closed (files written through one are flushed and
// closed), the stack at its rest value.
const bool restorable = on_restore_start([] {
    g_units.clear();
    CURUNIT = REST_UNIT;
});

Unit* find_unit(Int u) {
    if (u < 0 || static_cast<std::size_t>(u) >= g_units.size()) return nullptr;
    return &g_units[static_cast<std::size_t>(u)];
}

Unit& unit_slot(Int u) {
    if (static_cast<std::size_t>(u) >= g_units.size()) g_units.resize(static_cast<std::size_t>(u) + 1);
    return g_units[static_cast<std::size_t>(u)];
}

std::string file_name() { return std::string(DATAFNAME.trimmed()); }

// Splits a unit's text into records: the line end (LF or CR LF) is removed and a
// tab counts as a blank. A last line without a line end is a record too.
void split_records(Unit& unit) {
    std::vector<char>& text = unit.text;
    char* const last = text.data() + text.size();
    // Tabs are rare: found with memchr, not tested character by character.
    for (char* p = text.data(); p != last && (p = static_cast<char*>(std::memchr(p, '\t', last - p))); ++p) *p = ' ';
    unit.records.clear();
    const std::string_view all(text.data(), text.size());
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t end = all.find('\n', start);
        if (end == std::string_view::npos) end = all.size();
        std::size_t len = end - start;
        if (len > 0 && all[end - 1] == '\r') --len;
        unit.records.emplace_back(start, len);
        start = end + 1;
    }
}

// Loads a regular file for reading; false when it cannot be opened or read.
bool load(Unit& unit, const std::string& name) {
    struct stat st {};
    if (name.empty() || ::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const std::unique_ptr<std::FILE, FileCloser> in(std::fopen(name.c_str(), "rb"));
    if (!in) return false;
    std::vector<char> text;
    char buf[16384];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, in.get())) > 0;) text.insert(text.end(), buf, buf + n);
    if (std::ferror(in.get())) return false;
    unit.text = std::move(text);
    split_records(unit);
    unit.next = 0;
    unit.reading = true;
    unit.dev = st.st_dev;
    unit.ino = st.st_ino;
    return true;
}

// A missing line-constants file: the position of its '.', searched from the right
// among the columns that leave room for the extension; npos when the name is another.
std::size_t line_constants_dot() {
    const std::string_view n = DATAFNAME.view();
    for (std::size_t k = 69; k-- > 0;) {
        if (n[k] != '.') continue;
        const std::string_view ext = n.substr(k, 4);
        if (ext == ".tlo" || ext == ".clo") return k;
    }
    return std::string_view::npos;
}

[[noreturn]] void open_failed(std::string_view what, const char* routine, bool read_mode1) {
    --CURUNIT;
    std::string text = "KESTA: Error while opening file";
    text += what;
    text += ": ";
    text += file_name();
    COMPWARN(0, 0, 1, text);
    if (read_mode1) {
        if (const std::size_t dot = line_constants_dot(); dot != std::string_view::npos) {
            static constexpr const char* advice[] = {
                "From VORIK:",
                "  - Edit the Transmission Line or Cable.",
                "  - Edit the sub-page.",
                "  - Confirm Line Model Selection and Data.",
                "  - Use the right button menu:",
                "     - Create Input File",
                "     - Solve Constants",
                "     - Check for and Correct Errors.",
            };
            (FreeRecord() << "KESTA: Line/Cable Constants has not been").write();
            (FreeRecord() << "       solved for Line/Cable:" << DATAFNAME.view().substr(0, dot)).write();
            for (const char* line : advice) (FreeRecord() << line).write();
        }
    }
    ABORTRUN(Text12(routine), 0);
}

}  // namespace

void OPENFILE() {
    ++CURUNIT;
    Unit& u = unit_slot(CURUNIT);
    u.close();
    if (!load(u, file_name())) {
        open_failed(" for read", "OPENFILE", false);
    }
}

void OPENFILE1(const Int& mode) {
    ++CURUNIT;
    Unit& u = unit_slot(CURUNIT);
    u.close();
    const std::string name = file_name();
    if (mode == 1) {
        if (load(u, name)) return;
        open_failed(" for read", "OPENFILE1", true);
    }
    std::FILE* f = name.empty() ? nullptr : std::fopen(name.c_str(), mode == 2 ? "wx" : "w");
    if (f) {
        u.out.reset(f);
        return;
    }
    open_failed(mode == 2 ? " for write" : "", "OPENFILE1", false);
}

void CLOSEFILE() {
    if (Unit* u = find_unit(CURUNIT)) u->close();
    --CURUNIT;
}

bool close_written_file() {
    bool ok = true;
    if (Unit* u = find_unit(CURUNIT); u && u->out) {
        std::FILE* f = u->out.release();
        ok = std::fflush(f) == 0 && !std::ferror(f);
        ok = std::fclose(f) == 0 && ok;
    }
    CLOSEFILE();
    return ok;
}

UnitStatus unit_read(Int unit, std::string& line) {
    Unit* u = find_unit(unit);
    if (!u || !u->reading) return UnitStatus::Error;
    if (u->next >= u->records.size()) return UnitStatus::EndOfFile;
    line = u->record(u->next++);
    return UnitStatus::Ok;
}

UnitStatus unit_read_view(Int unit, std::string_view& line) {
    Unit* u = find_unit(unit);
    if (!u || !u->reading) return UnitStatus::Error;
    if (u->next >= u->records.size()) return UnitStatus::EndOfFile;
    line = u->record(u->next++);
    return UnitStatus::Ok;
}

void unit_rewind(Int unit) {
    Unit* u = find_unit(unit);
    if (u && u->reading) u->next = 0;
}

void close_unit(Int unit) {
    if (Unit* u = find_unit(unit)) u->close();
    while (CURUNIT > REST_UNIT) {
        const Unit* top = find_unit(CURUNIT);
        if (top && (top->reading || top->out)) break;
        --CURUNIT;
    }
}

ListRead& unit_reader(Int unit) {
    static UnitSource closed_source(-1);
    static ListRead closed(closed_source);  // reads nothing: every statement fails
    Unit* u = find_unit(unit);
    if (!u || !u->reading) {
        closed.restart();
        return closed;
    }
    if (!u->reader) u->reader = std::make_unique<UnitReader>(unit);
    return u->reader->rd;
}

void unit_backspace(Int unit) {
    Unit* u = find_unit(unit);
    if (u && u->reading && u->next > 0) --u->next;
}

bool unit_open_for_read(Int unit) {
    const Unit* u = find_unit(unit);
    return u && u->reading;
}

std::FILE* unit_stream(Int unit) {
    if (unit == MSGUNIT) return stdout;
    Unit* u = find_unit(unit);
    return u ? u->out.get() : nullptr;
}

int include_depth() {
    int n = 0;
    for (Int k = REST_UNIT + 1; k <= CURUNIT; ++k) {
        if (const Unit* u = find_unit(k); u && u->included) ++n;
    }
    return n;
}

bool datafname_already_open() {
    struct stat st {};
    const std::string name = file_name();
    if (name.empty() || ::stat(name.c_str(), &st) != 0) return false;
    for (Int k = REST_UNIT + 1; k <= CURUNIT; ++k) {
        const Unit* u = find_unit(k);
        if (u && u->reading && u->dev == st.st_dev && u->ino == st.st_ino) return true;
    }
    return false;
}

void open_page_file(const char* routine) {
    if (datafname_already_open()) {
        (FreeRecord() << "MAP: names a file that is already open: " << DATAFNAME.trimmed()).write();
        ABORTRUN(Text12(routine), 1);
    }
    OPENFILE();
}

void mark_included() {
    if (Unit* u = find_unit(CURUNIT)) u->included = true;
}

bool UnitSource::next_line(std::string& line) {
    const UnitStatus s = unit_read(unit_, line);
    if (s == UnitStatus::Error) failed_ = true;
    return s == UnitStatus::Ok;
}

}  // namespace kesta
