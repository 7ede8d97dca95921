// Least behaviour of the pending services (see pending.hpp).
#include "models/lines/pending.hpp"

#include "link/link.hpp"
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

// ---- SEND_KOBLIST: no run gets past its first step with a KOB line end, so the
// list is empty; the front end still gets it, since it waits for it at every run
// start.
void SEND_KOBLIST() {
    const Int fe = 0;
    LinkPutInt(fe, KOB_LINELIST);
    LinkPutInt(fe, 0);
    LinkPutInt(fe, 0);
    LinkSend(fe);
}

}  // namespace kesta
