// Transport delays and samplers.
//
// A delay of T in n samples takes a sample every a = T/n and gives the sample of
// T before (DELAY: held until the next sample; DELAYI, and the run parts with
// INTERP: linear between the two oldest samples by the time left to the next one,
// h: y = (x_old h + x_next (a - h))/a). The output is formed before the step's
// sample is written, so it never holds the present input. nint rounds half away
// from zero.
//
// Sample instants of the held forms are made from their count, k a from the
// start, never by adding a over and over, and count as reached when
// TIME >= instant - 1e-6 DELT: TIME is NSTEP DELT, and an instant that lands on a
// step must not slip to the next one by a rounding. DELAY and TDELAY_RUN keep the
// count in their instant word (k = nint(instant/a)), TDELAY2_RUN in its count word;
// DELAYS takes its next instant from the present TIME. The interpolating forms count
// their time to the next sample down by DELT on every call and take the sample when
// it is at most 1e-6 DELT: a rounding above 0 would take every later sample a step
// late, and the output with them.
//
// Storage (STOR from NEXC + 1, n as above):
//   DELAY   s1 next sample instant (s), s2 write position, s3 .. s(n+2) the samples   n + 2
//   DELAYI  s1 time to the next sample, s2 write position, s3 .. s(n+3) n + 1 samples n + 3
//   DELAYS  s1 next sample instant, s2 .. s(N+2) the samples, newest in s2            N + 2
//   SAMPLER s1 time since the last sample plus half a step, s2 the held value         2
// TDELAY stores RTCF a, RTCI n, RTCL INTERP; TDELAY2 RTCF a, Y0, RTCI n, FILLMODE,
// RTCL INTERP. Their run parts take the same constants and STORF: the timer, then
// the buffer of L slots (L = n + 1 with INTERP or n = 0, else n); STORI: the write
// position (TDELAY2_RUN also the sample count). The buffers are filled with X at
// time zero, but TDELAY_RUN's, which starts from the reset's zeros (TDELAY2_RUN: X
// or Y0 by FILLMODE).
//
// A delay with no sample interval (n < 1, N < 1 for DELAYS, a < DELT/2 for the run
// parts) passes X through; a negative T counts as no delay. The set-up parts refuse
// a negative N.
#include "models/control/delays.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "run/blocks.hpp"
#include "run/messages.hpp"
#include "run/run.hpp"

namespace kesta {

namespace {

// nint(x): rounded half away from zero, as a real.
Real nint_real(const Real x) { return std::trunc(x >= 0.0 ? x + 0.5 : x - 0.5); }

// min(N, v) as a count of samples, none below 0 (so within the Int range).
Int samples(const Int N, const Real v) {
    return static_cast<Int>(std::max(0.0, std::min(static_cast<Real>(N), v)));
}

// The instant counts as reached a millionth of a step early.
bool reached(const Real instant) { return TIME >= instant - 1e-6 * DELT; }
// The same for the time left to the next sample.
bool due_in(const Real left) { return left <= 1e-6 * DELT; }

// The instant after `instant` on the grid k a.
Real next_instant(const Real instant, const Real a) { return (nint_real(instant / a) + 1.0) * a; }

// Fills STOR(from .. to) with v.
void fill_stor(const Int from, const Int to, const Real v) {
    for (Int i = from; i <= to; ++i) STOR(i) = v;
}

namespace classic {
enum : Int { kClock = 0, kWrite = 1, kFirst = 2 };  // DELAY, DELAYI

// The block of DELAY (extra = 2) or DELAYI (extra = 3): n + extra words for the n
// samples of T, the samples from s3 to `last`; at time zero the first instant a (or
// time to it), the write position at s3 and every sample X. a = 0: no samples.
struct Buffer {
    Int s = 0, first = 0, last = 0;
    Real a = 0.0;
};
Buffer take_buffer(const Real T, const Int N, const Int extra, const Real X) {
    const Int n = samples(N, nint_real(T / DELT));
    const std::int64_t words = std::int64_t{n} + extra;
    Buffer f;
    f.s = take_blocks(Footprint{.STOR = slot_count(words)}).STOR;
    if (n < 1 || !indexable(f.s, words)) return f;
    f.a = T / n;
    f.first = f.s + kFirst;
    f.last = f.s + n + extra - 1;
    if (TIMEZERO) {
        STOR(f.s + kClock) = f.a;
        STOR(f.s + kWrite) = f.first;
        fill_stor(f.first, f.last, X);
    }
    return f;
}
}  // namespace classic

namespace tdelay {
enum : Int { kA = 0, kY0 = 1 };                 // RTCF
enum : Int { kN = 0, kFill = 1 };               // RTCI
enum : Int { kWrite = 0, kCount = 1 };          // STORI
constexpr Int kTimer = 0;                       // STORF; the buffer follows

// n of a set-up: the samples of T/DELT (truncated with INTERP, else nint),
// at most N, none for a negative T.
Int set_up_samples(const bool interp, const Int N, const Real T, const Real shift, const char* name) {
    if (N < 0) {
        COMPMSG(COMPINST, COMPMOD, 2, 1, "The number of samples should not be negative: N = " + std::to_string(N));
        ABORTRUN(Text12(name), 0);
    }
    const Real steps = T / DELT;
    return samples(N, interp ? std::trunc(steps + shift) : nint_real(steps));
}

// The run part's footprint from the constants at the pointers (read before they
// are taken, which is where the take puts them).
Footprint run_footprint(const Int rtcf, const Int rtci, const Int stori) {
    const Int n = RTCI(NRTCI + kN);
    const bool interp = RTCL(NRTCL);
    const std::int64_t L = interp || n == 0 ? std::int64_t{n} + 1 : n;
    return {.STORI = stori, .STORF = slot_count(1 + L), .RTCL = 1, .RTCI = rtci, .RTCF = rtcf};
}

// One call of a run part on its blocks; `fill` the value of the buffer at time zero
// (none for TDELAY_RUN), `counted` the count word of TDELAY2_RUN.
void run(const Blocks& b, const Int L, const Real X, Real& Y, const bool filled, const Real fill, const bool counted) {
    if (!indexable(b.STORF, std::int64_t{L} + 1)) {
        Y = X;
        return;
    }
    const Real a = RTCF(b.RTCF + kA);
    const bool interp = RTCL(b.RTCL);
    const Int k = b.STORF;
    const Int first = k + 1, last = k + L;
    if (TIMEZERO) {
        STORF(k + kTimer) = a;
        STORI(b.STORI + kWrite) = first;
        if (counted) STORI(b.STORI + kCount) = 1;
        if (filled) {
            for (Int i = first; i <= last; ++i) STORF(i) = fill;
        }
    }
    Real t = STORF(k + kTimer);
    const Int p = STORI(b.STORI + kWrite);
    const Int q = p + 1 > last ? first : p + 1;
    const bool pass = a < 0.5 * DELT;
    bool due = false;
    if (interp) {
        due = due_in(t);
        Y = pass ? X : (STORF(p) * t + (a - t) * STORF(q)) / a;
    } else {
        if (counted) t = STORI(b.STORI + kCount) * a;
        due = reached(t);
        Y = pass ? X : STORF(p);
    }
    if (due) {
        STORF(p) = X;
        STORI(b.STORI + kWrite) = q;
        if (interp) {
            t += a;
        } else if (counted) {
            const Int c = STORI(b.STORI + kCount) + 1;
            STORI(b.STORI + kCount) = c;
            t = c * a;
        } else if (a > 0.0) {
            t = next_instant(t, a);
        }
    }
    if (interp) t -= DELT;
    STORF(k + kTimer) = t;
}
}  // namespace tdelay

}  // namespace

Real DELAY(const Real& T, const Int& N, const Real& X) {
    using namespace classic;
    const Buffer f = take_buffer(T, N, 2, X);
    if (f.a == 0.0) return X;
    const Int s = f.s;
    const Int p = static_cast<Int>(nint_real(STOR(s + kWrite)));
    const Real y = STOR(p);
    if (reached(STOR(s + kClock))) {
        STOR(s + kClock) = next_instant(STOR(s + kClock), f.a);
        STOR(p) = X;
        STOR(s + kWrite) = p + 1 > f.last ? f.first : p + 1;
    }
    return y;
}

Real DELAYI(const Real& T, const Int& N, const Real& X) {
    using namespace classic;
    const Buffer f = take_buffer(T, N, 3, X);
    if (f.a == 0.0) return X;
    const Int s = f.s;
    const Real a = f.a;
    Real h = STOR(s + kClock);
    const Int p = static_cast<Int>(nint_real(STOR(s + kWrite)));
    const Int q = p + 1 > f.last ? f.first : p + 1;
    const Real y = (STOR(p) * h + STOR(q) * (a - h)) / a;
    if (due_in(h)) {
        STOR(p) = X;
        STOR(s + kWrite) = q;
        h += a;
    }
    STOR(s + kClock) = h - DELT;
    return y;
}

// Shifts every sample on each sample instant: O(N) then, as the register is laid out.
Real DELAYS(const Real& T, const Int& N, const Real& X) {
    constexpr Int kClock = 0, kNewest = 1;
    const std::int64_t words = std::int64_t{std::max(N, 0)} + 2;
    const Int s = take_blocks(Footprint{.STOR = slot_count(words)}).STOR;
    if (N < 1 || !indexable(s, words)) return X;
    const Int oldest = s + N + 1;
    if (TIMEZERO) {
        STOR(s + kClock) = T / N;
        fill_stor(s + kNewest, oldest, X);
    }
    const Real y = STOR(oldest);
    if (reached(STOR(s + kClock))) {
        STOR(s + kClock) = TIME + T / N;
        for (Int i = oldest; i > s + kNewest; --i) STOR(i) = STOR(i - 1);
        STOR(s + kNewest) = X;
    }
    return y;
}

Real SAMPLER(const Real& P, const Real& X) {
    constexpr Footprint kFootprint{.STOR = 2};
    enum : Int { kSince = 0, kHeld = 1 };
    const Int s = take_blocks(kFootprint).STOR;
    if (TIMEZERO) {
        STOR(s + kSince) = 0.5 * DELT;
        STOR(s + kHeld) = X;
    } else {
        STOR(s + kSince) += DELT;
    }
    if (STOR(s + kSince) > P) {
        STOR(s + kSince) = 0.5 * DELT;
        STOR(s + kHeld) = X;
    }
    return STOR(s + kHeld);
}

void TDELAY(const Int& INTERP, const Int& N, const Real& T) {
    using namespace tdelay;
    const Blocks b = take_blocks(Footprint{.RTCL = 1, .RTCI = 1, .RTCF = 1});
    const bool interp = INTERP != 0;
    const Int n = set_up_samples(interp, N, T, 0.0, "TDELAY");
    RTCF(b.RTCF + kA) = n > 0 ? T / n : 0.0;
    RTCI(b.RTCI + kN) = n;
    RTCL(b.RTCL) = interp;
}

void TDELAY_RUN(const Real& X, Real& Y) {
    const Footprint fp = tdelay::run_footprint(1, 1, 1);
    const Blocks b = take_blocks(fp);
    tdelay::run(b, fp.STORF - 1, X, Y, false, 0.0, false);
}

void TDELAY2(const Int& INTERP, const Int& N, const Int& FILLMODE, const Real& T, const Real& Y0) {
    using namespace tdelay;
    const Blocks b = take_blocks(Footprint{.RTCL = 1, .RTCI = 2, .RTCF = 2});
    const bool interp = INTERP != 0;
    const Int n = set_up_samples(interp, N, T, 2e-15, "TDELAY2");
    RTCF(b.RTCF + kA) = n > 0 ? T / n : 0.0;
    RTCF(b.RTCF + kY0) = Y0;
    RTCI(b.RTCI + kN) = n;
    RTCI(b.RTCI + kFill) = FILLMODE;
    RTCL(b.RTCL) = interp;
}

void TDELAY2_RUN(const Real& X, Real& Y) {
    using namespace tdelay;
    const Footprint fp = run_footprint(2, 2, 2);
    const Blocks b = take_blocks(fp);
    const Real fill = RTCI(b.RTCI + kFill) == 0 ? X : RTCF(b.RTCF + kY0);
    run(b, fp.STORF - 1, X, Y, true, fill, true);
}

}  // namespace kesta
