// Signal and surge generators.
//
// SGEN11 (11 words of STOR from NEXC + 1: s1 .. s6 phase increments and phases, s7
// the end time, s8 .. s11 the increments and phases of the band's lower edge). With
// P = 1/(c F) (c = N for N > 0, else 1) it gives r AMP v from TSTART to
// s7 = TSTART + (NP1 + NP2) P and 0 outside, r = min(1, (TIME - TSTART)/(NP1 P)) the
// run-up (1 for NP1 <= 0). Each phase starts one increment below 0 and moves on by
// its increment every call (brought back by 2 pi above 2 pi), so the signal starts
// at phase 0 on the first call from TSTART:
//   KIND 1  v = sin phi, phi += 2 pi F DELT
//   KIND 2  v = 1, 0 or -1 as sin phi is above 0.7071, between, or below -0.7071
//   KIND 3+ with x = pi F t: sin((K+1)x) sin(Kx)/sin x = sin 2x + ... + sin 2Kx, the
//           harmonics 1 .. K of F; less the same sum to N - 1 for N >= 2; divided by
//           0.7285 times the number of harmonics (sin x taken at x + 1e-6).
// Its set-up on the time-zero step writes the numbered messages 242 to 247; bad
// arguments write 248 and leave s7 = 0, so the output stays 0 for the run.
//
// SURGE_IEEE1 stores (RTCF) alpha, beta (1/us), k, AMP, TSTART for SURGE_I1_RUN:
// y = AMP k (exp(-alpha t) - exp(-beta t)), t = (TIME - TSTART) 1e6 us, 0 before
// TSTART. KIND -1 takes alpha = TF and beta = TT with k scaling the peak, at
// tp = ln(alpha/beta)/(alpha - beta), to AMP whichever is larger; both must be above
// 0 and apart. KIND -2 takes alpha = ln 2/TT, beta from the front time TF, k = 1;
// both times must be above 0.
//
// ISURGE stores (RTCF) A, B, n, tn (us), tau1, tau2 (us), I1, I2, TSTART for
// ISURGE_RUN: with m = SM TF/IPEAK the concave front A t + B (t/tn)^n up to
// tn = 1.8 TF m^2/(m^2 + 1), where it reaches 0.9 IPEAK rising at SM, then the tail
// I1 exp((tn - t)/tau1) - I2 exp((tn - t)/tau2), tau1 = (TH - tn)/ln 2 and
// tau2 = 0.1 IPEAK/SM. I1 and I2 carry q = tau1 tau2/(tau1 - tau2), the factor that
// makes the tail join the front in value and slope (tau2 is moved a millionth off
// tau1 when the two meet). Data that give no such front (m <= 1, tau1 <= 0, IPEAK
// or SM about 0) warn and give 0.
#include "models/control/generators.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <string>

#include "run/blocks.hpp"
#include "run/messages.hpp"
#include "run/records.hpp"
#include "run/run.hpp"

namespace kesta {

namespace {

constexpr Real kTwoPi = 2.0 * std::numbers::pi;

// Microseconds since TSTART.
Real micros_since(const Real tstart) { return (TIME - tstart) * 1000000.0; }

void error_line(const std::string& text) { COMPMSG(COMPINST, COMPMOD, 2, 1, text); }

// A set-up's constants into RTCF from c, in the order of its word names.
void store_constants(const Int c, std::initializer_list<Real> values) {
    Int i = c;
    for (const Real v : values) RTCF(i++) = v;
}

// The phase word advanced by its increment, brought back once above 2 pi.
Real advance(const Int phase, const Int step) {
    Real v = STOR(phase) + STOR(step);
    if (v > kTwoPi) v -= kTwoPi;
    STOR(phase) = v;
    return v;
}

namespace sgen {
// Sine and square wave: the increment and the phase. Harmonics: the increments of
// (K+1)x, Kx and x, their phases, and the two of the lower edge, (N-1)x and Nx.
enum : Int { kSineInc = 0, kSinePhase = 1 };
enum : Int { kIncUp = 0, kIncK = 1, kIncX = 2, kUp = 3, kK = 4, kX = 5, kEnd = 6, kLowIncDown = 7, kLowIncN = 8,
             kLowDown = 9, kLowN = 10 };
constexpr Footprint kFootprint{.STOR = 11};
constexpr Real kBand = 0.7285;

void inoperative(const Int s) {
    const Int zero = 0;
    const Real none = 0.0;
    OUTMSG(248, zero, zero, zero, none, none, "");
    STOR(s + kEnd) = 0.0;
}

// The time-zero set-up; false when the arguments leave the generator off.
bool set_up(const Int s, const Int KIND, const Real AMP, const Real F, const Int N, const Int NP1, const Int NP2,
            const Real TSTART) {
    const Int zero = 0;
    const Real none = 0.0;
    if (F <= 0.0 || TSTART < 0.0) {
        inoperative(s);
        return false;
    }
    const Int c = N > 0 ? N : 1;
    const Real P = 1.0 / (c * F);
    // The counts are added as reals: NP2 may be the largest count, for "the whole run".
    STOR(s + kEnd) = TSTART + (static_cast<Real>(NP1) + NP2) * P;
    if (KIND >= 3) {
        OUTMSG(244, KIND, zero, zero, F, none, "");
        if (KIND < N) {
            inoperative(s);
            return false;
        }
        OUTMSG(245, zero, zero, zero, c * F, none, "");
        OUTMSG(246, zero, zero, zero, AMP / (kBand * (N < 2 ? KIND : 1.0 + KIND - N)), none, "");
    } else if (KIND == 2) {
        OUTMSG(243, zero, zero, zero, F, AMP, "");
    } else if (KIND == 1) {
        OUTMSG(242, zero, zero, zero, F, AMP, "");
    } else {
        inoperative(s);
        return false;
    }
    OUTMSG(247, NP2, zero, zero, P, TSTART + NP1 * P, "");
    if (KIND < 3) {
        const Real w = kTwoPi * F * DELT;
        STOR(s + kSineInc) = w;
        STOR(s + kSinePhase) = -w;
        return true;
    }
    const Real w = 0.5 * kTwoPi * F * DELT;
    STOR(s + kIncUp) = (KIND + 1.0) * w;  // as a real: KIND may be the largest Int
    STOR(s + kIncK) = KIND * w;
    STOR(s + kIncX) = w;
    STOR(s + kUp) = -STOR(s + kIncUp);
    STOR(s + kK) = -STOR(s + kIncK);
    STOR(s + kX) = -STOR(s + kIncX);
    if (N > 1) {
        STOR(s + kLowIncDown) = (N - 1) * w;
        STOR(s + kLowIncN) = N * w;
        STOR(s + kLowDown) = -STOR(s + kLowIncDown);
        STOR(s + kLowN) = -STOR(s + kLowIncN);
    }
    return true;
}
}  // namespace sgen

namespace surge {
enum : Int { kAlpha = 0, kBeta = 1, kK = 2, kAmp = 3, kStart = 4 };
constexpr Footprint kFootprint{.RTCF = 5};

struct Shape {
    Real alpha, beta, k;
};
constexpr Shape kShapes[] = {
    {0.0145, 2.8353, 1.0328},         {0.0866, 0.1732, 4.0},          {0.014576, 2.5293, 1.0363},
    {0.00035239, 0.0080519, 1.2068}, {0.00072065, 0.0065795, 1.4741}, {0.0010222, 0.3063, 1.0227},
    {0.0022548, 0.51343, 1.0288},
};

// "<text>: <name> = <value>".
std::string with_value(const char* text, const char* name, const Real v) {
    FixedRecord r;
    r.text(text).text(": ").text(name).text(" =").ES(v, 13, 5);
    return r.str();
}
}  // namespace surge

namespace isurge {
enum : Int { kA = 0, kB = 1, kN = 2, kTn = 3, kTau1 = 4, kTau2 = 5, kI1 = 6, kI2 = 7, kStart = 8 };
constexpr Footprint kFootprint{.RTCF = 9};
constexpr Real kLn2 = 0.6931471805599453;
}  // namespace isurge

}  // namespace

Real SGEN11(const Int& KIND, const Real& AMP, const Real& F, const Int& N, const Int& NP1, const Int& NP2,
            const Real& TSTART) {
    using namespace sgen;
    const Int s = take_blocks(kFootprint).STOR;
    if (TIMEZERO && !set_up(s, KIND, AMP, F, N, NP1, NP2, TSTART)) return 0.0;
    if (TIME < TSTART || TIME > STOR(s + kEnd)) return 0.0;
    const Real P = 1.0 / ((N > 0 ? N : 1) * F);
    const Real r = NP1 > 0 ? std::min(1.0, (TIME - TSTART) / (NP1 * P)) : 1.0;
    if (KIND < 3) {
        const Real v = std::sin(advance(s + kSinePhase, s + kSineInc));
        if (KIND != 2) return r * AMP * v;
        return r * AMP * (v > 0.7071 ? 1.0 : v < -0.7071 ? -1.0 : 0.0);
    }
    const Real a = std::sin(advance(s + kUp, s + kIncUp)), b = std::sin(advance(s + kK, s + kIncK));
    const Real d = std::sin(advance(s + kX, s + kIncX) + 1e-6);
    if (N >= 2) {
        const Real lo = std::sin(advance(s + kLowDown, s + kLowIncDown)) * std::sin(advance(s + kLowN, s + kLowIncN));
        if (std::fabs(d) < 1e-20) return 0.0;
        return r * AMP * (a * b - lo) / (d * kBand * (1.0 + KIND - N));
    }
    if (std::fabs(d) < 1e-20) return 0.0;
    return r * AMP * a * b / (d * kBand * KIND);
}

void SURGE_IEEE1(const Int& KIND, const Int& FLAG, const Real& TF, const Real& TT, const Real& AMP,
                 const Real& TSTART) {
    using namespace surge;
    const Int c = take_blocks(kFootprint).RTCF;
    Shape sh{0.0, 0.0, 0.0};
    bool bad = false;
    // A failed check writes its line, with the offending value when it names one.
    const auto check = [&](bool fails, const char* text, const char* name = nullptr, Real v = 0.0) {
        if (!fails) return;
        error_line(name ? with_value(text, name, v) : std::string(text));
        bad = true;
    };
    if (KIND >= 1 && KIND <= 7) {
        sh = kShapes[KIND - 1];
    } else if (KIND == -2) {
        check(!(TF >= 1e-20), "The Wavefront time should be greater than zero");
        check(!(TT > 0.0), "The Wavetail time should be greater than zero", "TT", TT);
        if (!bad) sh = {0.693147 / TT, (FLAG == 0 ? 3.24318 : 2.74653) / TF, 1.0};
    } else if (KIND == -1) {
        check(!(TF > 0.0), "The Alpha value should be greater than zero", "TF", TF);
        check(!(TT > 0.0), "The Beta value should be greater than zero", "TT", TT);
        check(!(std::fabs(TF - TT) >= 1e-20), "The Alpha and Beta values should be different");
        if (!bad) {
            const Real tp = std::log(TF / TT) / (TF - TT);
            sh = {TF, TT, 1.0 / (std::exp(-TF * tp) - std::exp(-TT * tp))};
        }
    }
    if (bad) ABORTRUN(Text12("SURGE_IEEE1"), 0);
    static_assert(kAlpha == 0 && kBeta == 1 && kK == 2 && kAmp == 3 && kStart == 4);
    store_constants(c, {sh.alpha, sh.beta, sh.k, AMP, TSTART});
}

void SURGE_I1_RUN(Real& Y) {
    using namespace surge;
    const Int c = take_blocks(kFootprint).RTCF;
    const Real t = micros_since(RTCF(c + kStart));
    Y = t >= 0.0 ? RTCF(c + kAmp) * RTCF(c + kK) * (std::exp(-RTCF(c + kAlpha) * t) - std::exp(-RTCF(c + kBeta) * t))
                 : 0.0;
}

void ISURGE(const Real& SM, const Real& TH, const Real& TF, const Real& IPEAK, const Real& TSTART) {
    using namespace isurge;
    const Int c = take_blocks(kFootprint).RTCF;
    Real A = 0.0, B = 0.0, n = 1.0, tn = 1.0, tau1 = 1.0, tau2 = 1.0, I1 = 0.0, I2 = 0.0;
    const Real m = std::fabs(IPEAK) > 1e-6 && SM > 1e-6 ? SM * TF / IPEAK : 0.0;
    const Real front = 0.6 * TF * 3.0 * (m * m) / (m * m + 1.0);
    const Real t1 = (TH - front) / kLn2;
    if (m > 1.0 && t1 > 0.0) {
        tn = front;
        tau1 = t1;
        tau2 = 0.1 * IPEAK / SM;
        if (std::fabs(tau1 - tau2) <= 1e-6 * std::max(tau1, tau2)) tau2 = tau1 * (1.0 - 1e-6);
        const Real q = tau1 * tau2 / (tau1 - tau2);
        n = 1.0 + 2.0 * (m - 1.0) * (1.0 / m + 2.0);
        A = (0.9 * IPEAK * n / tn - SM) / (n - 1.0);
        B = (SM * tn - 0.9 * IPEAK) / (n - 1.0);
        I1 = q * (0.9 * IPEAK / tau2 + SM);
        I2 = q * (0.9 * IPEAK / tau1 + SM);
    } else {
        COMPWARN(COMPINST, COMPMOD, 1, "Specified parameters are unrealistically low. Output is set to zero.");
    }
    static_assert(kA == 0 && kB == 1 && kN == 2 && kTn == 3 && kTau1 == 4 && kTau2 == 5 && kI1 == 6 && kI2 == 7 &&
                  kStart == 8);
    store_constants(c, {A, B, n, tn, tau1, tau2, I1, I2, TSTART});
}

void ISURGE_RUN(Real& Y) {
    using namespace isurge;
    const Int c = take_blocks(kFootprint).RTCF;
    const Real t = micros_since(RTCF(c + kStart));
    const Real tn = RTCF(c + kTn);
    if (t < 0.0) {
        Y = 0.0;
    } else if (t < tn) {
        Y = RTCF(c + kA) * t + RTCF(c + kB) * std::pow(t / tn, RTCF(c + kN));
    } else {
        Y = RTCF(c + kI1) * std::exp((tn - t) / RTCF(c + kTau1)) - RTCF(c + kI2) * std::exp((tn - t) / RTCF(c + kTau2));
    }
}

}  // namespace kesta
