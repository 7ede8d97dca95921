/*
 * Assigns the line routines to UPCALLS, so lower layers can run them without including this
 * family's headers.
 */
#include "models/lines/install.hpp"

#include "models/lines/lines.hpp"
#include "run/upcalls.hpp"

namespace kesta {

void install_lines_services() {
    UPCALLS.DSLINT = DSLINT;
    UPCALLS.DSLINTDIM = DSLINTDIM;
    UPCALLS.TLINE_STEP = TLINE_STEP;
    UPCALLS.TLINE_ENDI = TLINE_ENDI;
    UPCALLS.REC_KOB_PORT = REC_KOB_PORT;
    // Empties both KOB end lists too, so a later exchange loops over nothing.
    UPCALLS.KOB_CLOSE = KOB_CLOSE;
}

}  // namespace kesta
