// Breakers on switch branches.
//
// A breaker is a switch branch (S or D in the map file) of conductance GON closed
// and GOFF open, set up by SWSETUP at time zero and switched only through SWON and
// SWOFF, which post SWREQ_NOW. Closed and commanded open (CMD 0), it opens at once
// when IMMED is non-zero or |i| <= CHOP; otherwise it posts -13 (i > CHOP, open
// when i falls to CHOP) or +13 (i < -CHOP, open when i rises to -CHOP). With
// INTERPOLATE the solution opens the branch at that crossing inside the step; a
// request whose crossing has passed by the next call (no interpolation, or a
// crossing the solution missed) is carried out then, before the command is looked
// at. Open, it closes at once when CMD is 1. Any other command keeps the state.
// BRANCH_R shows ROFF open and max(1e-12, RON) closed.
//
// BREAKER takes |CHOP| from RTCF (stored by BREAKER1), BREAKERC from its argument,
// BREAKER0 chops at 0 and reports a passed crossing under interpolation as a
// safety turn-off. On the first step of a snapshot start BREAKER and BREAKERC take
// the conductance of the state not in effect from the present data.
//
// BRKPQ3: P3PH3 and Q3PH3 of the first three branches (at the to-nodes when all
// three from-nodes are ground), plus those of the second three; STORI 1 the node
// choice, STOR 6 per set of branches, taken whether or not the second is given.
#include "models/elements/breaker.hpp"

#include <algorithm>
#include <cmath>

#include "models/contract.hpp"
#include "models/control/power.hpp"
#include "network/network.hpp"
#include "run/blocks.hpp"
#include "run/checks.hpp"
#include "run/convert.hpp"
#include "run/records.hpp"

namespace kesta {

namespace {

const Text12 kName("BREAKER");
constexpr Real kMinShownR = 1e-12;

enum class Form { Stored, Given, Zero };

// The snapshot start's refresh of the conductance not in effect.
void refresh_resistances(Form form, Int SS, Int k, Real RON, Real ROFF) {
    if (RON >= ROFF) {
        if (form == Form::Stored) {
            (FreeRecord() << "OFF resistance of switch must be larger than ON res.").write();
            (FreeRecord() << "Proceeding with original values.").write();
        } else {
            model_warning({"OFF resistance of switch must be larger than ON resistance, Proceeding with original "
                           "values."});
        }
        return;
    }
    if (OPENBR(k, SS))
        GON(k, SS) = 1.0 / SHORT_CIRCUIT(SS) > std::fabs(RON) ? 0.0 : 1.0 / RON;
    else
        GOFF(k, SS) = 1.0 / ROFF;
}

void operate(Form form, Int SS, Int BR, Real RON, Real ROFF, Real chop, Int IMMED, Int CMD) {
    const Int k = magnitude(BR);
    if (TIMEZERO)
        SWSETUP(SS, BR, RON, ROFF, 0.0, 0.0, kName);
    else if (FIRSTSTEP && form != Form::Zero)
        refresh_resistances(form, SS, k, RON, ROFF);
    const Real cur = CBR(k, SS);
    SWFRAC(k, SS) = 1.5;
    const Int io = IORV(k, SS);
    if (OPENBR(k, SS)) {
        IORV(k, SS) = SWREQ_NOW;
        if (CMD == 1) SWON(SS, k, SWREQ_NOW, 0.0);
    } else if ((io == SWREQ_ICHOP && cur >= -chop) || (io == -SWREQ_ICHOP && cur <= chop)) {
        SWOFF(SS, k, SWREQ_NOW, chop);
        if (form == Form::Zero && INTERPOLATE(SS))
            (FreeRecord() << "BREAKER:Safety turnoff at nodes:" << IEF(k, SS) << IET(k, SS) << "ss:" << SS).write();
    } else if (CMD != 0) {
        IORV(k, SS) = SWREQ_NOW;
    } else if (IMMED != 0 || std::fabs(cur) <= chop) {
        // At or within the level, a dead circuit included, there is nothing to wait for.
        SWOFF(SS, k, SWREQ_NOW, chop);
    } else {
        IORV(k, SS) = cur > chop ? -SWREQ_ICHOP : SWREQ_ICHOP;
        if (form != Form::Zero) SWLEVEL(k, SS) = cur > chop ? chop : -chop;
    }
    BRANCH_R(k, SS) = OPENBR(k, SS) ? ROFF : std::max(kMinShownR, RON);
}

}  // namespace

Int BREAKER1(const Real& RCLOSED, const Real& ROPEN, const Real& CHOP) {
    const Int w = take_blocks({.RTCF = 1}).RTCF;
    if (RCLOSED >= ROPEN) model_error("BREAKER1", {"Open resistance must be greater than closed resistance"});
    RTCF(w) = std::fabs(CHOP);
    return NRTCF;
}

void BREAKER(const Int& SS, const Int& BR, const Real& RON, const Real& ROFF, const Int& IMMED, const Int& CMD) {
    const Real chop = RTCF(take_blocks({.RTCF = 1}).RTCF);
    operate(Form::Stored, SS, BR, RON, ROFF, chop, IMMED, CMD);
}

void BREAKERC(const Int& SS, const Int& BR, const Real& RON, const Real& ROFF, const Real& CHOP, const Int& IMMED,
              const Int& CMD) {
    operate(Form::Given, SS, BR, RON, ROFF, std::fabs(CHOP), IMMED, CMD);
}

void BREAKER0(const Int& SS, const Int& BR, const Real& RON, const Real& ROFF, const Int& IMMED, const Int& CMD) {
    operate(Form::Zero, SS, BR, RON, ROFF, 0.0, IMMED, CMD);
}

void PREINS_CHK(const Real& RON, const Real& ROFF, const Real& RPRE, const Text12& NAME) {
    if (RON < RPRE && RPRE < ROFF) return;
    compmsg_lines(COMPINST, COMPMOD, 2, {"Pre-insertion resistance must be between ON and OFF resistances"});
    ABORTRUN(NAME, 0);
}

void BRKPQ3(const Int& SS, const Int& B1, const Int& B2, const Int& B3, const Int& B4, const Int& B5, const Int& B6,
            Int& FLAG, const Real& TC, Real& P, Real& Q) {
    constexpr Footprint kFootprint{.STORI = 1};
    const Int w = take_blocks(kFootprint).STORI;
    FLAG = 1;
    if (TIMEZERO) {
        const Text12 name("BRKPQ3");
        const Int b1 = magnitude(B1), b2 = magnitude(B2), b3 = magnitude(B3);
        CHKBRANCH(name, b1, SS);
        CHKBRANCH(name, b2, SS);
        CHKBRANCH(name, b3, SS);
        STORI(w) = IEF(b1, SS) + IEF(b2, SS) + IEF(b3, SS) == 0 ? 1 : 0;
    }
    const Int end = STORI(w);
    P = P3PH3(SS, B1, B2, B3, TC, end);
    Q = Q3PH3(SS, B1, B2, B3, TC, end);
    if (B4 != 0 && B5 != 0 && B6 != 0) {
        P += P3PH3(SS, B4, B5, B6, TC, end);
        Q += Q3PH3(SS, B4, B5, B6, TC, end);
    } else {
        take_blocks({.STOR = 6});  // the second set's meter slots keep their place
    }
}

}  // namespace kesta
