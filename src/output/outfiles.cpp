// The output files. Channel set of a run: the last run (and every single run)
// writes all NOCN channels; a run before the last of a multiple run writes the
// NMOCN channels selected in MOCNS. Value file f carries positions 10f-9 .. 10f,
// the last of at most 999 files all the remaining ones.
#include "output/outfiles.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "input/casedata.hpp"
#include "input/units.hpp"
#include "run/inputpos.hpp"
#include "run/messages.hpp"
#include "run/runctl.hpp"
#include "run/records.hpp"
#include "run/run.hpp"
#include "run/storage_model.hpp"

namespace kesta {

namespace {

constexpr Int kPerFile = 10;      // channels per value file
constexpr Int kMaxFiles = 999;
constexpr int kField = 23;        // value field: width and significant digits
constexpr int kDigits = 14;
constexpr std::size_t kMaxBase = 33;
constexpr Real kTiny = 1e-99;     // at most this in magnitude is written as zero
constexpr Real kHuge = 9.9999999999999e98;  // larger magnitudes are clamped to it

const Text12 kRoutine("OUTPUTFILE");
constexpr std::string_view kWriteError = "Error occurred while writing output file";

// The channel set of the open files, fixed from mode 1 to mode 2: the front end can
// make a run the last one while it runs, and the records must keep matching the
// files (and their count) that were opened.
struct OpenSet {
    bool all = true;
    Int files = 0;  // value files opened so far
};
OpenSet g_open;

// The name buffer; each mode rebuilds it.
std::string g_name;
// The record line, kept so that the print steps allocate nothing once it has grown.
std::string g_line;

const bool restorable = on_restore_start([] {
    g_open = OpenSet{};
    g_name.clear();
    g_line.clear();
});

struct ChannelSet {
    bool all;
    Int n;
};

ChannelSet channel_set() {
    if (LASTRUN) return {true, NOCN};
    return {false, NMOCN};
}

Int file_count(Int n) { return std::min((n - 1) / kPerFile + 1, kMaxFiles); }

[[noreturn]] void stop_with(std::string_view text) {
    COMPMSG(0, 0, 2, 1, text);
    ABORTRUN(kRoutine, 0);
}

bool close_files();

// A value file failed: the others are flushed and closed before the stop, so that
// what they hold is on disk.
[[noreturn]] void stop_writing() {
    close_files();
    OUTUNIT = 0;
    stop_with(kWriteError);
}

// The base of the file names: OUTFNAME up to its first blank (at most 33
// characters), and its last path component up to its first '.'.
std::string_view base_name() {
    std::string_view s = OUTFNAME.view().substr(0, kMaxBase);
    s = s.substr(0, std::min(s.find(' '), s.size()));
    const std::size_t slash = s.rfind('/');
    const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    const std::size_t dot = s.find('.', start);
    if (dot != std::string_view::npos) s = s.substr(0, dot);
    if (s.size() == start) {
        stop_with("Output file name has no base name: \"" + std::string(OUTFNAME.trimmed()) + "\"");
    }
    return s;
}

// Base and run suffix in the name buffer.
void name_stem() {
    g_name.assign(base_name());
    if (NRUNS > 1 && NMOCN > 0) {
        g_name += "_r";
        put_I(g_name, NRUN, 5, 5);
    }
}

void name_value_file(Int f) {
    name_stem();
    g_name += '_';
    put_I(g_name, f, f <= 99 ? 2 : 3, f <= 99 ? 2 : 3);
    g_name += ".out";
}

// A failed write of a description or title line: message 20 with the name ends
// the run.
[[noreturn]] void problem_writing() {
    CURLINE = g_name;
    OUTMSG(20, 0, 0, 0, 0.0, 0.0, CURLINE.view());
    ABORTRUN(kRoutine, 0);  // message 20 ends the run itself; this is the backstop
}

bool put_line(std::FILE* f, std::string_view line) {
    if (!f) return false;
    write_record(line, f);
    return std::ferror(f) == 0;
}

void open_current(std::string_view name) {
    DATAFNAME = name;
    OPENFILE1(0);
}

Int position_count(const OpenSet& set) { return set.all ? NOCN : NMOCN; }

Real channel(bool all, Int k) { return all ? OCN(k) : OCN(MOCNS(k)); }

void open_files(const ChannelSet& cs) {
    if (OUTUNIT != 0) stop_with("Multiple attempts to open output files");
    OUTUNIT = CURUNIT;
    g_open = OpenSet{cs.all, 0};

    name_stem();
    g_name += ".inf";
    open_current(g_name);
    std::FILE* inf = unit_stream(CURUNIT);
    bool ok = inf != nullptr;
    for (Int k = 1; ok && k <= cs.n; ++k) {
        if (cs.all) {
            ok = put_line(inf, OCNNAME(k).trimmed());
        } else {
            // The selected channel's description behind the position's first 15 characters.
            Text200 d = OCNNAME(k);
            const std::string_view from = OCNNAME(MOCNS(k)).view();
            std::copy(from.begin() + 15, from.end(), d.c.begin() + 15);
            ok = put_line(inf, d.trimmed());
        }
    }
    ok = ok && std::fflush(inf) == 0;
    if (!ok) problem_writing();
    CLOSEFILE();

    const Int files = file_count(cs.n);
    for (Int f = 1; f <= files; ++f) {
        name_value_file(f);
        open_current(g_name);
        g_open.files = f;
        std::FILE* out = unit_stream(CURUNIT);
        // Flushed at once, so that a file that cannot take data is known now.
        if (!put_line(out, TITLE.view()) || std::fflush(out) != 0) problem_writing();
    }
}

void write_records() {
    // Every channel is cleaned in OCN itself, whatever the files carry.
    if (NOCN > OCN.size()) {
        const std::int64_t idx = NOCN, ext = OCN.size();
        program_fault("channel count beyond the channel array", OCN.name(), &idx, 1, &ext, 1);
    }
    for (Real& v : OCN.all().first(static_cast<std::size_t>(std::max<Int>(NOCN, 0)))) {
        if (!std::isfinite(v)) continue;  // written as a token
        if (std::fabs(v) <= kTiny) v = 0.0;
        else if (v >= kHuge) v = kHuge;
        else if (v < -kHuge) v = -kHuge;
    }
    if (OUTUNIT == 0) return;

    const Real t = RELABELT ? DELT * (NSTEP - IIISNP) : DELT * NSTEP;
    const Int n = position_count(g_open);
    for (Int f = 1; f <= g_open.files; ++f) {
        const Int first = kPerFile * (f - 1) + 1;
        const Int last = f == kMaxFiles ? n : std::min(n, kPerFile * f);
        std::FILE* out = unit_stream(OUTUNIT + f);
        g_line.clear();
        put_out_value(g_line, t);
        bool ok = true;
        for (Int k = first; k <= last; ++k) {
            if (k > first && (k - first) % kPerFile == 0) {  // beyond 9,990 channels
                ok = put_line(out, g_line) && ok;
                g_line.clear();
            }
            g_line += ' ';
            put_out_value(g_line, channel(g_open.all, k));
        }
        if (!(put_line(out, g_line) && ok)) stop_writing();
    }
}

// Flushes and closes the open value files; false when one of them fails.
bool close_files() {
    bool ok = true;
    const Int top = CURUNIT;
    for (Int f = g_open.files; f >= 1; --f) {
        std::FILE* out = unit_stream(OUTUNIT + f);
        if (out && (std::fflush(out) != 0 || std::ferror(out) != 0)) ok = false;
        CURUNIT = OUTUNIT + f;  // the unit stack closes its top unit
        CLOSEFILE();
    }
    CURUNIT = top;
    g_open.files = 0;
    return ok;
}

void list_files(const ChannelSet& cs) {
    const Int files = file_count(cs.n);
    for (Int f = 1; f <= files; ++f) {
        name_value_file(f);
        OUTMSG(236, 0, 0, 0, 0.0, 0.0, Text72(g_name).view());
    }
}

}  // namespace

void put_out_value(std::string& line, Real value) {
    if (std::isnan(value)) return put_A(line, "NaN", kField);
    if (std::isinf(value)) return put_A(line, value > 0 ? "Inf" : "-Inf", kField);
    put_G(line, value, kField, kDigits);
}

void OUTPUTFILE(const Int& mode) {
    COMPINST = 0;
    COMPMOD = 0;
    CURLINE = "";
    if (mode < 0 || mode > 3) {
        COMPWARN(0, 0, 1, "OUTPUTFILE:Unknown output file mode!");
        return;
    }
    if (mode == 2) {
        // Closes what mode 1 opened, whatever the channel set has become since.
        if (OUTUNIT != 0 && !close_files()) stop_writing();
        return;
    }
    const ChannelSet cs = channel_set();
    if (cs.n <= 0) return;
    if (mode == 0) list_files(cs);
    if (mode == 1) open_files(cs);
    if (mode == 3) write_records();
}

bool OUTCLOSEALL() {
    if (OUTUNIT == 0) return true;
    const bool ok = close_files();
    OUTUNIT = 0;
    if (!ok) COMPMSG(0, 0, 2, 1, kWriteError);
    return ok;
}

}  // namespace kesta
