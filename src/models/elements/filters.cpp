// Harmonic filters from their ratings (MVAR at the fundamental F0, rated KV).
//
// Tuned and band-pass: the capacitor alone gives |MVAR| at the fundamental,
// C' = |MVAR|/(KV^2 w0) F; L resonates with it at the tuned frequency, L = 1/(wt^2 C').
// The tuned filter's series R = wt L/Q; the band-pass filter's parallel R = wt L Q.
// C-type, with X = KV^2/|MVAR|: the main capacitor CM = 1/(w0 X) gives the MVAR; the
// auxiliary CA = (H^2 - 1) CM resonates with L = X/(w0 (H^2 - 1)) at the fundamental
// (so R carries no fundamental current), and at harmonic H the reactance of L with CA
// is X/H, cancelling CM's; R = Q X/H. C in microfarads; no storage taken.
// Every check is made before a result is written.
#include "models/elements/filters.hpp"

#include <cmath>

#include "models/contract.hpp"

namespace kesta {

namespace {

constexpr Real kTwoPi = 6.283185307179586;

bool unrealistic(const Real Q, const Real F0, const Real MVAR, const Real KV) {
    return Q < 1e-5 || std::fabs(MVAR) < 1e-4 || KV < 0.01 || F0 < 0.01;
}

// The capacitance (F) that gives |MVAR| at w0, and the L that tunes it to wt.
void tuned_lc(const Real F0, const Real FT, const Real MVAR, const Real KV, Real& L, Real& C) {
    const Real w0 = kTwoPi * F0, wt = kTwoPi * FT;
    C = std::fabs(MVAR) / (KV * KV * w0);
    L = 1.0 / (wt * wt * C);
}

}  // namespace

void TUNED_FILTER(const Real& Q, const Real& F0, const Real& FT, const Real& MVAR, const Real& KV, Real& R, Real& L,
                  Real& C) {
    if (unrealistic(Q, F0, MVAR, KV) || FT < 0.01)
        model_error("TUNED_FILTER", {"Unrealistic specifications in Tuned Filter"});
    Real l = 0.0, c = 0.0;
    tuned_lc(F0, FT, MVAR, KV, l, c);
    R = kTwoPi * FT * l / Q;
    L = l;
    C = c * 1e6;
}

void BPASS_FILTER(const Real& Q, const Real& F0, const Real& FT, const Real& MVAR, const Real& KV, Real& R, Real& L,
                  Real& C) {
    if (unrealistic(Q, F0, MVAR, KV) || FT < 0.01)
        model_error("BPASS_FILTER", {"Unrealistic specifications in Band Pass Filter"});
    Real l = 0.0, c = 0.0;
    tuned_lc(F0, FT, MVAR, KV, l, c);
    R = kTwoPi * FT * l * Q;
    L = l;
    C = c * 1e6;
}

void CTYPE_FILTER(const Real& Q, const Real& F0, const Real& H, const Real& MVAR, const Real& KV, Real& R, Real& L,
                  Real& CA, Real& CM) {
    if (unrealistic(Q, F0, MVAR, KV) || H < 1.01)
        model_error("CTYPE_FILTER", {"Unrealistic specifications in C-Type Filter"});
    const Real w0 = kTwoPi * F0;
    const Real X = KV * KV / std::fabs(MVAR);
    const Real h2 = H * H - 1.0;
    const Real cm = 1e6 / (w0 * X);
    L = X / (w0 * h2);
    CM = cm;
    CA = h2 * cm;
    R = Q * X / H;
}

}  // namespace kesta
