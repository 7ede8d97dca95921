// RMS, peak and distortion meters.
//
//   RMSF      (T/2) d(y^2)/dt = X^2 - y^2 by backward differences, a = DELT/T at most
//             1: y the positive root of (1 + a) y^2 - y' y - a X^2 = 0. STOR 3 (y, 2
//             reserved).
//   RMS3      sqrt((A^2 + B^2 + C^2)/3). No storage.
//   VPP3      REALPOLE(0.7407, T) of max(V) - min(V) of three nodes. STOR 2.
//   PEAKHOLD  holds |X| in the first step after each local maximum, no capture
//             within three steps of another, the first 5 ms after a start at the
//             expected peak. STOR 4 (previous |X|, held, next capture time, rising).
//   VMAGF     the largest phase or line voltage over 0.57735 VBASE, through three
//             notches (W0, 2 W0, 6 W0) and a low-pass; MODE < 1.75 first notches
//             each voltage at 628.318 rad/s. STOR 35: the seven SECORD blocks, the
//             input notches' taken in either mode.
//   CRMS*     the input correlated with a unit sine restarted at the input's own
//             zero crossings (5/12 period apart at least): amplitude E/D with both
//             sums losing 0.5 % a step, times 1/sqrt(2), lagged by TM; 0 for the
//             first twelfth of a period. STOR 10 (CRMS11 11), slots below.
//   THD       sqrt(sum of (MAG(k)/MAG(1))^2, k >= 2), in per cent with PCT > 0.
// Ground (node 0) counts 0 V.
#include "models/control/meters.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "models/contract.hpp"
#include "models/control/classic.hpp"
#include "models/control/switching.hpp"
#include "network/solution.hpp"
#include "run/blocks.hpp"
#include "run/checks.hpp"
#include "run/records.hpp"
#include "run/run.hpp"

namespace kesta {

namespace {

Real volts(Int ss, Int node) { return node == 0 ? 0.0 : VNODE(node, ss); }

// Shared by the fundamental-RMS meters: X is the input of the step.
Real fundamental_rms(const char* name, Int words, Real X, Real TM, Real F, Real TF) {
    const Footprint fp{.STOR = words};
    enum : Int { kIn = 0, kStart = 1, kSign = 2, kE = 3, kD = 4, kE2 = 5, kD2 = 6, kAmp = 7, kOut = 8, kFilt = 9, kCopy = 10 };
    const Int s = take_blocks(fp).STOR;
    if (TIMEZERO) {
        if (!(F > 0.0)) refuse_value(name, "The frequency should be greater than zero", "F", F);
        for (Int k = 0; k < words; ++k) STOR(s + k) = 0.0;
        STOR(s + kSign) = 1.0;
    }
    const Real prev = STOR(s + kFilt);
    const Real a = prev + (X - prev) * DELT / std::max(DELT, TF);
    const auto sign = [](Real v) { return v < 0.0 ? -1 : 1; };
    if (sign(a) != sign(prev) && TIME > STOR(s + kStart) + 0.4166666666666667 / F) {
        STOR(s + kStart) = TIME;
        STOR(s + kSign) = -STOR(s + kSign);
        STOR(s + kE) = STOR(s + kE2);
        STOR(s + kD) = STOR(s + kD2);
        STOR(s + kE2) = 0.0;
        STOR(s + kD2) = 0.0;
    }
    const Real r = STOR(s + kSign) * std::sin(2.0 * std::numbers::pi * F * (TIME - STOR(s + kStart)));
    const Real E = (STOR(s + kE) + X * r) * 0.995;
    const Real D = (STOR(s + kD) + r * r) * 0.995;
    const Real h = D >= 0.001 ? E / D * 0.707106781186548 : STOR(s + kAmp);
    const Real o = TIME < 0.08333333333333333 / F ? 0.0
                                                    : STOR(s + kOut) + (h - STOR(s + kOut)) * DELT / std::max(DELT, TM);
    STOR(s + kIn) = X;
    STOR(s + kE) = E;
    STOR(s + kD) = D;
    STOR(s + kE2) = (STOR(s + kE2) + X * r) * 0.995;
    STOR(s + kD2) = (STOR(s + kD2) + r * r) * 0.995;
    STOR(s + kAmp) = h;
    STOR(s + kOut) = o;
    STOR(s + kFilt) = a;
    if (words > kCopy) STOR(s + kCopy) = X;
    return std::fabs(o);
}

}  // namespace

void refuse_value(const char* routine, const char* text, const char* name, const Real v) {
    FixedRecord r;
    r.text(text).text(": ").text(name).text(" =").ES(v, 13, 5);
    model_error(routine, {r.str()});
}

Real rms_filter(Real& s, const Real x, const Real T) {
    const Real a = DELT / std::max(DELT, T);
    const Real y = (s + std::sqrt(s * s + 4.0 * (1.0 + a) * a * (x * x))) * 0.5 / (1.0 + a);
    s = y;
    return y;
}

Real RMSF(const Real& X, const Real& T) {
    constexpr Footprint kFootprint{.STOR = 3};
    const Int s = take_blocks(kFootprint).STOR;
    return rms_filter(STOR(s), X, T);
}

Real RMS3(const Real& A, const Real& B, const Real& C) {
    return std::sqrt((A * A + B * B + C * C) * 0.333333333333333);
}

Real VPP3(const Int& SS, const Int& N1, const Int& N2, const Int& N3, const Real& T) {
    constexpr Footprint kFootprint{.STOR = 2};
    const Int s = take_blocks(kFootprint).STOR;
    if (TIMEZERO) check_nodes("VPP3", SS, {N1, N2, N3});
    const Real v1 = volts(SS, N1), v2 = volts(SS, N2), v3 = volts(SS, N3);
    return realpole_at(s, 0.7407, T, std::max({v1, v2, v3}) - std::min({v1, v2, v3}));
}

Real PEAKHOLD(const Real& X, const Real& P0) {
    constexpr Footprint kFootprint{.STOR = 4};
    enum : Int { kPrev = 0, kHeld = 1, kNext = 2, kRising = 3 };
    const Int s = take_blocks(kFootprint).STOR;
    const Real m = std::fabs(X);
    if (TIMEZERO) {
        STOR(s + kPrev) = 2.0 * P0;
        STOR(s + kHeld) = P0;
        STOR(s + kNext) = X > 0.9 * P0 ? 0.005 : 0.0;
        STOR(s + kRising) = 1.0;
    }
    if (time_reached(STOR(s + kNext))) {
        if (m > STOR(s + kPrev)) {
            STOR(s + kRising) = 0.0;
        } else if (STOR(s + kRising) <= 0.5) {
            STOR(s + kHeld) = m;
            STOR(s + kNext) = TIME + 3.0 * DELT;
            STOR(s + kRising) = 1.0;
        }
    }
    STOR(s + kPrev) = m;
    return STOR(s + kHeld);
}

void VMAGF(const Int& N1, const Int& N2, const Int& N3, const Int& SS, const Real& MODE, const Real& VBASE,
           const Real& W0, Real& Y) {
    constexpr Footprint kFootprint{.STOR = 35};
    constexpr Int kNotch = 0, kOut = 15, kWords = 5;
    const Int s = take_blocks(kFootprint).STOR;
    if (TIMEZERO) {
        if (!(VBASE > 0.0)) refuse_value("VMAGF", "The base voltage should be greater than zero", "VBASE", VBASE);
        check_nodes("VMAGF", SS, {N1, N2, N3});
    }
    Real v[3] = {volts(SS, N1), volts(SS, N2), volts(SS, N3)};
    if (MODE < 1.75) {
        for (Int k = 0; k < 3; ++k) v[k] = secord_at(s + kNotch + kWords * k, 5, 1.0, 0.1, 628.318, v[k]);
    }
    constexpr Real k = 0.57735;
    Real x = std::max({std::fabs(v[0]), std::fabs(v[1]), std::fabs(v[2]), std::fabs(v[0] - v[1]) * k,
                       std::fabs(v[1] - v[2]) * k, std::fabs(v[2] - v[0]) * k}) /
             (k * VBASE);
    x = secord_at(s + kOut, 5, 1.0, 0.1, W0, x);
    x = secord_at(s + kOut + kWords, 5, 1.0, 0.2, 2.0 * W0, x);
    x = secord_at(s + kOut + 2 * kWords, 5, 1.0, 0.2, 6.0 * W0, x);
    Y = secord_at(s + kOut + 3 * kWords, 1, 0.7153, 0.707, 2.0 * W0, x);
}

Real CRMSV(const Int& SS, const Int& N1, const Int& N2, const Real& TM, const Real& F, const Real& TF) {
    if (TIMEZERO) check_nodes("CRMSV", SS, {N1, N2});
    return fundamental_rms("CRMSV", 10, volts(SS, N1) - volts(SS, N2), TM, F, TF);
}

// CDC itself stops on two nodes that no branch joins, not on a bad subsystem.
Real CRMSN(const Int& SS, const Int& N1, const Int& N2, const Real& TM, const Real& F, const Real& TF) {
    if (TIMEZERO) CHKSUBSYS(Text12("CRMSN"), SS);
    return fundamental_rms("CRMSN", 10, CDC(N1, N2, SS), TM, F, TF);
}

Real CRMSX(const Real& X, const Real& TM, const Real& F, const Real& TF) {
    return fundamental_rms("CRMSX", 10, X, TM, F, TF);
}

Real CRMS11(const Int& SS, const Int& BR, const Real& TM, const Real& F, const Real& TF) {
    if (TIMEZERO) CHKBRANCH(Text12("CRMS11"), BR, SS);
    return fundamental_rms("CRMS11", 11, CBR(BR, SS), TM, F, TF);
}

Real THD(const Int& N, const Int& PCT, std::span<const Real> MAG, std::span<Real> RATIO) {
    // No harmonics, or fewer given than N: nothing to measure.
    if (N < 1 || MAG.size() < static_cast<std::size_t>(N) || RATIO.size() < static_cast<std::size_t>(N)) return 0.0;
    if (std::fabs(MAG[0]) < 1e-20) return 0.0;
    const Real scale = PCT > 0 ? 100.0 : 1.0;
    Real sum = 0.0;
    RATIO[0] = scale;
    for (Int k = 1; k < N; ++k) {
        const Real r = MAG[k] / MAG[0];
        sum += r * r;
        RATIO[k] = r * scale;
    }
    return std::sqrt(sum) * scale;
}

}  // namespace kesta
