// DIMENSIONS: reader, case pre-scan, dimension checks and writer.
#include "input/dimensions.hpp"

#include <algorithm>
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

// A row ties a key of the text form to its NDUSE index. The same table takes read_dimension_line
// from key to index and dimension_name from index back to key. A key added here can be read at
// once, but WRITEDIM writes it only when one of its groups lists it too.
struct DimKey {
    const char* key;
    int k;          // NDUSE index; 0 for a key that is accepted and ignored
    Int headroom;   // added on a data start
};

// The keys in the order they are tested.
constexpr DimKey DIM_KEYS[] = {
    {"NODES", ND_NODES, 0}, {"SUBSYS", ND_SUBSYS, 0}, {"WINDINGS", ND_WINDINGS, 0}, {"TRAFOS", ND_TRAFOS, 0},
    {"SUBSYSPAGE", ND_SUBSYSPAGE, 0}, {"UMEC", ND_UMEC, 0}, {"STOR", ND_STOR, 10000}, {"VARS", ND_VARS, 0},
    {"CONS", ND_CONS, 0}, {"OCNS", ND_OCNS, 0}, {"BRANCHES", ND_BRANCHES, 0}, {"SPARSITY", ND_SPARSITY, 0},
    {"NNODES", ND_NNODES, 0}, {"NPAGES", ND_NPAGES, 0}, {"STOL", ND_STOL, 0}, {"STOI", ND_STOI, 0},
    {"STOF", ND_STOF, 0}, {"STOC", ND_STOC, 0}, {"STORL", ND_STORL, 1000}, {"STORI", ND_STORI, 1000},
    {"STORF", ND_STORF, 1000}, {"STORC", ND_STORC, 1000}, {"MAXMODES", ND_MAXMODES, 0}, {"TLINES", ND_TLINES, 0},
    {"MAXPOLES", ND_MAXPOLES, 0}, {"TRAVWAVES", ND_TRAVWAVES, 0}, {"TRANSFORMS", ND_TRANSFORMS, 0},
    {"TRANSPOLES", ND_TRANSPOLES, 0}, {"ATTPOLES", ND_ATTPOLES, 0}, {"SURGEPOLES", ND_SURGEPOLES, 0},
    {"NUMMODES", ND_NUMMODES, 0}, {"TLINES-MFDTD", ND_TLINES_MFDTD, 0}, {"NUMMODES-MFDTD", ND_NUMMODES_MFDTD, 0},
    {"MAXMODES-MFDTD", ND_MAXMODES_MFDTD, 0}, {"MAXPOLES-MFDTD", ND_MAXPOLES_MFDTD, 0},
    {"MAXINC-MFDTD", ND_MAXINC_MFDTD, 0}, {"TLINES-TOTAL", ND_TLINES_TOTAL, 0}, {"TLINES-PH", ND_TLINES_PH, 0},
    {"NUMMODES-PH", ND_NUMMODES_PH, 0}, {"MAXMODES-PH", ND_MAXMODES_PH, 0}, {"TRAVWAVES-PH", ND_TRAVWAVES_PH, 0},
    {"PROP-PH", ND_PROP_PH, 0}, {"HSERC-PH", ND_HSERC_PH, 0}, {"YCSERC-PH", ND_YCSERC_PH, 0},
    {"XHK-PH", ND_XHK_PH, 0}, {"MAXPOLES-PH", ND_MAXPOLES_PH, 0}, {"TX", ND_TX, 0}, {"TXRX", ND_TXRX, 0},
    {"CX", ND_CX, 0}, {"CXMAP", ND_CXMAP, 0}, {"RTCL", ND_RTCL, 1000}, {"RTCI", ND_RTCI, 1000},
    {"RTCF", ND_RTCF, 1000}, {"RTCC", ND_RTCC, 1000}, {"HARM_N", 0, 0}, {"STXFRL", ND_STXFRL, 100},
    {"STXFRI", ND_STXFRI, 100}, {"STXFRF", ND_STXFRF, 100}, {"STXFRC", ND_STXFRC, 100},
    {"KOB-SERVERS", ND_KOB_SERVERS, 0}, {"KOB-CLIENTS", ND_KOB_CLIENTS, 0}, {"CSCS", ND_CSCS, 0},
    {"CSCR", ND_CSCR, 0},
};

// The sparsity amount came from a SPARSITY line, not from the NODES preset.
bool sparsity_given = false;
// Initialising this constant is what registers the reset; its value is not used here.
const bool sparsity_restorable = on_restore_start([] { sparsity_given = false; });

// Returns a pointer into the static table, or null for an unknown key. read_dimension_line turns
// null into a warning; WRITEDIM passes keys from its own lists, which must stand in the table.
const DimKey* find_key(const Text72& key) {
    for (const DimKey& d : DIM_KEYS) {
        if (key == d.key) return &d;
    }
    return nullptr;
}

// The line dimensions, which later runs keep from the first run's pre-scan.
bool is_line_dimension(int k) {
    // The ranges rest on the numeric order of the ND_ constants: one put between ND_TRAVWAVES and
    // ND_NUMMODES, for instance, becomes a line dimension with no change here.
    return k == ND_MAXMODES || k == ND_TLINES || k == ND_MAXPOLES || (k >= ND_TRAVWAVES && k <= ND_NUMMODES) ||
           (k >= ND_TLINES_PH && k <= ND_MAXPOLES_PH) || (k >= ND_TLINES_MFDTD && k <= ND_TLINES_TOTAL) ||
           k == ND_KOB_SERVERS || k == ND_KOB_CLIENTS;
}

[[noreturn]] void stop(const char* routine, Int kind) { ABORTRUN(Text12(routine), kind); }
void say(std::string_view a, std::string_view b = {}) { (FreeRecord() << a << b).write(); }

// Serves failed reads of the file and failed conversions of a value alike.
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
    // Call this only when rdcmnt_data_waiting() is true, for then RDCMNT has put the unit back
    // before the line. The text is copied out because rec is merely a view of what the unit read.
    std::string_view rec;
    const UnitStatus st = unit_read_view(CURUNIT, rec);
    if (st != UnitStatus::Ok) map_read_failed(st);
    return Text72(rec);
}

// Callers do their arithmetic in 64 bits and narrow it here, so a sum or product too large for Int
// stops the run under the key's name instead of wrapping. Just the upper end is tested, as
// negative input has been refused before.
Int fit_dimension(std::int64_t n, const Text72& key) {
    if (n > std::numeric_limits<Int>::max()) {
        (FreeRecord() << "Dimension too large for " << key.trimmed() << ": " << std::to_string(n)).write();
        stop("RDDIM", 2);
    }
    return static_cast<Int>(n);
}

// The value is checked before the key is looked up, so even an unknown or ignored key stops the
// run when its value is blank, unreadable or negative. A line without '=' has a blank value and
// fails the first test.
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
    // An unknown key is warned of and dropped, and reading goes on with the next line.
    if (!d) {
        COMPWARN(0, 0, 1, "Unknown Dimension in map/snap file");
        say("WARNING: Unknown dimension: ", key.trimmed());
        say("or in-line data in map file: ", MAPSNAPNAME.trimmed());
        say("Continuing reading map file");
        return;
    }
    if (d->k == 0) return;
    // Headroom is added on a data start alone: STOR = 500 becomes 10500 there and stays 500 in
    // another start mode.
    const Int amount = fit_dimension(std::int64_t{n} + (data_start ? d->headroom : 0), key);
    // Later runs do not pre-scan the case: a line key keeps at least what the first
    // run's pre-scan found the lines to need, so that the lines still step and a
    // snapshot of the run says how much of its line data it holds.
    NDUSE(d->k) = NRUN != 1 && is_line_dimension(d->k) ? std::max(NDUSE(d->k), amount) : amount;
    if (d->k == ND_SPARSITY) sparsity_given = true;
    // A NODES line presets the sparsity amount to one entry per pair of nodes plus one: 4 nodes
    // give 4 * 3 / 2 + 1 = 7. It replaces what stood there and clears the flag, so a SPARSITY line
    // takes effect only when it follows NODES.
    if (d->k == ND_NODES) {
        // The product needs 64 bits: 65536 nodes give 2147450881, which a 32-bit Int still holds,
        // while 65537 nodes give 2147516417, which it does not.
        const std::int64_t n64 = n;
        NDUSE(ND_SPARSITY) = fit_dimension(n64 * (n64 - 1) / 2 + 1, key);
        sparsity_given = false;
    }
}

// The case pre-scan of a first data-start run: walks the map file and the page
// files so the line dimensions are known before anything is allocated. Every
// line is classified; data lines are read away, except that a TIME_STEP line of
// PARAMETERS: sets DELT for the line pre-scan.
void prescan() {
    // Cleared for one round when the line pre-scan has already moved on to the next header;
    // another RDCMNT would lose that header.
    bool fetch = true;
    for (;;) {
        if (fetch) RDCMNT();
        fetch = true;
        // RDCMNT has stepped back before this line, so it must be read here whatever the section
        // is; otherwise the next RDCMNT would return at the same line without end.
        if (rdcmnt_data_waiting()) {
            const Text72 line = read_data_line();
            if (SECTION == "PARAMETERS:" && GET_KEY(line) == "TIME_STEP") {
                Real dt = 0.0;
                ListRead rd(GET_VALUE(line).view());
                rd >> dt;
                // Written as !(dt > 0.0) so that a NaN fails as well; isfinite then refuses
                // infinity.
                if (!rd.ok() || !(dt > 0.0) || !std::isfinite(dt)) {
                    say("ERROR: Undefined, Zero or Negative time-step");
                    stop("RDDIM", 1);
                }
                DELT = dt;
            }
            continue;
        }
        // The page is walked at once, ahead of the node block under the MAP: line. When ENDPAGE
        // closes the page, reading resumes in the map file and that block goes by as data lines.
        // READDATA works the other way round: NODELKUP reads the block before the page is opened.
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
            // The walk has used up the map file, so it is opened again and read forward to its
            // PARAMETERS: header, where RDPARM takes over. The DIMENSIONS: lines passed on the way
            // are read away, not applied a second time. Without that header, RDCMNT stops the run
            // at the end of the file.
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

// A null text selects the two-line message for transmitters and receivers in NDCHECK.
struct CheckMsg {
    int k;
    const char* text;
};

// The checked dimensions, in the order they are checked.
constexpr CheckMsg CHECKS[] = {
    {ND_NODES, "# of nodes (ND1):"}, {ND_SUBSYS, "# of subsystems (ND2):"},
    {ND_WINDINGS, "# of transformer windings (ND3):"}, {ND_TRAFOS, "# of transformers (ND4):"},
    {ND_MAXMODES, "# of tline modes (ND5):"}, {ND_TLINES, "# of tlines (ND6):"},
    {ND_SUBSYSPAGE, "# of Page Subsystems (ND7):"}, {ND_MAXPOLES, "# of tline poles (ND8):"},
    {ND_STOR, "STOR array size (ND10):"}, {ND_VARS, "VAR array size (ND11):"}, {ND_CONS, "CON array size (ND12):"},
    {ND_OCNS, "OCN array size (ND13):"}, {ND_BRANCHES, "# of branches (ND15):"}, {ND_CX, "CX array size (ND16):"},
    {ND_CXMAP, "CXMAP array size (ND17):"}, {ND_NNODES, "# of NNODES (ND21):"}, {ND_NPAGES, "# of NPAGES (ND22):"},
    {ND_STOL, "STOL array size (ND23):"}, {ND_STOI, "STOI array size (ND24):"},
    {ND_STOF, "STOF array size (ND25):"}, {ND_STOC, "STOC array size (ND26):"},
    {ND_STORL, "STORL array size (ND27):"}, {ND_STORI, "STORI array size (ND28):"},
    {ND_STORF, "STORF array size (ND29):"}, {ND_STORC, "STORC array size (ND30):"},
    {ND_TRAVWAVES, "travelling wave buffers(ND31):"}, {ND_TRANSFORMS, "tline transform terms (ND32):"},
    {ND_TRANSPOLES, "tline transform poles (ND33):"}, {ND_ATTPOLES, "tline attenuation poles(ND34):"},
    {ND_SURGEPOLES, "tline surge imp. poles(ND35):"}, {ND_NUMMODES, "tline modal mode space(ND36):"},
    {ND_TX, "wireless transmitters(ND37):"}, {ND_TXRX, nullptr}, {ND_TLINES_PH, "# of phase tlines (ND41):"},
    {ND_NUMMODES_PH, "tline phase mode space(ND42):"}, {ND_MAXMODES_PH, "tline phase mode space(ND43):"},
    {ND_TRAVWAVES_PH, "travelling wave buffers(ND44):"}, {ND_PROP_PH, "propagation terms (ND45):"},
    {ND_HSERC_PH, "HSERC terms (ND46):"}, {ND_YCSERC_PH, "YCSERC terms (ND47):"}, {ND_XHK_PH, "XHK terms (ND48):"},
    {ND_MAXPOLES_PH, "# OF POLE/ZEROES (ND49):"}, {ND_TLINES_MFDTD, "# of MFDTD tlines (ND53):"},
    {ND_NUMMODES_MFDTD, "tline MFDTD mode space(ND54):"}, {ND_MAXMODES_MFDTD, "tline MFDTD mode space(ND55):"},
    {ND_MAXPOLES_MFDTD, "# OF POLE/ZEROES (ND56):"}, {ND_MAXINC_MFDTD, "MFDTD increment space (ND57):"},
    {ND_RTCL, "RTCL array size (ND61):"}, {ND_RTCI, "RTCI array size (ND62):"},
    {ND_RTCF, "RTCF array size (ND63):"}, {ND_RTCC, "RTCC array size (ND64):"},
    {ND_STXFRL, "STXFRL array size (ND51):"}, {ND_STXFRI, "STXFRI array size (ND52):"},
    {ND_STXFRF, "STXFRF array size (ND59):"}, {ND_STXFRC, "STXFRC array size (ND60):"},
};

// Keys are written in the order listed. Each must also stand in DIM_KEYS, as WRITEDIM uses the row
// find_key returns directly.
struct WriteGroup {
    const char* heading;
    std::initializer_list<const char*> keys;
};

}  // namespace

// With no SPARSITY line in force, the sparsity index is named as NODES, since that is the line
// that set the amount. An index without a key falls back to its number and shows ND(k), where a
// keyed one shows NDUSE(k).
std::string dimension_name(int k) {
    // The sparsity lists grow with the nodes unless SPARSITY was given.
    if (k == ND_SPARSITY && !sparsity_given) k = ND_NODES;
    for (const DimKey& d : DIM_KEYS) {
        if (d.k == k) return std::string(d.key) + " = " + std::to_string(NDUSE(k));
    }
    return "ND" + std::to_string(k) + " = " + std::to_string(ND(k));
}

void say_request(std::span<const TableRequest> tables) { say(request_report(tables, dimension_name)); }

// On return the reader stands on a header for the next section reader: the one that ended
// DIMENSIONS:, or PARAMETERS: after a pre-scan.
void RDDIM() {
    const bool first_run = NRUN == 1;
    const bool data_start = STARTMODE == "DATA";
    // Later runs are not pre-scanned, so clearing their line dimensions would lose the only record
    // of what the lines need.
    for (int k = 1; k <= NDIMS; ++k) {
        if (first_run || !is_line_dimension(k)) NDUSE(k) = 0;
    }
    // A default that a UMEC line overwrites; it has to follow the clearing loop.
    NDUSE(ND_UMEC) = 5;
    sparsity_given = false;
    NSUBSYS = 0;
    COMPINST = 0;
    COMPMOD = 0;

    RDCMNT();
    if (!(SECTION == "DIMENSIONS:") || rdcmnt_data_waiting()) {
        say("First section in map/snap file must be DIMENSIONS:");
        stop("RDDIM", 2);
    }
    // The first header after the data lines ends the section and stays in SECTION. An INCLUDE line
    // ends it as well, because RDCMNT then changes SECTION.
    for (;;) {
        RDCMNT();
        if (!(SECTION == "DIMENSIONS:") || !rdcmnt_data_waiting()) break;
        read_dimension_line(read_data_line(), data_start);
    }
    if (NDUSE(ND_TRAFOS) > 0 && NDUSE(ND_WINDINGS) < 2) {
        compwarn_lines(0, 0,
                       {"Detected inconsistency between the number of transformers",
                        " and the maximum number of windings per transformer. ",
                        "The likely cause is an incorrect usage of the script directives",
                        " #TRANSFORMERS and #WINDINGS in custom models."});
    }
    // This must come before the allocation below, which is made once and has to cover the lines
    // too.
    if (data_start && first_run) prescan();
    // Later runs work in the storage of the first, so it is NDCHECK that stops a later run needing
    // more.
    if (first_run) {
        Int status = 0;
        DYNALLOC(status);
        // Skipped after a failure, so that the failing status is not overwritten.
        if (status == 0) ALLOCSSDIM(ND(ND_SUBSYS), status);
        if (status != 0) {
            say("Problems in dynamic allocation from data file");
            if (status == DYNALLOC_OVER_BUDGET) say_request(storage_request());
            stop("RDDIM", 1);
        }
    }
    NDCHECK();
    NSUBSYS = NDUSE(ND_SUBSYS);
    NOCN = NDUSE(ND_OCNS);
}

// Every shortage is reported before the run stops, so one attempt shows them together. An amount
// equal to the available one passes. Dimensions absent from CHECKS, such as SPARSITY and UMEC, are
// not compared here.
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

// The result can be read back by RDDIM: headings begin with '!', which RDCMNT passes over, and the
// column titles follow the DIMENSIONS: token on its own line.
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
        // 500 is set in 8 columns, while 123456789 gets the 9 it needs.
        const std::string s = std::to_string(v);
        return fmt_I(v, std::max<int>(8, static_cast<int>(s.size())));
    };
    write_record("", out);
    (FreeRecord() << "DIMENSIONS:" << "                Used       Available").write(out);
    for (const WriteGroup& g : groups) {
        (FreeRecord() << g.heading).write(out);
        for (const char* key : g.keys) {
            const int k = find_key(Text72(key))->k;
            // The leading blank matters: RDCMNT takes a 'C' in the first column for a comment,
            // which would lose CONS, CX, CXMAP, CSCS and CSCR. The used amount comes first after
            // '=', so it is the number read back; the available one is for the human reader.
            write_record(" " + std::string(FText<22>(key).view()) + "=" + field(NDUSE(k)) + std::string(8, ' ') + field(ND(k)), out);
        }
    }
    (FreeRecord() << " ").write(out);  // the closing line: one blank item
}

}  // namespace kesta
