// The snapshot reader of a snapshot start: dimensions, parameters and subsystem
// sizes through the map file's own readers, then the storage arrays, the node map,
// the map update and the network, line and interfaced-component state. Every read
// is checked, and every count or index taken from the file is checked against the
// array it sizes or indexes before it is used.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <limits>
#include <new>
#include <string>

#include "input/dimensions.hpp"
#include "input/linereader.hpp"
#include "input/mapreader.hpp"
#include "input/units.hpp"
#include "output/snapfields.hpp"
#include "output/snaplayout.hpp"
#include "output/snapshot.hpp"
#include "run/messages.hpp"
#include "run/storage_model.hpp"

namespace kesta {

namespace {

using snap::Run;

// The stop of one step of the reader: its name and its two messages.
struct Step {
    const char* routine;
    const char* eof;
    const char* error;
};
constexpr Step kSnap{"READSNP", "KESTA: Unexpected end of file while reading snapfile",
                     "KESTA: Error while reading snap file"};
constexpr Step kStors{"READSTORS", "Unexpected End_Of_File", "Error while reading data from line:"};
constexpr Step kMap{"READMAP", "Unexpected End_Of_File", "Error while reading map info from line:"};
constexpr Step kUpdate{"UPDATE_MAP", "Unexpected End_Of_File", "Error while reading data from line:"};

[[noreturn]] void stop_reading(const Step& s, std::string_view text) {
    COMPMSG(0, 0, 2, 1, text);
    CLOSEFILE();
    ABORTRUN(Text12(s.routine), 1);
}

// The records of the current unit, each kept as the last line read.
class UnitLines : public LineSource {
public:
    bool next_line(std::string& line) override {
        if (unit_read(CURUNIT, line) != UnitStatus::Ok) return false;
        CURLINE = line;
        return true;
    }
};

bool blank_line(std::string_view line) { return line.find_first_not_of(' ') == std::string_view::npos; }

// What the line reader takes a record for.
enum class Kind { Header, Comment, Data };
Kind kind_of(const std::string& line, Text72& key) {
    key = GET_KEY(Text72(line));
    const std::string_view k = key.trimmed();
    if (!k.empty() && (k.front() == '{' || k.front() == '}' || k.find(':') != std::string_view::npos))
        return Kind::Header;
    if (line.empty() || line[0] == 'C' || line[0] == 'c' || k.empty() || k.front() == '!' || k.front() == '/')
        return Kind::Comment;
    return Kind::Data;
}

// Reads the layout from the current unit.
class Reader {
public:
    static constexpr bool writing = false;
    explicit Reader(const Step& step) : step_(step) {}

    // One free-form read of several pieces; a count read in it may be checked
    // before the pieces it sizes are read.
    template <class T>
    class Group {
    public:
        explicit Group(Reader& r) : r_(r), rd_(r.rd_) {
            rd_.restart();
            r_.open_ = &rd_;
        }
        Group(const Group&) = delete;
        ~Group() { r_.open_ = nullptr; }
        void operator()(T& v) {
            rd_ >> v;
            ++n_;
        }
        void operator()(Run<T> r) {
            for (std::int64_t k = 0; k < r.n; ++k) rd_ >> r[k];
            n_ += r.n;
        }
        void done() {
            if (n_ == 0) rd_.finish();
            r_.open_ = nullptr;
            r_.verdict(rd_);
        }

    private:
        Reader& r_;
        ListRead& rd_;
        std::int64_t n_ = 0;
    };

    template <class T>
    Group<T> group() {
        return Group<T>(*this);
    }
    template <class T>
    void array(Run<T> r) {
        Group<T> g(*this);
        g(r);
        g.done();
    }
    void exps(Run<Real> r) { array(r); }
    void free_logicals(Run<Logical> r) { array(r); }
    void count(Int& v, std::string_view) { array(snap::one(v)); }
    void flag(Logical& v, std::string_view) { array(snap::one(v)); }

    // The two 24-column fields of each line.
    void exp_pairs(Run<Complex> r) {
        for (std::int64_t k = 0; k < r.n; ++k) {
            const std::string& line = next();
            pair_.clear();
            for (std::size_t f = 0; f < 2; ++f) {
                const std::string_view field = std::string_view(line).substr(std::min(line.size(), 24 * f), 24);
                pair_.append(blank_line(field) ? std::string_view("0") : field);
                pair_.push_back(' ');
            }
            Real re = 0.0, im = 0.0;
            record_.restart(pair_);
            record_ >> re >> im;
            verdict(record_);
            r[k] = Complex(re, im);
        }
    }
    // Names stand one to a line after a blank; each is its line's first word.
    void names(Run<Text200> r) {
        for (std::int64_t k = 0; k < r.n; ++k) {
            const std::string& line = next();
            record_.restart(std::string_view(line).substr(std::min<std::size_t>(line.size(), 1)));
            record_ >> r[k];
            if (record_.status() == ReadStatus::EndOfFile) r[k] = Text200();
            if (record_.status() == ReadStatus::ConvError) stop_reading(step_, step_.error);
        }
    }
    void channel_names(Run<Text200> r) {
        for (std::int64_t k = 0; k < r.n; ++k) r[k] = next();
    }
    void digit_rows(SpView& sp, Int n) {
        for (Int k = 1; k <= n; ++k) {
            const std::string* line = nullptr;
            for (Int i = 1; i <= n; ++i) {
                const std::size_t at = static_cast<std::size_t>(i - 1) % snap::kDigitsPerLine;
                if (at == 0) line = &next();
                const char c = at < line->size() ? (*line)[at] : ' ';
                if (c != ' ' && (c < '0' || c > '9')) stop_reading(step_, step_.error);
                sp(k, i) = c == '1';
            }
        }
    }
    // A block of the front end's start values, which a start takes from the front
    // end again: passed over when there is one.
    void dx_array() {
        std::string& line = line_;
        int taken = 0;
        UnitStatus st = UnitStatus::Ok;
        while ((st = unit_read(CURUNIT, line)) == UnitStatus::Ok) {
            ++taken;
            if (!blank_line(line)) break;
        }
        Text72 key;
        if (st != UnitStatus::Ok || kind_of(line, key) != Kind::Header || !(key == "!DX_ARRAY:")) {
            for (; taken > 0; --taken) unit_backspace(CURUNIT);
            return;
        }
        CURLINE = line;
        Int n = 0;
        record_.restart(std::string_view(line).substr(line.find(':') + 1));
        record_ >> n;
        verdict(record_);
        check(n, 0, std::numeric_limits<Int>::max(), "DX_ARRAY");
        Real skip = 0.0;
        Group<Real> g(*this);
        for (Int k = 0; k < n; ++k) g(skip);
        g.done();
    }

    // Every empty line standing here: the subsystem dimensions leave theirs before
    // the storage section's own, and a case without storage words has nothing
    // between that one and the closing one, which the node map's label must not meet.
    void blank() {
        while (unit_read(CURUNIT, line_) == UnitStatus::Ok) {
            if (!blank_line(line_)) {
                unit_backspace(CURUNIT);
                return;
            }
        }
    }
    // Direct: only the label lines themselves ('!' first); otherwise as the line
    // reader does, up to a data line or past a section header.
    void label(std::initializer_list<std::string_view> texts, bool direct = false) {
        Text72 key;
        std::string& line = line_;
        if (direct) {
            for (std::size_t k = 0; k < texts.size(); ++k) {
                if (unit_read(CURUNIT, line) != UnitStatus::Ok) return;
                const Kind kind = kind_of(line, key);
                if (kind == Kind::Data || key.trimmed().empty() || key[0] != '!') {
                    unit_backspace(CURUNIT);
                    return;
                }
                CURLINE = line;
            }
            return;
        }
        for (;;) {
            const UnitStatus st = unit_read(CURUNIT, line);
            if (st == UnitStatus::EndOfFile) stop_reading(step_, step_.eof);
            if (st != UnitStatus::Ok) stop_reading(step_, step_.error);
            CURLINE = line;
            const Kind kind = kind_of(line, key);
            if (kind == Kind::Header) {
                header_ = key;
                return;
            }
            if (kind == Kind::Data) {
                unit_backspace(CURUNIT);
                header_ = Text72();
                return;
            }
        }
    }
    // The section header the last label skip ended on (blank when it met data).
    const Text72& header() const { return header_; }

    void check(Int v, Int lo, Int hi, const char* what) {
        if (open_ && !open_->ok()) verdict(*open_);
        if (v >= lo && v <= hi) return;
        COMPMSG(0, 0, 2, 2, "KESTA: Value out of range in snap file: " + std::string(what) + " = " + std::to_string(v));
        COMPMSG(0, 0, 2, -1, "It must lie from " + std::to_string(lo) + " to " + std::to_string(hi));
        CLOSEFILE();
        ABORTRUN(Text12(step_.routine), 1);
    }
    void check_values(Run<Int> r, Int lo, Int hi, const char* what) {
        for (std::int64_t k = 0; k < r.n; ++k) check(r[k], lo, hi, what);
    }

    // Stops the run when a read statement failed.
    void verdict(const ListRead& rd) {
        if (rd.status() == ReadStatus::EndOfFile) stop_reading(step_, step_.eof);
        if (!rd.ok()) stop_reading(step_, step_.error);
    }
    // The next record, read directly.
    const std::string& next() {
        const UnitStatus st = unit_read(CURUNIT, line_);
        if (st == UnitStatus::EndOfFile) stop_reading(step_, step_.eof);
        if (st != UnitStatus::Ok) stop_reading(step_, step_.error);
        CURLINE = line_;
        return line_;
    }

private:
    const Step& step_;
    UnitLines lines_;
    ListRead rd_{lines_};                       // the statements on the file
    ListRead record_{std::string_view()};       // reads of one record in hand
    ListRead* open_ = nullptr;
    Text72 header_;
    std::string line_, pair_;
};

// ---- The map update -------------------------------------------------------

[[noreturn]] void update_stop(const char* text) {
    COMPMSG(0, 0, 2, 1, text);
    ABORTRUN(Text12("UPDATE_MAP"), 1);
}

// The value of a key line of the map file as one number; a blank value is the end
// of the file, as for a read that finds nothing.
template <class T>
void map_value(const Text72& line, T& v) {
    const Text72 value = GET_VALUE(line);
    if (value.trimmed().empty()) update_stop(kUpdate.eof);
    ListRead rd(value.view());
    rd >> v;
    if (rd.status() == ReadStatus::EndOfFile) update_stop(kUpdate.eof);
    if (!rd.ok()) update_stop(kUpdate.error);
}

std::string map_record() {
    std::string rec;
    const UnitStatus st = unit_read(CURUNIT, rec);
    if (st == UnitStatus::EndOfFile) update_stop(kUpdate.eof);
    if (st != UnitStatus::Ok) update_stop(kUpdate.error);
    return rec;
}
Text72 map_line() { return Text72(map_record()); }

// A channel count other than the snapshot's re-sizes the channel arrays, when the
// process can hold them: the data start's own check of a request.
void take_channel_count(Int v) {
    NOCN = v;
    if (v == NDUSE(13)) return;
    NDUSE(13) = v;
    const std::int64_t n = channel_extent(v);
    const TableRequest tables[] = {{"OCN", n * std::int64_t{sizeof(Real)}, 13},
                                   {"OCNNAME", n * std::int64_t{sizeof(Text200)}, 13},
                                   {"MOCNS", n * std::int64_t{sizeof(Int)}, 13}};
    bool held = n <= std::numeric_limits<Int>::max() && request_bytes(tables) <= memory_budget();
    if (held) {
        try {
            OCNREALLOC(static_cast<Int>(n));
        } catch (const std::bad_alloc&) {
            held = false;
        }
    }
    if (!held) {
        (FreeRecord() << "Problems in dynamic allocation from data file").write();
        say_request(tables);
        ABORTRUN(Text12("UPDATE_MAP"), 1);
    }
    for (Int i = 1; i <= v; ++i) {
        OCN(i) = 0.0;
        OCNNAME(i) = "OCN";
    }
}

void map_dimensions() {
    struct Compared {
        const char* key;
        int k;
    };
    static constexpr Compared kCompared[] = {{"NODES", 1}, {"SUBSYS", 2}, {"BRANCHES", 15}, {"NNODES", 21},
                                             {"STOL", 23}, {"STOI", 24}, {"STOF", 25},     {"STOC", 26}};
    SECTION = "DIMENSIONS:";
    GOTOSECTION();
    RDCMNT();
    while (SECTION == "DIMENSIONS:" && rdcmnt_data_waiting()) {
        const Text72 line = map_line();
        const Text72 key = GET_KEY(line);
        for (const Compared& c : kCompared) {
            if (!(key == c.key)) continue;
            Int v = 0;
            map_value(line, v);
            if (v != NDUSE(c.k)) {
                COMPMSG(0, 0, 2, 3, "Snapshot file is incompatible. ");
                COMPMSG(0, 0, 2, 0, "This may be due to modifications done to the project or the definition");
                COMPMSG(0, 0, 2, -1, " of a component in the project after the Snapshot file created.");
                ABORTRUN(Text12("UPDATE_MAP"), 0);
            }
        }
        if (key == "OCNS") {
            Int v = 0;
            map_value(line, v);
            if (v < 0) update_stop(kUpdate.error);
            take_channel_count(v);
        }
        RDCMNT();
    }
}

void map_parameters() {
    RDCMNT();
    while (SECTION == "PARAMETERS:" && rdcmnt_data_waiting()) {
        const Text72 line = map_line();
        const Text72 key = GET_KEY(line);
        if (key == "PRINT_STEP" && !GET_VALUE(line).trimmed().empty()) {
            map_value(line, PRINT);
            PRINT = std::max(DELT, PRINT);
        } else if (key == "PRINT_DIMENSIONS" && GET_KEY(GET_VALUE(line)) == "YES") {
            PRINT_DIMENSIONS = true;
        }
        RDCMNT();
    }
}

// MOCNS: and OCNList: up to the first OCNList:; the records after their headers are
// read directly, so a channel description that looks like a comment is kept. It is
// entered at a section's header: a data line the parameters' last look found waiting
// is that section's first record (a map without PARAMETERS:), not one to pass over.
void map_channels() {
    bool at_header = true;
    for (;;) {
        if (!at_header) {
            RDCMNT();
            if (rdcmnt_data_waiting()) {
                map_line();
                continue;
            }
        }
        at_header = false;
        if (SECTION == "MOCNS:") {
            UnitLines lines;
            ListRead rd(lines);
            Int n = 0;
            rd >> n;
            if (rd.ok() && (n < 0 || n > MOCNS.extent(1))) {
                COMPMSG(0, 0, 2, 1, "Invalid number of selected output channels in MOCNS: " + std::to_string(n));
                ABORTRUN(Text12("UPDATE_MAP"), 1);
            }
            for (Int k = 1; rd.ok() && k <= n; ++k) rd >> MOCNS(k);
            if (rd.status() == ReadStatus::EndOfFile) update_stop(kUpdate.eof);
            if (!rd.ok()) update_stop(kUpdate.error);
            const auto bad = [](Int c) {
                COMPMSG(0, 0, 2, 1, "Invalid output channel number in MOCNS: " + std::to_string(c));
            };
            if (!mocns_in_range(n, bad)) ABORTRUN(Text12("UPDATE_MAP"), 1);
            NMOCN = n;
        } else if (SECTION == "OCNList:") {
            for (Int i = 1; i <= NOCN; ++i) OCNNAME(i) = map_record();
            return;
        } else {
            NEXTKEY();
            at_header = true;
        }
    }
}

// Console answers, one record a line.
class ConsoleLines : public LineSource {
public:
    bool next_line(std::string& line) override {
        std::fflush(stdout);
        return static_cast<bool>(std::getline(std::cin, line));
    }
};

// A stand-alone start asks the port of every KOB line end on the console, in the
// order of the line table; a connected start has them from the front end after the
// load.
void ask_kob_ports() {
    if (FECONNECT || NDUSE(58) <= 0) return;
    Int servers = 0, clients = 0;
    for (Int l = 1; l <= ND(58); ++l) {
        const Int kind = TLINETAB(l, 4);
        if (kind != 1 && kind != 2) continue;
        const bool server = kind == 1;
        Int& n = server ? servers : clients;
        ++n;
        const Int room = static_cast<Int>(server ? KOBSPORT.extent(1) : std::min<std::int64_t>(KOBCPORT.extent(1), KOBHOST.extent(1) - NKOBSERV));
        if (n > room) {
            COMPMSG(0, 0, 2, 1, std::string("KESTA: More KOB ") + (server ? "server" : "client") + " ends than the snap file counts");
            ABORTRUN(Text12("READSNP"), 1);
        }
        KOBHOST(server ? n : NKOBSERV + n) = "localhost";
        (FreeRecord() << (server ? "Enter port number for KOB server " : "Enter port number for KOB client ")
                      << TLINENAME(l).trimmed())
            .write();
        ConsoleLines console;
        ListRead rd(console);
        rd >> (server ? KOBSPORT(n) : KOBCPORT(n));
        if (!rd.ok()) {
            COMPMSG(0, 0, 2, 1, "KESTA: No port number read for the KOB line end");
            ABORTRUN(Text12("READSNP"), 0);
        }
    }
}

}  // namespace

void READSTORS() {
    Reader r(kStors);
    snap::storage_arrays(r);
}

void READMAP() {
    Reader r(kMap);
    snap::node_map(r);
    NOCNOLD = NOCN;
}

void UPDATE_MAP() {
    Reader r(kUpdate);
    r.label({"MAP_UPDATE:"});
    if (!(r.header() == "MAP_UPDATE:")) stop_reading(kUpdate, kUpdate.eof);
    {
        // A name of its own line only: a blank name reads as blank.
        ListRead rd{std::string_view(r.next())};
        rd >> MAPFNAME;
        if (rd.status() == ReadStatus::ConvError) stop_reading(kUpdate, kUpdate.error);
    }
    if (!std::ifstream(std::string(MAPFNAME.trimmed())).good()) {
        COMPMSG(0, 0, 1, 2, "Specified Mapfile not found: " + std::string(MAPFNAME.trimmed()));
        COMPMSG(0, 0, 1, -1, ". Continuing with original parameters.");
        return;
    }
    DATAFNAME = MAPFNAME;
    OPENFILE();
    map_dimensions();
    map_parameters();
    if (NOCN > 0) map_channels();
    CLOSEFILE();
}

void READSNP() {
    if (NRUN == 1) (FreeRecord() << "Reading data for snap file: " << STARTFILE.view()).write();
    MAPSNAPNAME = STARTFILE;
    SNAPNAME(1);
    {
        Reader r(kSnap);
        r.label({});
        Real version = 0.0;
        auto g = r.group<Real>();
        g(version);
        g.done();
    }
    RDDIM();
    RESETSTATE();
    RDPARM();
    NTRFTOT = NDUSE(4);
    NTLMODAL = NDUSE(6);
    TLINECNT = NDUSE(58);  // every row of the line table comes from the file
    READSSDIM();
    Int status = 0;
    ALLOCGM(ND(2), SSDIM, status);
    READSTORS();
    READMAP();
    UPDATE_MAP();
    if (NSUBSYS > 0) {
        Reader r(kSnap);
        snap::network(r);
    }
    CLOSEFILE();
    if (NSUBSYS > 0) ask_kob_ports();

    // The pointers where one whole pass of the case leaves them.
    NEXC = NDUSE(10);
    NSTOL = NDUSE(23);
    NSTOI = NDUSE(24);
    NSTOF = NDUSE(25);
    NSTOC = NDUSE(26);
    for (auto [p, k] : {std::pair{&NSTORL, 27}, {&NSTORI, 28}, {&NSTORF, 29}, {&NSTORC, 30}, {&NRTCL, 61},
                        {&NRTCI, 62}, {&NRTCF, 63}, {&NRTCC, 64}, {&NSTXFRL, 51}, {&NSTXFRI, 52}, {&NSTXFRF, 59},
                        {&NSTXFRC, 60}})
        *p = NDUSE(k) + 1;
}

}  // namespace kesta
