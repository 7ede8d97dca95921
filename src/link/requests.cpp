// The dispatcher of the front end's run-time requests. It runs between time
// steps; the run loop calls it on the first step of a run, on a print step whose
// poll found data, whenever the granted steps are used up, and at a run's end.
#include <cmath>
#include <cstdlib>

#include "link/link.hpp"
#include "link/runtime.hpp"
#include "run/convert.hpp"
#include "run/messages.hpp"
#include "run/records.hpp"
#include "run/run.hpp"
#include "run/upcalls.hpp"

namespace kesta {

namespace {

constexpr Int FE = 0;  // the front-end link
// The pause of RQ_STEPS with n <= 0: 1000 iterations per unit, held to a bound
// so that a large |n| cannot hold the engine.
constexpr std::int64_t kPausePerUnit = 1000;
constexpr std::int64_t kPauseMax = 10'000'000;

Int get_int() { return LinkNextInt(FE); }
Real get_real() { return LinkNextReal(FE); }

void send_status() {
    LinkPutInt(FE, RP_STATUS);
    LinkPutInt(FE, NSTEP);
    LinkPutReal(FE, TIME);
    LinkSend(FE);
}

void send_int(Int code, Int value) {
    LinkPutInt(FE, code);
    LinkPutInt(FE, value);
    LinkSend(FE);
}

// A request that names something the case does not have ends the run.
[[noreturn]] void bad_request(std::string_view text, const char* routine) {
    COMPMSG(0, 0, 2, 1, text);
    ABORTRUN(Text12(routine), 0);
}

bool control_index(Int i) { return i >= 1 && i <= CX.size(); }

void pause(Int n) {
    const std::int64_t units = std::llabs(static_cast<long long>(n));
    const std::int64_t count = std::min(kPausePerUnit * units, kPauseMax);
    volatile Real x = 1.123456789;  // kept, so that the pause takes its time
    for (std::int64_t i = 1; i <= count; ++i) x = (i % 2 == 1) ? std::sqrt(x) : x * x;
}

void steps(Int& granted) {
    const Int n = get_int();
    if (n > 0) {
        granted = saturate32(static_cast<std::int64_t>(granted) + n);
        return;
    }
    pause(n);
    send_status();
}

void monitor_add() {
    const Int word = get_int();
    if (NMONVAR >= MONVAR.size()) return;  // full: dropped without a reply
    MONVAR(++NMONVAR) = word;
    send_int(RP_MONADDED, word);
}

void monitor_remove() {
    const Int word = get_int();
    if (NMONVAR <= 0) return;
    const auto list = MONVAR.all();
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(NMONVAR), list.size());
    for (std::size_t k = 0; k < n; ++k) {
        if (list[k] != word) continue;
        std::copy(list.begin() + static_cast<std::ptrdiff_t>(k + 1), list.begin() + static_cast<std::ptrdiff_t>(n),
                  list.begin() + static_cast<std::ptrdiff_t>(k));
        list[n - 1] = 0;
        --NMONVAR;
        break;
    }
    send_int(RP_MONREMOVED, word);
}

// A frame that ends before its items has broken the link: the request is
// dropped (the dispatcher then ends the run as a quit), its missing index is no
// bad index and its missing value is not applied.
bool cut_short() { return LinkBroken(FE); }

void set_var() {
    const Int i = get_int();
    if (cut_short()) return;
    if (!control_index(i)) bad_request("Invalid address of Slider/Switch/Dial", "SET_VAR");
    const Real v = get_real();
    if (cut_short()) return;
    CX(i) = v;
    send_int(RP_VARSET, i);
}

// A new print step: whole time steps, at least one. A value that gives no such
// count is ignored.
void plot_step() {
    FEPRINT = get_real();
    Int n = 0, now = 0;
    if (!nint32(FEPRINT / DELT, n)) return;
    n = std::max<Int>(n, 1);
    if (nint32(PRINT / DELT, now) && n == now) return;
    PRINT = n * DELT;
    LinkPutInt(FE, RP_PLOTSTEP);
    LinkPutReal(FE, PRINT * 1e6);
    LinkSend(FE);
}

void values() {
    const Int word = get_int();
    const Int asked = get_int();
    const Int c = VARCOUNT(word, asked);
    LinkPutInt(FE, RP_VALUES);
    LinkPutInt(FE, word);
    LinkPutInt(FE, c);
    // An address without a value sends no items, so its count, which the front
    // end chooses freely, must cost no walk.
    if (SplitVarAddr(word).type != VT_NOVALUE)
        for (Int k = 0; k < c; ++k) PUTVARVALUE(word, k);
    LinkSend(FE);
}

void button() {
    const Int i = get_int();
    if (cut_short()) return;
    if (!control_index(i)) bad_request("Invalid address of Push Button", "SET_BUTTON");
    const Real v = get_real();
    if (cut_short()) return;
    if (NBUTTON >= BUTTONIX.size()) return;  // store full: the press is dropped
    ++NBUTTON;
    BUTTONIX(NBUTTON) = i;
    BUTTONSAV(NBUTTON) = CX(i);
    CX(i) = v;
}

void snapshot() {
    if (SNAPALLOW != 1) return;
    if (!UPCALLS.WRITESNP) {
        (FreeRecord() << "Snapshot not written: snapshots are not supported by this build").write();
        return;
    }
    RTSNAP = true;
    UPCALLS.WRITESNP();
    RTSNAP = false;
}

void tx_array() {
    for (Int i = get_int(); i >= 1; i = get_int()) {
        if (i > TX.size()) bad_request("Invalid element of TX array", "GET_TXARRAY");
        const Real v = get_real();
        if (cut_short()) return;
        TX(i) = v;
    }
}

// Without the line ends' reader the case has no KOB lines: a total other than 0
// cannot match.
void kob_ports() {
    if (UPCALLS.REC_KOB_PORT) {
        UPCALLS.REC_KOB_PORT();
        return;
    }
    if (get_int() != 0) bad_request("Total number received does not match the total number of KOB lines",
                                    "REC_KOB_PORT");
}

void unimplemented(Int code) { (FreeRecord() << "Unimplemented message #" << code).write(); }

}  // namespace

void GET_MESSAGES(Int& granted, Int& endcode) {
    RTSNAP = false;
    endcode = 0;
    for (;;) {
        const bool wait = granted <= 0;
        if (!LinkReceive(FE, Logical(wait))) {
            // Nothing waiting with steps granted; a link that failed ends the run as a quit.
            if (wait || LinkBroken(FE)) endcode = 1;
            return;
        }
        const Int code = get_int();
        switch (code) {
            case RQ_QUIT: endcode = 1; return;
            case RQ_STEPS: steps(granted); break;
            case RQ_MONADD: monitor_add(); break;
            case RQ_MONREMOVE: monitor_remove(); break;
            case RQ_SETVAR: set_var(); break;
            case RQ_PLOTSTEP: plot_step(); break;
            case RQ_VALUES: values(); break;
            case RQ_BUTTON: button(); break;
            case RQ_MONITOR: SEND_MONITOR(); break;
            case RQ_SNAPSHOT: snapshot(); break;
            case RQ_TXARRAY: tx_array(); break;
            case RQ_CONTINUE: endcode = 2; return;
            case RQ_LASTRUN:
                NRUNS = NRUN;
                LASTRUN = true;
                break;
            case KOB_PORTS: kob_ports(); break;
            case RQ_STATUS:
                send_status();
                granted = 0;
                break;
            case RQ_STOPRUN:
                if (MSROLE != 1) USERSTOP(0);
                break;
            case RQ_MARKSTEP: STEPMARK = true; break;
            default: unimplemented(code); break;
        }
    }
}

}  // namespace kesta
