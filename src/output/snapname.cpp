// Snapshot file names: the file a run starts from, the numbering of the snapshots
// a run writes, and their listing at the end.
#include "input/units.hpp"
#include "output/snapshot.hpp"
#include "run/records.hpp"
#include "run/run.hpp"
#include "run/snapfiles.hpp"

namespace kesta {

namespace {

// How many numbered snapshot files exist before names repeat; writing and the closing list must
// share it, or the list would name the wrong files.
constexpr Int kNumbered = 10;

void listed(std::string_view head, std::string_view name) {
    write_record("");
    (FreeRecord() << head << FText<20>(name).view()).write();
}

}  // namespace

// Each call advances the counter, so call it once per snapshot written.
std::string snap_write_name() {
    const Text34& buffer = RTSNAP ? RTSNAPFNAME : SNAPFNAME;
    Int& counter = RTSNAP ? NRTSNAP : NSNAP;
    if (!SNAPNEWF) {
        // Counted even with a single file, because the closing list tests these counts.
        ++counter;
        return snap_single_name(buffer);
    }
    MAXSNAPF = kNumbered;
    if (counter > 0 && counter % MAXSNAPF == 0) {
        (FreeRecord() << "Maximum # of incremental snapshot files reached.").write();
        (FreeRecord() << "Snapshot file names will be recycled.").write();
    }
    // Taken before the increment, so numbers run 1 to 10: a counter of 9 gives 10, and 10 gives 1
    // again.
    const Int number = counter % MAXSNAPF + 1;
    ++counter;
    return snap_numbered_name(buffer, number);
}

void SNAPNAME(const Int& mode) {
    COMPINST = 0;
    COMPMOD = 0;
    if (mode == 1) {
        DATAFNAME = snap_start_name(STARTFILE);
        OPENFILE1(1);
        return;
    }
    if (mode == 3) {
        DATAFNAME = snap_write_name();
        OPENFILE1(3);
        return;
    }
    // Only mode 0 lists, and only once something was written.
    if (mode != 0 || (NSNAP == 0 && NRTSNAP == 0)) return;
    const Text34& buffer = RTSNAP ? RTSNAPFNAME : SNAPFNAME;
    if (!SNAPNEWF) {
        if (NSNAP > 0) listed("           Snapshot: ", snap_single_name(buffer));
        if (NRTSNAP > 0) listed("    Manual snapshot: ", RTSNAPFNAME.view());
        return;
    }
    // Lists oldest first. With 13 written, start is 3, so files 4 to 10 come before the reused 1
    // to 3.
    Int start = NSNAP > kNumbered ? NSNAP % kNumbered : 0;
    for (Int i = 1; i <= std::min(kNumbered, NSNAP); ++i) {
        const Int number = start + 1;
        listed("           Snapshot: ", snap_numbered_name(buffer, number));
        start = number == kNumbered ? 0 : number;
    }
    if (NRTSNAP > 0) {
        write_record("");
        (FreeRecord() << " Manual snapshot(s): Taken").write();
    }
}

}  // namespace kesta
