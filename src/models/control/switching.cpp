// Interpolated switching functions.
//
// Crossing test: with p the previous value of the tested signal (one STOR word) and
// q the present one, p < 0 <= q is an upward crossing and p > 0 >= q a downward
// one. The time from the crossing to the end of the step is found by linear
// interpolation, t = DELT q/(q - p) (DELT/2 when |q - p| <= 1e-30). The word then
// takes q, also on the time-zero step, where nothing is reported, so a crossing
// across a snapshot point is still found. Logic signals (1 on) are tested as
// N - 0.5. A reported turn-on time is at least 1e-5 DELT, never 0.
//
// Storage per call (every call, every branch):
//   KESTA_SONON, SONON3   STOR 1 (previous X - REF), STORF 2 (state, end time)
//   KESTA_BINON, BINON3   STOR 2 (previous on- and off-signal), STORF 1 (state)
//   KESTA_ZCD, IZCD1, ZCDF STOR 1
//   EDGEMONO              STOR 3 (previous N - 0.5, state, end time)
//   FLIPFLOP              STOR 2 (state, previous CLK - 0.5)
//   PHASEDET              STOR 3 (sign, previous a - 0.5, previous x - 0.5)
// States are kept as reals 1.0 or 0.0 and read back rounded.
#include "models/control/switching.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "run/convert.hpp"
#include "run/records.hpp"
#include "run/run.hpp"
#include "run/storage_model.hpp"

namespace kesta {

namespace {

void restore_results() {
    SONON3_RES.fill(0.0);
    BINON3_RES.fill(0.0);
    BINON_ZC.fill(0.0);
    ZCDF_RES.fill(0.0);
    IZCD1_RES.fill(0.0);
    EDGE_RES.fill(0.0);
    FLIPFLOP_RES = 0.0;
    PHASEDET_RES.fill(0.0);
}
const bool restorable = on_restore_start(&restore_results);

// The two console lines of an obsolete form, on every call.
void obsolete(std::string_view name, std::string_view use) {
    (FreeRecord() << "Obsolete Function: " << name).write();
    (FreeRecord() << "  Use Subroutine " << use << " instead.").write();
}

void put(FVec<Real, 2>& record, Real a, Real b) {
    record(1) = a;
    record(2) = b;
}

// A state word read back as 0 or 1.
Int state_of(Real word) { return nint(word); }

struct Pulse {
    Real state, time;
};

// KESTA_SONON on X - REF.
Pulse sonon(const Real x, const Real WIDTH, const Int ENAB) {
    constexpr Footprint kFootprint{.STOR = 1, .STORF = 2};
    enum : Int { kState = 0, kEnd = 1 };  // STORF
    const Blocks b = take_blocks(kFootprint);
    Crossing c = zero_crossing(STOR(b.STOR), x);
    if (c.dir == 1) c.time = turn_on_time(c.time);
    Real reported = 0.0;
    if (ENAB != 0 && c.dir > 0 && !TIMEZERO) {
        STORF(b.STORF + kState) = 1.0;
        STORF(b.STORF + kEnd) = TIME + WIDTH + 1e-6 * DELT;
        reported = c.time;
    }
    if (TIME > STORF(b.STORF + kEnd)) STORF(b.STORF + kState) = 0.0;
    return {STORF(b.STORF + kState), reported};
}

// KESTA_BINON on XON - REFON and XOFF - REFOFF.
Pulse binon(const Real on, const Real off, const Int ENAB) {
    constexpr Footprint kFootprint{.STOR = 2, .STORF = 1};
    enum : Int { kOn = 0, kOff = 1 };  // STOR
    const Blocks b = take_blocks(kFootprint);
    const Crossing n = zero_crossing(STOR(b.STOR + kOn), on);
    const Crossing f = zero_crossing(STOR(b.STOR + kOff), off);
    BINON_ZC(1) = n.dir;
    BINON_ZC(2) = n.time;
    BINON_ZC(3) = f.dir;
    BINON_ZC(4) = f.time;
    Real& s = STORF(b.STORF);
    Real t = 0.0;
    if (ENAB == 0) {
        s = 0.0;
    } else if (f.dir == 1) {
        s = 0.0;
        t = turn_on_time(f.time);
    } else if (n.dir == 1) {
        s = 1.0;
        t = turn_on_time(n.time);
    }
    return {s, t};
}

Crossing zcd(const Real X) {
    constexpr Footprint kFootprint{.STOR = 1};
    return zero_crossing(STOR(take_blocks(kFootprint).STOR), X);
}

}  // namespace

Crossing zero_crossing(Real& previous, const Real q) {
    const Real p = previous;
    previous = q;
    if (TIMEZERO) return {};
    Int dir = 0;
    if (p < 0.0 && q >= 0.0) {
        dir = 1;
    } else if (p > 0.0 && q <= 0.0) {
        dir = -1;
    } else {
        return {};
    }
    const Real d = q - p;
    return {dir, std::fabs(d) > 1e-30 ? DELT * q / d : 0.5 * DELT};
}

Real turn_on_time(const Real t) { return std::max(t, 1e-5 * DELT); }

bool time_reached(const Real t) { return TIME >= t - 1e-6 * DELT; }

void KESTA_SONON(const Real& X, const Real& REF, const Real& WIDTH, const Int& ENAB, std::span<Real, 2> OUT) {
    const Pulse p = sonon(X - REF, WIDTH, ENAB);
    OUT[0] = p.state;
    OUT[1] = p.time;
}

Real SONON3(const Real& X, const Real& WIDTH, const Int& ENAB, Real& TOUT) {
    const Pulse p = sonon(X, WIDTH, ENAB);
    put(SONON3_RES, p.state, p.time);
    obsolete("SONON3", "KESTA_SONON");
    TOUT = p.time;
    return p.state;
}

void KESTA_BINON(const Real& XON, const Real& REFON, const Real& XOFF, const Real& REFOFF, const Int& ENAB,
                 std::span<Real, 2> OUT) {
    const Pulse p = binon(XON - REFON, XOFF - REFOFF, ENAB);
    OUT[0] = p.state;
    OUT[1] = p.time;
}

Real BINON3(const Real& XON, const Real& XOFF, const Int& ENAB, Real& TOUT) {
    const Pulse p = binon(XON, XOFF, ENAB);
    put(BINON3_RES, p.state, p.time);
    obsolete("BINON3", "KESTA_BINON");
    TOUT = p.time;
    return p.state;
}

void KESTA_ZCD(const Real& X, std::span<Real, 2> OUT) {
    const Crossing c = zcd(X);
    OUT[0] = c.dir;
    OUT[1] = c.time;
}

Int IZCD1(const Real& X, Real& TOUT) {
    const Crossing c = zcd(X);
    put(IZCD1_RES, c.dir, c.time);
    obsolete("IZCD1", "KESTA_ZCD");
    TOUT = c.time;
    return c.dir;
}

Int ZCDF(const Real& X) {
    const Crossing c = zcd(X);
    put(ZCDF_RES, c.dir, c.time);
    return c.dir;
}

// A rising edge of N sets the state to 1 until TIME reaches TIME + WIDTH of that
// edge; a new edge restarts it.
Blocks EDGEMONO(const Int& N, const Real& WIDTH) {
    constexpr Footprint kFootprint{.STOR = 3};
    enum : Int { kPrev = 0, kState = kEdgemonoState, kEnd = 2 };
    const Blocks b = take_blocks(kFootprint);
    const Crossing c = zero_crossing(STOR(b.STOR + kPrev), N - 0.5);
    put(EDGE_RES, c.dir, c.time);
    Int state = state_of(STOR(b.STOR + kState));
    if (c.dir == 1) {
        STOR(b.STOR + kEnd) = TIME + WIDTH;
        state = 1;
    }
    if (time_reached(STOR(b.STOR + kEnd))) state = 0;
    STOR(b.STOR + kState) = state;
    return b;
}

void FLIPFLOP(const Int& J, const Int& K, const Int& S, const Int& R, const Int& CLK, Int& Q, Int& QB) {
    constexpr Footprint kFootprint{.STOR = 2};
    enum : Int { kState = 0, kClock = 1 };
    const Int s = take_blocks(kFootprint).STOR;
    const Int before = state_of(STOR(s + kState));
    Int m = before;
    const Crossing c = zero_crossing(STOR(s + kClock), CLK - 0.5);
    FLIPFLOP_RES = c.dir;
    if (c.dir == 1) {
        if (J >= 1 && K < 1) m = 1;
        if (J < 1 && K >= 1) m = 0;
    }
    if (S >= 1 && R < 1) m = 1;
    if (R >= 1 && S < 1) m = 0;
    if (static_cast<std::int64_t>(S) * R > 0) m = before;
    STOR(s + kState) = m;
    Q = m;
    QB = 1 - m;
}

void PHASEDET(const Real& A, const Real& B, Real& Y) {
    constexpr Footprint kFootprint{.STOR = 3};
    enum : Int { kSign = 0, kA = 1, kX = 2 };
    const Int s = take_blocks(kFootprint).STOR;
    const Int a = A > 0.0 ? 1 : 0, bb = B > 0.0 ? 1 : 0;
    const Int x = a ^ bb;
    const Crossing w = zero_crossing(STOR(s + kA), a - 0.5);
    const Crossing h = zero_crossing(STOR(s + kX), x - 0.5);
    put(PHASEDET_RES, h.dir, h.time);
    if (h.dir == 1) STOR(s + kSign) = w.dir != 0 ? 1.0 : -1.0;
    Y = x * STOR(s + kSign);
}

}  // namespace kesta
