// Power-electronic switch.
//
// The valve is a switch branch between an ON state (RON in series with the source
// (ROFF - RON) VF/ROFF, so that V = RON I + VF (1 - RON/ROFF)) and an OFF state
// (ROFF alone). At I = IH = VF/ROFF both states give V = VF, so the turn-off at
// the holding current is continuous. The call runs in the dynamics pass: V and I
// are the previous solution's (at TIME - DELT), and the core either switches now
// (SWON/SWOFF, taking effect from the step's start) or posts a request that the
// solution carries out at its instant inside the step (IORV/SWLEVEL): -13 off when
// the current falls below IH, 3 on when the voltage rises above VF, 8 at the gate
// event. The switching pass records the instants it finds in slots 10 and 11.
//
// Storage per call, every form: the record in STORI (8 words, network/records.hpp),
// STORL 2 (conducted once, BOFLAG), STORF 7 (set-up time, IH, VF, VFBD, TREC, the
// gate offset used, -VRBD) and STOR 25 (the slots below); the four-argument form
// also reads RTCL 1, RTCI 1, RTCF 6 written by PESWITCH_RTC.
#include "models/powerelec/peswitch.hpp"

#include <cmath>
#include <string>

#include "models/contract.hpp"
#include "network/network.hpp"
#include "network/records.hpp"
#include "network/solution.hpp"
#include "network/switching.hpp"
#include "run/blocks.hpp"
#include "run/convert.hpp"
#include "run/records.hpp"
#include "run/utility.hpp"

namespace kesta {

namespace {

constexpr Footprint kSwitch{.STOR = 25, .STORL = 2, .STORI = PeSwitchRec::WORDS, .STORF = 7};
constexpr Footprint kConstants{.RTCL = 1, .RTCI = 1, .RTCF = 6};

// STORL block.
enum : Int { kConducted = 0, kBoflag = 1 };
// STORF block (0 and 1, 2 as PeSwitchRec names them).
enum : Int { kSetUpTime = 0, kVfbd = 3, kTrec = 4, kOffset = 5, kVrev = 6 };
// STOR block, slot k at STOR(base + k).
enum : Int {
    kSafetyCount = 1,
    kGateOn = 4,
    kHolding = 6,
    kVf = 7,
    kTurnedOn = PeSwitchRec::TURNED_ON,
    kTurnedOff = PeSwitchRec::TURNED_OFF,
    kState = 14,
    kGateOff = 15,
    kCommanded = 20,
    kForward = 21,
    kLastV = 22,
    kOffToForward = 23,
    kBrokenDown = 24,
    kForwardToOn = 25,
};
// RTCF block of the four-argument form.
enum : Int { kRon = 0, kRoff = 1, kRtcVfbd = 2, kRtcVrbd = 3, kRtcVf = 4, kRtcTrec = 5 };

constexpr Real kNotSwitched = 1.5;

struct Device {
    Real ron, roff, vfbd, vrbd, vf, trec;
    Int kind;
    bool boflag;
};

// One call of any form. kind_arg is the caller's KIND (null for the four-argument
// form); set_boflag is false for the ten-argument form, which leaves the reset's
// false in its slot.
void peswitch_call(const Int& SS, const Int& BR, const Device& d, const Int& GATE, const Real& TFIRE, Int* kind_arg,
                   bool set_boflag) {
    const Blocks b = take_blocks(kSwitch);
    const Int rec = b.STORI;
    const Int base = b.STOR - 1;
    auto slot = [base](Int k) -> Real& { return STOR(base + k); };
    const Real dt = DELT;

    if (set_up_phase()) {
        const Text12 name("PESWITCH");
        SWSETUP(SS, BR, d.ron, d.roff, (d.roff - d.ron) * d.vf / d.roff, 0.0, name);
        own_branch(BR, SS, rec);
        const PeSwitchRec pe = PESWREC(rec);
        pe.type() = PeSwitchRec::type_of(d.kind);
        pe.logical_block() = b.STORL;
        pe.real_block() = b.STORF;
        pe.subsystem() = SS;
        pe.branch() = BR;
        pe.command() = GATE;
        pe.stor_block() = base;
        STORL(b.STORL + kConducted) = false;
        if (set_boflag) STORL(b.STORL + kBoflag) = d.boflag;
        STORF(b.STORF + kSetUpTime) = TIME;
        pe.off_current() = d.vf / d.roff;
        pe.on_voltage() = d.vf;
        STORF(b.STORF + kVfbd) = std::fabs(d.vfbd);
        STORF(b.STORF + kTrec) = d.trec;
        STORF(b.STORF + kVrev) = -std::fabs(d.vrbd);
        for (Int k = 1; k <= kSwitch.STOR; ++k) slot(k) = 0.0;
        slot(kGateOn) = slot(kGateOff) = -2.0 * dt;
        slot(kHolding) = d.vf / d.roff;
        slot(kVf) = d.vf;
        BRANCH_R(BR, SS) = d.roff;
    }

    // The command: a diode is always armed (and has no gate event); a GTO-like
    // device is commanded off without its gate; a blocked diode stays a GTO.
    Int cmd = GATE;
    Real t = TFIRE;
    if (GATE == 2) {
        cmd = -1;
        if (kind_arg && *kind_arg <= 0) *kind_arg = 2;
    } else if (d.kind == 0) {
        cmd = 1;
        t = 0.0;
    } else if (d.kind > 1 && GATE != 1) {
        cmd = -1;
    }

    Real e = 0.0;
    bool ev = false;
    // A gate instant the last step could not take (one at its very end, where the
    // solution switches nothing) is this step's event at its start: the same
    // tolerance as the event at the start below, so rounding cannot lose it.
    const Real from = TIME - dt - 1e-9 * dt;
    if (t > 0.0 && t <= dt) {
        e = TIME - t;
        ev = true;
        if (cmd == 1) slot(kGateOn) = e;
        if (cmd == -1) slot(kGateOff) = e;
    } else if (from < slot(kGateOn) && slot(kGateOn) < TIME) {
        e = slot(kGateOn);
        ev = true;
        cmd = 1;
    } else if (from < slot(kGateOff) && slot(kGateOff) < TIME) {
        e = slot(kGateOff);
        ev = true;
        cmd = -1;
    }
    STORF(b.STORF + kOffset) = t;
    PESWREC(rec).command() = cmd;
    NSTORIREC = rec;
    PESW_CORE(e, Logical(ev));

    // The conducting state: the present conductance is the ON one. An ON
    // resistance below the ideal-branch threshold made the ON state ideal, with
    // GON 0 and the branch's GEQ taken out.
    const Real g = GEQ(BR, SS), gon = GON(BR, SS), goff = GOFF(BR, SS);
    const bool on = gon != 0.0 ? g > 0.5 * (gon + goff) : g < 0.5 * goff;
    slot(kState) = on ? 1.0 : 0.0;
}

// Posts request code with its level for the next solution.
void post(Int ss, Int br, Int code, Real level) {
    IORV(br, ss) = code;
    SWLEVEL(br, ss) = level;
}
void post_now(Int ss, Int br) { IORV(br, ss) = SWREQ_NOW; }

// Line 2 of a break-down warning.
std::string branch_line(Int br, Int ss) {
    return "branch " + std::string(ITOCHAR(br).trimmed()) + " of subsystem " + std::string(ITOCHAR(ss).trimmed());
}

}  // namespace

void PESWITCH(const Int& SS, const Int& BR, const Real& RON, const Real& ROFF, const Int& GATE, const Real& TFIRE,
              Int& KIND, const Int& BOFLAG, const Real& VFBD, const Real& VRBD, const Real& VF, const Real& TREC) {
    peswitch_call(SS, BR, {RON, ROFF, VFBD, VRBD, VF, TREC, KIND, bool(ITOL(BOFLAG))}, GATE, TFIRE, &KIND, true);
}

void PESWITCH(const Int& SS, const Int& BR, const Real& RON, const Real& ROFF, const Int& GATE, const Real& TFIRE,
              Int& KIND, const Real& VBD, const Real& VF, const Real& TREC) {
    peswitch_call(SS, BR, {RON, ROFF, VBD, VBD, VF, TREC, KIND, false}, GATE, TFIRE, &KIND, false);
}

void PESWITCH(const Int& SS, const Int& BR, const Int& GATE, const Real& TFIRE) {
    const Blocks c = take_blocks(kConstants);
    const Real* f = &RTCF(c.RTCF);
    const Device d{f[kRon], f[kRoff], f[kRtcVfbd], f[kRtcVrbd], f[kRtcVf], f[kRtcTrec], RTCI(c.RTCI),
                   bool(RTCL(c.RTCL))};
    peswitch_call(SS, BR, d, GATE, TFIRE, nullptr, true);
}

void PESWITCH_RTC(const Int& KIND, const Int& BOFLAG, const Real& RON, const Real& ROFF, const Real& VFBD,
                  const Real& VRBD, const Real& VF, const Real& TREC) {
    const Blocks c = take_blocks(kConstants);
    RTCI(c.RTCI) = KIND;
    RTCL(c.RTCL) = ITOL(BOFLAG);
    const Real values[] = {RON, ROFF, VFBD, VRBD, VF, TREC};
    for (Int k = 0; k < kConstants.RTCF; ++k) RTCF(c.RTCF + k) = values[k];
}

void PESW_CORE(const Real& E, const Logical& EV) {
    const PeSwitchRec pe = PESWREC(NSTORIREC);
    const Int base = pe.stor_block(), lb = pe.logical_block(), fb = pe.real_block();
    auto slot = [base](Int k) -> Real& { return STOR(base + k); };
    if (slot(kBrokenDown) > 0.5) return;

    const Int ss = pe.subsystem(), br = pe.branch(), kind = pe.type() - PeSwitchRec::FIRST_TYPE, cmd = pe.command();
    const Real dt = DELT, vf = slot(kVf), ih = slot(kHolding);
    const Real vfbd = STORF(fb + kVfbd), trec = STORF(fb + kTrec), vrev = STORF(fb + kVrev);
    const bool interp = INTERPOLATE(ss), event = bool(EV) && interp;
    // A gate event at the step's start: the solution looks for request 8 only
    // after the start, so it is carried out now, with the instant TIME - DELT.
    const bool at_start = event && E - (TIME - dt) <= 1e-9 * dt;

    // A new ON state carries its turn-off request from the start; without
    // interpolation the solution takes no request, so none is posted.
    const Int on_code = interp ? -SWREQ_ICHOP : SWREQ_NOW;
    const Real on_level = interp ? ih : 0.0;

    const Real v = VBRANCH(ss, br);
    if (cmd != -1) slot(kCommanded) = 1.0;
    const Real i = CBR(br, ss);
    const Real f = SWFRAC(br, ss);
    SWFRAC(br, ss) = kNotSwitched;

    // Forward voltage returning: the crossing of VF inside the last solution's step.
    if (v > vf && slot(kLastV) <= vf) {
        const Real last = slot(kLastV);
        const Real r = std::fabs(last - v) <= 1e-20 ? 0.0 : (vf - last) / (v - last);
        slot(kForward) = TIME - (2.0 - r) * dt;
        if (slot(kTurnedOff) <= slot(kForward)) slot(kOffToForward) = slot(kForward) - slot(kTurnedOff);
    }
    const Real tus = (TIME - slot(kTurnedOff)) * 1e6;

    auto turn_off_late = [&] {
        post_now(ss, br);
        SWOFF(ss, br, SWREQ_NOW, 0.0);
        if (interp) {
            slot(kTurnedOff) = TIME - dt;
            PESW_SAFEOFF(slot(kSafetyCount), kind, br, ss);
        } else {
            slot(kTurnedOff) = TIME;
        }
    };
    auto reverse_breakdown = [&] {
        post_now(ss, br);
        SWON(ss, br, SWREQ_NOW, 0.0);
        slot(kBrokenDown) = 1.0;
        model_warning({"Reverse break down of PESwitch in ", branch_line(br, ss)});
        slot(kTurnedOn) = TIME - dt;
    };

    if (!OPENBR(br, ss)) {
        STORL(lb + kConducted) = true;
        if (f <= 1.0) {
            slot(kTurnedOn) = TIME - (2.0 - f) * dt;
            if (kind == 0) slot(kForward) = slot(kTurnedOn);
        }
        if (cmd != -1) {
            if (i >= ih) {
                if (interp)
                    post(ss, br, -SWREQ_ICHOP, ih);
                else
                    post_now(ss, br);
            } else {
                turn_off_late();
                // A device still gated conducts again when forward voltage returns.
                if (cmd == 1 && interp) post(ss, br, SWREQ_VLEVEL, vf);
            }
        } else if (i >= ih) {
            if (event && !at_start) {
                post(ss, br, SWREQ_TIME, E);
            } else {
                post_now(ss, br);
                SWOFF(ss, br, SWREQ_NOW, 0.0);
                slot(kTurnedOff) = at_start ? TIME - dt : TIME;
            }
        } else {
            turn_off_late();
        }
    } else {
        if (f <= 1.0) slot(kTurnedOff) = TIME - (2.0 - f) * dt;
        if (cmd == 1) {
            if (v <= vf) {
                if (v < vrev)
                    reverse_breakdown();
                else if (interp)
                    post(ss, br, SWREQ_VLEVEL, vf);
                else
                    post_now(ss, br);
            } else if (event && !at_start) {
                post(ss, br, SWREQ_TIME, E);
            } else {
                post_now(ss, br);
                SWON(ss, br, on_code, on_level);
                slot(kTurnedOn) = at_start ? TIME - dt : TIME;
            }
        } else {
            post_now(ss, br);
            if (v > vfbd) {
                SWON(ss, br, SWREQ_NOW, 0.0);
                model_warning({"Forward break down of PESwitch in ", branch_line(br, ss)});
                if (!STORL(lb + kBoflag)) {
                    model_warning({"Permanent break down of PESwitch in ", branch_line(br, ss)});
                    slot(kBrokenDown) = 1.0;
                }
            } else if (v > vf) {
                // Forward voltage back within the recovery time fires it again.
                if (tus < trec && STORL(lb + kConducted)) {
                    SWON(ss, br, on_code, on_level);
                    slot(kTurnedOn) = TIME - dt;
                }
            } else if (v < vrev) {
                reverse_breakdown();
            }
        }
    }

    slot(kLastV) = v;
    if (slot(kTurnedOff) <= slot(kForward)) slot(kOffToForward) = slot(kForward) - slot(kTurnedOff);
    if (slot(kForward) <= slot(kTurnedOn)) slot(kForwardToOn) = slot(kTurnedOn) - slot(kForward);
}

void PESW_SAFEOFF(Real& COUNT, const Int& KIND, const Int& BR, const Int& SS) {
    if (COUNT >= 2.0) return;
    COUNT += 1.0;
    const bool multiple = COUNT != 1.0;
    Text12 word;
    PEDEVLABEL(KIND, word);
    write_record(std::string(word.view()) + "Safety off: SS# " + fmt_I(SS, 2) + "   Br# " + fmt_I(BR, 4) +
                 (multiple ? " (Multiple)" : ""));
    compmsg_lines(COMPINST, COMPMOD, 0,
                  {std::string(word.trimmed()) + " Safety turn off in branch " + std::string(ITOCHAR(BR).trimmed()),
                   " of subsystem " + std::string(ITOCHAR(SS).trimmed()) + (multiple ? " [Multiple]" : "")});
}

void thyr25_discontinued() { DISCONTINUED(Text12("THYR25")); }

}  // namespace kesta
