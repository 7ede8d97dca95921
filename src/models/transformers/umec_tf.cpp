// UMEC transformers from nameplate data: UMEC_TF_2WDG, UMEC_TF_3WDG (two forms),
// UMEC_TF_4WDG and the three-phase two-winding UMEC_TF_3P2W. Called once at time
// zero for a magnetic-circuit transformer (TRSATTYP = 1) after the caller has put
// the magnetising curve in UMECIN (fields 9..18 current, 19..28 flux, per unit).
//   The core is per unit of the limb: limb area and length 1, yoke area AR and
//   length Ly; turns = rated voltage (kV), so the flux per turn of 1 pu voltage is
//   bs = sqrt(2) 1000 / w. The unsaturated permeability makes the open-circuit
//   current IM percent of rated: TRMU = (Ly/AR + 2)/(0.01 IM V1 w I1); the curve's
//   current axis scales by hs = sqrt(2) 10 V1 I1/(2 + Ly), the magnetomotive force
//   of the whole path. Each winding's leakage permeance gives XL/2 of the leakage.
// The network model of the magnetic circuit is TRANSFORMER's MODE 3 (UMEC_ADMIT),
// the saturation DSMSAT's. Storage: no storage-family words; UMECIN and TRUMECWDG.
#include <cmath>
#include <initializer_list>

#include "models/transformers/transformers.hpp"
#include "models/transformers/windings.hpp"
#include "run/run.hpp"

namespace kesta {

namespace {

constexpr Real kTwoPi = 6.283185307179586;
constexpr const char* kRatioText = "Unrealistic Ratio of Area or Length.";

void check_core(SetupChecks& c, Int ntrf, Int n, Real mva, std::initializer_list<Real> v,
                std::initializer_list<Real> ratios) {
    c.windings(ntrf, n);
    c.require(mva >= 1e-32, "Unrealistic Transformer MVA Rating.");
    c.positive(v, "Unrealistic Transformer Voltage Rating.");
    c.positive(ratios, kRatioText);
}

// The single-phase core: curve scaling, UMECIN fields 1..8, the windings' turns
// and leakage permeances (leak[k], or XL/(2 w MVA) for all when leak is null).
void single_phase(Int ntrf, Real mva, Real f, Real xl, const Real* v, Int n, Real im, Real ar, Real ly,
                  const Real* leak) {
    const Real w = kTwoPi * f, i1 = mva / v[0], z1 = v[0] / i1, bs = 1414.2135623730949 / w;
    const Real hs = 14.14213562373095 * v[0] * i1 / (2 + ly);
    for (Int p = 1; p <= 10; ++p) {
        UMECIN(8 + p) *= hs;
        UMECIN(18 + p) *= bs;
    }
    UMECIN(1) = 1;
    UMECIN(2) = 1;
    UMECIN(3) = ar;
    UMECIN(4) = ly;
    UMECIN(5) = UMECIN(6) = UMECIN(7) = 0;
    UMECIN(8) = (ly / ar + 2) / (0.01 * im * v[0] * w * i1);
    for (Int k = 1; k <= n; ++k) {
        TRUMECWDG(k, 1) = v[k - 1];
        TRUMECWDG(k, 2) = leak ? leak[k - 1] : z1 * xl / (v[0] * v[0] * 2 * w);
    }
    TRANSFORMER(ntrf, 3);
}

}  // namespace

void UMEC_TF_2WDG(const Int& NTRF, const Real& MVA, const Real& F, const Real& XL, const Real& V1, const Real& V2,
                  const Real& IM, const Real& AR, const Real& LR) {
    SetupChecks c("UMEC_TF_2WDG");
    check_core(c, NTRF, 2, MVA, {V1, V2}, {AR, LR});
    c.finish();
    const Real v[2] = {V1, V2};
    single_phase(NTRF, MVA, F, XL, v, 2, IM, AR, 2 * LR, nullptr);
}

void UMEC_TF_3WDG(const Int& NTRF, const Real& MVA, const Real& F, const Real& XL, const Real& V1, const Real& V2,
                  const Real& V3, const Real& IM, const Real& AR, const Real& LR) {
    SetupChecks c("UMEC_TF_3WDG", true);
    check_core(c, NTRF, 3, MVA, {V1, V2, V3}, {AR, LR});
    const Real v[3] = {V1, V2, V3};
    single_phase(NTRF, MVA, F, XL, v, 3, IM, AR, LR, nullptr);
}

void UMEC_TF_3WDG(const Int& NTRF, const Real& MVA, const Real& F, const Real& X12, const Real& X13,
                  const Real& X23, const Real& V1, const Real& V2, const Real& V3, const Real& IM, const Real& AR,
                  const Real& LR) {
    SetupChecks c("UMEC_TF_3WDG");
    check_core(c, NTRF, 3, MVA, {V1, V2, V3}, {AR, LR});
    c.finish();
    const Real v[3] = {V1, V2, V3}, cw = MVA * (kTwoPi * F);
    const Real leak[3] = {(X12 + X13 - X23) / 2 / cw, (X12 - X13 + X23) / 2 / cw, (X13 - X12 + X23) / 2 / cw};
    single_phase(NTRF, MVA, F, 0.0, v, 3, IM, AR, LR, leak);
}

void UMEC_TF_4WDG(const Int& NTRF, const Real& MVA, const Real& F, const Real& XL, const Real& V1, const Real& V2,
                  const Real& V3, const Real& V4, const Real& IM, const Real& AR, const Real& LR) {
    SetupChecks c("UMEC_TF_4WDG");
    check_core(c, NTRF, 4, MVA, {V1, V2, V3, V4}, {AR, LR});
    c.finish();
    const Real v[4] = {V1, V2, V3, V4};
    single_phase(NTRF, MVA, F, XL, v, 4, IM, AR, 2 * LR, nullptr);
}

void UMEC_TF_3P2W(const Int& NTRF, const Int& CORE, const Real& MVA, const Real& F, const Real& XL, const Real& V1,
                  const Real& V2, const Real& IM, const Real& LY, const Real& AY, const Real& LOR, const Real& AOR) {
    SetupChecks c("UMEC_TF_3P2W");
    check_core(c, NTRF, 6, MVA, {V1, V2}, {AY, LY, AOR, LOR});
    c.finish();
    const Real w = kTwoPi * F, i1 = 0.333333333333333 * MVA / V1, z1 = V1 / i1, bs = 1414.2135623730949 / w;
    const Real c2 = CORE == 2 ? 0.5 : 1.0, s0 = 2 + c2 * 2 * LY / AY, q = 1 / (V1 * w * i1);
    UMECIN(8) = s0 * q / (0.01 * IM);
    for (Int p = 1; p <= 10; ++p) {
        const Real x = UMECIN(8 + p), y = UMECIN(18 + p);
        const Real s = x <= 1e-20 ? s0 : 100 * q * s0 / x;
        UMECIN(8 + p) = y > 1e-20 ? bs * y / s / y : bs * y / s;
        UMECIN(18 + p) = bs * y;
    }
    const Real leak = z1 * XL / (V1 * V1 * 2 * w);
    for (Int k = 1; k <= 6; ++k) {
        TRUMECWDG(k, 1) = k % 2 == 1 ? V1 : V2;
        TRUMECWDG(k, 2) = leak;
    }
    UMECIN(1) = 1;
    UMECIN(2) = 1;
    UMECIN(3) = AY;
    UMECIN(4) = 2 * LY;
    UMECIN(5) = CORE == 2 ? AY / AOR : 1.0;
    UMECIN(6) = CORE == 2 ? 2 * LY / LOR : 1.0;
    UMECIN(7) = leak;
    TRANSFORMER(NTRF, 3);
}

}  // namespace kesta
