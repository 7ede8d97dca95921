// INDUCMC: the induction machine that reads its own data records and meets the
// network as Norton sources at its nodes.
//
// Bases: J = V/sqrt 3 (phase voltage), Ib = S/(3 J), Zb = 3 J^2/S, Zr = Zb/k^2.
// Stator: each present phase node x has G'' = DELT wb/(2 Zb X'') to ground and
// draws Ib r i_x (r the three-cycle ramp) plus G'' times the change of its voltage:
// CNORTON += G'' v_x - h_x - Ib r i_x. A neutral node carries 1/Zb to ground and
// takes the machine's return current 3 i0 Ib r back. Each phase has a damping branch
// R = 20 Zb in series with C, DELT/(2C) = Zb (conductance Gs = 1/(21 Zb) in GM, to
// the neutral or to ground), whose trapezoidal history is kept here:
// h = 19/21 h - 2 Gs/21 v. The rotor terminals alike with Gr = DELT wb/(2 Zr X3),
// the rotor phase currents from the first rotor winding, their mean taken off.
//
// Storage: STOR 140 (slots 1..140 as the data records, the state of inducore.hpp
// from 21, Gamma from 56, and the constants 82..85, 131, 134, 135), STORF 11 (the
// damping branches' coefficients and histories).
#include <array>
#include <string>

#include "models/contract.hpp"
#include "models/elements/ifcbranch.hpp"
#include "models/machines/dataline.hpp"
#include "models/machines/inducmc.hpp"
#include "models/machines/inducore.hpp"
#include "models/machines/indnumerics.hpp"
#include "network/network.hpp"
#include "run/blocks.hpp"
#include "run/checks.hpp"
#include "run/records.hpp"

namespace kesta {

namespace {

constexpr Footprint kFp{.STOR = 140, .STORF = 11};
constexpr InducSlots kSlots{.state = 21, .gamma = 56, .te = 81, .accel = 84, .fm = 106, .vdq0 = 107, .fs = 130,
                            .valphabeta = 132, .shaft = 136, .wcopy = 137};
enum : Int { kR = 1, kX = 6, kS = 18, kV = 19, kWb = 20, kM = 82, kD = 83, kG2 = 85, kMagCurve = 86, kLeakCurve = 110,
             kK = 131, kGr = 134, kInvZb = 135 };
// STORF: stator damping conductance, history coefficient and factor, histories a,
// b, c; the rotor's conductance, coefficient and histories.
enum : Int { kGs = 0, kBs = 1, kA = 2, kHist = 3, kGsr = 6, kBsr = 7, kRHist = 8 };

void factors(const Int base, const Real xm, const Real xs, Real& fm, Real& fs) {
    fm = sat_factor(xm, curve_words(STOR, base + kMagCurve), CurveReport::Console);
    fs = sat_factor(xs, curve_words(STOR, base + kLeakCurve), CurveReport::Console);
}

[[noreturn]] void integration_error() {
    (FreeRecord() << "Integration Error:").write();
    (FreeRecord() << "The values of winding parameters are: " << "  R - too large, L - too small.").write();
    ABORTRUN(Text12("INDUCMC"), 0);
}

struct Nodes {
    Int ss, phase[3], neutral, rotor[3];
};

void set_up(const Int base, const Int f, const Nodes& nd, const Real w, const Int speed_switch, const Int nextra) {
    auto P = [&](Int k) -> Real& { return STOR(base + k); };
    // The terminals are set here and indexed by these numbers.
    check_nodes(Text12("INDUCMC"), nd.ss,
                {nd.phase[0], nd.phase[1], nd.phase[2], nd.neutral, nd.rotor[0], nd.rotor[1], nd.rotor[2]});
    // The six records: R1..R5; X1..X12; S, V, wb; M, D, k; the two curves.
    Real rec[20];
    const struct {
        Int count, first;
    } runs[] = {{5, kR}, {12, kX}, {3, kS}};
    for (const auto& r : runs) {
        read_data_line("INDUCMC", rec, r.count);
        for (Int k = 0; k < r.count; ++k) P(r.first + k) = rec[k];
    }
    read_data_line("INDUCMC", rec, 3);
    P(kM) = rec[0], P(kD) = rec[1], P(kK) = rec[2];
    for (const Int first : {kMagCurve, kLeakCurve}) {
        read_data_line("INDUCMC", rec, 20);
        for (Int k = 0; k < 20; ++k) P(first + k) = rec[k];
    }
    induc_check_windings(nextra);
    const Real s = P(kS), v = P(kV), wb = P(kWb), kr = P(kK);
    induc_check_ratings(s, v, wb, kr);
    induc_check_inertia(P(kM), speed_switch);

    InducConst c{.n = nextra + 2, .r = {}, .x = {}, .wb = wb, .m = P(kM), .d = P(kD)};
    for (Int k = 0; k < 12; ++k) c.x[static_cast<std::size_t>(k)] = P(kX + k);
    induc_gamma(base, kSlots, c);
    for (Int k = 21; k <= 55; ++k) P(k) = 0.0;
    if (speed_switch == 1) P(43) = w;
    for (const Int k : {81, 84, 106, 107, 108, 109, 130, 132, 133}) P(k) = 0.0;

    const Real j = 0.577350269189626 * v;
    const Real zb = 3.0 * (j * j) / s, zr = zb / (kr * kr);
    const Real x2sub = induc_x2sub_filled(c.x, c.n, wb);
    P(kG2) = DELT * wb / (2.0 * zb * x2sub);
    STORF(f + kGs) = 0.05 * 20.0 / ((1.0 + 20.0) * zb);
    STORF(f + kBs) = 2.0 * STORF(f + kGs) / (1.0 + 20.0);
    STORF(f + kA) = (20.0 - 1.0) / (20.0 + 1.0);
    STORF(f + kGsr) = 0.05 * 20.0 / ((1.0 + 20.0) * zr);
    STORF(f + kBsr) = 2.0 * STORF(f + kGsr) / (1.0 + 20.0);

    const Text12 name("INDUCMC");
    for (const Int node : nd.phase)
        if (node != 0) IFCTABR(IFCTAB_APPEND(name, 1, node, 0, nd.ss), 1) = zb * x2sub / wb;
    P(kGr) = DELT * wb / (2.0 * zr * P(kX + 2));
    for (const Int node : nd.rotor)
        if (node != 0) IFCTABR(IFCTAB_APPEND(name, 1, node, 0, nd.ss), 1) = P(kX + 2) * zb / wb;
    P(kInvZb) = 1.0 / zb;
    if (nd.neutral != 0) IFCTABR(IFCTAB_APPEND(name, 0, nd.neutral, 0, nd.ss), 1) = zb;

    for (const Int node : nd.phase) norton_node(node, nd.ss);
    for (const Int node : nd.rotor) norton_node(node, nd.ss);
    norton_node(nd.neutral, nd.ss);

    // The damping branches: phase to neutral (or ground), rotor terminal to ground.
    for (const Int node : nd.phase)
        if (node != 0) add_conductance(nd.ss, node, nd.neutral, STORF(f + kGs));
    for (const Int node : nd.rotor)
        if (node != 0) add_conductance(nd.ss, node, 0, STORF(f + kGsr));
}

}  // namespace

void INDUCMC(const Int& SS, const Int& NA, const Int& NB, const Int& NC, const Int& NN, const Int& RA, const Int& RB,
             const Int& RC, const Real& W, const Int& SWITCH, const Real& TM, const Int& NEXTRA) {
    const Blocks b = take_blocks(kFp);
    const Int base = b.STOR - 1, f = b.STORF;
    const Nodes nd{SS, {NA, NB, NC}, NN, {RA, RB, RC}};
    if (set_up_phase()) set_up(base, f, nd, W, SWITCH, NEXTRA);
    auto P = [&](Int k) -> Real& { return STOR(base + k); };

    InducConst c{.n = NEXTRA + 2, .r = {}, .x = {}, .wb = P(kWb), .m = P(kM), .d = P(kD)};
    for (Int k = 0; k < 5; ++k) c.r[static_cast<std::size_t>(k)] = P(kR + k);
    for (Int k = 0; k < 12; ++k) c.x[static_cast<std::size_t>(k)] = P(kX + k);
    const Real j = 0.577350269189626 * P(kV), ib = P(kS) / (3.0 * j), kr = P(kK);

    auto volt = [&](Int node) { return node != 0 ? VNODE(node, SS) : 0.0; };
    const Real vn = volt(NN);
    InducInput in{.v = {}, .u = {}, .speed_switch = SWITCH, .w = W, .tm = TM};
    for (Int k = 0; k < 3; ++k) {
        in.v[static_cast<std::size_t>(k)] = (volt(nd.phase[k]) - vn) / j;
        in.u[static_cast<std::size_t>(k)] = volt(nd.rotor[k]) * kr / j;
    }
    const InducOutput out = induc_step(base, kSlots, c, in, factors, base, integration_error);

    const Real g2 = P(kG2), gr = P(kGr), gzb = P(kInvZb);
    for (Int k = 0; k < 3; ++k) {
        norton_conductance(nd.phase[k], SS, g2);
        norton_conductance(nd.rotor[k], SS, gr);
    }
    norton_conductance(NN, SS, gzb);

    const Real a = STORF(f + kA), bs = STORF(f + kBs), bsr = STORF(f + kBsr);
    const Real cur = ib * out.ramp;
    Real hsum = 0.0;
    for (Int k = 0; k < 3; ++k) {
        Real& h = STORF(f + kHist + k);
        const Int node = nd.phase[k];
        if (node != 0) {
            const Real vx = VNODE(node, SS);
            h = a * h - bs * (vx - vn);
            norton_current(node, SS, g2 * vx - h - cur * out.i[static_cast<std::size_t>(k)]);
        }
        hsum += h;
    }
    norton_current(NN, SS, hsum + vn * gzb + 3.0 * out.i0 * cur);

    const Real irot[3] = {ib * kr * out.id2, (-out.id2 - 1.732050807568877 * out.iq2) * 0.5 * ib * kr,
                          (1.732050807568877 * out.iq2 - out.id2) * 0.5 * ib * kr};
    Real e[3] = {0.0, 0.0, 0.0};
    for (Int k = 0; k < 3; ++k) {
        const Int node = nd.rotor[k];
        if (node == 0) continue;
        Real& h = STORF(f + kRHist + k);
        const Real vx = VNODE(node, SS);
        h = a * h - bsr * vx;
        e[k] = gr * vx - irot[k] - h;
    }
    const Real em = (e[0] + e[1] + e[2]) / 3.0;
    for (Int k = 0; k < 3; ++k) norton_current(nd.rotor[k], SS, e[k] - em);
}

}  // namespace kesta
