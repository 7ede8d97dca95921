// Least behaviour of the pending services (see pending.hpp).
#include "models/lines/pending.hpp"

#include "run/messages.hpp"
#include "run/records.hpp"
#include "run/run.hpp"

namespace kesta {

// ---- KOB_INIT: the coupling of cases is not in this build, so a case whose lines
// end in another case stops before its first solution.
void KOB_INIT() {
    for (Int r = 1; r <= TLINECNT; ++r) {
        if (TLINETAB(r, 4) == 0) continue;
        (FreeRecord() << "KOB lines are not part of this build").write();
        ABORTRUN(Text12("KOB_INIT"), 0);
    }
}
// ---- SEND_KOBLIST: no coupled lines in this build.
void SEND_KOBLIST() {}

}  // namespace kesta
