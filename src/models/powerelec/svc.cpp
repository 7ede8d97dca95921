// Static var compensator, set-up/run pair.
//
// Transformer: windings 1-3 primary phases (star, at the terminals), 4-6 delta
// secondary, 7-9 star secondary with an isolated neutral (i9 = -(i7 + i8)); self
// inductances from the magnetising currents, mutuals from the leakage reactances,
// no coupling between phases. The reduced 8 x 8 matrix Lr takes the last two star
// equations between lines; F = Lr^-1, G = F B with B feeding the state voltages u1,
// u2 (delta windings a, b) and u3, u4 (star line voltages b - a, c - b).
//
// Network side: three interface branches from ground to the terminals, each with
// the constant conductance (GSH + GC) SCALE and the model's current in CCBR (the
// primary winding current, the saturation current and the compensation GC VP of
// the predicted terminal voltage VP), and three series R-C damping branches (R 7 Zb,
// R C = 10 DELT).
//
// Storage: SVC writes RTCF 131 (LT, RSNB, CS, RON, ROFF, CSTAGE, CMIN, RDIS, F, H,
// G, R9 and the scalars at 120-130) and RTCI 4 (NCAP, NC0, NSUB, NREF); SVCDYN reads
// them back at the same positions and keeps its state in STOR 241 (ROT3PH 2, the
// block of 233, FLUXSAT 3 x 2).
#include "models/powerelec/svc.hpp"

#include <array>
#include <cmath>
#include <numbers>
#include <string>

#include "models/contract.hpp"
#include "models/control/classic.hpp"
#include "models/elements/ifcbranch.hpp"
#include "models/powerelec/svcblocks.hpp"
#include "models/powerelec/svccore.hpp"
#include "network/network.hpp"
#include "network/solution.hpp"
#include "run/blocks.hpp"
#include "run/checks.hpp"
#include "run/convert.hpp"

namespace kesta {

namespace {

constexpr Footprint kConstants{.RTCI = 4, .RTCF = 131};
constexpr Int kBlock = 233;
constexpr Footprint kRun{.STOR = 2 + kBlock + 6, .RTCI = 4, .RTCF = 131};
// RTCF slots.
enum : Int {
    kLt = 0, kRsnb = 1, kCs = 2, kRon = 3, kRoff = 4, kCstage = 5, kCmin = 6, kRdis = 7,
    kF = 8, kH = 72, kG = 78, kR9 = 112,
    kIbase = 120, kScale = 121, kGsh = 122, kGc = 123, kKp = 124, kKi = 125, kKnee = 126, kTflux = 127,
    kXair = 128, kV1 = 129, kFreq = 130,
};
// RTCI slots.
enum : Int { kNcap = 0, kNc0 = 1, kNsub = 2, kNref = 3 };
constexpr Int kMaxStages = 10;

// Where SVCDYN keeps the rest of its state in its block.
constexpr SvcLayout kLayout{
    .vc = 56, .xv = 116, .vd = 122, .ia = 128, .cv = 134, .nstg = 140, .nord = 146, .dir = 147,
    // U7, U8, U9, U10, W1 .. W14, stored as W11, W13, W12, W14, W5, W7, W9, W6, W8,
    // W10, W1, W3, W2, W4, U7, U9, U8, U10 from 148.
    .uw = {162, 164, 163, 165, 158, 160, 159, 161, 152, 155, 153, 156, 154, 157, 148, 150, 149, 151},
};

// The interface branch br of ss runs from ground to its terminal; it becomes a
// branch of the model's own current with the constant conductance g.
void interface_branch(Int ss, Int br, Real g) {
    if (IEF(br, ss) != 0 || IET(br, ss) == 0) {
        model_error("SVC", {"SVC interface branch " + std::to_string(br) + " of subsystem " + std::to_string(ss) +
                            " must run from ground to its terminal"});
    }
    set_interfaced_branch(ss, br, g);
}

}  // namespace

void SVC(const Int& SS, const Int& BRA, const Int& BRB, const Int& BRC, const Int& BRDA, const Int& BRDB,
         const Int& BRDC, const Real& MVA, const Real& V1, const Real& V2, const Real& IM1, const Real& IM2,
         const Real& IM3, const Real& FREQ, const Real& X12, const Real& X13, const Real& X23, const Real& QL,
         const Real& QC, const Real& QCMIN, const Real& RSNB, const Real& CSNB, const Real& RON, const Real& ROFF,
         const Real& RDIS, Int& NCAP, Int& NC0, const Real& KP, const Real& KI, const Int& NSUB, const Int& NREF,
         const Real& XAIR, const Real& FKNEE, const Real& GSH, const Real& TFLUX, const Real& SCALE) {
    const Blocks b = take_blocks(kConstants);
    for (Int br : {BRA, BRB, BRC, BRDA, BRDB, BRDC}) CHKBRANCH(Text12("SVC"), br, SS);
    auto rtcf = [&](Int k) -> Real& { return RTCF(b.RTCF + k); };
    const Real w = 2.0 * std::numbers::pi * FREQ, s3 = MVA / 3.0, sq3 = std::sqrt(3.0);
    const Real v1p = V1 / sq3, v2p = V2 / sq3;
    const Real zb1 = v1p * v1p / s3, zb2 = v2p * v2p / s3, zb3 = V2 * V2 / s3, zb = V1 * V1 / MVA;
    const Real l1 = zb1 / (0.01 * IM1 * w), l2 = zb2 / (0.01 * IM2 * w), l3 = zb3 / (0.01 * IM3 * w);
    const Real m12 = (1.0 - X12 * zb1 / (2.0 * w * l1)) * std::sqrt(l1 * l2);
    const Real m13 = (1.0 - X13 * zb1 / (2.0 * w * l1)) * std::sqrt(l1 * l3);
    const Real m23 = (1.0 - X23 * zb2 / (2.0 * w * l2)) * std::sqrt(l2 * l3);
    // V2^2 is one factor of these products: its place in them sets their last bits.
    const Real v2sq = V2 * V2;
    const Real lt = (1.0 / QL - X12 / MVA) * 6.0 * v2sq / w;
    const Real cv = 1.0 / (6e-6 * v2sq * w * NCAP * (X12 / MVA + 1.0 / QC));
    const Real cw = 1.0 / (6e-6 * v2sq * w * NCAP * (X12 / MVA + 1.0 / QCMIN));
    const Real cstage = 1e-6 * cv;
    const Real cmin = cw > 0.0 ? 1e-6 * std::max(0.05 * cv, cw) : 1e-6 * cw;
    const Real gc = 5.0 * DELT * w / zb;

    // Damping branches, then the interface branches.
    for (Int br : {BRDA, BRDB, BRDC}) SET_RCBR(SS, br, 7.0 * zb, 1e7 * DELT / (7.0 * zb));
    for (Int br : {BRA, BRB, BRC}) interface_branch(SS, br, (GSH + gc) * SCALE);

    // The winding inductances and the reduced model.
    Real L[9][9] = {};
    for (Int k = 0; k < 3; ++k) {
        L[k][k] = l1;
        L[k + 3][k + 3] = l3;
        L[k + 6][k + 6] = l2;
        L[k][k + 6] = L[k + 6][k] = m12;
        L[k][k + 3] = L[k + 3][k] = m13;
        L[k + 3][k + 6] = L[k + 6][k + 3] = m23;
    }
    Real f[64], r9[8];
    svc_state_model(L, f, r9, "SVC");
    // G = F B: column 1 = F(:,4) - F(:,6), 2 = F(:,5) - F(:,6), 3 = -F(:,7), 4 = -F(:,7) - F(:,8).
    Real g[8][4];
    for (Int r = 0; r < 8; ++r) {
        const Real* fr = &f[8 * r];
        g[r][0] = fr[3] - fr[5];
        g[r][1] = fr[4] - fr[5];
        g[r][2] = -fr[6];
        g[r][3] = -fr[6] - fr[7];
    }

    rtcf(kLt) = lt;
    rtcf(kRsnb) = RSNB;
    rtcf(kCs) = 1e-6 * CSNB;
    if (ROFF <= RON) model_error("SVC", {"On resistance must be less than Off resistance"});
    rtcf(kRon) = RON;
    rtcf(kRoff) = ROFF;
    rtcf(kCstage) = cstage;
    rtcf(kCmin) = cmin;
    rtcf(kRdis) = RDIS;
    for (Int k = 0; k < 64; ++k) rtcf(kF + k) = f[k];
    const Real h[6] = {1.0 / lt, 0.0, 0.0, 1.0 / lt, -1.0 / lt, -1.0 / lt};
    for (Int k = 0; k < 6; ++k) rtcf(kH + k) = h[k];
    for (Int r = 0; r < 8; ++r)
        for (Int c = 0; c < 4; ++c) rtcf(kG + 4 * r + c) = g[r][c];
    for (Int c = 0; c < 8; ++c) rtcf(kR9 + c) = r9[c];

    svc_check_stage_counts(NCAP, NC0, "SVC", 0);
    if (NCAP > kMaxStages) {
        NCAP = kMaxStages;
        model_warning({"The maximum number of capacitor stages is reset to 10"});
    }
    if (NC0 > NCAP) {
        NC0 = NCAP;
        model_warning({"The initial number of capacitor stages entered reset to the maximum"});
    }
    RTCI(b.RTCI + kNcap) = NCAP;
    RTCI(b.RTCI + kNc0) = NC0;
    RTCI(b.RTCI + kNsub) = NSUB;
    RTCI(b.RTCI + kNref) = NREF;
    rtcf(kIbase) = sq3 * MVA / V1;
    rtcf(kScale) = SCALE;
    rtcf(kGsh) = GSH;
    rtcf(kGc) = gc;
    rtcf(kKp) = KP;
    rtcf(kKi) = KI;
    rtcf(kKnee) = FKNEE;
    rtcf(kTflux) = TFLUX;
    rtcf(kXair) = XAIR;
    rtcf(kV1) = V1;
    rtcf(kFreq) = FREQ;

    const Text12 name("SVC");
    auto terminal = [&](Int br) { return IEF(br, SS) + IET(br, SS); };
    svc_ifc_row(SS, terminal(BRA), terminal(BRB), terminal(BRC), l1, m13, l3, GSH, SCALE, "SVC");
    for (Int br : {BRA, BRB, BRC}) IFCTAB_APPEND(name, IFC_KIND_BRANCH, br, 0, SS);
}

void SVCDYN(const Int& SS, const Int& BRA, const Int& BRB, const Int& BRC, const Real& ALPHA, Int& INCR,
            const Int& ENAB, Int& DIR, Int& NORD, const Int& FIREXT) {
    const Int rtcf0 = NRTCF, rtci0 = NRTCI;
    if (set_up_phase())
        for (Int br : {BRA, BRB, BRC}) CHKBRANCH(Text12("SVCDYN"), br, SS);
    auto rtcf = [&](Int k) { return RTCF(rtcf0 + k); };
    SvcCom& c = SVCCOM;
    svc_load_matrices(rtcf, kF, kG, kH);
    SvcConst k{.lt = rtcf(kLt), .rsnb = rtcf(kRsnb), .csnb = rtcf(kCs), .ron = rtcf(kRon), .roff = rtcf(kRoff),
               .cstage = rtcf(kCstage), .cmin = rtcf(kCmin), .rdis = rtcf(kRdis), .r9 = {},
               .ncap = RTCI(rtci0 + kNcap), .nc0 = RTCI(rtci0 + kNc0), .nsub = RTCI(rtci0 + kNsub),
               .nref = RTCI(rtci0 + kNref), .kp = rtcf(kKp), .ki = rtcf(kKi), .discharge = 0.0};
    for (Int j = 0; j < 8; ++j) k.r9[j] = rtcf(kR9 + j);
    k.discharge = DELT / (k.cstage * k.rdis);

    // The terminal voltages, predicted to the end of the step.
    const Real va = -VBRANCH(SS, BRA), vb = -VBRANCH(SS, BRB), vc = -VBRANCH(SS, BRC);
    const Real freq = rtcf(kFreq);
    ROT3PH(va, vb, vc, c.VP[0], c.VP[1], c.VP[2], freq);

    const Int base = NEXC;
    svc_substeps(base, kLayout, k, ALPHA, INCR, ENAB, DIR, NORD, FIREXT, "SVCDYN");
    NEXC = base + kBlock;

    const Real scale = rtcf(kScale), gc = rtcf(kGc);
    const Int branches[3] = {BRA, BRB, BRC};
    for (Int p = 0; p < 3; ++p) {
        Real flux = 0.0;
        const Real isat = FLUXSAT(c.VP[p], rtcf(kXair), rtcf(kKnee), rtcf(kV1), rtcf(kIbase), freq, rtcf(kTflux), flux);
        const Real i = STOR(base + 14 + p);
        CCBR(branches[p], SS) = ENAB > 0 ? (isat - i + gc * c.VP[p]) * scale : gc * c.VP[p] * scale;
    }
    NRTCI = rtci0 + kRun.RTCI;
    NRTCF = rtcf0 + kRun.RTCF;
}

}  // namespace kesta
