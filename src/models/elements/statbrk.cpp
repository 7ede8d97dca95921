// Statistical breaker.
//
// While CMD is non-zero the three poles are closed (1). When CMD falls from exactly
// 1 to 0, each pole in the order A, B, C draws a delay from a normal distribution of
// mean (DMIN + DMAX)/2 and standard deviation (DMAX - DMIN)/(2c), c = NSD held to
// 1 .. 10, redrawn beyond c deviations (RANDVAL mode 1), so DMIN <= d <= DMAX; the
// pole opens (0) on the first step with TIME at or past its fall time plus d. The
// seed is taken afresh on the first step of every run: |SEED|, or the clock for 0.
//
// Storage: RTCF DMIN, DMAX, NSD (written by STATBRK, read by STATBRK_RUN); STORI
// previous command, states A, B, C, the running seed, the run's first seed; STORF
// the opening instants of A, B, C.
#include "models/elements/statbrk.hpp"

#include <limits>

#include "models/contract.hpp"
#include "run/blocks.hpp"
#include "run/run.hpp"
#include "run/utility.hpp"

namespace kesta {

namespace {
enum : Int { kDmin = 0, kDmax = 1, kNsd = 2 };                          // RTCF
enum : Int { kPrev = 0, kPoleA = 1, kSeed = 4, kFirstSeed = 5 };        // STORI
constexpr Footprint kRun{.STORI = 6, .STORF = 3, .RTCF = 3};

// |seed| without overflow: the most negative seed counts as the largest.
Int seed_magnitude(const Int seed) {
    if (seed == std::numeric_limits<Int>::min()) return std::numeric_limits<Int>::max();
    return seed < 0 ? -seed : seed;
}
}  // namespace

Int STATBRK(const Real& DMIN, const Real& DMAX, const Real& NSD) {
    const Blocks b = take_blocks({.RTCF = 3});
    bool failed = false;
    const auto check = [&](const bool bad, const char* message) {
        if (!bad) return;
        compmsg_lines(COMPINST, COMPMOD, 2, {message});
        failed = true;
    };
    // Written so that a value that is not a number fails its check too: such a
    // breaker would otherwise never open, and say nothing.
    check(!(DMIN < DMAX), "Maximum delay should be more than the minimum delay");
    check(!(DMAX > 0.0), "Unrealistic delay times");
    check(!(NSD > 0.0), "Unrealistic number of standard deviations");
    if (failed) ABORTRUN(Text12("STATBRK"), 0);
    RTCF(b.RTCF + kDmin) = DMIN;
    RTCF(b.RTCF + kDmax) = DMAX;
    RTCF(b.RTCF + kNsd) = NSD;
    return NRTCF;
}

void STATBRK_RUN(const Int& SEED, const Int& CMD, Int& OUTA, Int& OUTB, Int& OUTC) {
    const Blocks b = take_blocks(kRun);
    const Real dmin = RTCF(b.RTCF + kDmin), dmax = RTCF(b.RTCF + kDmax), nsd = RTCF(b.RTCF + kNsd);
    const Int w = b.STORI;
    if (TIMEZERO) {
        for (Int k = 0; k < 4; ++k) STORI(w + k) = CMD;
    }
    if (FIRSTSTEP) {
        Int seed = seed_magnitude(SEED);
        if (seed == 0) CLOCKSEED(seed);
        STORI(w + kSeed) = STORI(w + kFirstSeed) = seed;
    }
    for (Int p = 0; p < 3; ++p) {
        Int& state = STORI(w + kPoleA + p);
        if (CMD != 0) {
            state = 1;
            continue;
        }
        if (STORI(w + kPrev) == 1) {
            Real d = 0.0;
            RANDVAL(STORI(w + kSeed), 1, dmin, dmax, nsd, d);
            STORF(b.STORF + p) = TIME + d;
            state = 1;
        }
        if (state == 1 && TIME >= STORF(b.STORF + p)) state = 0;
    }
    STORI(w + kPrev) = CMD;
    OUTA = STORI(w + kPoleA);
    OUTB = STORI(w + kPoleA + 1);
    OUTC = STORI(w + kPoleA + 2);
}

}  // namespace kesta
