// The run driver: start-up, the series of runs, and the run summary.
#include <cmath>
#include <limits>

#include "input/input.hpp"
#include "link/link.hpp"
#include "network/gmstore.hpp"
#include "output/output.hpp"
#include "run/catalogue.hpp"
#include "run/driver/driver.hpp"
#include "run/messages.hpp"
#include "run/records.hpp"
#include "run/stops.hpp"

namespace kesta {

namespace {

struct Clock {
    Int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    void read() { LocalDateTime(year, month, day, hour, minute, second); }
};

void free_line(std::string_view text) {
    FreeRecord r;
    r << text;
    r.write();
}

void run_line(std::string_view head, std::string_view tail) {
    FixedRecord f;
    f.text(head).I(NRUN, 5).text(" of ").I(NRUNS, 5).text(tail);
    f.write();
}

const Real ZERO = 0.0;
const Int NONE = 0;

// Whole snapshot intervals in the run; none when the interval is not above 0.
bool snapshot_count(Int& n) {
    // The negated test also turns away a NaN interval, which a test for 0 or less would let
    // through.
    if (!(SNAPINTV > 0.0)) return false;
    const Real q = NSTEPS * DELT / SNAPINTV;
    if (!std::isfinite(q)) return false;
    // Capped before the cast, since converting a double beyond the range of Int is undefined. 1000
    // steps of 0.5 with an interval of 40 give 12.5, so 12 whole intervals.
    n = q >= static_cast<Real>(std::numeric_limits<Int>::max()) ? std::numeric_limits<Int>::max()
                                                                  : static_cast<Int>(std::trunc(q));
    return true;
}

// Per-subsystem counters of the run, and the first run's checks of the requests.
void prepare_subsystems() {
    Int nsnap = 0;
    const bool many = SNAPNEWF && snapshot_count(nsnap) && nsnap > 10;
    for (Int s = 1; s <= NSUBSYS; ++s) {
        NTRIANG(s) = 0;
        MXINV(s) = 1;
        for (Int i = 1; i <= NBUS(s); ++i) {
            CHATVN(i, s) = 0;
            CHATVNREP(i, s) = true;
        }
        for (Int b = 1; b <= NBRANCH(s); ++b) {
            CHATCB(b, s) = 0;
            CHATCBREP(b, s) = true;
        }
        if (FIRSTRUN) {
            if (OUTREQ && NOCN <= 0) OUTREQ = false;
            if (many) free_line("Warning: Too many snapshots");
        }
    }
    // Repeated outside the loop because a case with no subsystems skips the loop body. RUNLOOP and
    // the summary test OUTREQ before they call OUTPUTFILE.
    if (FIRSTRUN) {
        if (OUTREQ && NOCN <= 0) OUTREQ = false;
        if (many) OUTMSG(MRUNMODE ? 229 : 230, nsnap, NONE, NONE, ZERO, ZERO, CURLINE.view());
    }
}

// The front end's decision after a connected run: false to quit.
bool await_decision() {
    // Code 0 keeps waiting, 1 quits, and 2 brings one more int. The signal test comes right after
    // the wait, so a signal ends the run before the code is taken as a decision.
    for (;;) {
        Int granted = 0, code = 0;
        GET_MESSAGES(granted, code);
        if (interrupt_signal()) INTERRUPTSTOP();
        if (code == 1 || LinkBroken(0)) return false;
        if (code == 0) continue;
        if (code == 2) {
            Int more = 0;
            LinkGetInt(0, more);
            // A continue without its int broke the link: no further run.
            if (LinkBroken(0)) return false;
            // Raising NRUNS lets the test at the head of the run loop pass once more: after run 3
            // of 3, NRUNS becomes 4 and run 4 starts.
            if (MRUNOPEN && more == 1) NRUNS += 1;
        }
        return true;
    }
}

// The storage arrays, the monitor lists and the matrix store.
void free_all() {
    DEALLOCALL();
    MONFREE();
    Int status = 0;
    FREEGM(status);
}

void quit_box() {
    free_line("");
    free_line(std::string(51, '*'));
    FreeRecord r;
    r << "WARNING: VORIK aborted KESTA on run" << NRUN << " of" << NRUNS;
    r.write();
    free_line("KESTA did not close Multiple-run output file(s).");
    free_line("This may cause file system error on next run.");
    free_line(std::string(51, '*'));
    free_line("");
}

}  // namespace

// Borrows upward, seconds first, so that a borrow reaches the next unit before that unit is
// tested. From 23:59:50 to 00:01:05 the differences -23, -58, -45 become 0, 1, 15. Only times of
// day are compared, so whole days drop out of the result.
ClockTime ELAPSED(const ClockTime& start, const ClockTime& stop) {
    ClockTime e{stop.hour - start.hour, stop.minute - start.minute, stop.second - start.second};
    if (e.second < 0) {
        e.second += 60;
        e.minute -= 1;
    }
    if (e.minute < 0) {
        e.minute += 60;
        e.hour -= 1;
    }
    if (e.hour < 0) e.hour += 24;
    return e;
}

// Sets NSTEPS, which RUNLOOP adds to its first step to find the last. After a snapshot start, the
// first run moves FINTIM on by the steps already taken. With DELT 0.5, FINTIM 10 and IIISNP 40,
// FINTIM becomes 30 and total 60; NSTEPS is 60 - 41 = 19, and RUNLOOP goes from step 41 to step
// 60, at time 30.
void RUNSTEPS() {
    if (IIISNP > 0 && FIRSTRUN) FINTIM += IIISNP * DELT;
    Int total = 0;
    bool ok = nint32(FINTIM / DELT, total);
    // Widened to 64 bits so that taking off IIISNP + 1 cannot overflow before the range test.
    std::int64_t n = total;
    if (IIISNP > 0) n -= static_cast<std::int64_t>(IIISNP) + 1;
    ok = ok && n >= std::numeric_limits<Int>::min() && n <= std::numeric_limits<Int>::max();
    if (!ok) {
        compmsg_lines(0, 0, 2,
                      {"Number of time steps out of range: FINTIM/DELT does not fit",
                       "a 32-bit integer. Check the finish time and TIME_STEP."});
        ABORTRUN(Text12("SIMULATE"), 0);
    }
    NSTEPS = static_cast<Int>(n);
}

// Settings pass to RUNLOOP through the shared scalars, and RUNQUIT comes back the same way. The
// function returns after a normal finish, or after a quit with the link still up; a lost link, a
// noted signal or an abort leaves by an exception instead.
void SIMULATE(const bool& frontendv4, const bool& hostgiven, const std::array<char, 128>&, const int&) {
    // Start-up.
    MakeBuildStamp(BUILDSTAMP.c.data(), static_cast<int>(BUILDSTAMP.size()));
    VERSION = 4.6;
    CURLINE = Text72();
    DLGTRIES = 0;
    NTLMODAL = NTLPHASE = NTLMFDTD = NKOBSERV = NKOBCLNT = 0;
    TRAVMIN = 1e99;
    FIRSTRUN = true;
    CURUNIT = 49;
    Clock start;
    if (hostgiven) {
        FECONNECT = true;
        DRIVERSERVICES.settings_connected();
        KBDUNIT = 5;
        MSGUNIT = 6;
        start.read();
        CatalogMessage(1, 2, VERSION);
        CatalogMessage(5, 83, start.month, start.day, start.year);
        CatalogMessage(5, 84, start.hour, start.minute, start.second);
    } else {
        FECONNECT = false;
        KBDUNIT = 5;
        MSGUNIT = 6;
        start.read();
        OUTMSG(231, NONE, NONE, NONE, VERSION, ZERO, CURLINE.view());
        OUTMSG(232, start.year, start.month, start.day, ZERO, ZERO, CURLINE.view());
        OUTMSG(233, start.hour, start.minute, start.second, ZERO, ZERO, CURLINE.view());
        DRIVERSERVICES.settings_alone();
    }
    free_line("****");
    {
        FreeRecord r;
        r << "* KESTA for VORIK 4.6: " << BUILDSTAMP;
        r.write();
    }
    free_line("****");

    // The runs. SIGINT and SIGTERM end them at a step boundary.
    const InterruptCatch interrupts;
    bool quit = false;
    NRUN = 0;
    for (;;) {
        NRUN += 1;
        // NRUN is raised before the test, so after a full series it is NRUNS + 1, while a quit
        // leaves it at the run that was stopped.
        if (NRUN > NRUNS) break;
        IIISNP = 0;
        DLGTRIES = 0;
        NTRFTOT = 0;
        CURUNIT = 49;
        if (MRUNMODE) run_line("=> KESTA Run # ", " Started...");
        if (STARTMODE == std::string_view("DATA")) {
            DRIVERSERVICES.load_data();
        } else {
            DRIVERSERVICES.load_snap();
        }
        // RUNLOOP opens output files only while OUTUNIT is 0, so it must be 0 again before the
        // next run.
        OUTUNIT = 0;
        NBUTTON = 0;
        FIRSTRUN = NRUN == 1;
        // RUNLOOP sets DELT back to this copy at every step.
        DELTRUN = DELT;
        if (SNAPONESTEP) {
            // The first snapshot was asked for one time step after the start (of
            // the run, which a snapshot start takes up at step IIISNP + 1), and a
            // repeated one every step: the step is known now.
            TSNAP = (IIISNP + 1) * DELT;
            if (SNAPINTV == 0.0) SNAPINTV = DELT;
            SNAPONESTEP = false;
        }
        NSNAP = 0;
        LASTRUN = NRUN == NRUNS;
        // The interval is at least one step, so PRINT / DELT in RUNLOOP does not round to 0 print
        // steps.
        PRINT = std::max(DELT, PRINT);
        NRTSNAP = 0;
        RTSNAP = false;
        // Must follow the load and the reset of FIRSTRUN, and come before SNAPATEND copies FINTIM,
        // which may be lengthened here, and before prepare_subsystems, whose snapshot count needs
        // NSTEPS.
        RUNSTEPS();
        if (SNAPATEND) {
            // The snapshot asked for at the end of the run: the finish time is the case's now.
            TSNAP = FINTIM;
            SNAPATEND = false;
        }
        prepare_subsystems();

        RUNLOOP();
        quit = RUNQUIT;
        if (FECONNECT && !quit) {
            SEND_MONITOR();
            SEND_MONVALS();
            SEND_TXARRAY();
            quit = !await_decision();
        }
        if (OUTREQ && OUTUNIT != 0) OUTPUTFILE(2);
        if (!FECONNECT && MRUNMODE) run_line("=> Completed run # ", "");
        if (LASTRUN) {
            for (Int s = 1; s <= NSUBSYS; ++s) OUTMSG(203, s, NTRIANG(s), NONE, ZERO, ZERO, CURLINE.view());
        }
        if (quit) break;
    }
    // Acts on a signal noted after the last test in RUNLOOP, for example while the run's files
    // were being finished.
    if (interrupt_signal()) INTERRUPTSTOP();

    // The summary.
    if (quit && MRUNMODE) quit_box();
    // A front end that went away is not a normal finish: no file list, no reports
    // to it, and the process ends with status 1.
    if (FECONNECT && LinkBroken(0)) {
        FreeRecord r;
        r << "The link to VORIK was lost: the simulation ended in run" << NRUN << " at step" << NSTEP << ".";
        r.write();
        free_all();
        throw StandaloneStop{1};
    }
    CURLINE = Text72();
    Int cpuh = 0, cpum = 0, cpus = 0, cpums = 0;
    ProcessorTime(cpuh, cpum, cpus, cpums);
    Clock stop;
    stop.read();
    const ClockTime e = ELAPSED({start.hour, start.minute, start.second}, {stop.hour, stop.minute, stop.second});

    CURLINE = STARTFILE.view();
    OUTMSG(234, NONE, NONE, NONE, ZERO, ZERO, CURLINE.view());
    if (OUTREQ) {
        LASTRUN = false;
        // Three complete runs leave NRUN at 4, cut back here to 3; a quit in run 2 of 3 gives 2.
        const Int last = std::min(NRUN, NRUNS);
        for (Int k = 1; k <= last; ++k) {
            if (k == NRUNS) LASTRUN = true;
            // The same condition as for opening the files in RUNLOOP. LASTRUN and NRUN are set to
            // stand for run k, so from here on they no longer describe the run that just ended.
            if (LASTRUN || NMOCN > 0) {
                NRUN = k;
                OUTPUTFILE(0);
            }
        }
    }
    SNAPNAME(0);
    if (NRUNS > 1) {
        CURLINE = MRUNFNAME.view();
        OUTMSG(237, NONE, NONE, NONE, ZERO, ZERO, CURLINE.view());
    }
    if (frontendv4) {
        CatalogMessage(5, 85, stop.hour, stop.minute, stop.second);
        CatalogMessage(5, 87, e.hour, e.minute, e.second);
        CatalogMessage(5, 86, cpuh, cpum, cpus, cpums);
    } else {
        CURLINE = Text72();
        OUTMSG(238, start.year, start.month, start.day, ZERO, ZERO, CURLINE.view());
        OUTMSG(239, start.hour, start.minute, start.second, ZERO, ZERO, CURLINE.view());
        OUTMSG(240, stop.hour, stop.minute, stop.second, ZERO, ZERO, CURLINE.view());
    }
    free_all();
}

}  // namespace kesta
