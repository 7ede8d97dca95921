// Ideal (zero-impedance) branches.
#include "network/network.hpp"
#include "run/messages.hpp"

namespace kesta {

namespace {
[[noreturn]] void not_yet(const char* name) {
    COMPMSG(0, 0, 2, 1, "Ideal branches are not handled by this build");
    ABORTRUN(Text12(name), 0);
}
}  // namespace

void LOWMXINVID(const Int&) {}
void IDLSRC(const Int&) { not_yet("IDLSRC"); }
void SCTEST(const Int&) { not_yet("SCTEST"); }
void IDLCUR(const Int& ss, const Real&, const Int&, Real&, const Logical&, const Logical&) {
    if (IDEALSS(ss)) not_yet("IDLCUR");
}

}  // namespace kesta
