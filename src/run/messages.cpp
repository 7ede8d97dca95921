// Placeholder bodies so that every layer links; replaced by the message writers.
#include "run/messages.hpp"

#include "run/records.hpp"
#include "run/run.hpp"
#include "run/stops.hpp"

namespace kesta {

void SETCOMPID(const Int& instance, const Int& module) {
    if (instance > 0 && module > 0) {
        COMPINST = instance;
        COMPMOD = module;
    }
}

void COMPMSG(const Int&, const Int&, const Int& msgclass, const Int&, std::string_view text) {
    FreeRecord r;
    r << (msgclass == 1 ? "***ERROR** " : "***INFO*** ") << text;
    r.write();
}

void COMPWARN(const Int&, const Int&, const Int&, std::string_view text) {
    FreeRecord r;
    r << "***WARN*** " << text;
    r.write();
}

void ABORTRUN(const Text12& name, const Int&) {
    FreeRecord r;
    r << "ERROR: Abnormal termination of KESTA by " << name;
    r.write();
    throw StandaloneStop{2000};
}

void USERSTOP(const Int&) {}
void KESTA_STOP() { ABORTRUN(Text12("KESTA_STOP"), 0); }
void DISCONTINUED(const Text12& name) { ABORTRUN(name, 0); }
void OUTMSG(const Int&, const Int&, const Int&, const Int&, const Real&, const Real&, std::string_view) {}
void DLGRETRY() {}

}  // namespace kesta
