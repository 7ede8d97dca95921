// Argument checks and page-node lookups.
#include "run/checks.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "run/inputpos.hpp"
#include "run/messages.hpp"
#include "run/records.hpp"
#include "run/storage.hpp"

namespace kesta {

namespace {

// Second argument of ABORTRUN for checks that are not tied to a line of input.
constexpr Int kNoContext = 0;
constexpr Int kDataContext = 1;  // the last line read and the data file name

// Callers rely on this not returning: they go straight on to table lookups that the failed check
// was meant to prevent.
[[noreturn]] void stop(const char* name, Int kind) { ABORTRUN(Text12(name), kind); }

void free_line(std::string_view text) {
    FreeRecord r;
    r << text;
    r.write();
}

}  // namespace

// Only reports; ending the run is left to the caller. The need is 64 bits wide and is limited to
// the largest Int before the cast, so a huge value prints as that maximum instead of wrapping.
void dimension_report(std::string_view table, std::int64_t need) {
    free_line("KESTA: " + std::string(table) + " array dimension exceeded");
    FreeRecord r;
    r << "Required Dimension:" << static_cast<Int>(std::min<std::int64_t>(need, std::numeric_limits<Int>::max()));
    r.write();
}

namespace {

// The page's node count: the page being read ends the page table (NNODE).
Int page_nodes(Int pagebase) { return NNODE - pagebase; }

// Tests the upper bound alone; negative nodes are for the callers to handle. With NNODE 12 and
// pagebase 5 the page has 7 nodes, so node 8 stops the run.
void check_page_node(const char* name, Int pagebase, Int node) {
    // A base of at least 2 also keeps the entry at pagebase - 1, which SSNUM reads, at index 1 or
    // higher.
    if (pagebase < 2) {
        FreeRecord r;
        r << "Page node" << node << " is read outside a page (no MAP: node map)";
        r.write();
        stop(name, kDataContext);
    }
    const Int n = page_nodes(pagebase);
    if (node > n) {
        FreeRecord r;
        r << "Page node" << node << " is above the node count of its page:" << n;
        r.write();
        stop(name, kDataContext);
    }
}

}  // namespace

// Returns only for 1 to NSUBSYS; for other values it prints the reason and stops.
void CHECKSSN(const Int& ss) {
    if (ss > NSUBSYS) {
        FreeRecord r;
        r << "Subsystem # " << ss << " is > max. subsystems to be used";
        r.write();
        free_line("Check for missmatches in mapfile and datafiles");
    } else if (ss == 0) {
        free_line("Zero subsystem # encountered");
        free_line("Check for missmatch between map file and datafile");
    } else if (ss < 0) {
        free_line("Negative subsystem # encountered");
    } else {
        return;
    }
    stop("CHECKSSN", kDataContext);
}

Int SSNUM(const Int& pagebase, const Int& node) {
    if (MAPSNAPNAME.trimmed().empty()) {
        // Without a map there is a single subsystem. This sets the global count as well as
        // returning 1, and neither argument is looked at.
        NSUBSYS = 1;
        return 1;
    }
    check_page_node("SSNUM", pagebase, node);
    Int ss = 0;
    if (MAPNUMBERING.trimmed() == "OLD") {
        // With the old numbering the whole page shares one subsystem, held in the entry just
        // before its base, so the node does not affect the result.
        ss = PAGENODE(pagebase - 1);
    } else {
        // Here the node itself is the index, so 0 and negative values must be stopped first.
        if (node < 1) {
            FreeRecord r;
            r << "Page node" << node << " has no subsystem";
            r.write();
            stop("SSNUM", kDataContext);
        }
        ss = PAGENDSS(node);
    }
    // The number comes from a table, so it is checked before callers use it as an index.
    CHECKSSN(ss);
    return ss;
}

Int NODENUM(const Int& pagebase, const Int& node) {
    if (node < 0) {
        free_line("Negative node number encountered");
        stop("NODENUM", kDataContext);
    }
    // Base 0 means no page mapping: the node is returned unchanged and without an upper limit
    // check.
    if (pagebase == 0) return node;
    check_page_node("NODENUM", pagebase, node);
    // Node 3 on a page with base 5 is read from entry 8. Node 0 is allowed and reads the entry at
    // the base itself.
    return PAGENODE(pagebase + node);
}

// The name is the calling routine's, so the abort is reported under the caller and not under this
// check.
void CHKSUBSYS(const Text12& name, const Int& ss) {
    if (ss < 0) {
        FixedRecord().text("Negative Subsystem Number:").I(ss, 3).write();
    } else if (ss == 0) {
        free_line("Zero Subsystem Number");
    } else if (ss > NSUBSYS) {
        FixedRecord().text("Current SS# (").I(ss, 3).text(" ) is greater than max SS# ").I(NSUBSYS, 3).write();
    } else {
        return;
    }
    ABORTRUN(name, kNoContext);
}

void CHKNODE(const Text12& name, const Int& node, const Int& ss) {
    // Must come first, because the limit NBUS(ss) is looked up by subsystem.
    CHKSUBSYS(name, ss);
    if (node < 0) {
        FixedRecord().text("Negative Node Number:").I(node, 5).write();
    } else if (node == 0) {
        free_line("Zero Node Number");
    } else if (node > NBUS(ss)) {
        FixedRecord().text("Current Node# (").I(node, 5).text(" ) > max Node#").I(NBUS(ss), 5).text(" in SS").I(ss, 3).write();
    } else {
        return;
    }
    ABORTRUN(name, kNoContext);
}

// Zero entries are skipped, so a list may hold unused places, whereas CHKNODE itself rejects 0. If
// all are zero, the subsystem is not checked either.
void check_nodes(const Text12& name, const Int ss, const std::span<const Int> nodes) {
    for (const Int n : nodes)
        if (n != 0) CHKNODE(name, n, ss);
}

void CHKBRANCH(const Text12& name, const Int& branch, const Int& ss) {
    // Checked before NBRANCH(ss) is read with it.
    CHKSUBSYS(name, ss);
    if (branch == 0) {
        free_line("Zero Branch Number");
    } else if (branch > NBRANCH(ss)) {
        FixedRecord()
            .text("Current Branch# (").I(branch, 5).text(" ) > max Br#").I(NBRANCH(ss), 5).text(" in SS").I(ss, 3)
            .write();
    } else if (branch < 0) {
        FixedRecord().text("Negative Branch #").I(branch, 5).text(" in SS").I(ss, 3).write();
    } else {
        return;
    }
    ABORTRUN(name, kNoContext);
}

// Only the subsystem's range is tested here. The branch is used directly as an index, so it must
// already be a valid branch of that subsystem, as CHKBRANCH establishes.
void CHKSWITCH(const Text12& name, const Int& branch, const Int& ss) {
    CHKSUBSYS(name, ss);
    if (SWITCH(branch, ss)) return;
    FixedRecord().text("Branch#").I(branch, 5).text(" does not have a switch attribute.").write();
    // The branch's two end nodes are printed to help find it in the data.
    FixedRecord().text("FROM and TO Nodes: ").I(IEF(branch, ss), 5).blanks(1).I(IET(branch, ss), 5).write();
    ABORTRUN(name, kNoContext);
}

}  // namespace kesta
