// BUSMONITOR: the bus and branch-flow monitor of the front end, every step of a
// connected run, after the solution and the output pass.
//
// Filters (kf = exp(-50 DELT), a first-order lag of 20 ms; a = min(1, 50 DELT)):
//   lag:       y = kf y + (1 - kf) x
//   mean square, implicit: y is the positive root of (1 + a) y^2 - y_old y - a s = 0
//              for the squared sample s, so y settles at the RMS of the samples.
// Buses (MONBUS(b, 2) nodes, at most 3):
//   3 nodes: lag of 0.7404804896930618 (max - min) of the three voltages: the
//            line-to-line RMS of a balanced set (pi / (3 sqrt 2) times the mean
//            of the six-pulse spread);
//   1 node:  mean square of V1; 2 nodes: mean square of (|V1| + |V2|) / 2.
// Groups, at the nodes of their bus: the current at node n of list node j is
//   + CBR where IEF = n, - CBR where IET = n (branches flow from IEF to IET);
//   + TRWCURTOT where TRNODEP = n, - where TRNODEN = n (windings likewise);
//   + TLENDCUR(c, end, line) where the line's end lies at n in the bus's subsystem;
// so it is the current leaving the bus into the listed elements, and p = sum i v
// the power they draw.
//   3 nodes: current lag of 0.42751661005395525 (max - min) of the three currents
//            (the phase RMS), p, and q = sum i_j (v_next - v_prev) / sqrt 3;
//   1 node:  mean square of i, lag of p, and q = sqrt(S^2 - P^2) from S = I V
//            while S exceeds P (else q is kept);
//   2 nodes: zeros.
// Entries of 0, and rows, nodes, branches, windings, lines and conductors outside
// their tables, are skipped. Storage: the monitor tables only (MONBUSV, MONGRPV
// carry the filter states from step to step and from run to run).
#include <algorithm>
#include <cmath>

#include "models/control/control.hpp"
#include "run/run.hpp"

namespace kesta {

namespace {

constexpr Real kBusSpread = 0.7404804896930618;
constexpr Real kCurrentSpread = 0.42751661005395525;
constexpr Real kInvSqrt3 = 0.577350269189626;

bool inside(std::int64_t i, std::int64_t n) { return i >= 1 && i <= n; }

// The subsystem's node voltages, or none when the subsystem is not in the case.
std::span<const Real> voltages_of(Int ss) {
    if (!inside(ss, std::min<std::int64_t>(NSUBSYS, VNODE.extent(2)))) return {};
    return VNODE.col(ss);
}

// The voltage of a node; 0 for ground, and for a node outside the column.
Real volt(std::span<const Real> v, Int node) {
    return inside(node, static_cast<std::int64_t>(v.size())) ? v[static_cast<std::size_t>(node - 1)] : 0.0;
}

// The implicit mean-square filter.
Real mean_square(Real x, Real s, Real a) { return (x + std::sqrt(x * x + 4.0 * s * a * (1.0 + a))) * 0.5 / (1.0 + a); }

// The end tables of a line family.
struct LineEnds {
    const FArray<Int, 1>& ss1;
    const FArray<Int, 1>& ss2;
    const FArray<Int, 1>& node1;
    const FArray<Int, 1>& node2;
};

const LineEnds* family_of(Int kind) {
    static const LineEnds modal{TLSS1, TLSS2, TLNODE1, TLNODE2};
    static const LineEnds phase{TLPSS1, TLPSS2, TLPNODE1, TLPNODE2};
    static const LineEnds mfdtd{TLFSS1, TLFSS2, TLFNODE1, TLFNODE2};
    switch (kind) {
        case 0:
        case 1: return &modal;
        case 2: return &phase;
        case 3: return &mfdtd;
        default: return nullptr;  // a KOB client end, or no line
    }
}

// The current at node n of the bus in subsystem ss, from list node j of group g.
Real node_current(Int g, Int j, Int n, Int ss) {
    Real i = 0.0;
    const bool ss_ok = inside(ss, std::min<std::int64_t>(NSUBSYS, CBR.extent(2)));

    const Int len1 = static_cast<Int>(std::min<std::int64_t>(NMONLEN1, MONGRPL1.extent(3)));
    for (Int k = 1; k <= len1; ++k) {
        const Int r = MONGRPL1(g, j, k);
        if (r == 0 || !ss_ok || !inside(r, CBR.extent(1))) continue;
        if (IEF(r, ss) == n) {
            i += CBR(r, ss);
        } else if (IET(r, ss) == n) {
            i -= CBR(r, ss);
        }
    }

    const Int len2 = static_cast<Int>(std::min<std::int64_t>(NMONLEN2, MONGRPL2.extent(3)));
    for (Int k = 1; k <= len2; ++k) {
        const Int t = MONGRPL2(g, j, k, 1), w = MONGRPL2(g, j, k, 2);
        if (t == 0 || w == 0 || !inside(w, TRWCURTOT.extent(1)) || !inside(t, TRWCURTOT.extent(2))) continue;
        if (TRNODEP(w, t) == n) {
            i += TRWCURTOT(w, t);
        } else if (TRNODEN(w, t) == n) {
            i -= TRWCURTOT(w, t);
        }
    }

    const Int len3 = static_cast<Int>(std::min<std::int64_t>(NMONLEN3, MONGRPL3.extent(3)));
    for (Int k = 1; k <= len3; ++k) {
        const Int L = MONGRPL3(g, j, k, 1), c = MONGRPL3(g, j, k, 2);
        if (L == 0 || c == 0 || !inside(L, TLINETAB.extent(1)) || !inside(c, TLENDCUR.extent(1)) ||
            !inside(L, TLENDCUR.extent(3)))
            continue;
        const LineEnds* fam = family_of(TLINETAB(L, 1));
        if (!fam) continue;
        const Int f = TLINETAB(L, 2);
        const std::int64_t conductor = static_cast<std::int64_t>(TLINETAB(L, 3)) + c;
        if (inside(f, fam->ss1.size()) && fam->ss1(f) == ss && inside(conductor, fam->node1.size()) &&
            fam->node1(conductor) == n) {
            i += TLENDCUR(c, 1, L);
        } else if (inside(f, fam->ss2.size()) && fam->ss2(f) == ss && inside(conductor, fam->node2.size()) &&
                   fam->node2(conductor) == n) {
            i += TLENDCUR(c, 2, L);
        }
    }
    return i;
}

}  // namespace

void BUSMONITOR() {
    const Real kf = std::exp(-50.0 * DELT);
    const Real a = std::min(1.0, 50.0 * DELT);

    const Int nbus = static_cast<Int>(std::min<std::int64_t>(NMONBUS, MONBUSV.size()));
    for (Int b = 1; b <= nbus; ++b) {
        const auto v = voltages_of(MONBUS(b, 1));
        const Real v1 = volt(v, MONBUSND(b, 1)), v2 = volt(v, MONBUSND(b, 2)), v3 = volt(v, MONBUSND(b, 3));
        Real& out = MONBUSV(b);
        switch (MONBUS(b, 2)) {
            case 3: {
                const Real spread = std::max({-1e20, v1, v2, v3}) - std::min({1e20, v1, v2, v3});
                out = kf * out + (1.0 - kf) * kBusSpread * spread;
                break;
            }
            case 1: out = mean_square(out, v1 * v1, a); break;
            case 2: {
                const Real m = (std::fabs(v1) + std::fabs(v2)) / 2.0;
                out = mean_square(out, m * m, a);
                break;
            }
            default: out = 0.0; break;
        }
    }

    const Int ngroup = static_cast<Int>(std::min<std::int64_t>(NMONBRG, MONGRPV.extent(1)));
    for (Int g = 1; g <= ngroup; ++g) {
        const Int b = MONGRPBUS(g);
        if (!inside(b, MONBUSV.size())) continue;  // no such bus: the values stay
        const Int ss = MONBUS(b, 1);
        const auto v = voltages_of(ss);
        const Int nodes[3] = {MONBUSND(b, 1), MONBUSND(b, 2), MONBUSND(b, 3)};
        Real& irms = MONGRPV(g, 1);
        Real& p_out = MONGRPV(g, 2);
        Real& q_out = MONGRPV(g, 3);
        switch (MONBUS(b, 2)) {
            case 3: {
                const Real vn[3] = {volt(v, nodes[0]), volt(v, nodes[1]), volt(v, nodes[2])};
                Real p = 0.0, q = 0.0, imax = -1e20, imin = 1e20;
                for (Int j = 0; j < 3; ++j) {
                    const Real i = node_current(g, j + 1, nodes[j], ss);
                    p += i * vn[j];
                    q += kInvSqrt3 * i * (vn[(j + 1) % 3] - vn[(j + 2) % 3]);
                    imax = std::max(imax, i);
                    imin = std::min(imin, i);
                }
                irms = kf * irms + (1.0 - kf) * kCurrentSpread * (imax - imin);
                p_out = kf * p_out + (1.0 - kf) * p;
                q_out = kf * q_out + (1.0 - kf) * q;
                break;
            }
            case 1: {
                const Real i = node_current(g, 1, nodes[0], ss);
                irms = mean_square(irms, i * i, a);
                const Real p = i * volt(v, nodes[0]);
                p_out = kf * p_out + (1.0 - kf) * p;
                const Real s = irms * MONBUSV(b);
                if (s > p_out) q_out = std::sqrt(s * s - p_out * p_out);
                break;
            }
            default: irms = p_out = q_out = 0.0; break;
        }
    }
}

}  // namespace kesta
