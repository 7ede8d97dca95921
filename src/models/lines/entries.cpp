/*
 * Recognises the fixed text that opens the records of a line entry, and reads those records from
 * the current unit for the line models' set-up. A successful read leaves its line in CURLINE, and
 * the failure reports print from there. Reads that fail end in end_of_file or bad_record, neither
 * of which returns, so callers need no status check. Option reading goes one record too far and
 * steps back, leaving the unit before the first record it did not use.
 */
#include "models/lines/entries.hpp"

#include <cmath>

#include "input/input.hpp"
#include "run/messages.hpp"
#include "run/scalars.hpp"

namespace kesta::lines {

namespace {

// substr stops at the end of the record, so one shorter than the key compares unequal instead of
// throwing.
bool starts(std::string_view rec, std::string_view key) { return rec.substr(0, key.size()) == key; }

bool starts_any(std::string_view rec, std::initializer_list<std::string_view> keys) {
    for (std::string_view k : keys)
        if (starts(rec, k)) return true;
    return false;
}

// Strips spaces only; an all-blank field becomes an empty string.
std::string trim_right(std::string_view s) {
    const std::size_t e = s.find_last_not_of(' ');
    return e == std::string_view::npos ? std::string() : std::string(s.substr(0, e + 1));
}

constexpr Int kNone = 0;
constexpr Real kNoReal = 0.0;

}  // namespace

bool header_marker(std::string_view rec) { return starts(rec, "VORIK Line Constants"); }

ModelKind keyword_model(std::string_view rec) {
    if (starts_any(rec, {"FRE-DEP", "Fre-Dep", "fre-dep"})) return kFreDep;
    if (starts_any(rec, {"FRE-PHASE", "Fre-Phase", "fre-phase"})) return kFrePhase;
    if (starts_any(rec, {"MFDTD", "mfdtd"})) return kMfdtd;
    return kBergeron;
}

bool in_line_section() { return SECTION == "TLINES:" || SECTION == "GLOBAL_TLINES:"; }

// With DELT in seconds, T = 0.5 ms at a step of 50e-6 s is 10 steps.
Real travel_steps(Real t_ms) { return 0.001 * t_ms / DELT; }

ModeDelay mode_delay(Real steps, const LineOptions& opt) {
    // A delay beyond this cannot be dimensioned; it keeps the conversion defined.
    constexpr Real kLongest = 1.0e9;
    Real s = steps;
    // The negated test also sends a NaN to one step, which a plain s < 1.0 would let through to
    // the integer conversion.
    if (!(s >= 1.0) || opt.inflength) s = 1.0;
    if (s > kLongest) s = kLongest;
    // For 2.5 steps NOINT gives {3, 0.0}; otherwise the result is {2, 0.5}.
    if (opt.noint) return {static_cast<Int>(std::lround(s)), 0.0};
    const Int n = static_cast<Int>(s);
    return {n, s - n};
}

void EntryReader::name_line(const char* prefix) const {
    (FreeRecord() << (prefix ? prefix : prefix_) << shown_).write();
}

void EntryReader::next() {
    if (!RDCMNT_IN_FILE()) end_of_file();
}

void EntryReader::backspace() { unit_backspace(CURUNIT); }

std::string EntryReader::raw_text() {
    std::string line;
    switch (unit_read(CURUNIT, line)) {
        case UnitStatus::Ok: break;
        case UnitStatus::EndOfFile: end_of_file();
        case UnitStatus::Error: bad_record();
    }
    CURLINE = Text72(line);
    return line;
}

std::string EntryReader::text() {
    next();
    // A section header where a record of the entry belongs.
    if (!rdcmnt_data_waiting()) bad_record();
    return raw_text();
}

bool EntryReader::Source::next_line(std::string& line) {
    const UnitStatus s = unit_read(CURUNIT, line);
    // ListRead only learns that no line came; this flag lets finish report a read error as a bad
    // record, not as end of file.
    if (s == UnitStatus::Error) failed = true;
    if (s != UnitStatus::Ok) return false;
    CURLINE = Text72(line);
    return true;
}

void EntryReader::finish(const ListRead& rd, const Source& src) const {
    if (rd.ok()) return;
    if (rd.status() == ReadStatus::EndOfFile && !src.failed) end_of_file();
    bad_record();
}

void EntryReader::end_of_file() const {
    if (named_) name_line();
    OUTMSG(4, kNone, kNone, kNone, kNoReal, kNoReal, CURLINE.view());
    ABORTRUN(Text12("DSLINT"), 0);  // not reached: message 4 stops the run
}

void EntryReader::bad_record() const { bad_record(LASTLINE()); }

void EntryReader::bad_record(const Text72& line) const {
    CURLINE = line;
    if (named_) name_line();
    OUTMSG(37, kNone, kNone, kNone, kNoReal, kNoReal, CURLINE.view());
    ABORTRUN(Text12("DSLINT"), 0);  // not reached: message 37 stops the run
}

std::string EntryHead::line_name() const {
    // Without a dot, find gives npos and substr keeps the whole name; "a.b.tlo" gives "a".
    const std::size_t dot = outfile.find('.');
    return trim_right(std::string_view(outfile).substr(0, dot));
}

void check_kob_kind(const EntryReader& rd, Int kob) {
    if (kob < kOrdinary || kob > kClient) rd.bad_record();
}

bool name_field(std::string_view rec, std::string_view key, std::string& name) {
    if (!starts(rec, key)) return false;
    // Offset 18 is column 19. A record that ends before it still matches, with an empty name.
    name = rec.size() > 18 ? trim_right(rec.substr(18, 182)) : std::string();
    return true;
}

LineOptions read_options(EntryReader& rd) {
    LineOptions opt;
    for (;;) {
        rd.next();
        if (!rdcmnt_data_waiting()) {
            rd.backspace();  // a section header: the caller's line reader meets it again
            return opt;
        }
        const std::string rec = rd.raw_text();
        if (starts_any(rec, {"NOINT", "noint", "NoInt", "Noint"})) {
            opt.noint = true;
        } else if (starts_any(rec, {"INFLENGTH", "inflength", "InfLength", "Inflength"})) {
            opt.inflength = true;
        } else {
            // The record was already consumed to test it, so it is put back for the caller to read
            // again.
            rd.backspace();
            return opt;
        }
    }
}

}  // namespace kesta::lines
