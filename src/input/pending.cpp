// Least behaviour of the pending services (see pending.hpp).
#include "input/pending.hpp"

#include "run/messages.hpp"

namespace kesta {

// ---- READDATA: no map reader in this build: a data start is refused.
void READDATA() {
    COMPMSG(0, 0, 2, 1, "Data starts are not supported by this build (no map-file reader)");
    ABORTRUN(Text12("READDATA"), 0);
}

// ---- WRITEDIM: no dimension report in this build.
void WRITEDIM(const Int&) {}

}  // namespace kesta
