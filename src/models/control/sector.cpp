// Sector frequency and voltage measurement.
//
// The signs of the phases give six flags, f1 = VA > 0, f2 = VC <= 0, f3 = VB > 0,
// f4 = VA <= 0, f5 = VC > 0, f6 = VB <= 0; a balanced positive-sequence set raises
// them in turn, one every 60 degrees. The block waits for the rise of flag k, times
// the sector that ends there, and keeps the last six durations: their sum is one
// period, w = 2 pi / sum. A duration outside 0.1 to 2.9 sector times of the present
// w is a glitch and is dropped. Every millisecond (filter step dt = max(DELT, 1 ms))
// two first-order filters follow w, a fast one of gain WO dt / 3 and a slow one of
// gain dt / TS, and one of gain WO dt / 4 follows the voltage (max - min) pi/(3
// sqrt 2), which is the line RMS of a balanced set averaged over a sector. A voltage
// too low to time its sectors freezes both estimates and resets the durations to
// sectors of the fast estimate.
//
//   FWAV22       boundaries at the first step past the rise (whole steps), a dip
//                below 80 % of VR; STOR 22 (see the enum).
//   FWAV22_RUN   boundaries interpolated between the step's voltage and the one
//                before, a dip below 1 % of VR, VPU in per unit; RTCF 7 from
//                FWAV22_SET, STORI 7 (k, the flags), STORF 15 (see the enum).
//
// The first duration is timed from a boundary 1.042 rad before time zero, so that a
// set starting inside a sector does not give a glitch of a first sector.
#include "models/control/sector.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "run/blocks.hpp"
#include "run/messages.hpp"
#include "run/run.hpp"

namespace kesta {

namespace {

constexpr Real kTwoPi = 6.283185307179586;
constexpr Real kSectorAngle = 1.047197551196598;  // pi/3
constexpr Real kFirstBoundary = -1.042;           // rad before time zero
constexpr Real kThird = 0.333333333333333;
constexpr Real kSqrt3 = 1.732050807568877;
constexpr Real kToHz = 0.159154943091895;
constexpr Real kUpdateEvery = 0.001;
constexpr Real kFirstUpdate = 0.1;

using Flags = std::array<Int, 6>;

Flags sector_flags(Real va, Real vb, Real vc) {
    return {va > 0.0, vc <= 0.0, vb > 0.0, va <= 0.0, vc > 0.0, vb <= 0.0};
}

// The phase whose sign change raises flag k: A, C, B, A, C, B (0 A, 1 B, 2 C).
Int phase_of_flag(Int k) {
    constexpr Int kPhase[6] = {0, 2, 1, 0, 2, 1};
    return kPhase[k - 1];
}

Real filter_step() { return std::max(DELT, 0.001); }

// A sector of duration d is kept when it lies within 0.1 to 2.9 sector times of w.
bool plausible(Real d, Real w) {
    const Real tn = kSectorAngle / w;
    const Real r = (d - tn) / tn;
    return r >= -0.9 && r <= 1.9;
}

// w = 2 pi over the sum of the six durations from word first on.
template <class F>
Real from_durations(F& family, Int first) {
    Real sum = 0.0;
    for (Int j = 0; j < 6; ++j) sum += family(first + j);
    return kTwoPi / sum;
}

template <class F>
void reset_durations(F& family, Int first, Real w) {
    for (Int j = 0; j < 6; ++j) family(first + j) = kSectorAngle / w;
}

// Line RMS of the phases' instantaneous mean square (the time-zero estimate).
Real line_rms(Real va, Real vb, Real vc) { return std::sqrt((va * va + vb * vb + vc * vc) * kThird) * kSqrt3; }

Real spread(Real va, Real vb, Real vc) { return std::max({va, vb, vc}) - std::min({va, vb, vc}); }

// The zero-sequence part u of the phases, in per unit of VR, reported above 5 %.
void report_unbalance(Real vr, Real u) {
    if (u > 0.05) OUTMSG(263, 0, 0, 0, vr, u, "");
}

namespace classic {
constexpr Footprint kFootprint{.STOR = 22};
enum : Int { kFlags = 0, kSector = 6, kLast = 7, kNext = 8, kMeasured = 9, kSlowGain = 10, kSlow = 11,
             kFastGain = 12, kFast = 13, kDurations = 14, kVoltGain = 20, kVolt = 21 };
}  // namespace classic

namespace interpolated {
constexpr Footprint kSetup{.RTCF = 7};
constexpr Footprint kRun{.STORI = 7, .STORF = 15, .RTCF = 7};
enum : Int { kVR = 0, kW0 = 1, kTS = 2, kDt = 3, kDtOverTS = 4, kDtW0 = 5, kInvVR = 6 };  // RTCF
enum : Int { kSector = 0, kFlags = 1 };                                                  // STORI
enum : Int { kLast = 0, kNext = 1, kMeasured = 2, kSlow = 3, kFast = 4, kDurations = 5, kVolt = 11,
             kPrevious = 12 };                                                           // STORF
}  // namespace interpolated

}  // namespace

void FWAV22(const Real& VA, const Real& VB, const Real& VC, const Real& VR, const Real& WO, const Real& TS,
            Real& F, Real& W, Real& DW, Real& V) {
    using namespace classic;
    const Int s = take_blocks(kFootprint).STOR;
    const Flags f = sector_flags(VA, VB, VC);
    // Parameters this small would be divided by: the block then holds its time-zero
    // outputs.
    const bool held = std::fabs(TS) <= 1e-6 || std::fabs(WO) <= 1e-6 || std::fabs(VR) <= 1e-6;
    const Real dt = filter_step();
    if (TIMEZERO) {
        STOR(s + kNext) = kFirstUpdate;
        STOR(s + kSector) = 2.1;
        STOR(s + kMeasured) = WO;
        for (Int j = 0; j < 6; ++j) STOR(s + kFlags + j) = f[j];
        STOR(s + kFastGain) = kThird * WO * dt;
        STOR(s + kVoltGain) = 0.25 * WO * dt;
        STOR(s + kVolt) = line_rms(VA, VB, VC);
        STOR(s + kSlow) = WO;
        STOR(s + kFast) = WO;
        if (held) {
            OUTMSG_TEXT(422, 0, 0, 0, 0.0, 0.0, "");  // and goes on
        } else {
            STOR(s + kLast) = kFirstBoundary / WO;
            STOR(s + kSlowGain) = dt / TS;
            reset_durations(STOR, s + kDurations, WO);
        }
    }
    if (!held) {
        const Int k = static_cast<Int>(STOR(s + kSector));
        if (f[k - 1] - STOR(s + kFlags + k - 1) >= 0.5) {
            STOR(s + kSector) += 1.0;
            if (STOR(s + kSector) > 6.5) STOR(s + kSector) = 1.1;
            const Real d = TIME - STOR(s + kLast);
            STOR(s + kLast) = TIME;
            if (plausible(d, STOR(s + kMeasured))) {
                STOR(s + kDurations + k - 1) = d;
                STOR(s + kMeasured) = from_durations(STOR, s + kDurations);
            }
        }
    }
    for (Int j = 0; j < 6; ++j) STOR(s + kFlags + j) = f[j];
    if (!held && TIME >= STOR(s + kNext)) {
        STOR(s + kNext) = TIME + kUpdateEvery;
        report_unbalance(VR, std::fabs((VA + VB + VC) / VR));
        const Real p = spread(VA, VB, VC) * 0.7407;
        STOR(s + kVolt) += (p - STOR(s + kVolt)) * STOR(s + kVoltGain);
        if (VR > 1.25 * std::min(p, STOR(s + kVolt))) {
            reset_durations(STOR, s + kDurations, STOR(s + kFast));
        } else {
            STOR(s + kSlow) += (STOR(s + kMeasured) - STOR(s + kSlow)) * STOR(s + kSlowGain);
            STOR(s + kFast) += (STOR(s + kMeasured) - STOR(s + kFast)) * STOR(s + kFastGain);
        }
    }
    DW = (STOR(s + kSlow) - WO) * TS;
    F = kToHz * STOR(s + kFast);
    W = STOR(s + kFast);
    V = STOR(s + kVolt);
}

void FWAV22_SET(const Real& VR, const Real& F, const Real& TS) {
    using namespace interpolated;
    const Int c = take_blocks(kSetup).RTCF;
    const Real w0 = kTwoPi * F, dt = filter_step();
    if (std::fabs(TS) < 0.001 || std::fabs(w0) <= 1e-6 || std::fabs(VR) <= 1e-6) {
        COMPMSG(COMPINST, COMPMOD, 2, 1, "Exteremely small values in Time constant, voltage or Frequency");
        ABORTRUN(Text12("FWAV22"), 0);
    }
    RTCF(c + kVR) = VR;
    RTCF(c + kW0) = w0;
    RTCF(c + kTS) = TS;
    RTCF(c + kDt) = dt;
    RTCF(c + kDtOverTS) = dt / TS;
    RTCF(c + kDtW0) = dt * w0;
    RTCF(c + kInvVR) = 1.0 / VR;
}

void FWAV22_RUN(std::span<const Real, 3> V, Real& W, Real& DW, Real& VPU) {
    using namespace interpolated;
    const Blocks b = take_blocks(kRun);
    const Int c = b.RTCF, i = b.STORI, o = b.STORF;
    const Real w0 = RTCF(c + kW0);
    const Flags f = sector_flags(V[0], V[1], V[2]);
    if (TIMEZERO) {
        for (Int j = 0; j < 6; ++j) STORI(i + kFlags + j) = f[j];
        STORI(i + kSector) = 2;
        STORF(o + kLast) = kFirstBoundary / w0;
        STORF(o + kNext) = kFirstUpdate;
        STORF(o + kMeasured) = w0;
        STORF(o + kSlow) = w0;
        STORF(o + kFast) = w0;
        reset_durations(STORF, o + kDurations, w0);
        STORF(o + kVolt) = kSqrt3 * std::sqrt((V[0] * V[0] + V[1] * V[1] + V[2] * V[2]) * kThird);
    }
    W = STORF(o + kFast);
    VPU = STORF(o + kVolt);
    const Int k = STORI(i + kSector);
    const bool rose = f[k - 1] == 1 && STORI(i + kFlags + k - 1) == 0;
    const Int ph = phase_of_flag(k);
    const Real v = V[ph], vp = STORF(o + kPrevious + ph);
    for (Int j = 0; j < 6; ++j) STORI(i + kFlags + j) = f[j];
    for (Int j = 0; j < 3; ++j) STORF(o + kPrevious + j) = V[j];
    if (rose) {
        // The sign change of the phase, placed on the straight line between the two
        // steps.
        const Real frac = std::fabs(v - vp) > 1e-20 ? v / (v - vp) : 0.5;
        const Real te = TIME - frac * DELT;
        const Real d = te - STORF(o + kLast);
        STORF(o + kLast) = te;
        const Int next = k == 6 ? 1 : k + 1;
        STORI(i + kSector) = next;
        if (plausible(d, STORF(o + kMeasured))) {
            STORF(o + kDurations + next - 1) = d;
            STORF(o + kMeasured) = from_durations(STORF, o + kDurations);
        }
    }
    if (TIME >= STORF(o + kNext)) {
        STORF(o + kNext) = TIME + kUpdateEvery;
        const Real vr = RTCF(c + kVR);
        report_unbalance(vr, std::fabs((V[0] + V[1] + V[2]) * RTCF(c + kInvVR)));
        const Real p = spread(V[0], V[1], V[2]) * 0.7404804896930607;
        STORF(o + kVolt) = VPU + 0.25 * RTCF(c + kDtW0) * (p - VPU);
        VPU = STORF(o + kVolt);
        if (vr > 100.0 * std::min(p, VPU)) {
            reset_durations(STORF, o + kDurations, W);
        } else {
            const Real measured = STORF(o + kMeasured);
            STORF(o + kFast) += kThird * RTCF(c + kDtW0) * (measured - STORF(o + kFast));
            W = STORF(o + kFast);
            STORF(o + kSlow) += RTCF(c + kDtOverTS) * (measured - STORF(o + kSlow));
        }
    }
    VPU *= RTCF(c + kInvVR);
    DW = RTCF(c + kTS) * (STORF(o + kSlow) - w0);
}

}  // namespace kesta
