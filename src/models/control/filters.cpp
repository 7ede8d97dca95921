// Filter and transfer-function blocks: FILN15, FILTER_RUN and TFDN10_SCALE.
//
// Both run blocks keep their watched values in STOR and ask TFDN10 for a redesign
// exactly when one of them changes: a value that differs from its copy by more than
// 1e-6 counts as a change and replaces the copy (so a slow drift redesigns once it
// has moved 1e-6 from the value of the last change, not in between). At time zero
// the copies are written without counting a change; the first step of every run
// counts one whatever the values, so TFDN10 computes its matrices there. A redesign
// later keeps TFDN10's states: the dynamics change, the output does not jump.
//
// FILTER_RUN: STOR 25 words (F, R, Q; DEN and NUM as designed by CHLPFN for
// W = 2 pi F). N, the approximation and the type are not watched.
// TFDN10_SCALE: STOR 56 words (the caller's N + 1 numerator and denominator
// coefficients in words 1 and 12 on, S in 23; the scaled copies, entry k divided by
// S^k, in 24 and 35 on; 46 .. 56 unused).
// Both take TFDN10's STORF block after their own, and hand it work copies of the
// coefficients (TFWKNUM, TFWKDEN, TFWKX0), which it reverses and normalises; the
// STOR copies keep them as designed or scaled, and the caller's arrays are never
// changed.
#include "models/control/filters.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "models/contract.hpp"
#include "models/control/filterdesign.hpp"
#include "models/control/meters.hpp"
#include "models/control/tfdn.hpp"
#include "run/blocks.hpp"
#include "run/run.hpp"

namespace kesta {

namespace {

constexpr Int kCoefficients = kTfMaxOrder + 1;

// Watches v against its copy in STOR(w): true when it moved more than 1e-6 from it
// (the copy then takes it); at time zero the copy is written and nothing counted.
bool moved(const Int w, const Real v) {
    if (TIMEZERO) {
        STOR(w) = v;
        return false;
    }
    if (!(std::fabs(v - STOR(w)) > 1e-6)) return false;
    STOR(w) = v;
    return true;
}

// Watches count values from v against the copies from STOR(w); every copy is
// compared, whatever the others did.
bool moved(const Int w, std::span<const Real> v, const Int count) {
    bool any = false;
    for (Int k = 0; k < count; ++k) any = moved(w + k, v[static_cast<std::size_t>(k)]) || any;
    return any;
}

}  // namespace

void FILN15(const Real& F1, const Real& F2, Real& F0, Real& Q) {
    F0 = std::sqrt(F1 * F2);
    if (F1 >= F2) model_error("FILN15", {"Upper Frequency must be greater than Lower Frequency"});
    if (!(F1 > 0.0)) refuse_value("FILN15", "The lower frequency should be greater than zero", "F1", F1);
    Q = F0 / (F2 - F1);
}

void FILTER_RUN(const Int& N, const Real& F, const Real& Q, const Real& R, const Int& APPROX, const Int& TYPE,
                const Int& MODE, const Real& U, Real& Y) {
    // The design's arrays hold 11 coefficients: the order is checked first.
    check_tf_order(N);
    constexpr Footprint kFootprint{.STOR = 25};
    enum : Int { kF = 0, kR = 1, kQ = 2, kDen = 3, kNum = 14 };
    const Int s = take_blocks(kFootprint).STOR;
    const bool f = moved(s + kF, F), r = moved(s + kR, R), q = moved(s + kQ, Q);
    const bool change = FIRSTSTEP || f || r || q;
    const std::span<Real> den = TFWKDEN.all(), num = TFWKNUM.all(), x0 = TFWKX0.all();
    if (change) {
        CHLPFN(N, R, 2.0 * std::numbers::pi * F, Q, APPROX, TYPE, den, num);
        for (Int k = 0; k < kCoefficients; ++k) {
            STOR(s + kDen + k) = den[static_cast<std::size_t>(k)];
            STOR(s + kNum + k) = num[static_cast<std::size_t>(k)];
        }
        std::fill(x0.begin(), x0.end(), 0.0);
    }
    // Without a change TFDN10 reads neither the coefficients nor the states.
    TFDN10(N, num, den, x0, MODE, change ? 1 : 0, U, Y);
}

void TFDN10_SCALE(const Int& N, std::span<const Real> B, std::span<const Real> A, std::span<const Real> X0,
                  const Int& MODE, const Real& S, const Real& U, Real& Y) {
    check_tf_order(N);
    need_entries(B, N + 1, "TFDN10_SCALE B");
    need_entries(A, N + 1, "TFDN10_SCALE A");
    constexpr Footprint kFootprint{.STOR = 56};
    enum : Int { kB = 0, kA = 11, kS = 22, kScaledB = 23, kScaledA = 34 };
    const Int s = take_blocks(kFootprint).STOR;
    const bool b = moved(s + kB, B, N + 1), a = moved(s + kA, A, N + 1), sc = moved(s + kS, S);
    const bool change = FIRSTSTEP || b || a || sc;
    const std::span<Real> num = TFWKNUM.all(), den = TFWKDEN.all(), x0 = TFWKX0.all();
    if (change) {
        need_entries(X0, N, "TFDN10_SCALE X0");
        std::copy_n(X0.begin(), N, x0.begin());
        Real scale = 1.0;  // S^k
        for (Int k = 0; k <= N; ++k) {
            const auto u = static_cast<std::size_t>(k);
            num[u] = B[u] / scale;
            den[u] = A[u] / scale;
            STOR(s + kScaledB + k) = num[u];
            STOR(s + kScaledA + k) = den[u];
            scale *= S;
        }
    }
    TFDN10(N, num, den, x0, MODE, change ? 1 : 0, U, Y);
}

}  // namespace kesta
