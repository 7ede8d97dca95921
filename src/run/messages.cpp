// Component messages and warnings, the foundation's front-end messages, and the
// ends of a run: abnormal termination, user stop, user-code stop, discontinued
// routines.
#include "run/messages.hpp"

#include <csignal>
#include <cstdio>

#include "run/link_port.hpp"
#include "run/records.hpp"
#include "run/run.hpp"
#include "run/stops.hpp"
#include "run/storage_model.hpp"
#include "run/upcalls.hpp"

namespace kesta {

namespace {

constexpr std::size_t FRAME_TEXT_MAX = 511;  // a frame text holds 512 bytes with its NUL

// A component message of several lines keeps its frame open between calls.
bool compmsg_open = false;
const bool compmsg_restorable = on_restore_start([] { compmsg_open = false; });

// Connected, the lines of one message build one frame over several calls: a positive line code
// first sends a frame left open and then puts the header, and code 1 or a negative code sends the
// frame. Codes 3, 0 and -1 give header and text, then text, then text and send. Stand-alone, a
// line is printed at once with the prefix, which does not go to the front end.
void component_line(Int instance, Int module, Int msgclass, Int linecode, std::string_view text,
                    std::string_view prefix) {
    if (FECONNECT) {
        if (linecode > 0) {
            fe_start_message();
            fe_put_int(RP_COMPMSG);
            fe_put_int(instance);
            fe_put_int(module);
            fe_put_int(msgclass);
            fe_put_int(linecode);
        }
        fe_put_text(text);
        if (linecode == 1 || linecode < 0) {
            fe_send();
        } else {
            compmsg_open = true;
        }
        return;
    }
    FreeRecord r;
    r << prefix << text;
    // The tag goes on the first line only, and not on messages sent with instance 0, such as the
    // driver's.
    if (linecode > 0 && instance > 0) r << "[" << instance << ":" << module << "]";
    r.write();
}

void rule_line() { (FreeRecord() << std::string(57, '=')).write(); }

// The handler only stores the number, in a type that a signal handler may write. The run loop acts
// on it later through interrupt_signal, and a second signal replaces the first.
volatile std::sig_atomic_t noted_signal = 0;
extern "C" void note_signal(int sig) { noted_signal = sig; }
struct sigaction old_int {}, old_term {};
int catching = 0;

void restore_interrupts() {
    if (catching > 0) {
        ::sigaction(SIGINT, &old_int, nullptr);
        ::sigaction(SIGTERM, &old_term, nullptr);
    }
    // With the count at 0, an InterruptCatch that is still alive returns at once from its
    // destructor and does not put the old actions back a second time.
    catching = 0;
    noted_signal = 0;
}
const bool interrupt_restorable = on_restore_start(&restore_interrupts);

// The banner of an abnormal end: the context of the kind, then the routine's name.
void abort_banner(const Text12& name, Int kind) {
    const auto data_line = [] {
        (FreeRecord() << "Following is the last read data line:").write();
        (FreeRecord() << CURLINE).write();
    };
    const auto data_file = [] { (FreeRecord() << "Data file name: " << DATAFNAME.view().substr(0, 34) << "...").write(); };
    const auto map_file = [] { (FreeRecord() << "Map/snap file name: " << MAPSNAPNAME).write(); };

    rule_line();
    // Kind 1 prints the data line and the data file, 2 the data line and the map file, 3 both
    // files, and 0 none of them.
    if (kind == 1 || kind == 2) data_line();
    if (kind == 1 || kind == 3) data_file();
    if (kind == 2 || kind == 3) map_file();
    (FreeRecord() << "ERROR: Abnormal termination of KESTA by " << name).write();
    rule_line();
    FreeRecord().write();
    std::fflush(stdout);
}

// The abort report to the front end: RP_ABORT, then an empty RP_TXARRAY.
void abort_report() {
    fe_start_message();
    fe_put_int(RP_ABORT);
    fe_send();
    // This second message needs no fe_start_message, since fe_send has just cleared the open flag.
    fe_put_int(RP_TXARRAY);  // flag 0, no values
    fe_put_int(0);
    fe_put_int(0);
    fe_send();
}

void free_storage() {
    DEALLOCALL();
    MONFREE();
    if (UPCALLS.FREEGM) UPCALLS.FREEGM();
}

}  // namespace

int interrupt_signal() { return noted_signal; }

InterruptCatch::InterruptCatch() {
    // Only the outermost object installs the handler. A nested install would save note_signal
    // itself as the old action, and the handling in force before the run would be lost.
    if (catching++ > 0) return;
    struct sigaction sa {};
    sa.sa_handler = note_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;  // file and console writes go on; waits on the link still wake
    ::sigaction(SIGINT, &sa, &old_int);
    ::sigaction(SIGTERM, &sa, &old_term);
}

InterruptCatch::~InterruptCatch() {
    if (catching == 0 || --catching > 0) return;
    ::sigaction(SIGINT, &old_int, nullptr);
    ::sigaction(SIGTERM, &old_term, nullptr);
}

// ---- Front end ---------------------------------------------------------------

bool fe_linked() { return LINKPORT.send != nullptr; }

void fe_start_message() {
    if (compmsg_open) {
        compmsg_open = false;
        if (LINKPORT.send) LINKPORT.send();
    }
}

// Without an installed link operation the value is dropped, so callers need not test for a link
// first.
void fe_put_int(Int value) {
    if (LINKPORT.put_int) LINKPORT.put_int(value);
}
void fe_put_real(Real value) {
    if (LINKPORT.put_real) LINKPORT.put_real(value);
}
void fe_put_text(std::string_view text) {
    if (LINKPORT.put_text) LINKPORT.put_text(text.substr(0, FRAME_TEXT_MAX));
}
void fe_send() {
    compmsg_open = false;
    if (LINKPORT.send) LINKPORT.send();
}

// ---- Component messages ------------------------------------------------------

void SETCOMPID(const Int& instance, const Int& module) {
    // Unless both numbers are above 0, the pair set earlier stays, and with it the source that
    // USERSTOP names in its warnings.
    if (instance > 0 && module > 0) {
        COMPINST = instance;
        COMPMOD = module;
    }
}

void COMPMSG(const Int& instance, const Int& module, const Int& msgclass, const Int& linecode, std::string_view text) {
    component_line(instance, module, msgclass, linecode, text, msgclass == 1 ? "***ERROR** " : "***INFO*** ");
}

void COMPWARN(const Int& instance, const Int& module, const Int& linecode, std::string_view text) {
    // Warnings carry message class 1 in the frame, as an error from COMPMSG does; the WARN prefix
    // shows only stand-alone.
    component_line(instance, module, 1, linecode, text, "***WARN*** ");
}

void compmsg_lines(const Int& instance, const Int& module, const Int& msgclass,
                   std::initializer_list<std::string_view> lines) {
    std::size_t k = 0;
    for (std::string_view line : lines) COMPMSG(instance, module, msgclass, line_code(++k, lines.size()), line);
}

void compwarn_lines(const Int& instance, const Int& module, std::initializer_list<std::string_view> lines) {
    std::size_t k = 0;
    for (std::string_view line : lines) COMPWARN(instance, module, line_code(++k, lines.size()), line);
}

void SEND_NOTICE() {
    if (!FECONNECT) return;
    fe_start_message();
    fe_put_int(RP_NOTICE);
    fe_send();
}

// ---- Ends of a run -----------------------------------------------------------

void ABORTRUN(const Text12& name, const Int& kind) {
    // A coupled case learns of the stop at once, not at its next wait.
    if (UPCALLS.KOB_CLOSE) UPCALLS.KOB_CLOSE();
    abort_banner(name, kind);
    if (FECONNECT) {
        abort_report();
        CatalogMessage(2, 0, "RUN ABORTED");
    }
    free_storage();
    // A failed run must not end with the status of success.
    throw StandaloneStop{2000};
}

void INTERRUPTSTOP() {
    // Copied once, so that the printed name and the exit status agree even if another signal
    // arrives meanwhile.
    const int sig = noted_signal;
    (FreeRecord() << "Run ending on signal " << (sig == SIGINT ? "SIGINT" : "SIGTERM") << " after step " << NSTEP
                  << ".")
        .write();
    if (UPCALLS.KOB_CLOSE) UPCALLS.KOB_CLOSE();
    abort_banner(Text12("RUNLOOP"), 0);
    if (FECONNECT) abort_report();
    free_storage();
    throw StandaloneStop{128 + sig};
}

void USERSTOP(const Int& request) {
    if (request != 0 && request != 1) return;
    // The run takes one more step, which RUNLOOP marks as the last. At step 100 with NSTEPEND
    // 5000, NSTEPEND becomes 101; RUNLOOP sets LASTSTEP on reaching 101 and leaves after it. A
    // second request in step 100 finds 101 >= 101 and returns, so the warning is not repeated.
    if (NSTEP + 1 >= NSTEPEND) return;
    NSTEPEND = NSTEP + 1;
    const bool last_run = NRUN == NRUNS;
    if (request == 0) {
        if (last_run) {
            COMPWARN(COMPINST, COMPMOD, 1, "Run ending on user request.");
        } else {
            COMPWARN(COMPINST, COMPMOD, 2, "Run ending on user request.");
            COMPWARN(COMPINST, COMPMOD, -1, " Continuing with next run.");
        }
    } else if (MSROLE == 2) {
        if (last_run) {
            COMPWARN(COMPINST, COMPMOD, 1, "Run ending on user request.");
        } else {
            COMPWARN(COMPINST, COMPMOD, 3, "Run ending on user request.");
            COMPWARN(COMPINST, COMPMOD, 0, " Continuing with next run. ");
            COMPWARN(COMPINST, COMPMOD, -1, "Slave simulations cannot finish without Master's consent.");
        }
    } else {
        // Making this the last run ends the series in SIMULATE, and RUNLOOP finds LASTRUN true
        // from its next step on. With MSROLE 2 the same request ends this run only.
        NRUNS = NRUN;
        COMPWARN(COMPINST, COMPMOD, 1, "Simulation ending on user request.");
    }
}

void KESTA_STOP() {
    // Code 4 announces four lines; the codes 0, 0 and -1 after it keep them in one frame when
    // connected.
    COMPMSG(0, 0, 2, 4, "ERROR: KESTA is Terminated by a User-Written Routine");
    COMPMSG(0, 0, 2, 0, "This message is generated by a call to KESTA_STOP in your");
    COMPMSG(0, 0, 2, 0, "code. You should communicate any diagnostic messages before");
    COMPMSG(0, 0, 2, -1, "calling this routine.");
    ABORTRUN(Text12("KESTA_STOP"), 0);
}

void DISCONTINUED(const Text12& name) {
    (FreeRecord() << name << " has been discontinued and cannot be supported").write();
    (FreeRecord() << "See Migrating to KESTA 3.1 section in on-line help").write();
    ABORTRUN(name, 0);
}

}  // namespace kesta
