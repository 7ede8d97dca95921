// Interfaced branches (IFC_BRANCH, IFC_BRSET), the current source (ISRC_SETUP,
// ISRC_RUN), the series R-C branch (SET_RCBR) and the interfaced-component table.
//
// An interfaced branch carries i = GEQ v + CCBR from IEF to IET (v = V(IEF) -
// V(IET)); it is flagged DEFRDBR, so the solution gives it no history of its own
// and injects the model's CCBR (-CCBR at IEF, +CCBR at IET) with GEQ in the matrix.
// Every change of GEQ reaches the matrix through the network's conductance service
// (branch_conductance_changed).
//
// Current source: i(t) = r(TIME) MAG sin(s), s advanced by w DELT each step from
// s(0) = PHASE, one correction of 2 pi when above it; r = TIME/TRAMP below TRAMP.
// A DC source (type other than 1) gives r MAG. Storage per ISRC_RUN call: RTCF 5,
// RTCI 1 (written by ISRC_SETUP at the same positions), STORF 1 (the phase s).
//
// Series R-C branch, trapezoidal: RC = 5e5 DELT/C (C in microfarads), G = 1/(R + RC),
// G2C = 1/RC, RCG = RC G, RSL = RC R G; an R <= 0 makes it an interfaced branch.
// The arrays the R-C form does not use (RLG, RCL, RSC, G2L, BRANCH_L, and G2C, RCG,
// RSL without a capacitor) are left as they are: the solution reads them only for
// the parts the flags say are present.
//
// IFCTAB: one row per registered component, appended in call order at time zero;
// NIFC counts them and the run loop clears it before the begin routine.
#include "models/elements/ifcbranch.hpp"

#include <cmath>
#include <string>

#include "network/network.hpp"
#include "run/blocks.hpp"
#include "run/checks.hpp"
#include "run/messages.hpp"

namespace kesta {

namespace {

constexpr Real kTwoPi = 6.283185307179586;

// The current source's constants in RTCF.
enum : Int { kMag = 0, kRampTime = 1, kSlope = 2, kOmega = 3, kPhase = 4 };
constexpr Footprint kIsrcFootprint{.STORF = 1, .RTCI = 1, .RTCF = 5};

// Conductance of branch br of ss becomes g; the change reaches the matrix.
void set_conductance(const Int ss, const Int br, const Real g) {
    const Real gold = GEQ(br, ss);
    GEQ(br, ss) = g;
    branch_conductance_changed(ss, br, gold);
}

// Branch br of ss is driven by its model's own current, with conductance 0.
void make_interfaced(const Int ss, const Int br) { set_interfaced_branch(ss, br, 0.0); }

}  // namespace

void set_interfaced_branch(const Int ss, const Int br, const Real g) {
    if (!DEFRDBR(br, ss)) {
        DEFRDBR(br, ss) = true;
        branch_kind_changed(ss);
    }
    set_conductance(ss, br, g);
}

Int IFCTAB_APPEND(const Text12& routine, const Int kind, const Int second, const Int third, const Int ss) {
    if (NIFC >= IFCTAB_ROWS) {
        COMPMSG(COMPINST, COMPMOD, 2, 1,
                "Interfaced-component table is full (" + std::to_string(IFCTAB_ROWS) + " rows): no room for kind " +
                    std::to_string(kind) + ", number " + std::to_string(second) + " in SS " + std::to_string(ss));
        ABORTRUN(routine, 0);
    }
    const Int row = ++NIFC;
    IFCTABI(row, 1) = kind;
    IFCTABI(row, 2) = second;
    IFCTABI(row, 3) = third;
    IFCTABI(row, 8) = ss;
    return row;
}

void ISRC_SETUP(const Int& TYPE, const Real& MAG, const Real& F, const Real& PHASE, const Real& TRAMP) {
    const Blocks b = take_blocks(Footprint{.RTCI = kIsrcFootprint.RTCI, .RTCF = kIsrcFootprint.RTCF});
    const bool ramp = TRAMP > 1e-20;
    const bool ac = TYPE == 1;
    RTCF(b.RTCF + kMag) = MAG;
    RTCF(b.RTCF + kRampTime) = ramp ? TRAMP : 0.0;
    RTCF(b.RTCF + kSlope) = ramp ? MAG / TRAMP : MAG;
    RTCF(b.RTCF + kOmega) = ac ? kTwoPi * F : 0.0;
    RTCF(b.RTCF + kPhase) = ac ? PHASE * 0.017453292519943 : 1.570796326794896;
    RTCI(b.RTCI) = TYPE;
}

void ISRC_RUN(const Int& BR, const Int& SS) {
    const Blocks b = take_blocks(kIsrcFootprint);
    const Int k = b.RTCF;
    Real s = STORF(b.STORF);
    if (TIMEZERO) {
        CHKBRANCH(Text12("ISRC_RUN"), BR, SS);
        make_interfaced(SS, BR);
        s = RTCF(k + kPhase) - DELT * RTCF(k + kOmega);
        IFCTAB_APPEND(Text12("ISRC_RUN"), IFC_KIND_BRANCH, BR, 0, SS);
    }
    Real m = TIME >= RTCF(k + kRampTime) ? RTCF(k + kMag) : RTCF(k + kSlope) * TIME;
    if (RTCI(b.RTCI) == 1) {
        s += RTCF(k + kOmega) * DELT;
        if (s > kTwoPi) s -= kTwoPi;
        m *= std::sin(s);
        STORF(b.STORF) = s;
    }
    CCBR(BR, SS) = m;
    if (TIMEZERO) CCBRD(BR, SS) = m;
}

Int IFC_BRANCH(const Int& BR, const Int& SS) {
    CHKBRANCH(Text12("IFC_BRANCH"), BR, SS);
    make_interfaced(SS, BR);
    IFCTAB_APPEND(Text12("IFC_BRANCH"), IFC_KIND_BRANCH, BR, 0, SS);
    return NIFC;
}

void IFC_BRSET(const Int& BR, const Int& SS, const Real& G, const Real& I) {
    if (TIMEZERO) CHKBRANCH(Text12("IFC_BRSET"), BR, SS);
    CCBR(BR, SS) = I;
    if (std::fabs(G - GEQ(BR, SS)) > 1e-32) set_conductance(SS, BR, G);
}

void SET_RCBR(const Int& SS, const Int& BR, const Real& R, const Real& C) {
    if (!TIMEZERO) return;
    CHKBRANCH(Text12("SET_RCBR"), BR, SS);
    if (R <= 0.0) {
        make_interfaced(SS, BR);
    } else {
        const bool cap = C >= 1e-12;
        const Real rc = cap ? 5e5 * DELT / C : 0.0;
        const Real g = 1.0 / (rc + R);
        CAPACITR(BR, SS) = cap;
        if (cap) {
            G2C(BR, SS) = 1.0 / rc;
            RCG(BR, SS) = g * rc;
            RSL(BR, SS) = g * rc * R;
            BRANCH_C(BR, SS) = C * 1e-6;
        }
        const Real gold = GEQ(BR, SS);
        GEQ(BR, SS) = GEQD(BR, SS) = GON(BR, SS) = GOFF(BR, SS) = g;
        branch_conductance_changed(SS, BR, gold);
        RESISTOR(BR, SS) = true;
        INDUCTOR(BR, SS) = false;
        BRANCH_R(BR, SS) = R;
    }
    IFCTAB_APPEND(Text12("SET_RCBR"), IFC_KIND_BRANCH, BR, 0, SS);
}

}  // namespace kesta
