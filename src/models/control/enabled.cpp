// First-order blocks with enable and reset.
//
// Gap rule: a block counts its disabled calls; the enabled call after them advances
// over n = count + 1 steps at once, exactly for an input held over the gap, with
// the factor exp(-n DELT/T). The factor is kept with the T and the n it was made
// for and made again only when T moves by 1e-10 or more or n differs, so a block
// enabled every step computes its exponential once. A disabled call holds the
// output (RESET loads Y0) and touches neither the factor nor its T and n.
//
// Older family (STOR, from NEXC + 1; ENABLE and RESET count only when 1). Words:
// s1 the last input, s2 the output (PI_ER: the integral), s3 the T of the factor,
// s4 the factor, s5 1/T' (WASH_ER, LEADLAG_ER), s6 the disabled count, s7 the n of
// the factor, s8 unused, s9 (PI_ER) the proportional part; 8 words, 9 for PI_ER.
// Nothing is set at time zero: the words start from the reset's zeros.
//   LAG_ER      y = s2 g + (1 - g) G X,                g = exp(-n DELT/T) (0 for |T| < 1e-20)
//   WASH_ER     y = (h G (X - s1) + s2) g,             h = 1/T', g = exp(-n DELT h)
//   LEADLAG_ER  y = (G T1 l (X - s1) + s2) g + (1 - g) G X,   l = 1/T2', g = exp(-n DELT l)
//   INTEG_ER    y = m (s1 + X) + s2, clamped,          m = n DELT/(2T) (0 for |T| < 1e-20)
//   PI_ER       i = m (s1 + X) + s2, clamped; y = HARDLIM(LO, HI, KP X + i)
// T' and T2' are T and T2 raised to DELT when their magnitude is below DELT. An
// enabled reset gives Y0 (PI_ER: the integral Y0 - KP X); LEADLAG_ER then keeps
// Y0/G as its last input (0 for |G| < 1e-10), the input that holds Y0. A disabled
// reset stores X and Y0 (PI_ER Y0 minus the held proportional part) unclamped.
// The clamps are max(LO, min(HI, y)).
//
// Newer family (STORI c0 the disabled count, c1 the n of the factor; STORF f0 the
// last input, f1 the state z = y/G, f2 the T of the factor, f3 the factor C,
// LEADLAG_ERL f4 = C/T2, then the output y = G z; 5 STORF words, 6 for
// LEADLAG_ERL; any non-zero flag counts):
//   LAG_ERL     z = f1 C + (1 - C) X,                  C = exp(-n DELT/T) (0 for |T| < 1e-20)
//   WASH_ERL    z = (X - f0 + f1) C
//   LEADLAG_ERL z = f1 C + (1 - C) X + D T1 (X - f0),   C = exp(-n DELT/T2), D = C/T2
//                                                       (C = 0, D = 1/(n DELT) for |T2| < 1e-20)
// RESET gives z = Y0/G (0 for |G| <= 1e-38); the time-zero step starts from
// z = X (the washout from 0). LIMIT holds z within [LO/G, HI/G] by HARDLIM, so a
// positive G keeps y within [LO, HI]; a disabled reset or time-zero step holds the
// output value itself. Disabled on the time-zero step the block sets its output
// (and, but for the washout, its state) from X.
#include "models/control/enabled.hpp"

#include <algorithm>
#include <cmath>

#include "models/control/classic.hpp"
#include "run/blocks.hpp"
#include "run/run.hpp"

namespace kesta {

namespace {

constexpr Real kTiny = 1e-20;  // time constants below count as zero

// The factor for T over n steps, made again only when T or n differs from those it
// was made for (tc, nk); the companion word, where a block keeps one, comes with it.
template <class N, class Make>
Real held_factor(Real& tc, N& nk, Real& factor, const Real T, const Int n, Make make) {
    if (std::fabs(T - tc) >= 1e-10 || n != nk) {
        tc = T;
        nk = static_cast<N>(n);
        factor = make();
    }
    return factor;
}

// T raised to DELT when its magnitude is below DELT.
Real at_least_a_step(const Real T) { return std::fabs(T) < DELT ? DELT : T; }

Real clamp_lo_last(const Real LO, const Real HI, const Real y) { return std::max(LO, std::min(HI, y)); }

namespace older {
enum : Int { kIn = 0, kOut = 1, kTc = 2, kFactor = 3, kRate = 4, kCount = 5, kFactorN = 6, kProp = 8 };
constexpr Footprint kFootprint{.STOR = 8};
constexpr Footprint kPiFootprint{.STOR = 9};

// The disabled call: RESET = 1 stores X and `held` (the value to hold), the count
// goes up, the held output comes back.
Real hold(const Int s, const Real X, const Real held, const Int RESET) {
    if (RESET == 1) {
        STOR(s + kIn) = X;
        STOR(s + kOut) = held;
    }
    STOR(s + kCount) += 1.0;
    return STOR(s + kOut);
}

Int gap(const Int s) { return static_cast<Int>(STOR(s + kCount)) + 1; }

Real factor(const Int s, const Real T, const Int n, auto make) {
    return held_factor(STOR(s + kTc), STOR(s + kFactorN), STOR(s + kFactor), T, n, make);
}

// The enabled call's end: the last input, the output, the count back to 0.
Real advance(const Int s, const Real in, const Real y) {
    STOR(s + kIn) = in;
    STOR(s + kOut) = y;
    STOR(s + kCount) = 0.0;
    return y;
}

// The exact step of the lag with the time constant Tp (held at least DELT) over n
// steps; 1/Tp in s5.
Real rate_factor(const Int s, const Real T, const Int n) {
    return factor(s, T, n, [&] {
        const Real h = 1.0 / at_least_a_step(T);
        STOR(s + kRate) = h;
        return std::exp(-DELT * n * h);
    });
}

// The trapezoidal half-sum weight of INTEG_ER and PI_ER over n steps.
Real integral_factor(const Int s, const Real T, const Int n) {
    return factor(s, T, n, [&] { return std::fabs(T) < kTiny ? 0.0 : n * DELT * 0.5 / T; });
}
}  // namespace older

namespace newer {
enum : Int { kCount = 0, kFactorN = 1 };                    // STORI
enum : Int { kIn = 0, kState = 1, kTc = 2, kFactor = 3, kLead = 4 };  // STORF; the output is the last word
constexpr Footprint kFootprint{.STORI = 2, .STORF = 5};
constexpr Footprint kLeadFootprint{.STORI = 2, .STORF = 6};

enum class Kind { Lag, Wash, LeadLag };

Real block(const Kind kind, const Int RESET, const Int ENABLE, const Int LIMIT, const Real T1, const Real T,
           const Real G, const Real X, const Real Y0, const Real LO, const Real HI) {
    const Blocks b = take_blocks(kind == Kind::LeadLag ? kLeadFootprint : kFootprint);
    const Int c = b.STORI, f = b.STORF;
    const Int out = f + (kind == Kind::LeadLag ? kLeadFootprint : kFootprint).STORF - 1;
    const bool wash = kind == Kind::Wash;
    const Real ig = std::fabs(G) > 1e-38 ? 1.0 / G : 0.0;
    if (ENABLE == 0) {
        if (RESET != 0) {
            const Real z = ig * (LIMIT != 0 ? HARDLIM(LO, HI, Y0) : Y0);
            STORF(f + kState) = z;
            STORF(out) = G * z;
        } else if (TIMEZERO) {
            const Real z = LIMIT != 0 ? ig * HARDLIM(LO, HI, wash ? 0.0 : G * X) : (wash ? 0.0 : X);
            if (!wash) STORF(f + kState) = z;
            STORF(out) = G * z;
        }
        STORI(c + kCount) += 1;
        return STORF(out);
    }
    const Int n = STORI(c + kCount) + 1;
    const Real C = held_factor(STORF(f + kTc), STORI(c + kFactorN), STORF(f + kFactor), T, n, [&] {
        if (std::fabs(T) < kTiny) {
            if (kind == Kind::LeadLag) STORF(f + kLead) = 1.0 / (n * DELT);
            return 0.0;
        }
        const Real e = std::exp(-DELT * n / T);
        if (kind == Kind::LeadLag) STORF(f + kLead) = e / T;
        return e;
    });
    const Real f0 = STORF(f + kIn), f1 = STORF(f + kState);
    Real z = 0.0;
    if (RESET != 0) {
        z = ig * Y0;
    } else if (TIMEZERO) {
        z = wash ? 0.0 : X;
    } else if (kind == Kind::Lag) {
        z = f1 * C + (1.0 - C) * X;
    } else if (wash) {
        z = (X - f0 + f1) * C;
    } else {
        z = f1 * C + (1.0 - C) * X + STORF(f + kLead) * T1 * (X - f0);
    }
    if (LIMIT != 0) z = HARDLIM(ig * LO, ig * HI, z);
    STORF(f + kIn) = X;
    STORF(f + kState) = z;
    STORF(out) = G * z;
    STORI(c + kCount) = 0;
    return STORF(out);
}
}  // namespace newer

}  // namespace

Real LAG_ER(const Real& G, const Real& T, const Real& X, const Real& Y0, const Int& RESET, const Int& ENABLE) {
    using namespace older;
    const Int s = take_blocks(kFootprint).STOR;
    if (ENABLE != 1) return hold(s, X, Y0, RESET);
    const Int n = gap(s);
    const Real g = factor(s, T, n, [&] { return std::fabs(T) < kTiny ? 0.0 : std::exp(-DELT * n / T); });
    return advance(s, X, RESET == 1 ? Y0 : STOR(s + kOut) * g + (1.0 - g) * G * X);
}

Real WASH_ER(const Real& G, const Real& T, const Real& X, const Real& Y0, const Int& RESET, const Int& ENABLE) {
    using namespace older;
    const Int s = take_blocks(kFootprint).STOR;
    if (ENABLE != 1) return hold(s, X, Y0, RESET);
    const Real g = rate_factor(s, T, gap(s));
    const Real h = STOR(s + kRate);
    return advance(s, X, RESET == 1 ? Y0 : (h * G * (X - STOR(s + kIn)) + STOR(s + kOut)) * g);
}

Real LEADLAG_ER(const Real& T1, const Real& T2, const Real& G, const Real& X, const Real& Y0, const Int& RESET,
                const Int& ENABLE) {
    using namespace older;
    const Int s = take_blocks(kFootprint).STOR;
    if (ENABLE != 1) return hold(s, X, Y0, RESET);
    const Real g = rate_factor(s, T2, gap(s));
    if (RESET == 1) return advance(s, std::fabs(G) < 1e-10 ? 0.0 : Y0 / G, Y0);
    const Real l = STOR(s + kRate);
    return advance(s, X, (G * T1 * l * (X - STOR(s + kIn)) + STOR(s + kOut)) * g + (1.0 - g) * G * X);
}

Real INTEG_ER(const Real& Y0, const Real& LO, const Real& HI, const Real& T, const Real& X, const Int& RESET,
              const Int& ENABLE) {
    using namespace older;
    const Int s = take_blocks(kFootprint).STOR;
    if (ENABLE != 1) return hold(s, X, Y0, RESET);
    const Real m = integral_factor(s, T, gap(s));
    const Real y = RESET == 1 ? Y0 : m * (STOR(s + kIn) + X) + STOR(s + kOut);
    return advance(s, X, clamp_lo_last(LO, HI, y));
}

Real PI_ER(const Real& KP, const Real& T, const Real& LO, const Real& HI, const Real& Y0, const Real& X,
           const Int& RESET, const Int& ENABLE) {
    using namespace older;
    const Int s = take_blocks(kPiFootprint).STOR;
    if (ENABLE != 1) {
        const Real p = STOR(s + kProp);
        return HARDLIM(LO, HI, p + hold(s, X, Y0 - p, RESET));
    }
    const Real p = KP * X;
    STOR(s + kProp) = p;
    const Real m = integral_factor(s, T, gap(s));
    const Real i = clamp_lo_last(LO, HI, RESET == 1 ? Y0 - p : m * (STOR(s + kIn) + X) + STOR(s + kOut));
    return HARDLIM(LO, HI, p + advance(s, X, i));
}

Real LAG_ERL(const Int& RESET, const Int& ENABLE, const Int& LIMIT, const Real& G, const Real& T, const Real& X,
             const Real& Y0, const Real& LO, const Real& HI) {
    return newer::block(newer::Kind::Lag, RESET, ENABLE, LIMIT, 0.0, T, G, X, Y0, LO, HI);
}

Real WASH_ERL(const Int& RESET, const Int& ENABLE, const Int& LIMIT, const Real& G, const Real& T, const Real& X,
              const Real& Y0, const Real& LO, const Real& HI) {
    return newer::block(newer::Kind::Wash, RESET, ENABLE, LIMIT, 0.0, T, G, X, Y0, LO, HI);
}

Real LEADLAG_ERL(const Int& RESET, const Int& ENABLE, const Int& LIMIT, const Real& T1, const Real& T2, const Real& G,
                 const Real& X, const Real& Y0, const Real& LO, const Real& HI) {
    return newer::block(newer::Kind::LeadLag, RESET, ENABLE, LIMIT, T1, T2, G, X, Y0, LO, HI);
}

}  // namespace kesta
