// Static var compensator, older one-routine form.
//
// The state model, its prediction of the terminal voltages and the sub-step core
// are those of SVCDYN (svccore.cpp), on this form's own slots. Everything lives in
// the block: the winding matrix arrives as data lines (the lower triangle of lines
// 1-9 mirrored), the network sees three Norton equivalents, each the compensator's
// conductance (GC' + GSH) SCALE, its current, and a damping R-C circuit (R 7 Zb,
// R C = 10 DELT) as its trapezoidal companion: conductance GD = 20/(147 Zb) and the
// history x' = (19/21) x - (2 GD/21) VP on the predicted terminal voltage.
//
// Storage: STOR 389 per call: ROT3PH 2, the block of 375 (slot k at STOR(B + k)),
// FLUXSAT 3 x 2 (slots 376-381), the damping constants and histories (382-387).
#include <cmath>
#include <string>

#include "input/linereader.hpp"
#include "input/unitread.hpp"
#include "models/contract.hpp"
#include "models/control/classic.hpp"
#include "models/powerelec/svc.hpp"
#include "models/powerelec/svcblocks.hpp"
#include "models/powerelec/svccore.hpp"
#include "network/network.hpp"
#include "network/solution.hpp"
#include "run/checks.hpp"
#include "run/convert.hpp"
#include "run/records.hpp"

namespace kesta {

namespace {

constexpr Int kBlock = 375;
enum : Int {
    kLt = 56, kRsnb = 57, kCs = 58, kRon = 59, kRoff = 60, kCstage = 61, kCmin = 62, kRdis = 63,
    kF = 64, kH = 128, kG = 134, kStageRdis = 252, kR9 = 365, kGc = 373, kNcap = 374, kIbase = 375,
    kGd = 382, kHistGain = 383, kHistKeep = 384, kHist = 385,
};
constexpr Int kMaxStages = 10;

constexpr SvcLayout kLayout{
    .vc = 279, .xv = 359, .vd = 273, .ia = 267, .cv = 261, .nstg = 255, .nord = 254, .dir = 253,
    // U7, U8, U9, U10, W1 .. W14, stored as U7, U9, U8, U10, W1, W3, W2, W4, W5, W7,
    // W9, W6, W8, W10, W11, W13, W12, W14 from 234.
    .uw = {234, 236, 235, 237, 238, 240, 239, 241, 242, 245, 243, 246, 244, 247, 248, 250, 249, 251},
};

// One data line of the module's file, read list-directed.
template <class... T>
void read_line(T&... v) {
    RDCMNT();
    UnitRead rd("SVCDATA", 1, "Error while reading data");
    (rd >> ... >> v);
    rd.check();
}

void box(std::initializer_list<const char*> lines) {
    for (const char* l : lines) (FreeRecord() << l).write();
}

// Time zero: the data lines, the limits and the constant slots.
void set_up(Int ss, Int na, Int nb, Int nc, Real mva, Real v1, Real freq, Real gsh, Real scale, Int& nc0, Int b) {
    auto s = [b](Int k) -> Real& { return STOR(b + k); };
    Real L[9][9] = {};
    for (Int i = 0; i < 9; ++i) {
        Real row[9];
        read_line(row[0], row[1], row[2], row[3], row[4], row[5], row[6], row[7], row[8]);
        for (Int c = 0; c <= i; ++c) L[i][c] = L[c][i] = row[c];
    }
    svc_ifc_row(ss, na, nb, nc, L[0][0], L[3][0], L[3][3], gsh, scale, "SVCDATA");
    Real f[64], r9[8];
    svc_state_model(L, f, r9, "SVCDATA");

    Real lt = 0, rsnb = 0, csnb = 0, ron = 0, roff = 0, cs = 0, rdis = 0, cr = 0;
    Int ncap = 0;
    read_line(lt, rsnb, csnb, ron, roff);
    read_line(cs, rdis, ncap, nc0, cr);
    svc_check_stage_counts(ncap, nc0, "SVCDATA", 1);
    if (ncap > kMaxStages) {
        ncap = kMaxStages;
        box({"***************************************************",
             "* WARNING   WARNING   WARNING   WARNING   WARNING *",
             "* ------------------------------------------------*",
             "* The maximum number of capacitor stages entered  *",
             "* in the eleventh line of SVC data in DATAFILE    *",
             "* cannot be greater then 10. Thus, NCAP=10 is set.*",
             "***************************************************"});
    }
    if (nc0 > ncap) {
        nc0 = ncap;
        box({"***************************************************",
             "* WARNING   WARNING   WARNING   WARNING   WARNING *",
             "* ------------------------------------------------*",
             "* The initial number of capacitor stages entered  *",
             "* in the eleventh line of SVC data in DATAFILE    *",
             "* can not be greater then the number of capacitor *",
             "* stages NCAP, thus NC0=NCAP is set.              *",
             "***************************************************"});
    }
    const Real cmin = cr > 0.0 ? 1e-6 * std::max(0.05 * cs, cr) : 1e-6 * cr;
    s(kLt) = lt;
    s(kRsnb) = rsnb;
    s(kCs) = 1e-6 * csnb;
    s(kRon) = ron;
    s(kRoff) = roff;
    s(kCstage) = 1e-6 * cs;
    s(kCmin) = cmin;
    s(kRdis) = rdis;
    s(kStageRdis) = s(kCstage) * rdis;
    s(kNcap) = ncap;
    for (Int n : {na, nb, nc}) norton_node(n, ss);
    const Real h[6] = {1.0 / lt, 0.0, 0.0, 1.0 / lt, -1.0 / lt, -1.0 / lt};
    for (Int k = 0; k < 6; ++k) s(kH + k) = h[k];
    s(kIbase) = 1.732 * mva / v1;
    // G = F B, through the column-major product.
    Real fc[64] = {}, bm[32] = {}, g[32] = {};
    for (Int r = 0; r < 8; ++r)
        for (Int c = 0; c < 8; ++c) fc[r + 8 * c] = f[8 * r + c];
    auto B = [&](Int r, Int c) -> Real& { return bm[(r - 1) + 8 * (c - 1)]; };
    B(4, 1) = 1, B(5, 2) = 1, B(6, 1) = -1, B(6, 2) = -1, B(7, 3) = -1, B(7, 4) = -1, B(8, 4) = -1;
    MATMULS3(fc, bm, 8, 8, 4, g, 1.0);
    const Real zb = v1 * v1 / mva;
    s(kGc) = 5.0 * DELT * (2.0 * 3.14 * freq) / zb;
    for (Int k = 0; k < 64; ++k) s(kF + k) = f[k];
    for (Int r = 0; r < 8; ++r)
        for (Int c = 0; c < 4; ++c) s(kG + 4 * r + c) = g[r + 8 * c];
    for (Int c = 0; c < 8; ++c) s(kR9 + c) = r9[c];
}

}  // namespace

void SVCDATA(const Int& SS, const Int& NA, const Int& NB, const Int& NC, const Real& ALPHA, Int& INCR,
             const Int& ENAB, Int& DIR, Int& NORD, const Int& FIREXT, const Real& KP, const Real& KI,
             const Int& NSUB, const Int& NREF, const Real& MVA, const Real& V1, const Real& FREQ, const Real& XAIR,
             const Real& FKNEE, const Real& GSH, const Real& TFLUX, const Real& SCALE) {
    const Int b = NEXC + 2;  // the block's base once ROT3PH has taken its two slots
    auto s = [b](Int k) -> Real& { return STOR(b + k); };
    const Real zb = V1 * V1 / MVA;
    if (TIMEZERO) {
        // A terminal on ground (0) is allowed; any other must be a node of SS.
        CHKSUBSYS(Text12("SVCDATA"), SS);
        check_nodes("SVCDATA", SS, {NA, NB, NC});
        const Real gd = 20.0 / (147.0 * zb);
        s(kGd) = gd;
        s(kHistGain) = 2.0 * gd / 21.0;
        s(kHistKeep) = 19.0 / 21.0;
    }
    SvcCom& c = SVCCOM;
    ROT3PH(SSVNODE(SS, NA), SSVNODE(SS, NB), SSVNODE(SS, NC), c.VP[0], c.VP[1], c.VP[2], 60.0);

    Int nc0 = 0;
    if (TIMEZERO) set_up(SS, NA, NB, NC, MVA, V1, FREQ, GSH, SCALE, nc0, b);
    svc_load_matrices(s, kF, kG, kH);
    SvcConst k{.lt = s(kLt), .rsnb = s(kRsnb), .csnb = s(kCs), .ron = s(kRon), .roff = s(kRoff),
               .cstage = s(kCstage), .cmin = s(kCmin), .rdis = s(kRdis), .r9 = {}, .ncap = nint(s(kNcap)),
               .nc0 = nc0, .nsub = NSUB, .nref = NREF, .kp = KP, .ki = KI, .discharge = DELT / s(kStageRdis)};
    for (Int j = 0; j < 8; ++j) k.r9[j] = s(kR9 + j);
    svc_substeps(b, kLayout, k, ALPHA, INCR, ENAB, DIR, NORD, FIREXT, "SVCDATA");

    NEXC = b + kBlock;
    const Real gc = s(kGc), gd = s(kGd), ibase = s(kIbase);
    const Int nodes[3] = {NA, NB, NC};
    Real isat[3];
    for (Int p = 0; p < 3; ++p) {
        Real flux = 0.0;
        isat[p] = FLUXSAT(c.VP[p], XAIR, FKNEE, V1, ibase, FREQ, TFLUX, flux);
    }
    for (Int p = 0; p < 3; ++p) {
        Real& x = s(kHist + p);
        x = s(kHistKeep) * x - s(kHistGain) * c.VP[p];
        norton_conductance(nodes[p], SS, (gc + GSH) * SCALE + gd);
        // Disabled, the damping circuits stay in service.
        const Real own = ENAB > 0 ? (isat[p] - s(14 + p) + gc * c.VP[p]) * SCALE : gc * c.VP[p] * SCALE;
        norton_current(nodes[p], SS, own - x);
    }
    NEXC += 6;
}

}  // namespace kesta
