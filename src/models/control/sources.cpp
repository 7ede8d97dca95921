// Source functions.
//
// Each writes m sin(theta + PH) (phase B 120 degrees behind, phase C 120 degrees
// ahead) into EBR(branch, subsystem) of its own branches every call, and touches
// nothing else of the network. EBR is the branch's source value in the network's
// convention (branch current GEQ (v + EBR) from IEF to IET). The branches are checked
// once, on the time-zero step.
//
// Phase accumulator (PHASEACC, EBR3P2, EBR1P2): two words of STORF, the TIME of the
// last update and the angle. theta = 0 at time zero, then theta' + (TIME - t') W with
// the present W, so a changing frequency is followed step by step; theta is brought
// back once into [0, 2 pi] (2 pi off above, 2 pi on below zero).
//
// ESYS1 keeps its angle in one word of STOR, advanced by DELT |W| a step; EBR3P2 and
// EBR1P2 keep 1/TRAMP in one word of STOR for their linear rise m = TIME MAG/TRAMP
// while TIME < TRAMP (0 when 0 < TRAMP <= DELT: nothing at time zero, MAG from the
// next step; MAG from the start when TRAMP <= 0).
#include "models/control/sources.hpp"

#include <cmath>
#include <numbers>

#include "run/blocks.hpp"
#include "run/convert.hpp"
#include "run/checks.hpp"
#include "run/run.hpp"

namespace kesta {

namespace {

constexpr Real kTwoPi = 2.0 * std::numbers::pi;
constexpr Real kPhaseStep = 2.094395102393195;  // 120 degrees

// The words of the phase accumulator from f in STORF.
enum : Int { kLastTime = 0, kAngle = 1 };
constexpr Int kPhaseWords = 2;

Real advance_phase(const Int f, const Real W) {
    Real theta = 0.0;
    if (!TIMEZERO) theta = STORF(f + kAngle) + (TIME - STORF(f + kLastTime)) * W;
    STORF(f + kLastTime) = TIME;
    theta = wrap_phase_once(theta);
    STORF(f + kAngle) = theta;
    return theta;
}

// The ramped magnitude of EBR3P2 and EBR1P2, with 1/TRAMP in STOR(s).
Real ramped(const Int s, const Real MAG, const Real TRAMP) {
    if (TIMEZERO) STOR(s) = TRAMP > DELT ? 1.0 / TRAMP : 0.0;
    return TRAMP > TIME ? TIME * STOR(s) * MAG : MAG;
}

// Three phases of magnitude m at angle a of phase A, each times its polarity.
void write_three(const Int ss, const Int b1, const Int b2, const Int b3, const Real p1, const Real p2,
                 const Real p3, const Real m, const Real a) {
    EBR(b1, ss) = p1 * m * std::sin(a);
    EBR(b2, ss) = p2 * m * std::sin(a - kPhaseStep);
    EBR(b3, ss) = p3 * m * std::sin(a + kPhaseStep);
}

Real polarity(const Int br) { return br < 0 ? -1.0 : 1.0; }

}  // namespace

// SS > 0 writes the phase values, SS < 0 the line values (sqrt(3) times, 30 degrees
// ahead). A negative branch number writes that phase negated into branch |BR|.
// W < 0 starts the set from 0 and raises it linearly to MAG at three cycles,
// 6 pi/|W|, with the frequency |W|.
void ESYS1(const Int& SS, const Int& BR1, const Int& BR2, const Int& BR3, const Real& MAG, const Real& W,
           const Real& PH) {
    constexpr Footprint kFootprint{.STOR = 1};
    const Int s = take_blocks(kFootprint).STOR;
    const Real w = std::fabs(W);
    const Int ss = magnitude(SS);
    if (TIMEZERO) {
        const Text12 name("ESYS1");
        CHKBRANCH(name, magnitude(BR1), ss);
        CHKBRANCH(name, magnitude(BR2), ss);
        CHKBRANCH(name, magnitude(BR3), ss);
        STOR(s) = -DELT * w;  // the first angle is 0
    }
    Real theta = STOR(s) + DELT * w;
    if (theta > kTwoPi) theta -= kTwoPi;
    STOR(s) = theta;
    Real m = MAG;
    if (W < 0.0 && TIME < 18.84955592 / w) m = 0.053051648 * TIME * MAG * w;
    Real a = theta + PH;
    if (SS < 0) {
        m *= 1.732050807568877;
        a += 0.523598776;
    }
    write_three(ss, magnitude(BR1), magnitude(BR2), magnitude(BR3), polarity(BR1), polarity(BR2), polarity(BR3), m, a);
}

void EBR3P2(const Int& SS, const Int& BR1, const Int& BR2, const Int& BR3, const Real& MAG, const Real& W,
            const Real& PH, const Real& TRAMP) {
    constexpr Footprint kFootprint{.STOR = 1, .STORF = kPhaseWords};
    const Blocks b = take_blocks(kFootprint);
    if (TIMEZERO) {
        const Text12 name("EBR3P2");
        CHKBRANCH(name, BR1, SS);
        CHKBRANCH(name, BR2, SS);
        CHKBRANCH(name, BR3, SS);
    }
    const Real m = ramped(b.STOR, MAG, TRAMP);
    const Real theta = advance_phase(b.STORF, W);
    write_three(SS, BR1, BR2, BR3, 1.0, 1.0, 1.0, m, theta + PH);
}

void EBR1P2(const Int& SS, const Int& BR, const Real& MAG, const Real& W, const Real& PH, const Real& TRAMP,
            const Int& DC) {
    constexpr Footprint kFootprint{.STOR = 1, .STORF = kPhaseWords};
    const Blocks b = take_blocks(kFootprint);
    if (TIMEZERO) CHKBRANCH(Text12("EBR1P2"), BR, SS);
    const Real m = ramped(b.STOR, MAG, TRAMP);
    const Real theta = advance_phase(b.STORF, W);
    EBR(BR, SS) = DC != 0 ? m : m * std::sin(theta + PH);
}

Real PHASEACC(const Real& W) {
    constexpr Footprint kFootprint{.STORF = kPhaseWords};
    return advance_phase(take_blocks(kFootprint).STORF, W);
}

}  // namespace kesta
