// Parameterised control blocks.
//
// A set-up part takes its constant blocks at NRTCF, NRTCI and NRTCL and writes them;
// its run part takes the same counts at the same pointers and reads them. The
// pointers are set to 1 once before the begin routines (dynamics side, then output
// side) and before every dynamics pass, not before the output pass. Run state lives
// in STORF and STORI, set on the time-zero step. A set-up error writes each message
// that applies (COMPMSG, class 2, line code 1) for the component set by SETCOMPID,
// then stops once under the block's name; the run parts check nothing.
#include "models/control/ctrlblocks.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "run/blocks.hpp"
#include "run/messages.hpp"
#include "run/run.hpp"

namespace kesta {

namespace {

void error_line(std::string_view text) { COMPMSG(COMPINST, COMPMOD, 2, 1, text); }
[[noreturn]] void stop(const char* name) { ABORTRUN(Text12(name), 0); }

namespace counter {
constexpr Footprint kSetup{.RTCI = 3};
constexpr Footprint kRun{.STORI = 1, .RTCI = 3};
enum : Int { kLo = 0, kHi = 1, kWrap = 2 };
}  // namespace counter

namespace ramp {
constexpr Footprint kFootprint{.RTCF = 5};
enum : Int { kX1 = 0, kX2 = 1, kY1 = 2, kY2 = 3, kSlope = 4 };
}  // namespace ramp

namespace surge {
constexpr Footprint kFootprint{.RTCL = 3, .RTCF = 9};
enum : Int { kRise = 0, kFall = 1, kFlat = 2 };  // RTCL
enum : Int { kRiseSlope = 0, kFallSlope = 1, kRiseAt0 = 2, kFallAt0 = 3, kX1 = 4, kX2 = 5, kX3 = 6, kX4 = 7,
             kPeak = 8 };  // RTCF
}  // namespace surge

namespace sawtooth {
constexpr Footprint kSetup{.RTCF = 2};
constexpr Footprint kRun{.STORI = 1, .STORF = 1, .RTCF = 2};
enum : Int { kMax = 0, kMin = 1 };
}  // namespace sawtooth

namespace txfer {
constexpr Footprint kFootprint{.RTCF = 7};
enum : Int { kXL = 0, kYL = 1, kXU = 2, kYU = 3, kSL = 4, kSU = 5, kSlope = 6 };
}  // namespace txfer

}  // namespace

void COUNTER(const Int& LO, const Int& HI, const Int& WRAP) {
    using namespace counter;
    const Int c = take_blocks(kSetup).RTCI;
    RTCI(c + kLo) = LO;
    RTCI(c + kHi) = HI;
    RTCI(c + kWrap) = WRAP;
    if (LO >= HI) {
        error_line("Lower value must be less than upper value.");
        stop("COUNTER");
    }
}

// One step of DIR, past an end to the other end (WRAP) or held there; then RESET
// loads INIT within [LO, HI]. The count is INIT on the time-zero step before DIR.
void COUNTER_RUN(const Int& DIR, const Int& RESET, const Int& INIT, Int& N) {
    using namespace counter;
    const Blocks b = take_blocks(kRun);
    const Int lo = RTCI(b.RTCI + kLo), hi = RTCI(b.RTCI + kHi);
    const bool wrap = RTCI(b.RTCI + kWrap) != 0;
    if (TIMEZERO) STORI(b.STORI) = INIT;
    Int n = STORI(b.STORI);
    if (DIR > 0) {
        if (n >= hi) {
            n = wrap ? lo : hi;
        } else {
            ++n;
        }
    } else if (DIR < 0) {
        if (n <= lo) {
            n = wrap ? hi : lo;
        } else {
            --n;
        }
    }
    if (RESET != 0) n = std::min(std::max(INIT, lo), hi);
    STORI(b.STORI) = n;
    N = n;
}

void RAMP(const Real& X1, const Real& X2, const Real& Y1, const Real& Y2) {
    using namespace ramp;
    const Int c = take_blocks(kFootprint).RTCF;
    if (X1 >= X2) {
        error_line("Start of ramp should be less than saturating input");
        stop("RAMP");
    }
    if (std::fabs(Y1 - Y2) < 1e-20) COMPWARN(COMPINST, COMPMOD, 1, "Outputs at the begining and at the end of ramp are the same.");
    RTCF(c + kX1) = X1;
    RTCF(c + kX2) = X2;
    RTCF(c + kY1) = Y1;
    RTCF(c + kY2) = Y2;
    RTCF(c + kSlope) = (Y2 - Y1) / (X2 - X1);
}

void RAMP_RUN(const Real& X, Real& Y) {
    using namespace ramp;
    const Int c = take_blocks(kFootprint).RTCF;
    const Real x1 = RTCF(c + kX1);
    if (X <= x1) {
        Y = RTCF(c + kY1);
    } else if (X <= RTCF(c + kX2)) {
        Y = RTCF(c + kY1) + RTCF(c + kSlope) * (X - x1);
    } else {
        Y = RTCF(c + kY2);
    }
}

// A side of zero width (X2 = X1 or X4 = X3) is a vertical edge: its flag is false
// and its slope 0.
void SURGE(const Real& X1, const Real& X2, const Real& X3, const Real& X4, const Real& PEAK) {
    using namespace surge;
    const Blocks b = take_blocks(kFootprint);
    const bool bad12 = X1 > X2, bad23 = X2 > X3, bad34 = X3 > X4, bad14 = X1 >= X4;
    if (bad12) error_line("X1 Cannot be greater than X2");
    if (bad23) error_line("X2 Cannot be greater than X3");
    if (bad34) error_line("X3 Cannot be greater than X4");
    if (bad14) error_line("X1 must be less than X4");
    if (bad12 || bad23 || bad34 || bad14) stop("SURGE");
    const bool rise = X2 > X1, fall = X4 > X3;
    const Real up = rise ? PEAK / (X2 - X1) : 0.0;
    const Real down = fall ? PEAK / (X3 - X4) : 0.0;
    RTCL(b.RTCL + kRise) = rise;
    RTCL(b.RTCL + kFall) = fall;
    RTCL(b.RTCL + kFlat) = X3 > X2;
    RTCF(b.RTCF + kRiseSlope) = up;
    RTCF(b.RTCF + kFallSlope) = down;
    RTCF(b.RTCF + kRiseAt0) = -X1 * up;
    RTCF(b.RTCF + kFallAt0) = -X4 * down;
    RTCF(b.RTCF + kX1) = X1;
    RTCF(b.RTCF + kX2) = X2;
    RTCF(b.RTCF + kX3) = X3;
    RTCF(b.RTCF + kX4) = X4;
    RTCF(b.RTCF + kPeak) = PEAK;
}

void SURGE_RUN(const Real& X, Real& Y) {
    using namespace surge;
    const Blocks b = take_blocks(kFootprint);
    const Int f = b.RTCF, l = b.RTCL;
    if (X <= RTCF(f + kX1)) {
        Y = 0.0;
    } else if (RTCL(l + kRise) && X <= RTCF(f + kX2)) {
        Y = RTCF(f + kRiseSlope) * X + RTCF(f + kRiseAt0);
    } else if (RTCL(l + kFlat) && X <= RTCF(f + kX3)) {
        Y = RTCF(f + kPeak);
    } else if (RTCL(l + kFall) && X <= RTCF(f + kX4)) {
        Y = RTCF(f + kFallSlope) * X + RTCF(f + kFallAt0);
    } else {
        Y = 0.0;
    }
}

void SAWTOOTH(const Real& MAX, const Real& MIN) {
    using namespace sawtooth;
    const Int c = take_blocks(kSetup).RTCF;
    if (MIN >= MAX) {
        error_line("Maximum must be greater than minimum");
        stop("SAWTOOTH");
    }
    RTCF(c + kMax) = MAX;
    RTCF(c + kMin) = MIN;
}

// y = y' + c 2 (MAX - MIN) F DELT, reflected at MAX (c turns to -1) and then at MIN
// (c turns to +1), so the turning points are exact; the midpoint and c = +1 on the
// time-zero step. Words: y' (STORF) and c (STORI).
void SAWTOOTH_RUN(const Real& F, Real& Y) {
    using namespace sawtooth;
    const Blocks b = take_blocks(kRun);
    const Real hi = RTCF(b.RTCF + kMax), lo = RTCF(b.RTCF + kMin);
    Real y = 0.0;
    Int dir = 1;
    if (TIMEZERO) {
        y = 0.5 * (hi + lo);
    } else {
        dir = STORI(b.STORI);
        y = STORF(b.STORF) + dir * 2.0 * (hi - lo) * F * DELT;
        if (y > hi) {
            y = 2.0 * hi - y;
            dir = -1;
        }
        if (y < lo) {
            y = 2.0 * lo - y;
            dir = 1;
        }
    }
    STORF(b.STORF) = y;
    STORI(b.STORI) = dir;
    Y = y;
}

void TXFER_FUNC(const Real& XL, const Real& YL, const Real& XU, const Real& YU, const Real& SL, const Real& SU) {
    using namespace txfer;
    const Int c = take_blocks(kFootprint).RTCF;
    if (XL > XU) {
        error_line("Upper threshold cannot be less than lower threshold.");
        stop("TXFER_FUNC");
    }
    RTCF(c + kXL) = XL;
    RTCF(c + kYL) = YL;
    RTCF(c + kXU) = XU;
    RTCF(c + kYU) = YU;
    RTCF(c + kSL) = SL;
    RTCF(c + kSU) = SU;
    RTCF(c + kSlope) = XU > XL ? (YU - YL) / (XU - XL) : 0.0;
}

void TXFER_RUN(const Real& X, Real& Y) {
    using namespace txfer;
    const Int c = take_blocks(kFootprint).RTCF;
    const Real xl = RTCF(c + kXL), xu = RTCF(c + kXU);
    if (X <= xl) {
        Y = RTCF(c + kYL) - (xl - X) * RTCF(c + kSL);
    } else if (X >= xu) {
        Y = RTCF(c + kYU) + RTCF(c + kSU) * (X - xu);
    } else {
        Y = RTCF(c + kYL) + RTCF(c + kSlope) * (X - xl);
    }
}

void COMPARE(const Int& MODE, const Real& A, const Real& B, Int& OUT) {
    bool holds = false;
    switch (MODE) {
        case 1: holds = A < B; break;
        case 2: holds = A <= B; break;
        case 3: holds = A > B; break;
        case 4: holds = A >= B; break;
        default: break;
    }
    OUT = holds ? 1 : 0;
}

}  // namespace kesta
