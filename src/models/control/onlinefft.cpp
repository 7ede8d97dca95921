// The on-line frequency scanner (ON_LINE_FFT) and its transform step (FFT_MAGPH).
//
// Sampling: M = 2N + 2 samples per period of the fundamental F, at the instants
// k/(M F) from the start (the interval follows the present F at every sample); the
// k-th sample goes to slot k mod M of a circular buffer, linearly interpolated
// between the signal of the previous step (at TIME - DELT) and this one. On a step
// with a sample the buffer is transformed in slot order, so a harmonic's phase is
// referred to the slot-0 instants, whole periods after the start: an input
// A cos(2 pi h F t + phi) gives magnitude A and phase phi once M samples are in.
// Steps without a sample repeat the outputs of the last one exactly.
//
// Transform: X_k = sum x_n e^(-j 2 pi k n/M), k = 0 .. M-1, by the self-sorting
// radix-2 decimation-in-frequency form: each of the log2 M stages adds and
// subtracts the two halves of every block, turns the differences by powers of
// e^(-j 2 pi/L) (L the stage's block length) and interleaves the results, so the
// output comes in natural order. Then, for h = 1 .. N,
//   magnitude_h = |conj(X_h) + X_(M-h)|/M (peak),  phase_h = arg conj(X_(M-h)),
//   DC = sign(Re X_0) |X_0 + conj(X_(M/2))|/M,
// phase 0 when |X_(M-h)| < 1e-20 and DC 0 when |X_0| < 1e-20. The buffers and the
// twiddle factors are the shared work areas FFTWK1, FFTWK2 and FFTWKW.
//
// Storage: STOR 2M + 51 words (the anti-aliasing filter block, 49 words, used only
// with the filter on; the next sampling instant; the sample counter; the signal of
// the previous step; the buffer; the held magnitudes, phases and DC) and one STORF
// word (the filter's cut-off of the previous call), on every call. The scanner sets
// only the sampling instant and the counter at time zero; the rest starts from the
// storage reset's zero.
#include "models/control/onlinefft.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "models/contract.hpp"
#include "models/control/antialias.hpp"
#include "models/control/fftphase.hpp"
#include "models/control/meters.hpp"
#include "run/blocks.hpp"
#include "run/convert.hpp"
#include "run/run.hpp"

namespace kesta {

namespace {

constexpr Real kPi = std::numbers::pi;
constexpr Real kRms = 0.707106781186548;      // of a peak
constexpr Int kMaxPoints = 512;

// Below this a transform value counts as zero and gives no phase.
constexpr Real kTiny = 1e-20;

// The cut-off of the anti-aliasing filter per harmonic of the fundamental: 0.84375
// of half the sampling rate.
constexpr Real kCutoff = 0.84375;

// STOR words of the scanner's block after the filter's, from 0.
enum : Int { kNext = kPoly6Words, kCount, kPrev, kBuffer };

// w[k] = e^(-j 2 pi k/m), k < m/2, from the first octant by symmetry, so the
// factors at the quarter and eighth turns are exact.
void twiddles(Complex* w, const Int m) {
    const Int quarter = m / 4, eighth = m / 8;
    for (Int k = 0; k < m / 2; ++k) {
        if (k <= eighth) {
            const Real t = 2.0 * kPi * k / m;
            w[k] = {std::cos(t), -std::sin(t)};
        } else if (k <= quarter) {
            const Complex v = w[quarter - k];  // the angle's complement
            w[k] = {-v.imag(), -v.real()};
        } else {
            const Complex v = w[k - quarter];  // a quarter turn less
            w[k] = {v.imag(), -v.real()};
        }
    }
}

// The transform of the m real samples x; the result lies in one of the two
// buffers, which the call returns.
const Complex* transform(const Real* x, const Int m) {
    Complex* a = FFTWK1.all().data();
    Complex* b = FFTWK2.all().data();
    Complex* const w = FFTWKW.all().data();
    twiddles(w, m);
    for (Int n = 0; n < m; ++n) a[n] = {x[n], 0.0};
    for (Int len = m, s = 1; len > 1; len /= 2, s *= 2) {
        const Int half = len / 2;
        for (Int p = 0; p < half; ++p) {
            const Real wr = w[p * s].real(), wi = w[p * s].imag();
            const Complex* top = a + s * p;
            const Complex* bottom = a + s * (p + half);
            Complex* sum = b + s * (2 * p);
            Complex* diff = sum + s;
            for (Int q = 0; q < s; ++q) {
                const Real ur = top[q].real(), ui = top[q].imag(), vr = bottom[q].real(), vi = bottom[q].imag();
                sum[q] = {ur + vr, ui + vi};
                const Real dr = ur - vr, di = ui - vi;
                diff[q] = {dr * wr - di * wi, dr * wi + di * wr};
            }
        }
        std::swap(a, b);
    }
    return a;
}

// Peak magnitudes, phases and DC of the m = 2n + 2 samples x.
void magnitudes_phases(const Real* x, const Int n, Real* mag, Real* ph, Real& dc) {
    const Int m = 2 * n + 2;
    const Complex* X = transform(x, m);
    for (Int h = 1; h <= n; ++h) {
        const Complex lo = X[h], hi = X[m - h];
        mag[h - 1] = std::hypot(hi.real() + lo.real(), hi.imag() - lo.imag()) / m;
        ph[h - 1] = std::abs(hi) >= kTiny ? std::atan2(-hi.imag(), hi.real()) : 0.0;
    }
    const Real x0 = std::abs(X[0]);
    const Complex top = X[0] + std::conj(X[m / 2]);
    dc = x0 >= kTiny ? X[0].real() * std::abs(top) / (m * x0) : 0.0;
}

[[noreturn]] void rate_too_high() {
    model_error("ON_LINE_FFT", {"Sampling rate is too high for calculation time step.",
                                " Reduce time step in Project Settings or Reduce ",
                                "Number of Harmonics in On-Line Frequency Scanner."});
}

}  // namespace

void check_harmonics(const Int N) {
    // M = 2N + 2 a power of two up to 512, that is N + 1 one up to 256: the range is
    // tested on N first, since 2N + 2 of a huge count wraps.
    if (N < 7 || N > kMaxPoints / 2 - 1 || ((N + 1) & N) != 0) {
        refuse_value("ON_LINE_FFT", "The number of harmonics should be 7, 15, 31, 63, 127 or 255", "N", N);
    }
}

void FFT_MAGPH(std::span<const Real> X, const Int& N, std::span<Real> MAG, std::span<Real> PH, Real& DC) {
    check_harmonics(N);
    need_entries(X, 2 * N + 2, "FFT_MAGPH X");
    need_entries(MAG, N, "FFT_MAGPH MAG");
    need_entries(PH, N, "FFT_MAGPH PH");
    magnitudes_phases(X.data(), N, MAG.data(), PH.data(), DC);
}

void ON_LINE_FFT(const Int& MAGKIND, const Int& PHKIND, const Int& N, const Int& FILTER, const Int&, const Real& F,
                 const Real& X, Int& SAMPLE, std::span<Real> MAG, std::span<Real> PH, Real& DC) {
    check_harmonics(N);
    need_entries(MAG, N, "ON_LINE_FFT MAG");
    need_entries(PH, N, "ON_LINE_FFT PH");
    const Int n = N, m = 2 * N + 2;
    const Footprint fp{.STOR = 2 * m + 51, .STORF = 1};
    const Blocks b = take_blocks(fp);
    Real* const w = block_words(STOR, b.STOR, fp.STOR);
    if (!w) {
        std::fill_n(MAG.begin(), n, 0.0);
        std::fill_n(PH.begin(), n, 0.0);
        DC = 0.0;
        SAMPLE = 0;
        return;
    }
    Real* const buffer = w + kBuffer;
    Real* const held_mag = buffer + m;
    Real* const held_ph = held_mag + n;
    Real& held_dc = held_ph[n];

    Real x = X;
    if (FILTER == 1) {
        const Real fc = (n + 1) * kCutoff * F;
        Real& last = STORF(b.STORF);
        const bool rebuild = TIMEZERO || std::fabs(fc - last) > 0.5;
        last = fc;
        x = poly6_step(w, X, fc, kButterworth6, rebuild, "ON_LINE_FFT");
    }
    if (TIMEZERO) {
        w[kNext] = 1.0 / (m * F);
        w[kCount] = 1.0;
    }
    SAMPLE = 0;
    if (w[kNext] <= TIME) {
        // The counter holds a whole number from 1 to M; its slot is kept inside the
        // buffer whatever a restored word holds.
        Int c = 0;
        (void)nint32(w[kCount], c);
        const Int slot = (c % m + m) % m;
        const Real t = w[kNext], prev = w[kPrev];
        buffer[slot] = prev + (t - TIME + DELT) / DELT * (x - prev);
        const Real ts = 1.0 / (m * F);
        if (DELT > ts) rate_too_high();

        magnitudes_phases(buffer, n, held_mag, held_ph, held_dc);
        if (FILTER == 1) FFT_FILTCORR(N, std::span<Real>(held_mag, n), std::span<Real>(held_ph, n));
        for (Int h = 0; h < n; ++h) {
            held_ph[h] = fft_phase(held_ph[h], PHKIND);
            if (MAGKIND == 0) held_mag[h] *= kRms;
        }
        w[kNext] = t + ts;
        w[kCount] = slot + 1;
        SAMPLE = slot + 1;
    }
    std::copy_n(held_mag, n, MAG.begin());
    std::copy_n(held_ph, n, PH.begin());
    DC = held_dc;
    w[kPrev] = x;
}

}  // namespace kesta
