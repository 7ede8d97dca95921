// Three-phase faults and the spark gap.
//
// Faults: a phase is involved in fault type T when bit T of its mask is set (A
// 0xbb2, B 0xdd4, C 0xee8; 0 <= T < 32, none otherwise), which gives types 1 to 3
// one phase to ground, 4 to 6 two phases to ground, 7 all three to ground, 8 A-B,
// 9 C-A, 10 B-C and 11 all three phase to phase. With ON = 1 a type of 1 to 7
// commands the ground branches of its phases closed, any other type the branches
// between pairs of its phases; with any other ON every branch is commanded open.
// The six breakers run in the order AG, BG, CG, AB, BC, CA: closing is at once,
// clearing by the breaker's rules. FAULT3 (through BREAKERC) closes with
// min(0.01 ROFF, RF) and takes ROFF and the chopping level from RTCF 2 (FAULT3_SET);
// FAULT3C (BREAKERC) is given them; FAULT30 clears at the current zeros (BREAKER0).
// The faults keep no state: the switch states are the network's.
//
// Spark gap: open, it closes when |v| > |LEVEL| (equal is not enough); closed, it
// opens when the current is zero or has changed sign since the last step (i x
// previous i <= 0). With INTERPOLATE it posts both as requests (SWREQ_VABS at
// |LEVEL|, SWREQ_IZERO at 0) and the solution switches it inside the step.
// BRANCH_R shows ROFF in either state. STORF 1: the current of the last step.
#include "models/elements/fault3.hpp"

#include <algorithm>
#include <cmath>

#include "models/elements/breaker.hpp"
#include "network/network.hpp"
#include "run/blocks.hpp"
#include "run/convert.hpp"
#include "run/run.hpp"

namespace kesta {

namespace {

enum : Int { kRoff = 0, kChop = 1 };  // RTCF of FAULT3

// The commands of the six branches, in the breakers' order AG, BG, CG, AB, BC, CA.
struct FaultCommands {
    Int c[6] = {0, 0, 0, 0, 0, 0};
};

bool involved(Int mask, Int T) { return T >= 0 && T < 32 && ((mask >> T) & 1) != 0; }

FaultCommands fault_commands(Int ON, Int T) {
    FaultCommands f;
    if (ON != 1) return f;
    const Int a = involved(0xbb2, T), b = involved(0xdd4, T), c = involved(0xee8, T);
    if (T >= 1 && T <= 7) {
        f.c[0] = a, f.c[1] = b, f.c[2] = c;
    } else {
        f.c[3] = a & b, f.c[4] = b & c, f.c[5] = c & a;
    }
    return f;
}

// Runs breaker(branch, command) over the six branches in order.
template <class Breaker>
void each_branch(Int BAB, Int BBC, Int BCA, Int BAG, Int BBG, Int BCG, Int ON, Int T, Breaker breaker) {
    const FaultCommands f = fault_commands(ON, T);
    const Int branches[6] = {BAG, BBG, BCG, BAB, BBC, BCA};
    for (Int k = 0; k < 6; ++k) breaker(branches[k], f.c[k]);
}

}  // namespace

void FAULT3_SET(const Real& ROFF, const Real& CHOP) {
    const Int w = take_blocks({.RTCF = 2}).RTCF;
    RTCF(w + kRoff) = ROFF;
    RTCF(w + kChop) = CHOP;
}

void FAULT3(const Int& SS, const Int& BAB, const Int& BBC, const Int& BCA, const Int& BAG, const Int& BBG,
            const Int& BCG, const Int& IMMED, const Int& ON, const Int& T, const Real& RF) {
    const Int w = take_blocks({.RTCF = 2}).RTCF;
    const Real roff = RTCF(w + kRoff), chop = RTCF(w + kChop);
    const Real ron = std::min(0.01 * roff, RF);
    each_branch(BAB, BBC, BCA, BAG, BBG, BCG, ON, T,
                [&](const Int& br, const Int& cmd) { BREAKERC(SS, br, ron, roff, chop, IMMED, cmd); });
}

void FAULT3C(const Int& SS, const Int& BAB, const Int& BBC, const Int& BCA, const Int& BAG, const Int& BBG,
             const Int& BCG, const Int& IMMED, const Int& ON, const Int& T, const Real& CHOP, const Real& RON,
             const Real& ROFF) {
    each_branch(BAB, BBC, BCA, BAG, BBG, BCG, ON, T,
                [&](const Int& br, const Int& cmd) { BREAKERC(SS, br, RON, ROFF, CHOP, IMMED, cmd); });
}

void FAULT30(const Int& SS, const Int& BAB, const Int& BBC, const Int& BCA, const Int& BAG, const Int& BBG,
             const Int& BCG, const Real& RON, const Real& ROFF, const Int& IMMED, const Int& ON, const Int& T) {
    each_branch(BAB, BBC, BCA, BAG, BBG, BCG, ON, T,
                [&](const Int& br, const Int& cmd) { BREAKER0(SS, br, RON, ROFF, IMMED, cmd); });
}

void SPARKGAP(const Int& SS, const Int& BR, const Real& RON, const Real& ROFF, const Real& LEVEL) {
    const Int w = take_blocks({.STORF = 1}).STORF;
    const Int k = magnitude(BR);
    if (TIMEZERO) SWSETUP(SS, BR, RON, ROFF, 0.0, 0.0, Text12("SPARKGAP"));
    const Real cur = CBR(k, SS), prev = STORF(w);
    SWFRAC(k, SS) = 1.5;
    BRANCH_R(k, SS) = ROFF;
    const Real level = std::fabs(LEVEL);
    if (OPENBR(k, SS)) {
        if (INTERPOLATE(SS)) {
            IORV(k, SS) = SWREQ_VABS;
            SWLEVEL(k, SS) = level;
        } else if (level < std::fabs(VBRANCH(SS, k))) {
            SWON(SS, k, SWREQ_NOW, 0.0);
        }
    } else if (INTERPOLATE(SS)) {
        IORV(k, SS) = SWREQ_IZERO;
        SWLEVEL(k, SS) = 0.0;
    } else if (prev * cur <= 0.0) {
        SWOFF(SS, k, SWREQ_NOW, 0.0);
    }
    STORF(w) = cur;
}

}  // namespace kesta
