// Harmonic sequence components and frequency tracking.
//
//   FFT_SEQCOMP  per harmonic, with a = exp(j 2 pi / 3):
//                  S1 = Va + a Vb + a^2 Vc,  S2 = Va + a^2 Vb + a Vc,  S0 = Va + Vb + Vc,
//                their magnitudes over 3 and their angles (0 for a modulus below
//                1e-20). No storage.
//   FFT_FREQ     f <- f (1 + d / turn), d the phase advance since the last enabled
//                call brought within half a turn, from two periods of f after the
//                start on (a phase of a scanner needs a period of samples first).
//                STOR 2: f, the phase of the last enabled call.
#include "models/control/fftseq.hpp"

#include <cmath>
#include <cstdint>
#include <utility>

#include "models/control/fftphase.hpp"
#include "run/blocks.hpp"
#include "run/run.hpp"

namespace kesta {

namespace {

constexpr Real kThird = 0.333333333333333;
constexpr Real kSin120 = 0.8660254037844385;

struct Phasor {
    Real re, im;
};

Phasor phasor(Real m, Real a) { return {m * std::cos(a), m * std::sin(a)}; }

// a x and a^2 x.
Phasor by_a(Phasor x) { return {-0.5 * x.re - kSin120 * x.im, kSin120 * x.re - 0.5 * x.im}; }
Phasor by_a2(Phasor x) { return {-0.5 * x.re + kSin120 * x.im, -kSin120 * x.re - 0.5 * x.im}; }

Phasor sum(Phasor x, Phasor y, Phasor z) { return {x.re + y.re + z.re, x.im + y.im + z.im}; }

// The magnitude over 3 and the converted angle of a sequence sum.
void component(Phasor s, Int mode, Real& mag, Real& angle) {
    const Real m = std::hypot(s.re, s.im);
    mag = m * kThird;
    angle = fft_phase(m >= 1e-20 ? std::atan2(s.im, s.re) : 0.0, mode);
}

void need_harmonics(std::span<Real> a, Int n, const char* name) {
    if (static_cast<std::int64_t>(a.size()) < n) {
        const std::int64_t want = n, ext = static_cast<std::int64_t>(a.size());
        program_fault("array argument too small", name, &want, 1, &ext, 1);
    }
}

}  // namespace

void FFT_SEQCOMP(const Int& N, const Int& MODE, std::span<Real> MA, std::span<Real> MB, std::span<Real> MC,
                 std::span<Real> AA, std::span<Real> AB, std::span<Real> AC) {
    if (N < 1) return;
    for (const auto& [a, name] : {std::pair{MA, "FFT_SEQCOMP MA"}, {MB, "FFT_SEQCOMP MB"}, {MC, "FFT_SEQCOMP MC"},
                                  {AA, "FFT_SEQCOMP AA"}, {AB, "FFT_SEQCOMP AB"}, {AC, "FFT_SEQCOMP AC"}}) {
        need_harmonics(a, N, name);
    }
    for (Int h = 0; h < N; ++h) {
        const Phasor va = phasor(MA[h], AA[h]), vb = phasor(MB[h], AB[h]), vc = phasor(MC[h], AC[h]);
        component(sum(va, by_a(vb), by_a2(vc)), MODE, MA[h], AA[h]);
        component(sum(va, by_a2(vb), by_a(vc)), MODE, MB[h], AB[h]);
        component(sum(va, vb, vc), MODE, MC[h], AC[h]);
    }
}

void FFT_FREQ(const Int& ENABLE, const Int& UNIT, const Real& PHASE, const Real& F0, Real& F) {
    constexpr Footprint kFootprint{.STOR = 2};
    enum : Int { kF = 0, kPrevious = 1 };
    const Int s = take_blocks(kFootprint).STOR;
    if (TIMEZERO) STOR(s + kF) = F0;
    if (ENABLE == 1) {
        const bool radians = UNIT == 0 || UNIT == 2;
        const Real half = radians ? 3.141592653589793 : 180.0;
        const Real per_turn = radians ? 0.159154943091895 : 0.002777777777778;
        const Real f = STOR(s + kF);
        // f = 0 never starts: two of its periods never pass.
        if (f != 0.0 && TIME >= 2.0 / f) {
            Real d = PHASE - STOR(s + kPrevious);
            if (d > half) {
                d -= 2.0 * half;
            } else if (d < -half) {
                d += 2.0 * half;
            }
            STOR(s + kF) = f * (1.0 + per_turn * d);
        }
        STOR(s + kPrevious) = PHASE;
    }
    F = STOR(s + kF);
}

}  // namespace kesta
