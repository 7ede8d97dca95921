// Line entries of TLINES: and GLOBAL_TLINES: sections and the head of a
// line-constants file, as the pre-scan and the set-up both read them: the header
// records, the model keyword, the option records, travel times in steps, and the
// reports of a record that ends early or does not read.
#pragma once

#include <string>
#include <string_view>

#include "run/records.hpp"
#include "run/types.hpp"

namespace kesta::lines {

// Columns of TLINETAB.
enum TabCol : Int {
    kModel = 1,
    kIndex = 2,
    kOffset = 3,
    kKob = 4,
    kCount = 5,
    kSend1 = 6,   // then its count; receive start and count; the same for end 2
    kRecv1 = 8,
    kSend2 = 10,
    kRecv2 = 12,
};

// Model kinds in column 1 and KOB kinds in column 4.
enum ModelKind : Int { kClientRow = -1, kBergeron = 0, kFreDep = 1, kFrePhase = 2, kMfdtd = 3 };
enum KobKind : Int { kOrdinary = 0, kServer = 1, kClient = 2 };

// Record 1 of a header-form entry.
bool header_marker(std::string_view rec);
// The model a keyword record selects (anything unrecognised is a Bergeron line).
ModelKind keyword_model(std::string_view rec);

// True when a section header of a line section is in SECTION.
bool in_line_section();

struct LineOptions {
    bool noint = false;
    bool inflength = false;
};

// A mode's travel time T (milliseconds) in time steps.
Real travel_steps(Real t_ms);
// Whole steps and fraction of a mode's delay: at least one step; NOINT rounds to
// whole steps, halves away from zero; an infinite-length line takes one step.
struct ModeDelay {
    Int n;
    Real frac;
};
ModeDelay mode_delay(Real steps, const LineOptions& opt);

// Reads the records of one entry from the current unit. A record missing before the
// file ends writes the name line (once the entry has one) and message 4; a record
// that does not read writes it and message 37 with the last line read.
class EntryReader {
public:
    // prefix: the name line's text before the name ("Line/Cable Name: ").
    explicit EntryReader(const char* prefix) : prefix_(prefix) {}
    // The name the name line shows, and from when on the reports carry it.
    void show(std::string_view shown) { shown_ = shown; }
    void set_named() { named_ = true; }
    bool named() const { return named_; }
    const std::string& shown() const { return shown_; }
    // Writes the name line, with another prefix when one is given.
    void name_line(const char* prefix = nullptr) const;

    // The next record after comments and blank lines, whole.
    std::string text();
    // The next record as it stands (no line reader before it).
    std::string raw_text();
    // One list-directed statement on the current unit; f(ListRead&) takes the items.
    template <class F>
    void list(F&& f) {
        Source src;
        ListRead rd(src);
        f(rd);
        finish(rd, src);
    }
    // RDCMNT before a record that must follow in this file.
    void next();
    void backspace();

    [[noreturn]] void end_of_file() const;
    [[noreturn]] void bad_record() const;
    // The same report for a record read earlier.
    [[noreturn]] void bad_record(const Text72& line) const;

private:
    class Source : public LineSource {
    public:
        bool next_line(std::string& line) override;
        bool failed = false;
    };
    void finish(const ListRead& rd, const Source& src) const;

    const char* prefix_;
    std::string shown_;
    bool named_ = false;
};

// Records 2 to 6 of a header-form entry.
struct EntryHead {
    Int n = 0;
    Int kob = kOrdinary;
    Int ss1 = 0, ss2 = 0;
    Int sig1[4] = {1, 0, 1, 0};  // send start, send count, receive start, receive count
    Int sig2[4] = {1, 0, 1, 0};
    std::string infile;   // blank unless record 5 carries TLINE-INPUT-DATA
    std::string outfile;  // blank unless record 6 carries TLINE-OUTPUT-DATA
    std::string keyword;  // record 6 when it names no output file
    bool has_output = false;  // record 6 carries TLINE-OUTPUT-DATA
    // The line's name: the output-file name up to its first '.'.
    std::string line_name() const;
};

// A KOB kind other than 0, 1 or 2 is an invalid data line.
void check_kob_kind(const EntryReader& rd, Int kob);

// The name field of record 5 or 6 (columns 19 to 200) when its columns 1 to len
// carry key; false otherwise.
bool name_field(std::string_view rec, std::string_view key, std::string& name);

// Reads the option records after a keyword record.
LineOptions read_options(EntryReader& rd);

}  // namespace kesta::lines
