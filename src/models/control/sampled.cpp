// Sampled measurements.
//
// Clock: interval 1/(N F) and NE = N when N DELT F < 1, else one sample a step and
// NE = nint(1/(DELT F)). A sample is due when TIME reaches the next instant tn (to
// within a millionth of a step); FRAC = (TIME - tn)/DELT, tn advances by the
// interval and the index by one, wrapping after NE. tn starts at 0, so the first
// sample falls on the time-zero step. Storage: STORF interval, tn; STORI index, NE.
//   SAMPINT  y = (xp - x) FRAC + x at a sample, held between. STORF 2 (xp, y).
//   MOVAVG   mean = (N mean - sample K + X)/N at a sample. STORF N + 1 (mean,
//            samples), all INIT at time zero.
//   SRMS*    q = X (its samples squared), or the mean square of A, B, C or of the
//            three line voltages; the mean of the NE samples of one period from
//            INIT^2; Y = GAIN sqrt(mean). STORF 5 + NE (interval, tn, previous q,
//            last sample, mean, samples), STORI 2 (index, NE).
#include "models/control/sampled.hpp"

#include <cmath>
#include <cstdint>

#include "models/control/meters.hpp"
#include "models/control/switching.hpp"
#include "run/blocks.hpp"
#include "run/checks.hpp"
#include "run/convert.hpp"
#include "run/run.hpp"

namespace kesta {

namespace {

// Samples per period of N and F (0 for values the set-up refuses).
Int samples_per_period(const Int N, const Real F) {
    if (N <= 0 || !(F > 0.0)) return 0;
    return N * DELT * F < 1.0 ? N : nint(1.0 / (DELT * F));
}

struct Sample {
    Int k = 0;
    Real frac = 0.0;
};

// The clock on STORF f (interval, tn) and STORI i (index, NE).
Sample sample_clock(const char* name, const Int N, const Real F, const Int f, const Int i) {
    if (TIMEZERO) {
        if (N <= 0) refuse_value(name, "The number of samples should be greater than zero", "N", N);
        if (!(F > 0.0)) refuse_value(name, "The frequency should be greater than zero", "F", F);
        // Above two periods a step nint(1/(DELT F)) is 0: an index with no buffer slot.
        if (samples_per_period(N, F) < 1)
            refuse_value(name, "The frequency should give at least one sample per period", "F", F);
        STORF(f) = N * DELT * F < 1.0 ? 1.0 / (N * F) : DELT;
        STORI(i + 1) = samples_per_period(N, F);
    }
    Sample s;
    if (time_reached(STORF(f + 1))) {
        s.frac = (TIME - STORF(f + 1)) / DELT;
        STORF(f + 1) += STORF(f);
        s.k = STORI(i) >= STORI(i + 1) ? 1 : STORI(i) + 1;
        STORI(i) = s.k;
    }
    return s;
}

enum Quantity { kSignal, kMeanSquare };

void sampled_rms(const char* name, const Quantity kind, const Int N, const Real F, const Real q, const Real GAIN,
                 const Real INIT, Real& Y) {
    const Int ne = samples_per_period(N, F);
    const std::int64_t words = std::int64_t{ne} + 5;
    const Footprint fp{.STORI = 2, .STORF = slot_count(words)};
    enum : Int { kPrev = 2, kLast = 3, kMean = 4, kBuf = 5 };  // STORF, after the clock's two
    const Blocks b = take_blocks(fp);
    const Int f = b.STORF;
    if (!indexable(f, words)) {
        Y = 0.0;
        return;
    }
    const Sample c = sample_clock(name, N, F, f, b.STORI);
    if (c.k != 0) STORF(f + kLast) = c.frac * (STORF(f + kPrev) - q) + q;
    const Real s = STORF(f + kLast);
    STORF(f + kPrev) = q;
    if (TIMEZERO) {
        for (Int k = 0; k <= ne; ++k) STORF(f + kMean + k) = INIT * INIT;
    }
    if (c.k != 0) {
        const Real w = kind == kSignal ? s * s : s;
        Real& old = STORF(f + kBuf + c.k - 1);
        STORF(f + kMean) = (ne * STORF(f + kMean) - old + w) / ne;
        old = w;
    }
    const Real mean = STORF(f + kMean);
    Y = mean > 0.0 ? std::sqrt(mean) * GAIN : 0.0;
}

Real volts(Int ss, Int node) { return node == 0 ? 0.0 : VNODE(node, ss); }

}  // namespace

void SAMPCLK(const Int& N, const Real& F, Real& FRAC, Int& NE, Int& K) {
    constexpr Footprint kFootprint{.STORI = 2, .STORF = 2};
    const Blocks b = take_blocks(kFootprint);
    const Sample s = sample_clock("SAMPCLK", N, F, b.STORF, b.STORI);
    FRAC = s.frac;
    K = s.k;
    NE = STORI(b.STORI + 1);
}

void SAMPINT(const Int& K, const Real& FRAC, const Real& X, Real& Y) {
    constexpr Footprint kFootprint{.STORF = 2};
    enum : Int { kPrev = 0, kHeld = 1 };
    const Int f = take_blocks(kFootprint).STORF;
    if (K != 0) STORF(f + kHeld) = (STORF(f + kPrev) - X) * FRAC + X;
    Y = STORF(f + kHeld);
    STORF(f + kPrev) = X;
}

void MOVAVG(const Int& K, const Int& N, const Real& X, const Real& INIT, Real& Y) {
    const std::int64_t words = N > 0 ? std::int64_t{N} + 1 : 1;
    const Int f = take_blocks(Footprint{.STORF = slot_count(words)}).STORF;
    if (!indexable(f, words)) {
        Y = INIT;
        return;
    }
    if (TIMEZERO) {
        if (N <= 0) refuse_value("MOVAVG", "The number of samples should be greater than zero", "N", N);
        for (Int k = 0; k <= N; ++k) STORF(f + k) = INIT;
    }
    // A slot outside the buffer would take another model's words.
    if (K < 0 || K > N) refuse_value("MOVAVG", "The sample index should lie from 0 to N", "K", K);
    if (K != 0) {
        const Real sum = N * STORF(f) - STORF(f + K) + X;
        STORF(f + K) = X;
        STORF(f) = sum / N;
    }
    Y = STORF(f);
}

void SRMSX(const Int& N, const Real& F, const Real& X, const Real& GAIN, const Real& INIT, Real& Y) {
    sampled_rms("SRMSX", kSignal, N, F, X, GAIN, INIT, Y);
}

void SRMS3(const Int& N, const Real& A, const Real& B, const Real& C, const Real& F, const Real& GAIN,
           const Real& INIT, Real& Y) {
    sampled_rms("SRMS3", kMeanSquare, N, F, (A * A + B * B + C * C) * 0.333333333333333, GAIN, INIT, Y);
}

void SRMSLL(const Int& N, const Int& SS, const Int& N1, const Int& N2, const Int& N3, const Real& F,
            const Real& GAIN, const Real& INIT, Real& Y) {
    if (TIMEZERO) check_nodes("SRMSLL", SS, {N1, N2, N3});
    const Real v1 = volts(SS, N1), v2 = volts(SS, N2), v3 = volts(SS, N3);
    const Real q = ((v1 - v2) * (v1 - v2) + (v2 - v3) * (v2 - v3) + (v3 - v1) * (v3 - v1)) * 0.333333333333333;
    sampled_rms("SRMSLL", kMeanSquare, N, F, q, GAIN, INIT, Y);
}

}  // namespace kesta
