// Least behaviour of the pending services (see pending.hpp).
#include "link/pending.hpp"

#include <limits>

#include "run/messages.hpp"
#include "run/run.hpp"
#include "run/upcalls.hpp"

namespace kesta {

namespace {
constexpr Int FE = 0;  // the front-end link
}  // namespace

// ---- GET_MESSAGES: the requests the run loop and the driver depend on (steps,
// quit, continue, status, last run, stop, step mark, snapshot); other requests are
// dropped.
// A link that fails or closes ends the wait as a quit.
void GET_MESSAGES(Int& granted, Int& endcode) {
    endcode = 0;
    for (;;) {
        if (granted > 0 && !LinkPoll(FE)) return;
        if (!LinkReceive(FE, Logical(true))) {
            endcode = 1;
            return;
        }
        Int code = -1;
        LinkGetInt(FE, code);
        switch (code) {
            case RQ_QUIT:
                endcode = 1;
                return;
            case RQ_CONTINUE:
                endcode = 2;
                return;
            case RQ_STEPS: {
                Int n = 0;
                LinkGetInt(FE, n);
                if (n > 0) granted = granted > std::numeric_limits<Int>::max() - n ? std::numeric_limits<Int>::max()
                                                                                   : granted + n;
                break;
            }
            case RQ_STATUS:
                granted = 0;
                break;
            case RQ_LASTRUN:
                NRUNS = NRUN;
                LASTRUN = true;
                break;
            case RQ_STOPRUN:
                if (MSROLE != 1) USERSTOP(0);
                break;
            case RQ_MARKSTEP:
                STEPMARK = true;
                break;
            case RQ_SNAPSHOT:
                if (SNAPALLOW == 1 && UPCALLS.WRITESNP) {
                    RTSNAP = true;
                    UPCALLS.WRITESNP();
                    RTSNAP = false;
                }
                break;
            default:
                break;
        }
    }
}

// ---- SEND_MONITOR: the monitored bus voltages, then the branch-group flows.
void SEND_MONITOR() {
    if (NMONBUS > 0) {
        LinkPutInt(FE, RP_BUSVOLTS);
        for (Int i = 1; i <= NMONBUS; ++i) LinkPutReal(FE, MONBUSV(i));
        LinkSend(FE);
    }
    if (NMONBRG > 0) {
        LinkPutInt(FE, RP_GROUPFLOWS);
        for (Int g = 1; g <= NMONBRG; ++g)
            for (Int k = 1; k <= 3; ++k) LinkPutReal(FE, MONGRPV(g, k));
        LinkSend(FE);
    }
}

// ---- SEND_MONVALS, SEND_TXARRAY, SEND_PERCENT, RESET_BUTTON, CLR_MONLIST: no
// monitored variables, transfer array, progress reports or push buttons.
void SEND_MONVALS() {}
void SEND_TXARRAY() {}
void SEND_PERCENT(const Int&) {}
void RESET_BUTTON() {}
void CLR_MONLIST() {}

}  // namespace kesta
