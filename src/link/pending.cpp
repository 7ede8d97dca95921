// Least behaviour of the pending services (see pending.hpp).
#include "link/pending.hpp"

#include "run/inputpos.hpp"
#include "run/run.hpp"

namespace kesta {

// ---- REC_SETTINGS, DIALOG: the default settings of a single data start.
namespace {
void default_settings() {
    STARTMODE = "DATA";
    STARTFILE = "datafile";
    FINTIM = 0.5;
    NOCN = 10;
    MRUNFNAME = "mrun";
    OUTREQ = PLOTREQ = SNAPREQ = SNAPNEWF = MRUNMODE = MRUNOPEN = FEQUIET = false;
    TSNAP = SNAPINTV = 1e6;
    SNAPALLOW = 0;
    MSROLE = 0;
    NRUNS = 1;
}
}  // namespace
void REC_SETTINGS() { default_settings(); }
void DIALOG() { default_settings(); }

// ---- Run-time messages: without a front end there is nothing to wait for.
void GET_MESSAGES(Int&, Int& endcode) { endcode = 1; }
void SEND_MONITOR() {}
void SEND_MONVALS() {}
void SEND_TXARRAY() {}
void SEND_PERCENT(const Int&) {}
void RESET_BUTTON() {}
void CLR_MONLIST() {}

}  // namespace kesta
