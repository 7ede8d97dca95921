// Source set-up (SRC1_SETUP, SRC3_SETUP) and impedance conversions (SOURCE3R,
// SER2PAR, PAR2SER).
//
// Equation: a source E behind an impedance Z delivers S = P + jQ at its terminal
// V/ANG: I = conj(S / V/ANG), E = V/ANG + Z I, with w = 2 pi F and
//   ZTYPE 1  Z = R
//         2  Z = R + (Rp || jwL)          (R alone when Rp or L is not above 1e-10)
//         3  Z = R + j(wL - 1e6/(w C))    (R + jwL when C is not above 1e-10)
//         4  Z = jwL
//         5  Z = -j 1e6/(w C)             (0 when C is not above 1e-10)
//   other    Z = 0
// with C in microfarads. A DC source drops R P/V across R (ZTYPE 1 and 2) and
// nothing otherwise. A terminal voltage of 0 (|V| <= 1e-20) can deliver no power:
// with P = Q = 0 the source is E = 0, otherwise the run stops.
//
// Storage: RTCF 4 per set-up call, read back by the source call of the run:
//   +0 peak |E| sqrt(2) (AC) or E (DC), +1 w (0 for DC), +2 arg E in rad (0 for DC),
//   +3 TRAMP.
#include "models/elements/srcsetup.hpp"

#include <cmath>
#include <complex>
#include <string>

#include "run/blocks.hpp"
#include "run/convert.hpp"
#include "run/messages.hpp"
#include "run/records.hpp"
#include "run/run.hpp"

namespace kesta {

namespace {

using Cplx = std::complex<Real>;

constexpr Real kTwoPi = 6.283185307179586;
constexpr Real kSqrt2 = 1.414213562373095;
constexpr Real kTiny = 1e-20;
constexpr Real kSmall = 1e-10;

constexpr Footprint kFootprint{.RTCF = 4};
enum : Int { kMag = 0, kOmega = 1, kPhase = 2, kRamp = 3 };

Cplx impedance(const Int ztype, const Real w, const Real r, const Real l, const Real x3) {
    switch (ztype) {
        case 1: return r;
        case 2: {
            if (x3 <= kSmall || l <= kSmall) return r;
            const Real x = w * l;
            const Real gp = 1.0 / x3, gx = 1.0 / x;
            const Real mag = 1.0 / std::sqrt(gp * gp + gx * gx);
            return r + std::polar(mag, std::atan2(x3, x));
        }
        case 3: return x3 <= kSmall ? Cplx(r, w * l) : Cplx(r, w * l - 1e6 / (w * x3));
        case 4: return {0.0, w * l};
        case 5: return x3 <= kSmall ? Cplx(0.0) : Cplx(0.0, -1e6 / (w * x3));
        default: return 0.0;
    }
}

// A terminal voltage of 0 delivers no power; asked for some, the run stops.
void check_terminal(const char* routine, const Real v, const Real p, const Real q) {
    if (std::fabs(v) > kTiny || (std::fabs(p) <= kTiny && std::fabs(q) <= kTiny)) return;
    FixedRecord m;
    m.text("Source behind an impedance with terminal voltage").ES(v, 13, 5).text(" cannot deliver P =");
    m.ES(p, 13, 5).text(", Q =").ES(q, 13, 5);
    COMPMSG(COMPINST, COMPMOD, 2, 1, m.str());
    ABORTRUN(Text12(routine), 0);
}

// The internal voltage of an AC source behind its impedance, into the block at k.
void ac_behind(const Int k, const Int ztype, const Real v, const Real f, const Real ang, const Real r,
               const Real l, const Real x3, const Real p, const Real q) {
    const Real w = kTwoPi * f;
    const Cplx vt(PCOSD(v, ang), PSIND(v, ang));
    const Real smag = MAGN(p, q);
    // I = conj(S/V): |S|/V at ANG - arg S (none from a terminal at 0, which delivers nothing).
    const Cplx i = std::fabs(v) > kTiny ? Cplx(PCOSD(smag / v, ang - ANGD(p, q)), PSIND(smag / v, ang - ANGD(p, q)))
                                         : Cplx(0.0);
    const Cplx e = vt + impedance(ztype, w, r, l, x3) * i;
    RTCF(k + kMag) = MAGN(e.real(), e.imag()) * kSqrt2;
    RTCF(k + kOmega) = w;
    RTCF(k + kPhase) = ANGD(e.real(), e.imag()) * DEG2RAD;
}

void warn_negative(const Real v) {
    if (v < 0.0) COMPWARN(COMPINST, COMPMOD, 1, "Negative manitude specified for an AC source");
}

}  // namespace

void SRC1_SETUP(const Int& TYPE, const Int& ZFLAG, const Int& ZTYPE, const Real& V, const Real& F, const Real& ANG,
                const Real& R, const Real& L, const Real& X3, const Real& P, const Real& Q, const Real& TRAMP) {
    const Int k = take_blocks(kFootprint).RTCF;
    const bool ac = TYPE == 1;
    if (ac) warn_negative(V);
    if (ZFLAG == 0) {
        RTCF(k + kMag) = ac ? V * kSqrt2 : V;
        RTCF(k + kPhase) = ac ? ANG * DEG2RAD : 0.0;
        RTCF(k + kOmega) = ac ? kTwoPi * F : 0.0;
    } else if (ac) {
        check_terminal("SRC1_SETUP", V, P, Q);
        ac_behind(k, ZTYPE, V, F, ANG, R, L, X3, P, Q);
    } else {
        // Only the resistance drops a direct current's voltage; with ZTYPE 2 the
        // inductance carries it past Rp.
        const bool resistive = ZTYPE == 1 || ZTYPE == 2;
        if (resistive) check_terminal("SRC1_SETUP", V, P, 0.0);
        RTCF(k + kMag) = resistive && std::fabs(V) > kTiny ? V + R * P / V : V;
        RTCF(k + kOmega) = 0.0;
        RTCF(k + kPhase) = 0.0;
    }
    RTCF(k + kRamp) = TRAMP;
}

void SRC3_SETUP(const Int& ZTYPE, const Real& VLL, const Real& F, const Real& ANG, const Real& R, const Real& L,
                const Real& X3, const Real& P, const Real& Q, const Real& KV, const Real& KS, const Real& TRAMP) {
    const Int k = take_blocks(kFootprint).RTCF;
    const Real v = VLL * 0.577350269189626 * KV;
    const Real p = P * KS * 0.333333333333333, q = Q * KS * 0.333333333333333;
    warn_negative(v);
    check_terminal("SRC3_SETUP", v, p, q);
    ac_behind(k, ZTYPE, v, F, ANG, R, L, X3, p, q);
    RTCF(k + kRamp) = TRAMP;
}

void SOURCE3R(const Int& MODE, const Int& ZERO, const Real& A1, const Real& B1, const Real& A0, const Real& B0,
              const Real& F, Real& R1, Real& L1, Real& R0, Real& L0) {
    const bool polar = MODE == 1;
    const char* fault = nullptr;
    if (A1 <= kTiny && (polar || B1 <= kTiny)) {
        fault = "Positive sequence impedance too small";
    } else if (F <= kTiny) {
        fault = "Frequency too small";
    }
    if (fault) {
        COMPMSG(COMPINST, COMPMOD, 2, 1, fault);
        ABORTRUN(Text12("SOURCE3R"), 0);
    }
    const Real w = kTwoPi * F;
    R0 = L0 = 0.0;
    if (polar) {
        // Positive sequence as series R-L, zero sequence as a parallel R-L pair.
        if (B1 <= 0.0) {
            R1 = A1, L1 = 0.0;
        } else if (B1 >= 90.0) {
            R1 = 0.0, L1 = A1 / w;
        } else {
            R1 = PCOSD(A1, B1), L1 = PSIND(A1, B1) / w;
        }
        if (ZERO == 1) {
            if (B0 <= 0.0) {
                R0 = A0, L0 = 0.0;
            } else if (B0 >= 90.0) {
                R0 = 0.0, L0 = A0 / w;
            } else {
                R0 = A0 / std::cos(B0 * DEG2RAD), L0 = A0 / (w * std::sin(B0 * DEG2RAD));
            }
        }
    } else {
        R1 = A1, L1 = B1 / w;
        if (ZERO == 1) {
            const Real s = A0 * A0 + B0 * B0;
            R0 = A0 <= kSmall ? 1e10 : s / A0;
            L0 = B0 <= kSmall ? 1e10 : s / (B0 * w);
        }
    }
}

void SER2PAR(const Real& R, const Real& X, Real& RP, Real& XP) {
    const Real s = R * R + X * X;
    if (s <= 1e-6) {
        RP = XP = 0.0;
        return;
    }
    RP = std::fabs(R) > 1e-6 ? s / R : 1e6;
    XP = std::fabs(X) > 1e-6 ? s / X : 1e6;
}

void PAR2SER(const Real& RP, const Real& XP, Real& R, Real& X) {
    const Real c = RP > 1e-6 && XP > 1e-6 ? RP * XP / (RP * RP + XP * XP) : 0.0;
    R = XP * c;
    X = RP * c;
}

}  // namespace kesta
