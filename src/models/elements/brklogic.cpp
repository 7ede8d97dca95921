// Timed breakers and faults, breaker operation logic and the clock gate.
//
// TBREAK, TFAULT  one window [T1, T2) (or its complement when T2 < T1); periodic
//                 with MODE 1, the STOR slot holding the start b of the present
//                 period: at T2 + b (T1 < T2) or T1 + b (T1 > T2) a new period
//                 starts. TFAULT is 1 - TBREAK. Instants count as reached a
//                 millionth of a step early, so a time k DELT is met on step k.
// BRKLOGIC ...    outputs of the first kind are 0 while the command is non-zero;
//                 those of the second kind fall when the count of sign changes of
//                 their phase current (I x previous I < 0, so an exact 0 counts
//                 none) since the command rose is no longer 0, or, the D forms with
//                 MODE non-zero, once DOPEN has passed since the rise. When the
//                 command falls from exactly 1 to 0, output k is 1 again Dk after
//                 the fall. At time zero the reference time is -1e10 (a command of
//                 0 gives 1 at once) and every count 1 (a non-zero command opens at
//                 once).
// CLOCKGATE       the clock as hhmmss.sss read into a number x: true when x has
//                 gone more than INTV past the last true reading (or back past
//                 midnight), on every NSTEPS/5-th step since the run's start step
//                 (every step for 10 steps or fewer), and on the last step.
//
// Storage: TBREAK, TFAULT STOR 1 (TFAULT none for equal times). BRKLOGIC,
// BRKLOGICD STORI previous command, count; STORF reference time, previous
// current. BRKLOGIC3, BRKLOGIC3D STORI previous command, counts A, B, C; STORF
// reference time, previous currents A, B, C. CLOCKGATE one reading of its own.
#include "models/elements/brklogic.hpp"

#include <array>

#include "models/control/switching.hpp"
#include "run/blocks.hpp"
#include "run/messages.hpp"
#include "run/records.hpp"
#include "run/run.hpp"
#include "run/storage_model.hpp"
#include "run/utility.hpp"

namespace kesta {

namespace {

// The window of TBREAK on its period start b.
Int window_state(Real T1, Real T2, Int MODE, Real& b) {
    if (MODE != 1) {
        if (T2 > T1) return time_reached(T1) && !time_reached(T2) ? 1 : 0;
        return !time_reached(T2) || time_reached(T1) ? 1 : 0;
    }
    if (T2 > T1) {
        if (time_reached(T2 + b)) {
            b += T2;
            return 0;
        }
        return time_reached(T1 + b) ? 1 : 0;
    }
    if (time_reached(T1 + b)) {
        b += T1;
        return 1;
    }
    return time_reached(T2 + b) ? 0 : 1;
}

[[noreturn]] void stop_timed(const char* name, const char* message) {
    (FreeRecord() << message).write();
    ABORTRUN(Text12(name), 0);
}

void timed_breaker(Real T1, Real T2, Int MODE, Int& OUT) {
    const Int s = take_blocks({.STOR = 1}).STOR;
    if (T1 == T2) {
        OUT = 0;
        stop_timed("TBREAK", "ERROR: Breaker on/off times are the same");
    }
    OUT = window_state(T1, T2, MODE, STOR(s));
}

// The logic of n phases: out[0..n) of the first kind, out[n..2n) of the second,
// d[k] the closing delay of out[k]. `delayed`: a D form, whose reference time is
// also the rise of the command; `timed`: its MODE is non-zero, so the second kind
// falls dopen seconds after the rise.
template <Int n>
void breaker_logic(Int CMD, bool delayed, bool timed, Real dopen, const std::array<Real, 2 * n>& d,
                   const std::array<Real, n>& cur, const std::array<Int*, 2 * n>& out) {
    constexpr Footprint kFootprint{.STORI = 1 + n, .STORF = 1 + n};
    enum : Int { kPrev = 0, kCount = 1 };     // STORI
    enum : Int { kRef = 0, kCurrent = 1 };    // STORF
    const Blocks b = take_blocks(kFootprint);
    Int& prev = STORI(b.STORI + kPrev);
    Real& ref = STORF(b.STORF + kRef);
    if (TIMEZERO) {
        prev = CMD;
        ref = -1e10;
    }
    if (CMD == 0) {
        if (prev == 1) ref = TIME;
        for (Int k = 0; k < 2 * n; ++k) *out[k] = time_reached(ref + d[k]) ? 1 : 0;
    } else {
        const bool rose = prev == 0;
        if (rose && delayed) ref = TIME;
        const bool opened_by_time = timed && time_reached(ref + dopen);
        for (Int k = 0; k < n; ++k) {
            Int& count = STORI(b.STORI + kCount + k);
            Real& last = STORF(b.STORF + kCurrent + k);
            if (rose)
                count = opened_by_time ? 1 : 0;
            else if (timed)
                count += opened_by_time ? 1 : 0;
            else if (cur[k] * last < 0.0)
                count += 1;
            if (TIMEZERO) count = 1;
            last = cur[k];
            *out[k] = 0;
            *out[n + k] = count == 0 ? 1 : 0;
        }
    }
    prev = CMD;
}

// CLOCKGATE's last true reading, one for the program.
Real clock_reading = 0.0;
const bool restorable = on_restore_start([] { clock_reading = 0.0; });

}  // namespace

void TBREAK(const Real& T1, const Real& T2, const Int& MODE, Int& OUT) { timed_breaker(T1, T2, MODE, OUT); }

void TFAULT(const Real& T1, const Real& T2, const Int& MODE, Int& OUT) {
    if (T1 == T2) {
        OUT = 0;
        if (TIMEZERO) return;
        stop_timed("TFAULT", "ERROR: Fault duration is zero");
    }
    timed_breaker(T1, T2, MODE, OUT);
    OUT = 1 - OUT;
}

void BRKLOGIC(const Int& CMD, const Real& D1, const Real& D2, const Real& I, Int& OUT1, Int& OUT2) {
    breaker_logic<1>(CMD, false, false, 0.0, {D1, D2}, {I}, {&OUT1, &OUT2});
}

void BRKLOGICD(const Int& CMD, const Int& MODE, const Real& D1, const Real& D2, const Real& DOPEN, const Real& I,
               Int& OUT1, Int& OUT2) {
    breaker_logic<1>(CMD, true, MODE != 0, DOPEN, {D1, D2}, {I}, {&OUT1, &OUT2});
}

void BRKLOGIC3(const Int& CMD, const Real& D1, const Real& D2, const Real& D3, const Real& D4, const Real& D5,
               const Real& D6, const Real& IA, const Real& IB, const Real& IC, Int& OUT1, Int& OUT2, Int& OUT3,
               Int& OUT4, Int& OUT5, Int& OUT6) {
    breaker_logic<3>(CMD, false, false, 0.0, {D1, D2, D3, D4, D5, D6}, {IA, IB, IC},
                     {&OUT1, &OUT2, &OUT3, &OUT4, &OUT5, &OUT6});
}

void BRKLOGIC3D(const Int& CMD, const Int& MODE, const Real& D1, const Real& D2, const Real& D3, const Real& D4,
                const Real& D5, const Real& D6, const Real& DOPEN, const Real& IA, const Real& IB, const Real& IC,
                Int& OUT1, Int& OUT2, Int& OUT3, Int& OUT4, Int& OUT5, Int& OUT6) {
    breaker_logic<3>(CMD, true, MODE != 0, DOPEN, {D1, D2, D3, D4, D5, D6}, {IA, IB, IC},
                     {&OUT1, &OUT2, &OUT3, &OUT4, &OUT5, &OUT6});
}

void SWINT5(const Int&, const Int&, const Int&, const Real&, const Real&, const Int&, const Real&) {
    DISCONTINUED(Text12("SWINT5"));
}

Logical CLOCKGATE(const Real& INTV) {
    const Int k = NSTEP - IIISNP;
    const Int m = NSTEPS > 10 ? NSTEPS / 5 : 1;
    Real x = 0.0;
    ListRead(TimeOfDay().view()) >> x;
    if (FIRSTSTEP) clock_reading = x;
    const bool gate = x - clock_reading > INTV || clock_reading > x || k % m == 0 || LASTSTEP;
    if (gate) clock_reading = x;
    return Logical(gate);
}

}  // namespace kesta
