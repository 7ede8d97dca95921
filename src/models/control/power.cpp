// Power meters.
//
//   P3PH3, Q3PH3  P = Va Ia + Vb Ib + Vc Ic, Q = ((Vb - Vc) Ia + (Vc - Va) Ib
//                 + (Va - Vb) Ic)/sqrt(3), with I = CBR of the three branches
//                 (from-node to to-node) and V at the chosen end; negated for a
//                 negative BR1. STOR 3: REALPOLE's two words, the unsmoothed value.
//   P3PH2, Q3PH2  the same at three nodes with Ik = CDC(Nk, Mk), or the current
//                 to ground -CDC(Nk, Nk) when any Mk is 0; Q with 0.57735. A phase
//                 node of 0 (reported at time zero) counts 0 V and 0 A. STOR 2.
//   PQVI1PH       running RMS of v and i, phase = pi times the lag of the signed
//                 exclusive-or of their signs (the angle by which v leads i),
//                 P = lag of v i, Q = Vrms Irms sin(phase). STOR 13: the RMS
//                 filters (3 each, value first), PHASEDET 3, the lags of the phase
//                 and of P (2 each); STORF 2: P, Q.
// Each result is smoothed by REALPOLE(1, T); at time zero it is the unsmoothed one.
#include "models/control/power.hpp"

#include <cmath>
#include <numbers>

#include "models/control/classic.hpp"
#include "models/control/meters.hpp"
#include "models/control/switching.hpp"
#include "network/network.hpp"
#include "network/solution.hpp"
#include "run/checks.hpp"
#include "run/convert.hpp"
#include "run/messages.hpp"
#include "run/run.hpp"

namespace kesta {

namespace {

constexpr Real kInvSqrt3 = 0.577350269189626;

// Node voltage of ss, ground at 0 V.
Real volts(Int ss, Int node) { return node == 0 ? 0.0 : VNODE(node, ss); }

struct Phases {
    Real va, vb, vc, ia, ib, ic;
};

// The voltages and currents of the three branches at the chosen end.
Phases branch_phases(const char* name, Int SS, Int BR1, Int BR2, Int BR3, Int END) {
    const Int b1 = magnitude(BR1), b2 = magnitude(BR2), b3 = magnitude(BR3);
    if (TIMEZERO) {
        CHKBRANCH(Text12(name), b1, SS);
        CHKBRANCH(Text12(name), b2, SS);
        CHKBRANCH(Text12(name), b3, SS);
    }
    const bool to = (END != 0 && BR1 >= 0) || (END == 0 && BR1 < 0);
    auto& nodes = to ? IET : IEF;
    return {volts(SS, nodes(b1, SS)), volts(SS, nodes(b2, SS)), volts(SS, nodes(b3, SS)),
            CBR(b1, SS),              CBR(b2, SS),              CBR(b3, SS)};
}

Real three_branch(const char* name, bool reactive, Int SS, Int BR1, Int BR2, Int BR3, Real T, Int END) {
    constexpr Footprint kFootprint{.STOR = 3};
    enum : Int { kLag = 0, kRaw = 2 };
    const Int s = take_blocks(kFootprint).STOR;
    const Phases p = branch_phases(name, SS, BR1, BR2, BR3, END);
    Real value = reactive ? ((p.vb - p.vc) * p.ia + (p.vc - p.va) * p.ib + (p.va - p.vb) * p.ic) * kInvSqrt3
                          : p.va * p.ia + p.vb * p.ib + p.vc * p.ic;
    if (BR1 < 0) value = -value;
    STOR(s + kRaw) = value;
    return realpole_at(s + kLag, 1.0, T, value);
}

Real three_node(const char* name, Int message, bool reactive, Int SS, Int N1, Int N2, Int N3, Int M1, Int M2, Int M3,
                Real T) {
    constexpr Footprint kFootprint{.STOR = 2};
    const Int s = take_blocks(kFootprint).STOR;
    if (TIMEZERO) {
        if (N1 == 0 || N2 == 0 || N3 == 0) OUTMSG_TEXT(message, 0, 0, 0, 0.0, 0.0, "");  // and goes on
        check_nodes(name, SS, {N1, N2, N3});
    }
    const bool pairs = M1 != 0 && M2 != 0 && M3 != 0;
    // A ground phase node carries no current here: CDC(0, 0) would stop the run.
    auto current = [&](Int n, Int m) { return n == 0 ? 0.0 : pairs ? CDC(n, m, SS) : -CDC(n, n, SS); };
    const Real v1 = volts(SS, N1), v2 = volts(SS, N2), v3 = volts(SS, N3);
    const Real i1 = current(N1, M1), i2 = current(N2, M2), i3 = current(N3, M3);
    const Real value = reactive ? (i1 * (v2 - v3) + i2 * (v3 - v1) + i3 * (v1 - v2)) * 0.57735
                                : v1 * i1 + v2 * i2 + v3 * i3;
    return realpole_at(s, 1.0, T, value);
}

}  // namespace

Real P3PH3(const Int& SS, const Int& BR1, const Int& BR2, const Int& BR3, const Real& T, const Int& END) {
    return three_branch("P3PH3", false, SS, BR1, BR2, BR3, T, END);
}

Real Q3PH3(const Int& SS, const Int& BR1, const Int& BR2, const Int& BR3, const Real& T, const Int& END) {
    return three_branch("Q3PH3", true, SS, BR1, BR2, BR3, T, END);
}

Real P3PH2(const Int& SS, const Int& N1, const Int& N2, const Int& N3, const Int& M1, const Int& M2, const Int& M3,
           const Real& T) {
    return three_node("P3PH2", 421, false, SS, N1, N2, N3, M1, M2, M3, T);
}

Real Q3PH2(const Int& SS, const Int& N1, const Int& N2, const Int& N3, const Int& M1, const Int& M2, const Int& M3,
           const Real& T) {
    return three_node("Q3PH2", 420, true, SS, N1, N2, N3, M1, M2, M3, T);
}

Blocks PQVI1PH(const Int& SS, const Int& N, const Int& BR, const Real& T) {
    constexpr Footprint kFootprint{.STOR = 6, .STORF = 2};
    const Blocks b = take_blocks(kFootprint);
    if (TIMEZERO) {
        CHKBRANCH(Text12("PQVI1PH"), magnitude(BR), SS);
        check_nodes("PQVI1PH", SS, {N});
    }
    const Real v = volts(SS, N);
    const Real i = BR < 0 ? -CBR(-BR, SS) : CBR(BR, SS);
    const Real vrms = rms_filter(STOR(b.STOR + kPqviVrms), v, T);
    const Real irms = rms_filter(STOR(b.STOR + kPqviIrms), i, T);
    Real x = 0.0;
    PHASEDET(v, i, x);
    const Real phase = REALPOLE(std::numbers::pi, T, x);
    STORF(b.STORF + kPqviP) = REALPOLE(1.0, T, v * i);
    STORF(b.STORF + kPqviQ) = vrms * irms * std::sin(phase);
    return b;
}

}  // namespace kesta
