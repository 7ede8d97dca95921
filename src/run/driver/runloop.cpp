// The time-step loop of one run. Models keep their state by position in the
// storage families, so the pointer resets and the place of every call in a step
// are fixed; see the numbered steps below.
#include <algorithm>
#include <limits>

#include "input/input.hpp"
#include "link/link.hpp"
#include "models/control/control.hpp"
#include "models/lines/lines.hpp"
#include "network/col.hpp"
#include "network/gmstore.hpp"
#include "network/solution.hpp"
#include "output/output.hpp"
#include "run/driver/case_table.hpp"
#include "run/driver/driver.hpp"
#include "run/messages.hpp"
#include "run/records.hpp"
#include "run/stops.hpp"

namespace kesta {

namespace {

void call(void (*routine)()) {
    if (routine) routine();
}

// NPRINT from PRINT and DELT; an interval that does not fit 32 bits is a data error.
void take_nprint() {
    Int n = 0;
    if (!nint32(PRINT / DELT, n)) {
        compmsg_lines(0, 0, 2,
                      {"Print step out of range: the print interval in time steps",
                       "does not fit a 32-bit integer. Check PRINT_STEP and TIME_STEP."});
        ABORTRUN(Text12("RUNLOOP"), 0);
    }
    NPRINT = n;
    NPRINT_FROM = PRINT;
}

// The report that a run starts: code, channels, print intervals, runs, run, host.
void send_runstart() {
    char name[17];
    std::fill(std::begin(name), std::end(name), ' ');
    ComputerName(name, 16);
    std::size_t len = 16;
    while (len > 0 && (name[len - 1] == ' ' || name[len - 1] == '\0')) --len;
    name[len] = '\0';
    const Int h = 0;
    LinkPutInt(h, 2);
    LinkPutInt(h, NOCN);
    LinkPutInt(h, NSTEPS / std::max<Int>(NPRINT, 1));
    LinkPutInt(h, NRUNS);
    LinkPutInt(h, NRUN);
    LinkPutText(h, std::string_view(name, len));
    LinkSend(h);
}

// Front-end messages; a link that failed while waiting ends the run as a quit,
// a signal that woke the wait ends it at once.
void get_messages(Int& endcode) {
    GET_MESSAGES(GRANTED, endcode);
    if (interrupt_signal()) INTERRUPTSTOP();
    if (endcode != 1 && LinkBroken(0)) endcode = 1;
}

void restore_loop_state() {
    NPRINT = 0;
    NPRINT_FROM = 0.0;
    GRANTED = 0;
    PRINTSTEP = false;
    RUNQUIT = false;
    DRIVERSERVICES = DriverServices{};
}
const bool restorable = on_restore_start(&restore_loop_state);

// Every subsystem's branch count back to 0 before a walk.
void clear_branch_counts() {
    const Int nss = NSUBSYS;
    if (nss > 0) std::fill_n(&work_of(NBRSS, nss)[1], nss, 0);
}

}  // namespace

void DYNRESET() {
    NSTOL = NSTOI = NSTOF = NSTOC = 0;
    NVAR = NOCNPTR = NNODE = NSUBS = NTXFR = NTRF = NCX = 0;
    NINST = 1;
    NEXC = 0;
    NSTORL = NSTORI = NSTORF = NSTORC = NSTORIREC = 1;
    NRTCL = NRTCI = NRTCF = NRTCC = 1;
    NSTXFRL = NSTXFRI = NSTXFRF = NSTXFRC = 1;
    clear_branch_counts();
    // The Norton sources of the last step, by their nodes. CNORTON and GNORTON
    // have one shape (nodes by subsystems): their last column is checked here,
    // each node in the loop.
    const Int nss = NSUBSYS;
    if (nss <= 0) return;
    const Col<Int> nnorton = work_of(NNORTON, nss);
    (void)CNORTON.col(nss);
    (void)GNORTON.col(nss);
    const Int nodes = static_cast<Int>(CNORTON.extent(1));
    Real* const cn = CNORTON.all().data();
    Real* const gn = GNORTON.all().data();
    for (Int s = 1; s <= nss; ++s) {
        const Int nn = nnorton[s];
        if (nn == 0) continue;
        const Col<Int> bus = col_of(NORTONBUS, s, nn);
        const std::ptrdiff_t base = std::ptrdiff_t{s - 1} * nodes - 1;
        for (Int j = 1; j <= nn; ++j) {
            const Int node = bus[j];
            if (node < 1 || node > nodes) (void)CNORTON(node, s);  // the fault names it
            cn[base + node] = 0.0;
            gn[base + node] = 0.0;
        }
    }
}

void OUTRESET() {
    NOCNPTR = NTXFR = NNODE = NSUBS = NTRF = 0;
    NINST = 1;
    clear_branch_counts();
    NSTXFRL = NSTXFRI = NSTXFRF = NSTXFRC = 1;
}

void DIAGCOMPLETE() {
    for (Int s = 1; s <= NSUBSYS; ++s) {
        GmView gm;
        GETGM(s, gm);
        const Int n = NBUS(s);
        if (n > gm.extent()) {
            const std::int64_t idx = n, ext = gm.extent();
            program_fault("node count beyond the matrix", "GM", &idx, 1, &ext, 1);
        }
        auto diag = GMDIAG.col(s);
        if (static_cast<std::int64_t>(diag.size()) < n) {
            const std::int64_t idx = n, ext = static_cast<std::int64_t>(diag.size());
            program_fault("node count beyond the column", "GMDIAG", &idx, 1, &ext, 1);
        }
        for (Int i = 1; i <= n; ++i) {
            diag[static_cast<std::size_t>(i - 1)] = gm.at(i, i);
            Real sum = 0.0;
            for (Int k = 1; k <= n; ++k) sum += gm.at(k, i);
            gm.at(i, i) = sum;
        }
    }
    set_gm_form(GmForm::Completed);
}

void RUNLOOP() {
    const bool connected = HostGiven;
    RUNQUIT = false;

    // Start of the loop.
    take_nprint();
    LASTSTEP = false;
    Int endcode = 0;
    FIRSTSTEP = true;
    const bool datastart = STARTMODE == std::string_view("DATA");
    Int printcount = 0;
    if (datastart) {
        TIMEZERO = true;
        printcount = NPRINT - 1;  // time zero is a print step
    } else {
        TIMEZERO = false;
        printcount = 0;
    }
    NSTEP = IIISNP > 0 ? IIISNP + 1 : 0;
    NSTEPEND = NSTEP + NSTEPS;
    if (connected) {
        GRANTED = 0;
        send_runstart();
        SEND_KOBLIST();
        if (FIRSTRUN) CLR_MONLIST();
    }
    if (!datastart) {
        CHKNEXC_SNAPSTART();
        CHKNRTC();
        set_gm_form(GmForm::Completed);  // the snapshot holds the completed matrix
    }

    for (;;) {
        STEPMARK = false;
        // 1-2. Print step.
        if (PRINT != NPRINT_FROM) take_nprint();
        bool& printstep = PRINTSTEP;
        printstep = false;
        bool pollflag = false;
        if (++printcount >= NPRINT) {
            printstep = true;
            printcount = 0;
            if (connected) pollflag = LinkPoll(0);
        }

        // 3. Front-end messages.
        if (connected) {
            RESET_BUTTON();
            if (pollflag || FIRSTSTEP || GRANTED <= 0) {
                get_messages(endcode);
                if (endcode == 1) {
                    RUNQUIT = true;
                    return;
                }
            }
            if (FIRSTSTEP && !TIMEZERO && NOCN == NOCNOLD && !FEQUIET) {
                --NSTEP;
                SEND_MONVALS();
                ++NSTEP;
            }
        }

        // 4. Time-zero begin routines.
        if (TIMEZERO) {
            DYNRESET();
            NIFC = 0;
            call(THECASE.DYN_BEGIN);
            OUTRESET();
            call(THECASE.OUT_BEGIN);
            CHKNRTC();
        }

        // 5-7. The dynamics pass.
        DELT = DELTRUN;
        TIME = NSTEP * DELT;
        TSUB = (NSTEP - 1) * DELT;
        DYNRESET();
        call(THECASE.STATION_DYN);
        CHKTXFRS();

        // 8-9. The network.
        LASTRUN = NRUN == NRUNS;
        if (NSUBSYS > 0) {
            if (FIRSTSTEP) KOB_INIT();
            if (TIMEZERO) DIAGCOMPLETE();
            SOLVENET();
        }

        // 10. Output files, opened once the first solution is there.
        if (OUTREQ && OUTUNIT == 0 && (LASTRUN || NMOCN > 0)) OUTPUTFILE(1);

        // 11-12. The output pass and the checks.
        OUTRESET();
        call(THECASE.STATION_OUT);
        if (FIRSTSTEP || FAMILY_OVERRUN()) CHKSTOR();
        CHKNEXC();
        CHKNRTC();
        CHKTXFRS();

        // 13-16. Monitor, dimension report, reports to the front end, progress.
        if (connected) BUSMONITOR();
        if (FIRSTSTEP && PRINT_DIMENSIONS) WRITEDIM(MSGUNIT);
        if (connected) {
            if (FEQUIET) {
                SEND_PERCENT(FIRSTSTEP ? 0 : 1);
            } else if (FIRSTSTEP || printstep) {
                SEND_PERCENT(0);
                SEND_MONVALS();
            }
        }
        if (printstep) PROGRESS(Logical(connected));

        // 17-18. Snapshots (every step) and the print-step records.
        if (LASTRUN && SNAPREQ && std::abs(TSNAP - TIME) < 0.5001 * DELT) WRITESNP();
        if (printstep) {
            if (LASTRUN && PLOTREQ && !connected) TEXTPLOT();
            if (OUTREQ && OUTUNIT != 0) OUTPUTFILE(3);
        }
        // An interrupt ends the run here, once the step's records are whole.
        if (interrupt_signal()) INTERRUPTSTOP();

        // 19. On to the next step.
        if ((FIRSTSTEP || LASTSTEP) && !FEQUIET) STEPMARK = true;
        GRANTED = std::max<Int>(0, GRANTED - 1);
        if (NSTEP == std::numeric_limits<Int>::max()) break;
        ++NSTEP;
        TIMEZERO = false;
        FIRSTSTEP = false;
        if (NSTEP == NSTEPEND) LASTSTEP = true;
        if (NSTEP > NSTEPEND) break;
    }
}

}  // namespace kesta
