// The split forms of the permanent-magnet machine: constants routines PMMC_SET and
// PMMC_SETM, run routines PMMC_RUN (imposed speed) and PMMC_RUNM (own mechanics).
//
// The machine of pmcore.hpp with Ld = Xd, Lq = Xq, Lmd = Xd - Xl, Lmq = Xq - Xl,
// Lkd = Xkd, Lkq = Xkq, L0 = Xl and the magnet term psi = sqrt 2 PSIM. Each phase
// is a machine branch (machbranch.hpp) from its terminal, v = VBRANCH / VB, carrying
// IB i; each phase also has a series R-C damping branch, RD = RP VB/IB with
// RD CD = NC DELT.
// Mechanics of PMMC_RUNM (MODE 0), H the time constant of the acceleration:
//   a = (Te(n-1) - TM - D w)/H,  w(n) = w(n-1) + DELT/2 (a(n-1) + a).
//
// Constants, RTCF 37 (PMMC_SET) or 39 (PMMC_SETM): 1/VB, IB, WB, Xd, Xq, Xmd, Xmq,
// psi, RB (ohm), RD (ohm), CD (uF), (h/2) A at speed 1 (11..27), h B (28..36);
// PMMC_SETM adds 1/H, D. State, STORF 10 (PMMC_RUN) or 13 (PMMC_RUNM): the angle,
// the last inputs (1..3), the currents (4..8), 9 unused; then the speed, the last
// acceleration and the last torque.
#include <initializer_list>
#include <string_view>

#include "models/contract.hpp"
#include "models/elements/ifcbranch.hpp"
#include "models/machines/machbranch.hpp"
#include "models/machines/pmcore.hpp"
#include "models/machines/pmmachine.hpp"
#include "network/network.hpp"
#include "run/blocks.hpp"
#include "run/checks.hpp"

namespace kesta {

namespace {

constexpr Int kSetWords = 37, kSetMWords = 39;
constexpr Footprint kSetFp{.RTCF = kSetWords}, kSetMFp{.RTCF = kSetMWords};
constexpr Footprint kRunFp{.STORF = 10, .RTCF = kSetWords}, kRunMFp{.STORF = 13, .RTCF = kSetMWords};
enum : Int {
    kInvVB = 0, kIB, kWB, kXd, kXq, kXmd, kXmq, kPsi, kRB, kRD, kCD, kHalfA,
    kHB = kHalfA + kPmHalfA, kInvH = kHB + kPmHB, kD
};
enum : Int { kTheta = 0, kU = 1, kX = 4, kSpeed = 10, kAccel = 11, kTorque = 12 };
const Text12 kName("PM_MACHINE");

struct Ratings {
    Real vr, sr, f;
};

// The checks of the constants, in order; `grouped` (PMMC_SETM) reports every
// failure of a group as a message before it stops, otherwise the first failure is
// a warning and stops at once.
void check(const PmData& m, Real dd, Real dq, bool grouped) {
    const struct {
        bool failed;
        std::string_view text;
    } checks[] = {{m.xd - m.xl <= 0.0, "Xd must be greater than leakage reactance"},
                  {m.xq - m.xl <= 0.0, "Xq must be greater than leakage reactance"},
                  {dd <= 1e-10, "Unrealistic D axis data"},
                  {dq <= 1e-10, "Unrealistic Q axis data"},
                  {m.xl <= 0.0, "Unrealistic zero sequence data"}};
    bool failed = false;
    for (std::size_t k = 0; k < std::size(checks); ++k) {
        if (checks[k].failed) {
            if (!grouped) {
                COMPWARN(COMPINST, COMPMOD, 1, checks[k].text);
                ABORTRUN(kName, 0);
            }
            COMPMSG(COMPINST, COMPMOD, 2, 1, checks[k].text);
            failed = true;
        }
        if (failed && (k == 1 || k + 1 == std::size(checks))) ABORTRUN(kName, 0);
    }
}

// Stores words 0..36 of the constants at k; rb the machine-branch resistance in ohms.
void store_constants(Int k, const Ratings& rt, const PmData& m, Real psim, Real rb, Real rp, Real nc, bool grouped) {
    const Real dd = m.xd * m.xkd - m.xmd * m.xmd, dq = m.xq * m.xkq - m.xmq * m.xmq;
    check(m, dd, dq, grouped);
    const Real vb = 0.577350269189626 * rt.vr;
    const Real ib = rt.sr / (1.732050807568877 * rt.vr);
    const Real wb = 6.283185307179586 * rt.f;
    const PmMatrices mat = pm_matrices(m, dd, dq, DELT * wb);
    const Real rd = rp * vb / ib;
    RTCF(k + kInvVB) = 1.0 / vb;
    RTCF(k + kIB) = ib;
    RTCF(k + kWB) = wb;
    RTCF(k + kXd) = m.xd;
    RTCF(k + kXq) = m.xq;
    RTCF(k + kXmd) = m.xmd;
    RTCF(k + kXmq) = m.xmq;
    RTCF(k + kPsi) = 1.414213562373095 * psim;
    RTCF(k + kRB) = rb;
    RTCF(k + kRD) = rd;
    RTCF(k + kCD) = 1e6 * DELT * nc / rd;
    for (Int j = 0; j < kPmHalfA; ++j) RTCF(k + kHalfA + j) = mat.half_a[static_cast<std::size_t>(j)];
    for (Int j = 0; j < kPmHB; ++j) RTCF(k + kHB + j) = mat.hb[static_cast<std::size_t>(j)];
}

PmData axes(Real xd, Real xq, Real xkd, Real xkq, Real xl, Real rs, Real rkd, Real rkq) {
    return {.xd = xd, .xq = xq, .xmd = xd - xl, .xmq = xq - xl, .xkd = xkd, .xkq = xkq, .xl = xl, .rs = rs,
            .rkd = rkd, .rkq = rkq};
}

// The machine and damping branches, which every later step indexes by these numbers.
void check_branches(Int ss, const Int (&br)[3], const Int (&sb)[3]) {
    for (const Int b : br) CHKBRANCH(kName, b, ss);
    for (const Int b : sb) CHKBRANCH(kName, b, ss);
}

// Time zero: the damping branches as series R-C branches.
void damping_branches(Int ss, const Int (&sb)[3], Int k) {
    for (const Int b : sb) SET_RCBR(ss, b, RTCF(k + kRD), RTCF(k + kCD));
}

// Time zero: the row of a machine terminal (the ends of its machine branch).
void terminal_row(Int ss, Int br, Int k) {
    const Int row = IFCTAB_APPEND(kName, 1, IEF(br, ss), IET(br, ss), ss);
    IFCTABR(row, 1) = RTCF(k + kXd) * 1.732050807568877 / (RTCF(k + kInvVB) * RTCF(k + kIB) * RTCF(k + kWB));
}

// One step at speed w through the machine branches; returns the torque.
Real split_step(const Blocks& b, Int ss, const Int (&br)[3], Real w) {
    const Int k = b.RTCF, s = b.STORF;
    const Real invvb = RTCF(k + kInvVB), ib = RTCF(k + kIB), psi = RTCF(k + kPsi);
    PmMatrices mat;
    for (Int j = 0; j < kPmHalfA; ++j) mat.half_a[static_cast<std::size_t>(j)] = RTCF(k + kHalfA + j);
    for (Int j = 0; j < kPmHB; ++j) mat.hb[static_cast<std::size_t>(j)] = RTCF(k + kHB + j);
    Real v[3];
    for (Int j = 0; j < 3; ++j) v[j] = VBRANCH(ss, br[j]) * invvb;
    PmState st{.theta = STORF(s + kTheta), .u = {}, .x = {}};
    for (Int j = 0; j < 3; ++j) st.u[j] = STORF(s + kU + j);
    for (Int j = 0; j < 5; ++j) st.x[j] = STORF(s + kX + j);

    Real vp[3], i[3];
    pm_step(mat, psi, w, DELT * RTCF(k + kWB) * w, v, st, vp, i);

    STORF(s + kTheta) = st.theta;
    for (Int j = 0; j < 3; ++j) STORF(s + kU + j) = st.u[j];
    for (Int j = 0; j < 5; ++j) STORF(s + kX + j) = st.x[j];
    for (Int j = 0; j < 3; ++j) {
        CCBR(br[j], ss) = ib * i[j];
        MACHBR_INJ(ss, br[j]);
    }
    return pm_torque(RTCF(k + kXd), RTCF(k + kXq), RTCF(k + kXmd), RTCF(k + kXmq), psi, st);
}

}  // namespace

void PMMC_SET(const Real& VR, const Real& SR, const Real& F, const Real& XD, const Real& XQ, const Real& XKD,
              const Real& XKQ, const Real& XL, const Real& RS, const Real& RKD, const Real& RKQ, const Real& PSIM,
              const Real& RB, const Real& RP, const Real& NC) {
    const Blocks b = take_blocks(kSetFp);
    store_constants(b.RTCF, {VR, SR, F}, axes(XD, XQ, XKD, XKQ, XL, RS, RKD, RKQ), PSIM, RB, RP, NC, false);
}

void PMMC_SETM(const Real& VR, const Real& SR, const Real& F, const Real& XD, const Real& XQ, const Real& XKD,
               const Real& XKQ, const Real& XL, const Real& RS, const Real& RKD, const Real& RKQ, const Real& PSIM,
               const Real& RB, const Real& RP, const Real& NC, const Real& D, const Real& H) {
    const Blocks b = take_blocks(kSetMFp);
    const Int k = b.RTCF;
    store_constants(k, {VR, SR, F}, axes(XD, XQ, XKD, XKQ, XL, RS, RKD, RKQ), PSIM, VR * VR * RB / SR, RP, NC, true);
    if (H > 1e-38) {
        RTCF(k + kInvH) = 1.0 / H;
    } else {
        RTCF(k + kInvH) = 1.0;
        COMPWARN(COMPINST, COMPMOD, 1, "Unrealistic inertica value, assumed 1.0 [s]");
    }
    RTCF(k + kD) = D;
}

void PMMC_RUN(const Int& SS, const Int& BR1, const Int& BR2, const Int& BR3, const Int& SB1, const Int& SB2,
              const Int& SB3, const Real& W, Real& TE) {
    const Blocks b = take_blocks(kRunFp);
    const Int br[3] = {BR1, BR2, BR3};
    if (set_up_phase()) {
        check_branches(SS, br, {SB1, SB2, SB3});
        for (const Int m : br) SET_MACHBR(SS, m, RTCF(b.RTCF + kRB));
        damping_branches(SS, {SB1, SB2, SB3}, b.RTCF);
        for (const Int m : br) terminal_row(SS, m, b.RTCF);
    }
    TE = split_step(b, SS, br, W);
}

void PMMC_RUNM(const Int& SS, const Int& BR1, const Int& BR2, const Int& BR3, const Int& SB1, const Int& SB2,
               const Int& SB3, const Int& MODE, const Real& W, const Real& TM) {
    const Blocks b = take_blocks(kRunMFp);
    const Int k = b.RTCF, s = b.STORF;
    const Int br[3] = {BR1, BR2, BR3};
    if (set_up_phase()) {
        check_branches(SS, br, {SB1, SB2, SB3});
        if (MODE == 1) STORF(s + kSpeed) = W;
        damping_branches(SS, {SB1, SB2, SB3}, k);
        for (const Int m : br) {
            SET_MACHBR(SS, m, RTCF(k + kRB));
            terminal_row(SS, m, k);
        }
    }
    Real w = W;
    if (MODE == 0) {
        w = STORF(s + kSpeed);
        const Real a = RTCF(k + kInvH) * (STORF(s + kTorque) - TM - RTCF(k + kD) * w);
        w += DELT / 2 * (STORF(s + kAccel) + a);
        STORF(s + kAccel) = a;
    }
    STORF(s + kSpeed) = w;
    STORF(s + kTorque) = split_step(b, SS, br, w);
}

}  // namespace kesta
