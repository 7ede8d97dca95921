// The map-file reader: section order, pages, and the small case-wide sections
// (SUBS:, MOCNS:, OCNList:, SUBSYSDIM:), and the node map of each page.
#include "input/mapreader.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <vector>

#include "input/casedata.hpp"
#include "input/dimensions.hpp"
#include "input/linereader.hpp"
#include "input/sections.hpp"
#include "input/unitread.hpp"
#include "input/units.hpp"
#include "network/gmstore.hpp"
#include "run/messages.hpp"
#include "run/checks.hpp"
#include "run/storage_model.hpp"
#include "run/run.hpp"
#include "run/upcalls.hpp"

namespace kesta {

namespace {

// The case data that the map reader writes, back to the process start.
void restore_case_data() {
    TITLE = Text72("**Untitled**");
    SCREEN_PMAX = 2.0;
    SCREEN_PMIN = -2.0;
    IIISNP = 0;
    NSUBS = 0;
    KOBSREAD = KOBCREAD = 0;
}
const bool restorable = on_restore_start(&restore_case_data);

// READDATA calls this with the SUBS: header just read, so the first RDCMNT moves to the data. A
// header there instead means the section is empty, which stops the run.
void SETSUBS() {
    RDCMNT();
    if (!(SECTION == "SUBS:")) {
        input_say("Unexpected end of subsystem mapping");
        input_stop("SETSUBS", 2);
    }
    UnitRead rd("SETSUBS", 2, "Error reading Subsystem information in map file");
    Int n = 0;
    rd >> n;
    rd.check();
    // The count is checked before the loop below uses it as an index into PAGESUBS.
    if (n < 0 || n > ND(ND_SUBSYSPAGE)) {
        input_say("Invalid # of local subsystems: ", n);
        input_stop("SETSUBS", 2);
    }
    for (Int k = 1; k <= n; ++k) rd >> PAGESUBS(k);
    rd.check();
    bool bad = false;
    for (Int k = 1; k <= n; ++k) {
        // Entries run from 0 to the count itself: with n = 3, the values 0, 1, 2 and 3 pass. Bad
        // ones are listed together before the stop.
        if (PAGESUBS(k) < 0 || PAGESUBS(k) > n) {
            input_say("Invalid local subsystem number: ", PAGESUBS(k));
            bad = true;
        }
    }
    if (bad) {
        input_say("Errors occurred in SUBS section of map file");
        input_stop("SETSUBS", 2);
    }
    // Leaves the next keyword in SECTION, which is what the loop in READDATA acts on.
    RDCMNT();
}

void RDMOCN() {
    RDCMNT();
    // After a list has been read, SECTION still says MOCNS:, so READDATA calls this again; that
    // second call finds the next header and returns here. An empty section leaves by the same way.
    if (!(SECTION == "MOCNS:")) return;
    UnitRead rd("RDMOCN", 1, "Error while reading data");
    Int n = 0;
    rd >> n;
    rd.check();
    // MOCNS has a fixed extent, so the count is held to it before any entry is stored.
    if (n < 0 || n > MOCNS.extent(1)) {
        input_say("Invalid number of selected output channels in MOCNS: ", n);
        input_stop("RDMOCN", 1);
    }
    NMOCN = n;
    for (Int k = 1; k <= n; ++k) rd >> MOCNS(k);
    rd.check();
    // Channels are compared with NOCN, which RDDIM has set from the OCNS dimension.
    if (!mocns_in_range(n, [](Int c) { input_say("Invalid output channel number in MOCNS: ", c); })) {
        input_say("Errors occurred in MOCNS section of map file");
        input_stop("RDMOCN", 1);
    }
}

void RDOCNLIST() {
    RDCMNT();
    // An empty section is accepted; the next header is then already in SECTION.
    if (!(SECTION == "OCNList:")) return;
    if (NOCN < 1) {
        input_say("OCNList: holds channel descriptions but the case has no output channels (OCNS)");
        input_stop("RDOCNLIST", 1);
    }
    for (Int i = 1; i <= NOCN; ++i) {
        std::string rec;
        // Descriptions are read raw, without RDCMNT, so a later one may be blank or look like a
        // comment or a header and is still taken as text. That makes NOCN the one thing that tells
        // where the list ends.
        const UnitStatus st = unit_read(CURUNIT, rec);
        if (st != UnitStatus::Ok) {
            input_say(st == UnitStatus::EndOfFile ? "Unexpected End_Of_File" : "Error while reading data");
            input_stop("RDOCNLIST", 1);
        }
        OCNNAME(i) = rec;
    }
    // The next keyword must follow the descriptions. A data line there means the
    // count and the lines differ: one too many, or one too few, so that a keyword
    // line was taken as a description and the data below it is left over.
    RDCMNT();
    if (SECTION == "OCNList:" && rdcmnt_data_waiting()) {
        (FreeRecord() << "OCNList: does not hold OCNS =" << NOCN
                      << " descriptions: a data line follows them: " << CURLINE.trimmed())
            .write();
        input_stop("RDOCNLIST", 1);
    }
}

// An INCLUDE line has ended the section it stood in and opened its file, which
// must begin with a section header of its own: a data line here belongs to no
// section and would be lost.
void INCLUDED() {
    RDCMNT();
    // When the included file opens with another INCLUDE line, SECTION is "INCLUDE:" again but no
    // data waits, so READDATA simply comes back here for the inner file.
    if (SECTION == "INCLUDE:" && rdcmnt_data_waiting()) {
        input_say("Data line before any section header in the included file ", DATAFNAME.trimmed());
        input_say("  ", CURLINE.trimmed());
        input_stop("READDATA", 1);
    }
}

void ENDPAGE() {
    // RDCMNT closes a page by itself and reads on, so SECTION is still "ENDPAGE:" only when a data
    // line followed. This call meets the same line again and reports it.
    RDCMNT();
    if (SECTION == "ENDPAGE:" && rdcmnt_data_waiting()) {
        input_say("Data line after ENDPAGE where a section keyword is expected");
        input_stop("ENDPAGE", 1);
    }
}

// In the per-subsystem layout each matrix has its SUBSYSDIM: size; a node mapped
// beyond it (by any section, the pages before SUBSYSDIM: included) could be neither
// stamped nor solved.
void check_nodes_in_matrices() {
    if (GMLAYOUT() != GmLayout::PerSubsystem) return;
    for (Int ss = 1; ss <= NSUBSYS; ++ss) {
        GmView gm;
        GETGM(ss, gm);
        // NBUS holds the highest node number KESTA_NODE has seen in the subsystem: with a matrix
        // of 10, node 10 passes and node 11 stops the run.
        if (NBUS(ss) <= gm.extent()) continue;
        (FreeRecord() << "Node " << NBUS(ss) << " of SS " << ss << " is above the matrix size of SS " << ss << ":"
                      << gm.extent())
            .write();
        input_stop("ENDCASE", 1);
    }
}

// The node check runs in every run, before the file is closed; the checks after it are made in the
// first run only.
void ENDCASE() {
    check_nodes_in_matrices();
    if (NRUN != 1) {
        CLOSEFILE();
        return;
    }
    if (NDUSE(ND_NODES) > 0 && NSUBSYS == 0) {
        input_say("If you have electrical nodes you must have");
        input_say("at least one subsystem.");
        input_stop("ENDCASE", 1);
    }
    // ENDCASE belongs in the map file. On another unit a page or included file is still open, most
    // likely because its own end line was mistyped.
    if (CURUNIT != MAP_UNIT) {
        input_say("Missplaced ENDCASE: keyword in data file");
        input_say("Probably this should have been an ENDPAGE:");
        input_stop("ENDCASE", 1);
    }
    CLOSEFILE();
}

[[noreturn]] void not_in_build(const char* what) {
    input_say(SECTION.trimmed(), std::string(" sections cannot be read: ") + what + " are not part of this build");
    input_stop("READDATA", 1);
}

// A page section needs the page context of a MAP: line before it.
void require_page(Int pagebase) {
    // READDATA starts pagebase at 0, and NODELKUP sets it to at least 2, so a positive value
    // proves that a MAP: line has been read.
    if (pagebase > 0) return;
    input_say(SECTION.trimmed(), " section found before the first MAP: line");
    input_stop("READDATA", 1);
}

}  // namespace

// Calls bad for each channel outside 1 to NOCN rather than stopping at the first, and leaves it to
// the caller to stop. With n = 0 the result is true.
bool mocns_in_range(Int n, void (*bad)(Int channel)) {
    bool ok = true;
    for (Int k = 1; k <= n; ++k) {
        if (MOCNS(k) < 1 || MOCNS(k) > NOCN) {
            bad(MOCNS(k));
            ok = false;
        }
    }
    return ok;
}

// Adds a page's block to PAGENODE: its subsystem at pagebase - 1, ground at pagebase, then its
// nodes. For a first page of 3 nodes, NNODE = 0 gives pagebase 2; slots 1 to 5 are filled, NNODE
// becomes 5 and the next page gets pagebase 7.
void NODELKUP(Int& pagebase, Int& pagessbase, Int& pagecscs, Int& pagecscr) {
    const char* name = "NODELKUP";
    pagebase = NNODE + 2;
    // Taken before NSUBS grows, so this page's subsystems are counted on from those of earlier
    // pages.
    pagessbase = NSUBS;
    pagecscs = 0;
    pagecscr = 0;
    RDCMNT();
    if (!(SECTION == "MAP:")) {
        input_say("Unexpected end of node mapping");
        input_stop(name, 2);
    }
    // The block of this page: subsystem, ground, then its N nodes.
    UnitRead rd(name, 2, "Error reading map file");
    Int s = 0, n = 0;
    rd >> s >> n;
    rd.check();
    // The sum is made in 64 bits so that a huge n cannot wrap past the test. A negative n is
    // counted as 0 here and refused further down, after the loop that it leaves empty.
    if (static_cast<std::int64_t>(pagebase) + std::max<Int>(n, 0) > PAGENODE.extent(1)) {
        (FreeRecord() << "Page node map of " << n << " nodes does not fit the NNODES dimension " << ND(ND_NNODES)).write();
        input_stop(name, 2);
    }
    PAGENODE(pagebase) = 0;
    for (Int k = 1; k <= n; ++k) rd >> PAGENODE(pagebase + k);
    rd.check();
    // Subsystem 0 on a page with nodes announces a second record that gives each node its own
    // subsystem.
    MAPNUMBERING = (s == 0 && n >= 1) ? "NEW" : "OLD";
    if (s < 0 || s > NSUBSYS) {
        input_say("Out of range subsystem #", s);
        input_stop(name, 2);
    }
    if (n < 0) {
        input_say("Negative number of nodes: ", n);
        input_stop(name, 2);
    }
    // Node 0 is accepted. Bad numbers are all listed before the run stops.
    bool bad = false;
    for (Int k = 1; k <= n; ++k) {
        const Int v = PAGENODE(pagebase + k);
        if (v < 0 || v > ND(ND_NODES)) {
            input_say("Invalid node number: ", v);
            bad = true;
        }
    }
    if (bad) {
        input_say("Errors occurred in PAGES section of map file");
        input_stop(name, 2);
    }
    // Written after the checks on this record, so NNODE advances only for a block that has passed
    // them.
    PAGENODE(pagebase - 1) = s;
    NNODE = pagebase + n;

    if (MAPNUMBERING == "NEW") {
        if (n > PAGENDSS.extent(1)) {
            input_say("Page has more nodes than the NNODES dimension: ", n);
            input_stop(name, 2);
        }
        RDCMNT();
        UnitRead rs(name, 2, "Error reading Subsystem information in map file");
        Int x = 0, m = 0;
        rs >> x >> m;
        // PAGENDSS is filled from 1 for this page and so overwrites the page before it, unlike
        // PAGENODE, which keeps growing.
        for (Int k = 1; k <= n; ++k) rs >> PAGENDSS(k);
        rs.check();
        if (m < 0 || m > NSUBSYS) {
            input_say("Out of range # of subsystems in map file", m);
            input_stop(name, 2);
        }
        std::set<Int> distinct;
        for (Int k = 1; k <= n; ++k) {
            const Int ss = PAGENDSS(k);
            if (ss < 0 || ss > NSUBSYS) {
                input_say("Out of range subsystem # in map file", ss);
                input_stop(name, 2);
            }
            distinct.insert(ss);
        }
        // The stated count must match the different values found: nodes in subsystems 1 1 2 1 need
        // m = 2.
        if (static_cast<Int>(distinct.size()) != m) {
            input_say("Incorrect subsystem count in map file", m);
            input_stop(name, 2);
        }
        // A zero count falls back to the number of different subsystems: with pagessbase 3, x = 0
        // and m = 2, NSUBS becomes 5.
        if (x == 0) x = m;
        // The running count of page subsystems must stay an integer.
        const std::int64_t taken = std::int64_t{pagessbase} + x;
        if (taken < std::numeric_limits<Int>::min() || taken > std::numeric_limits<Int>::max()) {
            input_say("Out of range # of page subsystems in map file", x);
            input_stop(name, 2);
        }
        NSUBS = static_cast<Int>(taken);
    }

    RDCMNT();
    UnitRead rc(name, 2, "Error reading CSC offsets in map file");
    rc >> pagecscs >> pagecscr;
    rc.check();
    // The limits are the amounts this case asked for, not the allocated ones; a case that asked
    // for none accepts just 0.
    for (const auto& [v, limit] : {std::pair{pagecscs, NDUSE(ND_CSCS)}, std::pair{pagecscr, NDUSE(ND_CSCR)}}) {
        if (v < 0 || v > limit) {
            input_say("Out of range CSC begin index", v);
            input_stop(name, 2);
        }
    }
}

// Turns a page's node number into its case-wide number and records the highest one per subsystem.
// ENDCASE later compares that record with the matrix sizes.
void KESTA_NODE(const Int& pagebase, const Int& node, Int& local) {
    local = NODENUM(pagebase, node);
    if (local > ND(ND_NODES)) {
        (FreeRecord() << "Branch node " << node << "=>" << local << "is > " << ND(ND_NODES)).write();
        input_stop("KESTA_NODE", 1);
    }
    // Ground and calls without a page have no subsystem to record, so they leave before the
    // lookup; local is already set.
    if (pagebase < 1 || node < 1) return;
    const Int ss = SSNUM(pagebase, node);
    // Nodes 4, 9 and 7 leave 9 here.
    NBUS(ss) = std::max(NBUS(ss), local);
}

void READSSDIM() {
    const char* name = "READSSDIM";
    RDCMNT();
    if (!(SECTION == "SUBSYSDIM:")) {
        input_say("Unexpected end of subsystem mapping");
        input_stop(name, 2);
    }
    UnitRead rd(name, 2, "Error reading SUBSYSDIM information in map file");
    Int n = 0;
    rd >> n;
    rd.check();
    // Held to the extent of SSDIM as well as to the dimension, since the loop below writes that
    // many entries.
    if (n < 0 || n > ND(ND_SUBSYS) || n > SSDIM.extent(1)) {
        input_say("Invalid number of subsystems specified: ", n);
        input_stop(name, 2);
    }
    for (Int k = 1; k <= n; ++k) rd >> SSDIM(k);
    rd.check();
    bool bad = false;
    for (Int k = 1; k <= n; ++k) {
        if (SSDIM(k) < 0 || SSDIM(k) > ND(ND_NODES)) {
            input_say("Subsystem dimension size is out of range: ", SSDIM(k));
            bad = true;
        }
    }
    if (bad) {
        input_say("Errors occurred in SUBSYSDIM section of map file");
        input_stop(name, 2);
    }
}

// Runs the whole case input: it resets the case values, reads DIMENSIONS: and PARAMETERS:, then
// hands one section after another to its reader until ENDCASE.
void READDATA() {
    TITLE = "**Untitled**";
    SECTION = "MAINPAGE:";
    MAPNUMBERING = FText<3>();
    MAPSNAPNAME = STARTFILE;
    // Has to come before RDDIM, whose pre-scan may set DELT from the TIME_STEP line.
    DELT = -1.0;
    PRINT = -1.0;
    FINTIM = -1.0;
    SCREEN_PMIN = -2.0;
    SCREEN_PMAX = 2.0;
    NNODE = 0;
    NSUBS = 0;
    NVAR = 0;
    // The page context: zero until the first MAP: line, then replaced by NODELKUP for each page.
    Int pagebase = 0, pagessbase = 0, pagecscs = 0, pagecscr = 0;
    COMPINST = 0;
    COMPMOD = 0;

    DATAFNAME = STARTFILE;
    // One below the map unit, so that the map file opened next lands on MAP_UNIT, which ENDCASE
    // tests.
    CURUNIT = MAP_UNIT - 1;
    OPENFILE();
    // Comes first because it has the storage allocated in the first run, and because it leaves the
    // reader on the header that RDPARM needs.
    RDDIM();
    RESETSTATE();
    RDPARM();
    KOBSREAD = 0;
    KOBCREAD = 0;
    bool have_ssdim = false;

    // Nothing is fetched at the top of the loop: a branch must leave the next keyword in SECTION,
    // or else the same section is dispatched again.
    for (;;) {
        if (SECTION == "MAP:") {
            // The node block stands in the map file, so it has to be read before the page file
            // becomes the current unit. The RDCMNT after that fetches the first header of the
            // page.
            NODELKUP(pagebase, pagessbase, pagecscs, pagecscr);
            open_page_file("READDATA");
            RDCMNT();
        } else if (SECTION == "SUBSYSDIM:") {
            // Caught before READSSDIM, which would overwrite the sizes the existing matrices were
            // made with.
            if (have_ssdim) {
                input_say("Second SUBSYSDIM: section in the case: the network matrices are sized once");
                input_stop("READDATA", 2);
            }
            have_ssdim = true;
            READSSDIM();
            Int status = 0;
            ALLOCGM(ND(ND_SUBSYS), SSDIM, status);
            if (status != 0) {
                input_say("Problems in allocating the network matrices");
                say_request(gm_request(ND(ND_SUBSYS), SSDIM));
                input_stop("READDATA", 2);
            }
            RDCMNT();
        } else if (SECTION == "SUBS:") {
            SETSUBS();
        } else if (SECTION == "RADIOLINKS:") {
            SET_RADIO();
        } else if (SECTION == "VOLTAGES:") {
            require_page(pagebase);
            RDVOLTS(pagebase);
        } else if (SECTION == "BRANCHES:") {
            require_page(pagebase);
            RDBRS(pagebase);
        } else if (SECTION == "TRANSFORMERS:") {
            require_page(pagebase);
            if (!UPCALLS.DSMINT) not_in_build("transformers");
            UPCALLS.DSMINT(pagebase);
        } else if (SECTION == "TLINES:") {
            require_page(pagebase);
            if (!UPCALLS.DSLINT) not_in_build("transmission lines");
            UPCALLS.DSLINT(pagebase, pagessbase, pagecscs, pagecscr);
        } else if (SECTION == "GLOBAL_TLINES:") {
            if (!UPCALLS.DSLINT) not_in_build("transmission lines");
            // These lines belong to no page, so zeros are passed and the current page context is
            // left untouched.
            Int z1 = 0, z2 = 0, z3 = 0, z4 = 0;
            UPCALLS.DSLINT(z1, z2, z3, z4);
        } else if (SECTION == "DATADSD:" || SECTION == "DATADSO:" || SECTION == "IGNORE:") {
            NEXTKEY();
        } else if (SECTION == "STOL:" || SECTION == "STOI:" || SECTION == "STOF:" || SECTION == "STOC:") {
            RDSTOX();
        } else if (SECTION == "CX:" || SECTION == "CXMAP:") {
            RDCXMAPPING();
        } else if (SECTION == "MOCNS:") {
            RDMOCN();
        } else if (SECTION == "OCNList:") {
            RDOCNLIST();
        } else if (SECTION == "INCLUDE:") {
            INCLUDED();
        } else if (SECTION == "ENDPAGE:") {
            ENDPAGE();
        } else if (SECTION == "ENDCASE:") {
            ENDCASE();
            return;
        } else {
            // An unknown section does not stop the run: it is named on the console and its lines
            // are passed over.
            input_say("READDATA: Unknown data file section: ", SECTION.trimmed());
            NEXTKEY();
        }
    }
}

}  // namespace kesta
