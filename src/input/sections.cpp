// Small section readers (VOLTAGES:, RADIOLINKS:, STOx:, CX:/CXMAP:) and the
// bracketed model data blocks.
#include "input/sections.hpp"

#include "input/casedata.hpp"
#include "input/linereader.hpp"
#include "input/mapreader.hpp"
#include "input/unitread.hpp"
#include "run/messages.hpp"
#include "run/checks.hpp"
#include "run/run.hpp"

namespace kesta {

namespace {

// Calls the line reader until a data line of one of the reader's own sections
// is waiting (true) or another keyword ends them (false). A repeated header of
// the reader's own sections is passed over, so the line after it is never read
// as data unseen.
template <class Own>
bool next_record(Own own) {
    for (;;) {
        RDCMNT();
        // Tested before the waiting flag, so a data line that belongs to another section is left
        // unread for that section's reader.
        if (!own()) return false;
        if (rdcmnt_data_waiting()) return true;
    }
}

// The four sections share one reading loop, so they may follow each other in any order and may be
// repeated.
bool is_sto() {
    return SECTION == "STOL:" || SECTION == "STOI:" || SECTION == "STOF:" || SECTION == "STOC:";
}

template <class T>
void store_signal(Family<T>& fam, Int size, const char* message) {
    UnitRead rd("RDSTOX", 1, "Error while reading data");
    Int index = 0;
    T value{};
    rd >> index >> value;
    // Must come before the range test, since after a failed read index and value are not what the
    // file says.
    rd.check();
    // The index has to fit both the case's dimension and the array's real size, because either may
    // be the smaller one.
    if (index < 1 || index > size || index > fam.size()) {
        input_say(message);
        input_stop("RDSTOX", 0);
    }
    fam(index) = value;
}

// The rest of a bracketed block: surplus data lines are read away, then the end
// bracket must follow.
void close_block(const char* routine) {
    // Call this after the expected records have been read. On return SECTION is "}", so the next
    // block needs its own open_block.
    SECTION = "NEXTKEY:";
    NEXTKEY();
    if (!(SECTION == "}")) {
        input_say("Model data is missing end bracket, }");
        input_stop(routine, 1);
    }
}

void open_block(const char* routine) {
    RDCMNT();
    // A waiting data line means that RDCMNT stopped at data and not at a bracket, so a "{" left in
    // SECTION from before does not pass for a new block.
    if (!(SECTION == "{") || rdcmnt_data_waiting()) {
        input_say("Model data is missing begin bracket, {");
        input_stop(routine, 1);
    }
}

// False when the closing bracket or another keyword comes before the record that the caller
// expects; the callers then stop through block_ended.
bool block_record() {
    RDCMNT();
    return SECTION == "{" && rdcmnt_data_waiting();
}

// found is the caller's zero-based loop index, which equals the number of records already read. If
// 5 pairs are wanted and the block ends after 3, the index is 3 and the line says "Expecting 5
// pairs but found only 3".
[[noreturn]] void block_ended(const char* routine, Int n, const char* what, Int found) {
    input_say(std::string("Unexpected end of data encountered by ") + routine);
    (FreeRecord() << "Expecting " << n << what << found).write();
    input_stop(routine, 1);
}

}  // namespace

void RDVOLTS(const Int& pagebase) {
    auto own = [] { return SECTION == "VOLTAGES:"; };
    while (next_record(own)) {
        UnitRead rd("RDVOLTS", 1, "Error while reading data");
        Int k = 0;
        Real v = 0.0;
        rd >> k >> v;
        rd.check();
        // A node number below 1 costs just its own line: the record is already consumed, so the
        // loop goes on with the next one.
        if (k < 1) {
            COMPWARN(0, 0, 1, "RDVOLTS: Invalid node #");
            input_say("WARNING: RDVOLTS: Invalid node # on data line:");
            input_say(CURLINE.view().substr(0, 50));
            input_say("in data file ", std::string(DATAFNAME.view().substr(0, 12)) + "...Data ignored");
            continue;
        }
        Int local = 0;
        // There is no upper test on k here; it rests on the node check in KESTA_NODE, which
        // therefore has to run before SSNUM is indexed with k.
        KESTA_NODE(pagebase, k, local);
        const Int ss = SSNUM(pagebase, k);
        // A local node of 0 or less has no entry in VNODE, so its voltage is dropped without a
        // message.
        if (local > 0) VNODE(local, ss) = v;
    }
}

void SET_RADIO() {
    const char* name = "SET_RADIO";
    RDCMNT();
    if (!(SECTION == "RADIOLINKS:")) {
        input_say("Unexpected end of radio link mapping");
        input_stop(name, 2);
    }
    Int b = 0;
    auto own = [] { return SECTION == "RADIOLINKS:"; };
    // The RDCMNT above may have stopped at the first data line already. Calling next_record then
    // would advance the reader a second time, so it is called just when nothing is waiting.
    bool waiting = rdcmnt_data_waiting() || next_record(own);
    while (waiting) {
        UnitRead rd(name, 2, "Error reading radio link information in map file");
        Int n = 0;
        rd >> n;
        rd.check();
        // b counts the entries filled so far, and the 64-bit sum cannot overflow for a huge n.
        // With a dimension of 10 and b at 6, n = 4 fits and n = 5 stops the run. A count of 0 is
        // accepted and adds nothing.
        if (n < 0 || static_cast<std::int64_t>(b) + n > ND(ND_TXRX)) {
            input_say("Invalid # of wireless radio links: ", n);
            input_stop(name, 2);
        }
        for (Int k = 1; k <= n; ++k) rd >> TXRX(b + k);
        rd.check();
        bool bad = false;
        // All bad indices of the record are listed before the run stops, so they can be corrected
        // together.
        for (Int k = 1; k <= n; ++k) {
            if (TXRX(b + k) < 1 || TXRX(b + k) > ND(ND_TX)) {
                input_say("Invalid wireless radio link index: ", TXRX(b + k));
                bad = true;
            }
        }
        if (bad) {
            input_say("Errors occurred in RADIOLINKS section of mapfile");
            input_stop(name, 2);
        }
        // Advanced after the checks, so the next record's links are appended behind this one's.
        b += n;
        waiting = next_record(own);
    }
}

void RDSTOX() {
    while (next_record(is_sto)) {
        // next_record may have changed SECTION, so the target array is chosen anew for each
        // record. The last branch can only be STOC:, because is_sto admits no other name.
        if (SECTION == "STOL:") {
            store_signal(STOL, ND(ND_STOL), "STOL Dimension out of bounds in MAP file");
        } else if (SECTION == "STOI:") {
            store_signal(STOI, ND(ND_STOI), "STOI Dimension out of bounds in MAP file");
        } else if (SECTION == "STOF:") {
            store_signal(STOF, ND(ND_STOF), "STOF Dimension out of bounds in MAP file");
        } else {
            store_signal(STOC, ND(ND_STOC), "STOC Dimension out of bounds in MAP file");
        }
    }
}

void RDCXMAPPING() {
    const char* name = "RDCXMAPPING";
    // Entries of CXMAP filled so far. CX: lines carry their own index, but CXMAP: lines are
    // appended in file order, even with CX: lines in between.
    Int a = 0;
    auto own = [] { return SECTION == "CX:" || SECTION == "CXMAP:"; };
    while (next_record(own)) {
        UnitRead rd(name, 1, "Error while reading data");
        if (SECTION == "CX:") {
            Int index = 0;
            Real v = 0.0;
            rd >> index >> v;
            rd.check();
            if (index < 1 || index > ND(ND_CX)) {
                input_say("CX Dimension out of bounds in MAP file");
                input_stop(name, 0);
            }
            CX(index) = v;
        } else {
            Int n = 0;
            rd >> n;
            rd.check();
            // Compared with the room left, which avoids the sum a + n. With a dimension of 100 and
            // a at 90, n may be 1 to 10; a count of 0 is refused here.
            if (n < 1 || n > ND(ND_CXMAP) - a) {
                input_say("CXMAP Dimension out of bounds in MAP file");
                input_stop(name, 0);
            }
            for (Int k = 1; k <= n; ++k) rd >> CXMAP(a + k);
            rd.check();
            a += n;
        }
    }
}

void READXY(const Int& n, std::span<Real> x, std::span<Real> y) {
    const char* name = "READXY";
    // Both sizes are compared as signed 64-bit numbers, so a negative n is not turned into a huge
    // unsigned one. With n of 0 or less no pair is read, yet both brackets are still required.
    if (n > static_cast<std::int64_t>(x.size()) || n > static_cast<std::int64_t>(y.size())) {
        input_say("READXY: more pairs asked for than the table holds: ", n);
        input_stop(name, 1);
    }
    open_block(name);
    for (Int i = 0; i < n; ++i) {
        if (!block_record()) block_ended(name, n, " pairs but found only ", i);
        const auto k = static_cast<std::size_t>(i);
        // Preset so that a y the read leaves unstored is 0 and not the table's old content.
        y[k] = 0.0;
        UnitRead rd(name, 1, "Error while reading data");
        rd >> x[k] >> y[k];
        rd.check();
    }
    close_block(name);
}

void READMATX(const Int& nr, const Int& nc, std::span<Real> a) {
    const char* name = "READMATX";
    // Columns lie 100 entries apart, so the last element used ends at 100 * (nc - 1) + nr. For 3
    // rows and 4 columns that is 303 entries, although the matrix has 12 values. More than 100
    // rows would run into the next column.
    const std::int64_t need = nc > 0 ? std::int64_t{READMATX_LD} * (nc - 1) + nr : 0;
    if (nr > READMATX_LD || need > static_cast<std::int64_t>(a.size())) {
        (FreeRecord() << "READMATX: a matrix of " << nr << " rows and " << nc
                      << " columns does not fit its storage")
            .write();
        input_stop(name, 1);
    }
    open_block(name);
    for (Int i = 0; i < nr; ++i) {
        if (!block_record()) block_ended(name, nr, " rows but found only ", i);
        UnitRead rd(name, 1, "Error while reading data");
        // Each file record is one matrix row, spread over storage in steps of 100. It is zeroed
        // first, so values the read leaves unstored are 0; entries outside the nr by nc part keep
        // their content.
        for (Int j = 0; j < nc; ++j) a[static_cast<std::size_t>(i + READMATX_LD * j)] = 0.0;
        for (Int j = 0; j < nc; ++j) rd >> a[static_cast<std::size_t>(i + READMATX_LD * j)];
        rd.check();
    }
    close_block(name);
}

}  // namespace kesta
