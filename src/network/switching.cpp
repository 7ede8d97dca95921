// Switching services for switch models.
//
// A switch branch has two states. OFF: OPENBR, GEQ = GOFF, EBR = EBRD = EOFF.
// ON: GEQ = GON, EBR = EBRD = EON, ideal when GON is 0. Every change lowers MXINV
// to the smaller non-ground end of the branch, so that the next factorisation
// starts there.
#include "network/switching.hpp"

#include <cmath>
#include <string>

#include "network/network.hpp"
#include "network/records.hpp"
#include "run/checks.hpp"
#include "run/messages.hpp"
#include "run/records.hpp"

namespace kesta {

namespace {

// A source voltage up to this magnitude counts as none and leaves SOURCE false.
constexpr Real kNoSource = 1e-20;
// The arrester tests for more than 9 and the segment device for at least 10, so both stop at a
// count of 10.
constexpr Int kArresterWarn = 5, kArresterMax = 9, kSegmentMax = 10;

// A real written in G23.16, blanks removed, as the messages give times and limits.
std::string g16(Real x) {
    const std::string s = fmt_G(x, 23, 16);
    const auto a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

void lower(Int ss, Int b) { LOWMXINV(ss, IEF(b, ss), IET(b, ss)); }

// Copies GON and EON into the live columns, so both must be set beforehand. EBRD gets the same
// value as EBR, so that interpolating between them cannot bring back the voltage of the former
// state. The caller still has to post IORV and SWLEVEL and lower MXINV.
void on_state(Int ss, Int b) {
    OPENBR(b, ss) = false;
    GEQ(b, ss) = GON(b, ss);
    EBR(b, ss) = EBRD(b, ss) = EON(b, ss);
    SOURCE(b, ss) = std::fabs(EON(b, ss)) > kNoSource;
    // Set from the ON conductance every time: an arrester segment may be ideal
    // or not. An ideal branch needs the elimination of its subsystem.
    const bool ideal = GON(b, ss) == 0.0;
    IDEALBR(b, ss) = ideal;
    if (ideal) IDEALSS(ss) = true;
}

// Mirror of on_state with GOFF and EOFF. IDEALSS stays as it is, since another branch of the
// subsystem may still be ideal.
void off_state(Int ss, Int b) {
    OPENBR(b, ss) = true;
    GEQ(b, ss) = GOFF(b, ss);
    EBR(b, ss) = EBRD(b, ss) = EOFF(b, ss);
    SOURCE(b, ss) = std::fabs(EOFF(b, ss)) > kNoSource;
    IDEALBR(b, ss) = false;
}

// Counter of consecutive segment changes in alternating directions.
Int reversal_count(Int x, Int dr) {
    // The sign holds the last direction and the magnitude the count. From 0, the directions -1,
    // +1, -1 give -1, 2, -3; a further -1 repeats the direction and returns 0. solve_subsystem
    // restarts the count at 0 each step.
    if (dr >= 1) return x >= 0 ? 0 : 1 - x;
    return x < 0 ? 0 : -(x + 1);
}

// The text is joined straight to the subsystem number, so it has to begin with a blank.
void arrester_message(Int ss, Int b, const char* what) {
    compmsg_lines(0, 0, 0,
                  {"Arrester in branch " + std::to_string(b) + " of subsystem ",
                   std::to_string(ss) + what,
                   "at time " + g16(TSUB)});
}

// Arrester: moves to the next segment of its table in the direction INTERPOL found.
void switch_arrester(Int ss, Int b) {
    // EON carries the direction on entry and is overwritten with the segment's voltage below, so
    // it is read first.
    const Int dr = nint(EON(b, ss));
    const Real v = VBRANCH(ss, b);
    Int& left = NSWLEFT(b);
    left = reversal_count(left, dr);
    // Past the limit this change is still made, but SWITCHBR then skips the branch until the next
    // step sets INTRPBR again.
    if (std::abs(left) > kArresterMax) {
        INTRPBR(b) = false;
        arrester_message(ss, b, " reached maximum number of switching in one time step ");
    } else if (std::abs(left) == kArresterWarn) {
        arrester_message(ss, b, " had excessive switching in one time step ");
    }
    const ArresterTable table = ARRESTER_TABLE(b, ss);
    // SWLEVEL holds the signed segment number and the table is read by its magnitude: from -3 with
    // direction -1 the new segment is -4, read as entry 4.
    const Int snew = dr + nint(SWLEVEL(b, ss));
    const Int u = std::abs(snew);
    GON(b, ss) = table.conductance(u);
    const Real e = table.source(u);
    EON(b, ss) = v >= 0.0 ? -e : e;
    // Must follow the two assignments to GON and EON, which it copies.
    on_state(ss, b);
    IORV(b, ss) = SWREQ_VSEG;
    SWLEVEL(b, ss) = snew;
    lower(ss, b);
}

// Current-segment device: the conductance of its new segment, less the partner's.
void switch_segment(Int ss, Int b, Real fracsw) {
    const SegmentDevice d = SEGMENT_DEVICE(b, ss);
    const Int dr = d.direction();
    Int& left = NSWLEFT(b);
    left = reversal_count(left, dr);
    if (std::abs(left) >= kSegmentMax) INTRPBR(b) = false;
    const Int snew = d.segment() + dr;
    // The trapezoidal conductance DELT / 2L of the segment is shared with the partner branch. With
    // DELT = 50e-6, an inductance of 0.5 and a partner at 2e-5, this branch gets 5e-5 - 2e-5 =
    // 3e-5. Segment 0 conducts nothing and skips the division.
    GEQ(b, ss) = snew != 0 ? 0.5 * DELT / d.inductance(std::abs(snew)) - GEQ(d.partner(), ss) : 0.0;
    d.segment() = snew;
    d.last_change() = NSTEP + fracsw;
    lower(ss, b);
}

// Power-electronic switch: changes state and posts its next request itself.
void switch_pe(Int ss, Int b, Int rec, Int type) {
    // Counts down from the 10 set by solve_subsystem, one for each change in either direction, so
    // the tenth ends interpolation of this branch for the step.
    Int& left = NSWLEFT(b);
    left -= 1;
    if (left <= 0) {
        INTRPBR(b) = false;
        compmsg_lines(0, 0, 0,
                      {"Power Electronic Switch in branch " + std::to_string(b) + " of subsystem ",
                       std::to_string(ss) + " reached maximum number of switching in one time step."});
    }
    const PeSwitchRec pe = PESWREC(rec);
    if (!OPENBR(b, ss)) {
        pe.turned_off() = TSUB;
        off_state(ss, b);
        // A diode can turn on again at its voltage level. Other kinds get SWREQ_NOW, which
        // solve_subsystem leaves out of interpolation when a step begins.
        IORV(b, ss) = type == PeSwitchRec::DIODE ? SWREQ_VLEVEL : SWREQ_NOW;
        SWLEVEL(b, ss) = pe.on_voltage();
    } else {
        pe.turned_on() = TSUB;
        on_state(ss, b);
        IORV(b, ss) = -SWREQ_ICHOP;
        SWLEVEL(b, ss) = pe.off_current();
    }
    lower(ss, b);
}

}  // namespace

void LOWMXINV(const Int& SS, const Int& N1, const Int& N2) {
    // Ground is node 0 and must not win the comparison: ends 7 and 3 give 3, while 0 and 5 give 5.
    // Two grounded ends give 0, which factorise warns about and raises to 1.
    const Int m = (N1 == 0 || (N2 != 0 && N1 >= N2)) ? N2 : N1;
    MXINV(SS) = std::min(MXINV(SS), m);
}

void SWSETUP(const Int& SS, const Int& BR, const Real& RON, const Real& ROFF, const Real& VON, const Real& VOFF,
             const Text12& NAME) {
    CHKBRANCH(NAME, BR, SS);
    const Int b = std::abs(BR);
    CHKSWITCH(NAME, b, SS);
    const std::string head = "OFF resistance of switch in branch " + std::to_string(b) + " of subsystem ";
    // The resistance below which a branch is ideal: with SHORT_CIRCUIT = 2000 it is 0.0005, so an
    // RON of 0.0001 is stored as GON = 0 and one of 0.01 as GON = 100.
    const Real limit = 1.0 / SHORT_CIRCUIT(SS);
    if (RON >= ROFF) {
        compmsg_lines(0, 0, 2, {head, std::to_string(SS) + " must be larger than the ON resistance."});
        ABORTRUN(NAME, 0);
    }
    if (ROFF < limit) {
        compmsg_lines(0, 0, 2,
                      {head,
                       std::to_string(SS) + " must be larger than the ideal branch threshold " + g16(limit)});
        ABORTRUN(NAME, 0);
    }
    GOFF(b, SS) = 1.0 / ROFF;
    EON(b, SS) = -VON;
    EOFF(b, SS) = -VOFF;
    SWFRAC(b, SS) = kNoSwitching;
    GEQ(b, SS) = 1.0 / ROFF;
    EBR(b, SS) = EBRD(b, SS) = EOFF(b, SS);
    if (std::fabs(RON) < limit) {
        // Set although the switch starts OFF, so the subsystem is already treated as having ideal
        // branches when it first closes.
        IDEALSS(SS) = true;
        GON(b, SS) = 0.0;
    } else {
        GON(b, SS) = 1.0 / RON;
    }
    lower(SS, b);
    IORV(b, SS) = SWREQ_NOW;
    SOURCE(b, SS) = std::fabs(EOFF(b, SS)) > kNoSource;
    OPENBR(b, SS) = true;
    IDEALBR(b, SS) = false;
    SWLEVEL(b, SS) = 0.0;
}

// BR is used as given, without the abs() of SWSETUP, which must have stored GON and EON before.
// Lowering MXINV makes the next solve_subsystem begin with a re-solve at the start of the step
// when INTERPOLATE is set.
Int SWON(const Int& SS, const Int& BR, const Int& CODE, const Real& LEVEL) {
    on_state(SS, BR);
    IORV(BR, SS) = CODE;
    SWLEVEL(BR, SS) = LEVEL;
    lower(SS, BR);
    return MXINV(SS);
}

void SWOFF(const Int& SS, const Int& BR, const Int& CODE, const Real& LEVEL) {
    off_state(SS, BR);
    IORV(BR, SS) = CODE;
    SWLEVEL(BR, SS) = LEVEL;
    lower(SS, BR);
}

// Runs between INCALCVI, which brings the solution to the switching instant, and ITRIANG, which
// factors the changed conductances. Branches located at or before FRACSW switch together.
void SWITCHBR(const Int& ss, const Real& FRACSW) {
    const Int nsw = NSWITCH(ss);
    for (Int k = 1; k <= nsw; ++k) {
        const Int b = ISWBR(k, ss);
        // With FRACSW = 0.4, a branch located at 0.7 loses that mark, because its crossing was
        // found with the network as it stood before this switching.
        if (SWFRAC(b, ss) > FRACSW || !INTRPBR(b)) {
            SWFRAC(b, ss) = kNoSwitching;
            continue;
        }
        const Int c = std::abs(IORV(b, ss));
        const Int rec = THISBR(b, ss);
        NSTORIREC = rec;
        const Int type = device_type(rec);
        // The request code is tested before the device type, so arresters and segment devices are
        // recognised by what they posted.
        if (c == SWREQ_VSEG) {
            switch_arrester(ss, b);
        } else if (c == SWREQ_ISEG) {
            switch_segment(ss, b, FRACSW);
        } else if (PeSwitchRec::is_pe(type)) {
            switch_pe(ss, b, rec, type);
        } else {
            if (OPENBR(b, ss))
                on_state(ss, b);
            else
                off_state(ss, b);
            // A plain switch only toggles; its model has to post a new request before another
            // instant is located in a later step.
            IORV(b, ss) = SWREQ_NOW;
            SWLEVEL(b, ss) = 0.0;
            lower(ss, b);
        }
    }
}

void PEDEVLABEL(const Int& KIND, Text12& LABEL) {
    // Indexed by KIND from 0 to 5; the range test below gives other values the general word.
    static const char* const words[] = {"Diode:", "Thyristor", "GTO:", "IGBT:", "MOSFET:", "Transistor:"};
    LABEL = Text12(KIND >= 0 && KIND <= 5 ? words[KIND] : "PESwitch:");
}

}  // namespace kesta
