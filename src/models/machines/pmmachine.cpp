// PM_MACHINE: the permanent-magnet machine that reads its own data lines and meets
// the network as a Norton source at its terminal nodes.
//
// Data lines at time zero: VR (kV), IB (kA), WB (rad/s); Ld, Lq, Lmd, Lmq, Lkd, Lkq,
// L0; Rs, Rkd, Rkq; PSIM; RN (ohm); RP (per unit of VB/IB), NC (steps).
// Norton form: each connected phase draws IB i from its node and has a shunt 1/RN
// whose current at the predicted voltage VB v' is given back, so the matrix stays
// fixed: CNORTON += -IB i + VB v'/RN, GNORTON += 1/RN. The three terminal branches
// become series R-C branches with R = RP VB/IB and R C = NC DELT.
//
// Storage, STORF 30: VB, IB, WB, -, Ld .. L0 (4..10), Rs, Rkd, Rkq (11..13), PSIM,
// 1/Dd, 1/Dq (15, 16), the angle (17), the last inputs (18..20), the currents
// (21..25), 1/RN (26), 27..29 unused.
#include <string>

#include "models/contract.hpp"
#include "models/elements/ifcbranch.hpp"
#include "models/machines/dataline.hpp"
#include "models/machines/pmcore.hpp"
#include "models/machines/pmmachine.hpp"
#include "network/network.hpp"
#include "run/blocks.hpp"
#include "run/checks.hpp"
#include "run/records.hpp"

namespace kesta {

namespace {

constexpr Footprint kFp{.STORF = 30};
enum : Int {
    kVB = 0, kIB = 1, kWB = 2, kLd = 4, kLq, kLmd, kLmq, kLkd, kLkq, kL0, kRs, kRkd, kRkq, kPsim,
    kInvDd, kInvDq, kTheta, kU, kX = 21, kInvRN = 26
};
const Text12 kName("PM_MACHINE");

[[noreturn]] void stop(const char* text) {
    (FreeRecord() << text).write();
    ABORTRUN(kName, 0);
}

void set_up(const Int ss, const Int* nodes, const Int (&br)[3], const Int s) {
    // The terminal nodes and branches are set here and indexed by these numbers.
    check_nodes(kName, ss, std::span<const Int>(nodes, 3));
    for (const Int b : br) CHKBRANCH(kName, b, ss);
    Real base[3], l[7], r[3], psim, rn, rc[2];
    read_data_line("PM_MACHINE", base, 3);
    read_data_line("PM_MACHINE", l, 7);
    read_data_line("PM_MACHINE", r, 3);
    read_data_line("PM_MACHINE", &psim, 1);
    read_data_line("PM_MACHINE", &rn, 1);
    read_data_line("PM_MACHINE", rc, 2);
    const Real vr = base[0], ib = base[1], wb = base[2], rp = rc[0], nc = rc[1];
    const Real vb = vr * 0.577350269189626;
    STORF(s + kVB) = vb;
    STORF(s + kIB) = ib;
    STORF(s + kWB) = wb;
    for (Int k = 0; k < 7; ++k) STORF(s + kLd + k) = l[k];
    for (Int k = 0; k < 3; ++k) STORF(s + kRs + k) = r[k];
    STORF(s + kPsim) = psim;
    const Real dd = l[0] * l[4] - l[2] * l[2], dq = l[1] * l[5] - l[3] * l[3];
    if (dd <= 1e-10) stop("Unrealistic D axis data");
    if (dq <= 1e-10) stop("Unrealistic Q axis data");
    if (l[6] <= 0.0) stop("Unrealistic zero sequence data");
    if (rn <= 0.0) stop("Unrealistic Norton resistance");
    STORF(s + kInvDd) = 1.0 / dd;
    STORF(s + kInvDq) = 1.0 / dq;
    for (Int k = kTheta; k <= kX + 4; ++k) STORF(s + k) = 0.0;
    STORF(s + kInvRN) = 1.0 / rn;
    for (Int k = 0; k < 3; ++k) norton_node(nodes[k], ss);
    const Real R = rp * vb / ib;
    const Real C = nc * 1e6 * DELT / R;
    for (const Int b : br) SET_RCBR(ss, b, R, C);
    for (Int k = 0; k < 3; ++k) {
        if (nodes[k] == 0) continue;
        const Int row = IFCTAB_APPEND(kName, 1, nodes[k], 0, ss);
        IFCTABR(row, 1) = l[0] * vr / (ib * wb);
    }
}

}  // namespace

void PM_MACHINE(const Int& SS, const Int* NODES, const Int& BR1, const Int& BR2, const Int& BR3, const Real& W,
                Real& TE) {
    const Blocks b = take_blocks(kFp);
    const Int s = b.STORF;
    if (set_up_phase()) set_up(SS, NODES, {BR1, BR2, BR3}, s);

    const Real vb = STORF(s + kVB), ib = STORF(s + kIB), wb = STORF(s + kWB), psim = STORF(s + kPsim);
    const PmData m{.xd = STORF(s + kLd), .xq = STORF(s + kLq), .xmd = STORF(s + kLmd), .xmq = STORF(s + kLmq),
                   .xkd = STORF(s + kLkd), .xkq = STORF(s + kLkq), .xl = STORF(s + kL0), .rs = STORF(s + kRs),
                   .rkd = STORF(s + kRkd), .rkq = STORF(s + kRkq)};
    const PmMatrices mat = pm_matrices(m, 1.0 / STORF(s + kInvDd), 1.0 / STORF(s + kInvDq), DELT * wb, W);
    Real v[3];
    for (Int k = 0; k < 3; ++k) v[k] = NODES[k] != 0 ? VNODE(NODES[k], SS) / vb : 0.0;
    PmState st{.theta = STORF(s + kTheta), .u = {}, .x = {}};
    for (Int k = 0; k < 3; ++k) st.u[k] = STORF(s + kU + k);
    for (Int k = 0; k < 5; ++k) st.x[k] = STORF(s + kX + k);

    Real vp[3], i[3];
    pm_step(mat, psim, W, DELT * wb * W, v, st, vp, i, true);

    STORF(s + kTheta) = st.theta;
    for (Int k = 0; k < 3; ++k) STORF(s + kU + k) = st.u[k];
    for (Int k = 0; k < 5; ++k) STORF(s + kX + k) = st.x[k];
    const Real grn = STORF(s + kInvRN);
    for (Int k = 0; k < 3; ++k) {
        norton_current(NODES[k], SS, -ib * i[k] + vb * grn * vp[k]);
        norton_conductance(NODES[k], SS, grn);
    }
    TE = pm_torque(m.xd, m.xq, m.xmd, m.xmq, psim, st);
}

}  // namespace kesta
