// R-L-C branch updater (SET_RLCBR) and loads from ratings (LOAD_R3, LOAD_L3, LOAD_C3).
//
// Equation: a series branch R + L + C between IEF and IET, v = V(IEF) - V(IET).
// Discretisation: the network's trapezoidal companion (set_rlc_companion): inductor
// RL = 2L/DELT, capacitor RC = 5e5 DELT/C (C in microfarads), GEQ = 1/(RL + RC + R),
// and the coefficients RLG, RCG, RCL, RSC, RSL of the history update, in the
// updater's own order. A resistance at or below 1/SHORT_CIRCUIT is dropped
// with its console notice, a lone one making the branch ideal; a C of 0 leaves the
// branch open, every coefficient 0.
// Matrix: the change GEQ - GEQ(before) reaches GM through the network's conductance
// service (not for a switch, whose GEQ the factorisation reads); after the run loop
// has completed GM it also lowers MXINV, so a change during the run takes effect in
// the next solution.
//
// Loads, per phase of a star from the three-phase total and the line-to-line V:
//   R = V^2/|P|,  L = V^2/(w |Q|),  C = |Q| 1e6/(w V^2) uF,  w = 2 pi F;
// delta-connected branches take 3R, 3L, C/3. A rating that gives no finite element
// (P = 0 or V = 0 for R, Q = 0 or F = 0 for L, Q = 0, V = 0 or F = 0 for C) disables
// the load with a warning, and its three branches are left open.
//
// Storage: none of the families; the branch arrays are the state.
#include "models/elements/rlcbranch.hpp"

#include <array>
#include <cmath>

#include "network/network.hpp"
#include "run/checks.hpp"
#include "run/messages.hpp"

namespace kesta {

namespace {

constexpr Real kTiny = 1e-20;
constexpr Real kTwoPi = 6.283185307179586;

enum class Part { R, L, C };

// The three branches of a load, each with only its own part: value x, or open
// when the load is disabled. The updater trusts its branch numbers; a load's come
// from the case's data, so they are checked here.
void set_load(const char* name, const Int ss, const Int br1, const Int br2, const Int br3, const Part part,
              const bool enabled, const Real x) {
    for (const Int br : {br1, br2, br3}) CHKBRANCH(Text12(name), br, ss);
    const Logical on(enabled);
    const Logical off(false);
    const Real v = enabled ? x : 1.0;
    for (const Int br : {br1, br2, br3}) {
        switch (part) {
            case Part::R: SET_RLCBR(br, ss, on, off, off, v, 0.0, 0.0); break;
            case Part::L: SET_RLCBR(br, ss, off, on, off, 0.0, v, 0.0); break;
            case Part::C: SET_RLCBR(br, ss, off, off, on, 0.0, 0.0, v); break;
        }
    }
}

}  // namespace

void SET_RLCBR(const Int& BR, const Int& SS, const Logical& RFLAG, const Logical& LFLAG, const Logical& CFLAG,
               const Real& R, const Real& L, const Real& C) {
    const Real gold = GEQ(BR, SS);
    auto kind = [&] {
        return std::array<bool, 4>{RESISTOR(BR, SS), INDUCTOR(BR, SS), CAPACITR(BR, SS), IDEALBR(BR, SS)};
    };
    const std::array<bool, 4> before = kind();
    set_rlc_companion(SS, BR,
                      RlcParts{.r = bool(RFLAG), .l = bool(LFLAG), .c = bool(CFLAG), .R = R, .L = L, .CuF = C,
                               .order = RlcOrder::Updater});
    branch_conductance_changed(SS, BR, gold);
    if (kind() != before) branch_kind_changed(SS);
}

void LOAD_R3(const Int& SS, const Int& BR1, const Int& BR2, const Int& BR3, const Int& DELTA, const Real& P,
             const Real& V) {
    const bool enabled = std::fabs(P) > kTiny && std::fabs(V) > kTiny;
    if (!enabled) COMPWARN(COMPINST, COMPMOD, 1, "Resistive load disabled due to unrealistic data");
    const Real r = enabled ? V * V / std::fabs(P) : 0.0;
    set_load("LOAD_R3", SS, BR1, BR2, BR3, Part::R, enabled, DELTA != 0 ? 3.0 * r : r);
}

void LOAD_L3(const Int& SS, const Int& BR1, const Int& BR2, const Int& BR3, const Int& DELTA, const Real& Q,
             const Real& V, const Real& F) {
    const bool enabled = std::fabs(Q) > kTiny && F > kTiny;
    if (!enabled) COMPWARN(COMPINST, COMPMOD, 1, "Reactive load disabled due to unrealistic load or frequency");
    const Real l = enabled ? V * V / (kTwoPi * F * std::fabs(Q)) : 0.0;
    set_load("LOAD_L3", SS, BR1, BR2, BR3, Part::L, enabled, DELTA != 0 ? 3.0 * l : l);
}

void LOAD_C3(const Int& SS, const Int& BR1, const Int& BR2, const Int& BR3, const Int& DELTA, const Real& Q,
             const Real& V, const Real& F) {
    const bool enabled = V > kTiny && F > kTiny && std::fabs(Q) > kTiny;
    if (!enabled) COMPWARN(COMPINST, COMPMOD, 1, "Capacitive load disabled due to unrealistic voltage or frequency");
    const Real c = enabled ? std::fabs(Q) * 1e6 / (kTwoPi * F * (V * V)) : 0.0;
    set_load("LOAD_C3", SS, BR1, BR2, BR3, Part::C, enabled, DELTA != 0 ? c * 0.333333333333333 : c);
}

}  // namespace kesta
