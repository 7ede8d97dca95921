// DIMENSIONS: reader, case pre-scan, dimension checks and writer.
#include "input/dimensions.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "input/linereader.hpp"
#include "input/units.hpp"
#include "network/gmstore.hpp"
#include "run/messages.hpp"
#include "run/storage_model.hpp"
#include "run/records.hpp"
#include "run/run.hpp"
#include "run/upcalls.hpp"

namespace kesta {

namespace {

struct DimKey {
    const char* key;
    int k;          // NDUSE index; 0 for a key that is accepted and ignored
    Int headroom;   // added on a data start
};

// The keys in the order they are tested.
constexpr DimKey DIM_KEYS[] = {
    {"NODES", 1, 0}, {"SUBSYS", 2, 0}, {"WINDINGS", 3, 0}, {"TRAFOS", 4, 0}, {"SUBSYSPAGE", 7, 0},
    {"UMEC", 9, 0}, {"STOR", 10, 10000}, {"VARS", 11, 0}, {"CONS", 12, 0}, {"OCNS", 13, 0},
    {"BRANCHES", 15, 0}, {"SPARSITY", 19, 0}, {"NNODES", 21, 0}, {"NPAGES", 22, 0},
    {"STOL", 23, 0}, {"STOI", 24, 0}, {"STOF", 25, 0}, {"STOC", 26, 0},
    {"STORL", 27, 1000}, {"STORI", 28, 1000}, {"STORF", 29, 1000}, {"STORC", 30, 1000},
    {"MAXMODES", 5, 0}, {"TLINES", 6, 0}, {"MAXPOLES", 8, 0},
    {"TRAVWAVES", 31, 0}, {"TRANSFORMS", 32, 0}, {"TRANSPOLES", 33, 0}, {"ATTPOLES", 34, 0},
    {"SURGEPOLES", 35, 0}, {"NUMMODES", 36, 0},
    {"TLINES-MFDTD", 53, 0}, {"NUMMODES-MFDTD", 54, 0}, {"MAXMODES-MFDTD", 55, 0},
    {"MAXPOLES-MFDTD", 56, 0}, {"MAXINC-MFDTD", 57, 0}, {"TLINES-TOTAL", 58, 0},
    {"TLINES-PH", 41, 0}, {"NUMMODES-PH", 42, 0}, {"MAXMODES-PH", 43, 0}, {"TRAVWAVES-PH", 44, 0},
    {"PROP-PH", 45, 0}, {"HSERC-PH", 46, 0}, {"YCSERC-PH", 47, 0}, {"XHK-PH", 48, 0},
    {"MAXPOLES-PH", 49, 0},
    {"TX", 37, 0}, {"TXRX", 38, 0}, {"CX", 16, 0}, {"CXMAP", 17, 0},
    {"RTCL", 61, 1000}, {"RTCI", 62, 1000}, {"RTCF", 63, 1000}, {"RTCC", 64, 1000},
    {"HARM_N", 0, 0},
    {"STXFRL", 51, 100}, {"STXFRI", 52, 100}, {"STXFRF", 59, 100}, {"STXFRC", 60, 100},
    {"KOB-SERVERS", 69, 0}, {"KOB-CLIENTS", 70, 0}, {"CSCS", 14, 0}, {"CSCR", 20, 0},
};

const DimKey* find_key(const Text72& key) {
    for (const DimKey& d : DIM_KEYS) {
        if (key == d.key) return &d;
    }
    return nullptr;
}

// The line dimensions, which later runs keep from the first run's pre-scan.
bool is_line_dimension(int k) {
    return k == 5 || k == 6 || k == 8 || (k >= 31 && k <= 36) || (k >= 41 && k <= 49) || (k >= 53 && k <= 58) ||
           k == 69 || k == 70;
}

[[noreturn]] void stop(const char* routine, Int kind) { ABORTRUN(Text12(routine), kind); }
void say(std::string_view a, std::string_view b = {}) { (FreeRecord() << a << b).write(); }

[[noreturn]] void map_read_failed(UnitStatus st) {
    if (st == UnitStatus::EndOfFile) {
        say("End_Of_File reached while reading map file");
    } else {
        say("Error while reading map file ", MAPSNAPNAME.trimmed());
    }
    stop("RDDIM", 2);
}

// Reads the data line the line reader has just stepped back to, as 72 columns.
Text72 read_data_line() {
    std::string rec;
    const UnitStatus st = unit_read(CURUNIT, rec);
    if (st != UnitStatus::Ok) map_read_failed(st);
    return Text72(rec);
}

Int fit_dimension(std::int64_t n, const Text72& key) {
    if (n > std::numeric_limits<Int>::max()) {
        (FreeRecord() << "Dimension too large for " << key.trimmed() << ": " << std::to_string(n)).write();
        stop("RDDIM", 2);
    }
    return static_cast<Int>(n);
}

void read_dimension_line(const Text72& line, bool data_start) {
    const Text72 key = GET_KEY(line);
    const Text72 value = GET_VALUE(line);
    if (value.trimmed().empty()) {
        say("Empty dimension for ", key.trimmed());
        stop("RDDIM", 2);
    }
    Int n = 0;
    ListRead rd(value.view());
    rd >> n;
    if (rd.status() == ReadStatus::EndOfFile) map_read_failed(UnitStatus::EndOfFile);
    if (!rd.ok()) map_read_failed(UnitStatus::Error);
    if (n < 0) {
        (FreeRecord() << "Negative dimesion " << n << " for " << key.trimmed()).write();
        stop("RDDIM", 2);
    }
    const DimKey* d = find_key(key);
    if (!d) {
        COMPWARN(0, 0, 1, "Unknown Dimension in map/snap file");
        say("WARNING: Unknown dimension: ", key.trimmed());
        say("or in-line data in map file: ", MAPSNAPNAME.trimmed());
        say("Continuing reading map file");
        return;
    }
    if (d->k == 0) return;
    NDUSE(d->k) = fit_dimension(std::int64_t{n} + (data_start ? d->headroom : 0), key);
    if (d->k == 1) {
        const std::int64_t n64 = n;
        NDUSE(19) = fit_dimension(n64 * (n64 - 1) / 2 + 1, key);
    }
}

// The case pre-scan of a first data-start run: walks the map file and the page
// files so the line dimensions are known before anything is allocated. Every
// line is classified; data lines are read away, except that a TIME_STEP line of
// PARAMETERS: sets DELT for the line pre-scan.
void prescan() {
    bool fetch = true;
    for (;;) {
        if (fetch) RDCMNT();
        fetch = true;
        if (rdcmnt_data_waiting()) {
            const Text72 line = read_data_line();
            if (SECTION == "PARAMETERS:" && GET_KEY(line) == "TIME_STEP") {
                Real dt = 0.0;
                ListRead rd(GET_VALUE(line).view());
                rd >> dt;
                if (!rd.ok() || !(dt > 0.0) || !std::isfinite(dt)) {
                    say("ERROR: Undefined, Zero or Negative time-step");
                    stop("RDDIM", 1);
                }
                DELT = dt;
            }
            continue;
        }
        if (SECTION == "MAP:") {
            open_page_file("RDDIM");
        } else if (SECTION == "TLINES:" || SECTION == "GLOBAL_TLINES:") {
            if (!UPCALLS.DSLINTDIM) {
                say(SECTION.trimmed(), " sections cannot be read: transmission lines are not part of this build");
                stop("RDDIM", 1);
            }
            UPCALLS.DSLINTDIM();
            fetch = false;  // look at the header it stopped on
        } else if (SECTION == "ENDFILE:") {
            CLOSEFILE();
            SECTION = Text72();
        } else if (SECTION == "ENDCASE:") {
            CLOSEFILE();
            DATAFNAME = STARTFILE;
            OPENFILE();
            for (;;) {
                RDCMNT();
                if (SECTION == "PARAMETERS:" && !rdcmnt_data_waiting()) return;
                if (rdcmnt_data_waiting()) read_data_line();
            }
        }
    }
}

struct CheckMsg {
    int k;
    const char* text;
};

// The checked dimensions, in the order they are checked.
constexpr CheckMsg CHECKS[] = {
    {1, "# of nodes (ND1):"}, {2, "# of subsystems (ND2):"}, {3, "# of transformer windings (ND3):"},
    {4, "# of transformers (ND4):"}, {5, "# of tline modes (ND5):"}, {6, "# of tlines (ND6):"},
    {7, "# of Page Subsystems (ND7):"}, {8, "# of tline poles (ND8):"}, {10, "STOR array size (ND10):"},
    {11, "VAR array size (ND11):"}, {12, "CON array size (ND12):"}, {13, "OCN array size (ND13):"},
    {15, "# of branches (ND15):"}, {16, "CX array size (ND16):"}, {17, "CXMAP array size (ND17):"},
    {21, "# of NNODES (ND21):"}, {22, "# of NPAGES (ND22):"}, {23, "STOL array size (ND23):"},
    {24, "STOI array size (ND24):"}, {25, "STOF array size (ND25):"}, {26, "STOC array size (ND26):"},
    {27, "STORL array size (ND27):"}, {28, "STORI array size (ND28):"}, {29, "STORF array size (ND29):"},
    {30, "STORC array size (ND30):"}, {31, "travelling wave buffers(ND31):"},
    {32, "tline transform terms (ND32):"}, {33, "tline transform poles (ND33):"},
    {34, "tline attenuation poles(ND34):"}, {35, "tline surge imp. poles(ND35):"},
    {36, "tline modal mode space(ND36):"}, {37, "wireless transmitters(ND37):"}, {38, nullptr},
    {41, "# of phase tlines (ND41):"}, {42, "tline phase mode space(ND42):"},
    {43, "tline phase mode space(ND43):"}, {44, "travelling wave buffers(ND44):"},
    {45, "propagation terms (ND45):"}, {46, "HSERC terms (ND46):"}, {47, "YCSERC terms (ND47):"},
    {48, "XHK terms (ND48):"}, {49, "# OF POLE/ZEROES (ND49):"}, {53, "# of MFDTD tlines (ND53):"},
    {54, "tline MFDTD mode space(ND54):"}, {55, "tline MFDTD mode space(ND55):"},
    {56, "# OF POLE/ZEROES (ND56):"}, {57, "MFDTD increment space (ND57):"},
    {61, "RTCL array size (ND61):"}, {62, "RTCI array size (ND62):"}, {63, "RTCF array size (ND63):"},
    {64, "RTCC array size (ND64):"}, {51, "STXFRL array size (ND51):"}, {52, "STXFRI array size (ND52):"},
    {59, "STXFRF array size (ND59):"}, {60, "STXFRC array size (ND60):"},
};

struct WriteGroup {
    const char* heading;
    std::initializer_list<const char*> keys;
};

}  // namespace

void RDDIM() {
    const bool first_run = NRUN == 1;
    const bool data_start = STARTMODE == "DATA";
    for (int k = 1; k <= NDIMS; ++k) {
        if (first_run || !is_line_dimension(k)) NDUSE(k) = 0;
    }
    NDUSE(9) = 5;
    NSUBSYS = 0;
    COMPINST = 0;
    COMPMOD = 0;

    RDCMNT();
    if (!(SECTION == "DIMENSIONS:") || rdcmnt_data_waiting()) {
        say("First section in map/snap file must be DIMENSIONS:");
        stop("RDDIM", 2);
    }
    for (;;) {
        RDCMNT();
        if (!(SECTION == "DIMENSIONS:") || !rdcmnt_data_waiting()) break;
        read_dimension_line(read_data_line(), data_start);
    }
    if (NDUSE(4) > 0 && NDUSE(3) < 2) {
        COMPWARN(0, 0, 4, "Detected inconsistency between the number of transformers");
        COMPWARN(0, 0, 0, " and the maximum number of windings per transformer. ");
        COMPWARN(0, 0, 0, "The likely cause is an incorrect usage of the script directives");
        COMPWARN(0, 0, -1, " #TRANSFORMERS and #WINDINGS in custom models.");
    }
    if (data_start && first_run) prescan();
    if (first_run) {
        Int status = 0;
        DYNALLOC(status);
        if (status == 0) ALLOCSSDIM(ND(2), status);
        if (status != 0) {
            say("Problems in dynamic allocation from data file");
            stop("RDDIM", 1);
        }
    }
    NDCHECK();
    NSUBSYS = NDUSE(2);
    NOCN = NDUSE(13);
}

void NDCHECK() {
    bool failed = false;
    for (const CheckMsg& c : CHECKS) {
        if (NDUSE(c.k) <= ND(c.k)) continue;
        failed = true;
        if (c.text) {
            say("ERROR: Insufficient ", c.text);
        } else {
            say("ERROR: Insufficient wireless");
            say("       transmitters and receivers (ND38):");
        }
        write_record(" Required:" + fmt_I(NDUSE(c.k), 5) + ";   Available:" + fmt_I(ND(c.k), 5));
    }
    if (failed) {
        say(std::string(33, '^'));
        say("NDCHECK: Report this problem. ");
        stop("NDCHECK", 2);
    }
}

void WRITEDIM(const Int& unit) {
    static const WriteGroup groups[] = {
        {"! ELECTRICAL SYSTEM DIMENSIONS",
         {"NODES", "SUBSYS", "WINDINGS", "TRAFOS", "SUBSYSPAGE", "UMEC", "BRANCHES", "SPARSITY"}},
        {"! CONTROL/SIGNALS DIMENSIONS",
         {"STOR", "VARS", "CONS", "OCNS", "CX", "CXMAP", "NNODES", "NPAGES", "STOL", "STOI", "STOF", "STOC",
          "STORL", "STORI", "STORF", "STORC", "TX", "TXRX", "RTCL", "RTCI", "RTCF", "RTCC", "STXFRL", "STXFRI",
          "STXFRF", "STXFRC"}},
        {"! BERGERON AND MODAL FRE-DEP TLINE DIMENSIONS",
         {"MAXMODES", "TLINES", "MAXPOLES", "TRAVWAVES", "TRANSFORMS", "TRANSPOLES", "ATTPOLES", "SURGEPOLES",
          "NUMMODES"}},
        {"! PHASE DOMAIN FRE-DEP TLINE DIMENSIONS",
         {"TLINES-PH", "NUMMODES-PH", "MAXMODES-PH", "TRAVWAVES-PH", "PROP-PH", "HSERC-PH", "YCSERC-PH", "XHK-PH",
          "MAXPOLES-PH"}},
        {"! MFDTD TLINE DIMENSIONS",
         {"TLINES-MFDTD", "NUMMODES-MFDTD", "MAXMODES-MFDTD", "MAXPOLES-MFDTD", "MAXINC-MFDTD", "TLINES-TOTAL"}},
        {"! KOB TLINE DIMENSIONS", {"KOB-SERVERS", "KOB-CLIENTS", "CSCS", "CSCR"}},
    };
    std::FILE* out = unit_stream(unit);
    if (!out) {
        const std::int64_t u = unit, none = 0;
        program_fault("unit not open for writing", "WRITEDIM", &u, 1, &none, 1);
    }
    // A field wider than 8 columns where the number needs it, so the line always reads back.
    auto field = [](Int v) {
        const std::string s = std::to_string(v);
        return fmt_I(v, std::max<int>(8, static_cast<int>(s.size())));
    };
    write_record("", out);
    (FreeRecord() << "DIMENSIONS:" << "                Used       Available").write(out);
    for (const WriteGroup& g : groups) {
        (FreeRecord() << g.heading).write(out);
        for (const char* key : g.keys) {
            const int k = find_key(Text72(key))->k;
            write_record(" " + std::string(FText<22>(key).view()) + "=" + field(NDUSE(k)) + std::string(8, ' ') + field(ND(k)), out);
        }
    }
    FreeRecord().write(out);
}

}  // namespace kesta
