// The split form of the induction machine: INDUCMC_SET stores the constants,
// INDUCMC_RUN runs the machine of inducore.hpp through the case's branches.
//
// Each stator phase is a machine branch from its terminal to the neutral, flagged
// deferred, of conductance G'' = DELT wb/(2 Zb X''), carrying Ib r i_x plus G''
// times the change of its voltage; each present rotor phase likewise with
// Gr = DELT wb/(2 Zr X3) and the rotor phase currents less their mean. The damping
// branches are series R-C branches, R = RF Zb (RF Zr on the rotor) with R C = TF
// steps; a rotor damping branch without its machine branch is left open.
//
// Constants RTCI 1 (n) and RTCF 67: R1..R5, X1..X12, S, sqrt 3/V, wb, M, D, G'',
// the magnetising curve (23..42) and the stator leakage curve (43..62) as (x, y)
// pairs, k, Gr, RF, TF. State STOR 77: inducore.hpp's from slot 1, Gamma from 36.
#include <array>
#include <string>

#include "models/contract.hpp"
#include "models/elements/ifcbranch.hpp"
#include "models/machines/inducmc.hpp"
#include "models/machines/inducore.hpp"
#include "models/machines/indnumerics.hpp"
#include "models/machines/machbranch.hpp"
#include "network/network.hpp"
#include "run/blocks.hpp"
#include "run/checks.hpp"

namespace kesta {

namespace {

constexpr Footprint kSetFp{.RTCI = 1, .RTCF = 67};
constexpr Footprint kRunFp{.STOR = 77, .RTCI = 1, .RTCF = 67};
constexpr InducSlots kSlots{.state = 1, .gamma = 36, .te = 61, .accel = 62, .fm = 63, .vdq0 = 64, .fs = 67,
                            .valphabeta = 68, .shaft = 70, .wcopy = 71};
enum : Int { kR = 0, kX = 5, kS = 17, kSqrt3OverV = 18, kWb = 19, kM = 20, kD = 21, kG2 = 22, kMagCurve = 23,
             kLeakCurve = 43, kK = 63, kGr = 64, kRF = 65, kTF = 66 };

void factors(const Int k, const Real xm, const Real xs, Real& fm, Real& fs) {
    fm = sat_factor(xm, curve_words(RTCF, k + kMagCurve), CurveReport::Message);
    fs = sat_factor(xs, curve_words(RTCF, k + kLeakCurve), CurveReport::Message);
}

[[noreturn]] void integration_error() { model_error("INDUCMC", {"Integration Error"}); }

InducConst constants(Int k, Int n) {
    InducConst c{.n = n, .r = {}, .x = {}, .wb = RTCF(k + kWb), .m = RTCF(k + kM), .d = RTCF(k + kD)};
    for (Int j = 0; j < 5; ++j) c.r[static_cast<std::size_t>(j)] = RTCF(k + kR + j);
    for (Int j = 0; j < 12; ++j) c.x[static_cast<std::size_t>(j)] = RTCF(k + kX + j);
    return c;
}

struct Branches {
    Int ss, stator[3], sdamp[3], rotor[3], rdamp[3];
};

void set_up(const Int base, const Int k, const InducConst& c, const Branches& br, const Real w, const Int sw) {
    const Text12 name("INDUCMC");
    // Every later step indexes the network by these numbers; a rotor branch of 0 is absent.
    for (Int j = 0; j < 3; ++j) {
        CHKBRANCH(name, br.stator[j], br.ss);
        CHKBRANCH(name, br.sdamp[j], br.ss);
        if (br.rotor[j] != 0) CHKBRANCH(name, br.rotor[j], br.ss);
        if (br.rdamp[j] != 0) CHKBRANCH(name, br.rdamp[j], br.ss);
    }
    for (const Int b : br.stator)
        if (IEF(b, br.ss) == 0)
            model_error("INDUCMC", {"Induction machine branch " + std::to_string(b) + " of subsystem " +
                                    std::to_string(br.ss) + " must run from its phase terminal"});
    induc_check_inertia(c.m, sw);
    if (sw == 1) STOR(base + kSlots.state + 22) = w;
    induc_gamma(base, kSlots, c);

    const Real sv = RTCF(k + kSqrt3OverV), ib = RTCF(k + kS) * 0.333333333333333 * sv, zb = 1.0 / (sv * ib);
    const Real g2 = RTCF(k + kG2), gr = RTCF(k + kGr);
    auto rows = [&](Int b, Real r, Real x) {
        IFCTAB_APPEND(name, IFC_KIND_BRANCH, b, 0, br.ss);
        const Int row = IFCTAB_APPEND(name, 12, IEF(b, br.ss), IET(b, br.ss), br.ss);
        IFCTABR(row, 1) = r;
        IFCTABR(row, 2) = x;
        IFCTABR(row, 3) = -1.0;
    };
    for (const Int b : br.stator) rows(b, c.r[0] * zb, DELT / (2.0 * g2));
    for (const Int b : br.rotor)
        if (b != 0) rows(b, c.r[1] * zb, c.x[2] * zb / c.wb);
    for (const Int b : br.stator) set_interfaced_branch(br.ss, b, g2);
    for (const Int b : br.rotor)
        if (b != 0) set_interfaced_branch(br.ss, b, gr);

    const Real rs = RTCF(k + kRF) / (sv * ib), cs = DELT * 1e6 * RTCF(k + kTF) / rs;
    for (const Int b : br.sdamp) SET_RCBR(br.ss, b, rs, cs);
    const Real kr = RTCF(k + kK), rr = rs / (kr * kr), cr = DELT * 1e6 * RTCF(k + kTF) / rr, open = -1.0;
    for (Int j = 0; j < 3; ++j)
        if (br.rdamp[j] != 0) SET_RCBR(br.ss, br.rdamp[j], br.rotor[j] != 0 ? rr : open, cr);
}

}  // namespace

void INDUCMC_SET(const Int& NEXTRA, const Real& S, const Real& V, const Real& WB, const Real& M, const Real& D,
                 const Real& K, const Real& RF, const Real& TF, const Real* R, const Real* X, const Real* XS,
                 const Real* YS, const Real* XM, const Real* YM) {
    const Blocks b = take_blocks(kSetFp);
    const Int k = b.RTCF;
    induc_check_windings(NEXTRA);
    induc_check_ratings(S, V, WB, K);
    const Int n = NEXTRA + 2;
    RTCI(b.RTCI) = n;
    std::array<Real, 12> x{};
    for (Int j = 0; j < 5; ++j) RTCF(k + kR + j) = R[j];
    for (Int j = 0; j < 12; ++j) RTCF(k + kX + j) = x[static_cast<std::size_t>(j)] = X[j];
    RTCF(k + kS) = S;
    RTCF(k + kSqrt3OverV) = 1.732050807568877 / V;
    RTCF(k + kWb) = WB;
    RTCF(k + kM) = M;
    RTCF(k + kD) = D;
    const Real zb = V * V / S, zr = zb / (K * K);
    RTCF(k + kG2) = DELT * WB / (2.0 * zb * induc_x2sub_direct(x, n));
    for (Int j = 0; j < 10; ++j) {
        RTCF(k + kMagCurve + 2 * j) = XM[j];
        RTCF(k + kMagCurve + 2 * j + 1) = YM[j];
        RTCF(k + kLeakCurve + 2 * j) = XS[j];
        RTCF(k + kLeakCurve + 2 * j + 1) = YS[j];
    }
    RTCF(k + kK) = K;
    RTCF(k + kGr) = DELT * WB / (2.0 * zr * X[2]);
    RTCF(k + kRF) = RF;
    RTCF(k + kTF) = TF;
}

void INDUCMC_RUN(const Int& SS, const Int& SA, const Int& SB, const Int& SC, const Int& DA, const Int& DB,
                 const Int& DC, const Int& RA, const Int& RB, const Int& RC, const Int& RDA, const Int& RDB,
                 const Int& RDC, const Real& W, const Int& SWITCH, const Real& TM) {
    const Blocks b = take_blocks(kRunFp);
    const Int base = b.STOR - 1, k = b.RTCF;
    const Branches br{SS, {SA, SB, SC}, {DA, DB, DC}, {RA, RB, RC}, {RDA, RDB, RDC}};
    const InducConst c = constants(k, RTCI(b.RTCI));
    if (set_up_phase()) set_up(base, k, c, br, W, SWITCH);

    const Real sv = RTCF(k + kSqrt3OverV), kr = RTCF(k + kK);
    const Real ib = RTCF(k + kS) * 0.333333333333333 * sv;
    InducInput in{.v = {}, .u = {}, .speed_switch = SWITCH, .w = W, .tm = TM};
    for (Int j = 0; j < 3; ++j) {
        in.v[static_cast<std::size_t>(j)] = VBRANCH(SS, br.stator[j]) * sv;
        in.u[static_cast<std::size_t>(j)] = br.rotor[j] > 0 ? VBRANCH(SS, br.rotor[j]) * sv * kr : 0.0;
    }
    const InducOutput out = induc_step(base, kSlots, c, in, factors, k, integration_error);

    for (Int j = 0; j < 3; ++j) {
        CCBR(br.stator[j], SS) = out.i[static_cast<std::size_t>(j)] * ib * out.ramp;
        MACHBR_INJ(SS, br.stator[j]);
    }
    const Real gr = RTCF(k + kGr);
    const Real irot[3] = {ib * out.id2 * kr, (-out.id2 - out.iq2 * 1.732050807568877) * 0.5 * ib * kr,
                          (out.iq2 * 1.732050807568877 - out.id2) * 0.5 * ib * kr};
    Real e[3] = {0.0, 0.0, 0.0};
    for (Int j = 0; j < 3; ++j)
        if (br.rotor[j] > 0) e[j] = gr * VBRANCH(SS, br.rotor[j]) - irot[j];
    const Real em = (e[0] + e[1] + e[2]) * 0.333333333333333;
    for (Int j = 0; j < 3; ++j)
        if (br.rotor[j] > 0) CCBR(br.rotor[j], SS) = em - e[j];
}

}  // namespace kesta
