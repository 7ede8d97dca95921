// Least behaviour of the pending services (see pending.hpp).
#include "output/pending.hpp"

#include "run/messages.hpp"
#include "run/run.hpp"

namespace kesta {

// ---- READSNP, UPDATE_MAP, WRITESNP, SNAPNAME: no snapshots in this build. A
// snapshot start is refused; a snapshot that falls due is reported as not written.
void READSNP() {
    COMPMSG(0, 0, 2, 1, "Snapshot starts are not supported by this build");
    ABORTRUN(Text12("READSNP"), 0);
}
void UPDATE_MAP() {}
void WRITESNP() {
    COMPWARN(0, 0, 1, "Snapshot not written: snapshots are not supported by this build");
    TSNAP += SNAPINTV;
}
void SNAPNAME(const Int&) {}

}  // namespace kesta
