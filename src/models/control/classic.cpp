// The classic control functions.
//
// Storage: each call takes its fixed block of STOR at NEXC + 1 (RATELIMF one word of
// STORF at NSTORF) on every call, whatever branch it takes, so each call site owns
// the same words every step. On the time-zero step of a data start a function sets
// its words and then computes its output in the same call; later (and after a
// snapshot start) it continues from the stored words. Values stored at time zero
// (RATELIM's step limits, the half step of INTEGL and PICTRL, ROT3PH's coefficients)
// are not taken again when the arguments change.
//
// Signals, gains, limits and rates carry the signs the caller gives; only RATELIMF
// takes its rates by magnitude.
//
// First-order rule (REALPOLE, WASHOUT): for 5 DELT >= |T| the lag is advanced exactly
// for an input held over the step, a = 1 - exp(-DELT/T) (a = 1 for |T| < 1e-20);
// above that by the trapezoidal rule with h = DELT/(2T).
#include "models/control/classic.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "run/blocks.hpp"
#include "run/messages.hpp"
#include "run/records.hpp"
#include "run/run.hpp"

namespace kesta {

namespace {

// The first-order rule for T: exact with a = k, or trapezoidal with h = k.
struct FirstOrder {
    bool exact;
    Real k;
};
FirstOrder first_order(const Real T) {
    if (5.0 * DELT >= std::fabs(T)) return {true, std::fabs(T) < 1e-20 ? 1.0 : 1.0 - std::exp(-DELT / T)};
    return {false, 0.5 * DELT / T};
}

// max(LO, min(HI, y)): LO wins when the limits cross.
Real clamp_lo_last(const Real LO, const Real HI, const Real y) { return std::max(LO, std::min(HI, y)); }

// Time constants below this count as zero.
constexpr Real kTiny = 1e-20;

// The clamped trapezoidal integral of X/T shared by INTEGL and PICTRL, in three
// words from s: the last increment half, the last output, DELT/2 (taken at time
// zero). T is taken as 1 when |T| < 1e-20; the first output is Y0.
namespace integral {
enum : Int { kHalf = 0, kOut = 1, kHalfStep = 2 };
constexpr Int kWords = 3;
}  // namespace integral

Real clamped_integral(const Int s, const Real Y0, const Real LO, const Real HI, const Real T, const Real X) {
    using namespace integral;
    if (TIMEZERO) STOR(s + kHalfStep) = 0.5 * DELT;
    const Real t = std::fabs(T) < kTiny ? 1.0 : T;
    const Real e = X * STOR(s + kHalfStep) / t;
    Real y = TIMEZERO ? Y0 : STOR(s + kOut) + STOR(s + kHalf) + e;
    STOR(s + kHalf) = e;
    y = clamp_lo_last(LO, HI, y);
    STOR(s + kOut) = y;
    return y;
}

}  // namespace

// y = G/(1 + sT) applied to X. Words: u - y and y of the last step (0 and G X at time
// zero, so the first output is G X). Exact: y = y' + a (u - y'); trapezoidal:
// y = (h (u' - y' + u) + y')/(1 + h), with u = G X.
Real REALPOLE(const Real& G, const Real& T, const Real& X) {
    constexpr Footprint kFootprint{.STOR = 2};
    return realpole_at(take_blocks(kFootprint).STOR, G, T, X);
}

Real realpole_at(const Int s, const Real G, const Real T, const Real X) {
    enum : Int { kErr = 0, kOut = 1 };
    const Real u = G * X;
    if (TIMEZERO) {
        STOR(s + kErr) = 0.0;
        STOR(s + kOut) = u;
    }
    const FirstOrder r = first_order(T);
    const Real last = STOR(s + kOut);
    const Real y = r.exact ? last + r.k * (u - last) : (r.k * (STOR(s + kErr) + u) + last) / (1.0 + r.k);
    STOR(s + kErr) = u - y;
    STOR(s + kOut) = y;
    return y;
}

// X - f with f the first-order lag of X (time constant T). Words: f and X - f of the
// last step (X and 0 at time zero, so the first result is 0).
Real WASHOUT(const Real& T, const Real& X) {
    constexpr Footprint kFootprint{.STOR = 2};
    enum : Int { kLag = 0, kErr = 1 };
    const Int s = take_blocks(kFootprint).STOR;
    if (TIMEZERO) {
        STOR(s + kLag) = X;
        STOR(s + kErr) = 0.0;
    }
    const FirstOrder r = first_order(T);
    const Real last = STOR(s + kLag);
    const Real f = r.exact ? last + r.k * (X - last) : (r.k * (STOR(s + kErr) + X) + last) / (1.0 + r.k);
    STOR(s + kLag) = f;
    STOR(s + kErr) = X - f;
    return X - f;
}

// G(1 + sT1)/(1 + sT2) as y = z + (T1/T2) u, u = G X, with the lag state z following
// ((1 - T1/T2) u - z)/T2. Words: the rate of z (or the last u) and z; at time zero 0
// and (1 - T1/T2) u (u when |T2| < 1e-20). For |T2| > 5 DELT z is advanced by the
// mean of its last two rates; for |T2| < 1e-20 y = u + T1 (u - u')/DELT; between,
// exactly for a held input.
Real LEADLAG(const Real& T1, const Real& T2, const Real& G, const Real& X) {
    constexpr Footprint kFootprint{.STOR = 2};
    enum : Int { kRate = 0, kLag = 1 };
    const Int s = take_blocks(kFootprint).STOR;
    const Real u = G * X;
    const bool tiny = std::fabs(T2) < kTiny;
    if (TIMEZERO) {
        STOR(s + kRate) = 0.0;
        STOR(s + kLag) = tiny ? u : u * (1.0 - T1 / T2);
    }
    const Real z = STOR(s + kLag);
    if (std::fabs(T2) > 5.0 * DELT) {
        const Real lead = T1 * u / T2;
        const Real rate = (u - z - lead) / T2;
        STOR(s + kLag) = z + 0.5 * DELT * (STOR(s + kRate) + rate);
        STOR(s + kRate) = rate;
        return z + lead;
    }
    if (tiny) {
        STOR(s + kRate) = u;
        STOR(s + kLag) = u;
        return u + T1 * (u - z) / DELT;
    }
    const Real g = (1.0 - T1 / T2) * u;
    const Real znew = z + (g - z) * (1.0 - std::exp(-DELT / T2));
    STOR(s + kLag) = znew;
    STOR(s + kRate) = (g - znew) / T2;
    return znew + T1 * u / T2;
}

// G W^2/(s^2 + 2 zeta W s + W^2) in the states x1 (rate) and x2 (output):
// x2' = |W| x1, x1' = |W| (G X - 2 zeta' x1 - x2). Words: x1 of the step before last,
// x1, x2, x2 of the step before last, zeta' = DELT |W| + zeta (zeta = Z for |Z| <= 1,
// else 0.5/|Z|, Z then being a quality factor). At time zero x1 = 0 and x2 = G X in
// both steps, so a block started on a constant input stays in steady state. The
// output, from the states before their update, by KIND: 1 (and any other) x2,
// 2 x1, 3 r, 4 x1 + x2, 5 x2 + r, 6 x1 + r, 7 x2 - x1, 8 x2 - r, 9 x1 - r, with
// r = G X - 2 zeta' x1 - x2. The states then advance by the explicit second-order
// backward formula x = 4/3 x - 1/3 x'' + 2/3 DELT f, coefficients to the digits given.
Real SECORD(const Int& KIND, const Real& G, const Real& Z, const Real& W, const Real& X) {
    constexpr Footprint kFootprint{.STOR = 5};
    return secord_at(take_blocks(kFootprint).STOR, KIND, G, Z, W, X);
}

Real secord_at(const Int s, const Int KIND, const Real G, const Real Z, const Real W, const Real X) {
    enum : Int { kRateOld = 0, kRate = 1, kOut = 2, kOutOld = 3, kDamp = 4 };
    const Real w = std::fabs(W);
    const Real u = G * X;
    if (TIMEZERO) {
        STOR(s + kRateOld) = 0.0;
        STOR(s + kRate) = 0.0;
        STOR(s + kOut) = u;
        STOR(s + kOutOld) = u;
        STOR(s + kDamp) = DELT * w + (std::fabs(Z) <= 1.0 ? Z : 0.5 / std::fabs(Z));
    }
    const Real x1 = STOR(s + kRate), x2 = STOR(s + kOut);
    const Real r = u - 2.0 * STOR(s + kDamp) * x1 - x2;
    Real y = x2;
    switch (KIND) {
        case 2: y = x1; break;
        case 3: y = r; break;
        case 4: y = x1 + x2; break;
        case 5: y = x2 + r; break;
        case 6: y = x1 + r; break;
        case 7: y = x2 - x1; break;
        case 8: y = x2 - r; break;
        case 9: y = x1 - r; break;
        default: break;
    }
    const Real x1new = 1.333333 * x1 - 0.3333333 * STOR(s + kRateOld) + 0.6666667 * DELT * w * r;
    const Real x2new = 1.333333 * x2 - 0.333333 * STOR(s + kOutOld) + 0.6666667 * DELT * w * x1;
    STOR(s + kRateOld) = x1;
    STOR(s + kOutOld) = x2;
    STOR(s + kRate) = x1new;
    STOR(s + kOut) = x2new;
    return y;
}

// (G X - (G X)')/DELT. Word: G X of the last step (G X at time zero: the first
// result is 0).
Real DERIV(const Real& G, const Real& X) {
    constexpr Footprint kFootprint{.STOR = 1};
    const Int s = take_blocks(kFootprint).STOR;
    const Real u = G * X;
    if (TIMEZERO) STOR(s) = u;
    const Real d = (u - STOR(s)) / DELT;
    STOR(s) = u;
    return d;
}

// y = y' + (e' + e), e = X DELT/(2T): the trapezoidal integral of X/T, clamped to
// max(LO, min(HI, y)) (LO when LO > HI) and continued from the clamped value; Y0 on
// the time-zero step. Words: e, y and DELT/2.
Real INTEGL(const Real& Y0, const Real& LO, const Real& HI, const Real& T, const Real& X) {
    constexpr Footprint kFootprint{.STOR = integral::kWords};
    const Int s = take_blocks(kFootprint).STOR;
    return clamped_integral(s, Y0, LO, HI, T, X);
}

// y = K X + i, with i the clamped integral of INTEGL (from Y0, clamped to the same
// limits), the result then held by HARDLIM(LO, HI, y). Words as INTEGL's; they are
// cleared at time zero before the integral starts.
Real PICTRL(const Real& K, const Real& T, const Real& LO, const Real& HI, const Real& Y0, const Real& X) {
    constexpr Footprint kFootprint{.STOR = integral::kWords};
    const Int s = take_blocks(kFootprint).STOR;
    if (TIMEZERO) {
        for (Int k = 0; k < integral::kWords; ++k) STOR(s + k) = 0.0;
    }
    const Real i = clamped_integral(s, Y0, LO, HI, T, X);
    return HARDLIM(LO, HI, K * X + i);
}

// Trapezoidal lag y' = (X - y)/T: y = ((X' + X) DELT/2 + (T - DELT/2) y')/(DELT/2 + T),
// then max(LO, min(HI, y)), which the next step continues from. Words: y and X of
// the last step; nothing is set at time zero (both start at the reset's 0). A T of
// exactly -DELT/2 would make the denominator zero: it is taken as T = 0, with a
// warning on the first step.
Real LAGLIM(const Real& X, const Real& T, const Real& LO, const Real& HI) {
    constexpr Footprint kFootprint{.STOR = 2};
    enum : Int { kOut = 0, kIn = 1 };
    const Int s = take_blocks(kFootprint).STOR;
    const Real half = 0.5 * DELT;
    Real t = T;
    if (half + t == 0.0) {
        if (FIRSTSTEP) {
            FixedRecord m;
            m.text("LAGLIM: time constant T =").ES(T, 13, 5).text(" s makes DELT/2 + T zero; T = 0 is used.");
            COMPWARN(COMPINST, COMPMOD, 1, m.str());
        }
        t = 0.0;
    }
    Real y = ((STOR(s + kIn) + X) * half + (t - half) * STOR(s + kOut)) / (half + t);
    y = clamp_lo_last(LO, HI, y);
    STOR(s + kOut) = y;
    STOR(s + kIn) = X;
    return y;
}

// The last output y' moves towards X by at most RUP DELT up and RDN DELT down per
// step (the rates with their signs); a change within the limit passes unchanged.
// Words: RUP DELT, RDN DELT (taken at time zero) and y' (X at time zero).
Real RATELIM(const Real& RUP, const Real& RDN, const Real& X) {
    constexpr Footprint kFootprint{.STOR = 3};
    enum : Int { kUp = 0, kDown = 1, kOut = 2 };
    const Int s = take_blocks(kFootprint).STOR;
    if (TIMEZERO) {
        STOR(s + kUp) = RUP * DELT;
        STOR(s + kDown) = RDN * DELT;
        STOR(s + kOut) = X;
    }
    const Real last = STOR(s + kOut);
    const Real d = X - last;
    Real y = X;
    if (d < 0.0) {
        if (STOR(s + kDown) < std::fabs(d)) y = last - STOR(s + kDown);
    } else if (d > STOR(s + kUp)) {
        y = last + STOR(s + kUp);
    }
    STOR(s + kOut) = y;
    return y;
}

// As RATELIM with |RUP| DELT and |RDN| DELT taken every step. Word (STORF): the last
// output (X at time zero).
void RATELIMF(const Real& RUP, const Real& RDN, const Real& X, Real& Y) {
    constexpr Footprint kFootprint{.STORF = 1};
    const Int p = take_blocks(kFootprint).STORF;
    if (TIMEZERO) STORF(p) = X;
    const Real last = STORF(p);
    const Real d = X - last;
    Real y = X;
    if (d < 0.0) {
        const Real b = std::fabs(RDN) * DELT;
        if (std::fabs(d) > b) y = last - b;
    } else {
        const Real a = std::fabs(RUP) * DELT;
        if (d > a) y = last + a;
    }
    STORF(p) = y;
    Y = y;
}

Real HARDLIM(const Real& LO, const Real& HI, const Real& X) {
    if (X > HI) return HI;
    if (LO > X) return LO;
    return X;
}

Real LINRAMP(const Real& X, const Real& X1, const Real& Y1, const Real& X2, const Real& Y2) {
    if (X1 >= X) return Y1;
    if (X < X2 && std::fabs(X2 - X1) > kTiny) return Y1 + (Y2 - Y1) * (X - X1) / (X2 - X1);
    return Y2;
}

// One step of rotation of a balanced set at F Hz, c = 2 pi F DELT:
// A2 = k1 A + k2 (C - B), B2 = k1 B + k2 (A - C), C2 = k1 C + k2 (B - A), with
// k1 = 1 - c^2 and k2 = c/sqrt(3) (words, taken at time zero). For a balanced set
// this advances the phase by atan(c/k1) with the gain sqrt(k1^2 + c^2).
void ROT3PH(const Real& A, const Real& B, const Real& C, Real& A2, Real& B2, Real& C2, const Real& F) {
    constexpr Footprint kFootprint{.STOR = 2};
    enum : Int { kDirect = 0, kCross = 1 };
    const Int s = take_blocks(kFootprint).STOR;
    if (TIMEZERO) {
        const Real c = 2.0 * std::numbers::pi * F * DELT;
        STOR(s + kDirect) = 1.0 - c * c;
        STOR(s + kCross) = 0.577350269189626 * c;
    }
    const Real k1 = STOR(s + kDirect), k2 = STOR(s + kCross);
    const Real a = A, b = B, c = C;  // the outputs may be the inputs
    A2 = k1 * a + k2 * (c - b);
    B2 = k1 * b + k2 * (a - c);
    C2 = k1 * c + k2 * (b - a);
}

}  // namespace kesta
