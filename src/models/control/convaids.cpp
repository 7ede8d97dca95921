// Converter and SVC control aids.
//
// The characteristics are algebraic: OUT1 from the operating point, raised near
// the lower margins, and OUT2 bounded in turn by each margin line that applies.
// A bound whose denominator is below 1e-12 in magnitude is skipped rather than
// taken as an infinite or undefined slope.
//
// Storage per call (every call, every branch):
//   CONVCHAR1, SVCSUSC, TABLIN  none
//   CONVCHAR2                   STOR 3 (slope latch 1.0 once computed, slope, intercept)
//   SVCALLOC, SVCALLOC_RUN      RTCF 3 (a = -1/XT, c the inductive term, f the
//                               capacitive susceptance per stage)
#include "models/control/convaids.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "run/blocks.hpp"
#include "run/messages.hpp"
#include "run/run.hpp"

namespace kesta {

namespace {

// Denominators below this are taken as zero.
constexpr Real kZeroDenominator = 1e-12;
bool usable(const Real d) { return std::fabs(d) >= kZeroDenominator; }

// The margin f = |P| within [0.01, 1] and g = |Q|, 0.9 f when above f.
struct Margins {
    Real f, g;
};
Margins margins(const Real P, const Real Q) {
    const Real f = std::clamp(std::fabs(P), 0.01, 1.0);
    const Real g = std::fabs(Q);
    return {f, g > f ? 0.9 * f : g};
}

// The allowance above f: half of 1 - f when that is below 0.1, else 0.1.
Real allowance(const Real f) { return 1.0 - f < 0.1 ? (1.0 - f) * 0.5 : 0.1; }

// OUT1 raised for b below the margins h + m.
Real raised(const Real b, const Real h, const Real m) { return (h / (0.001 + m) + 1.0) * b; }

namespace svc {
constexpr Footprint kFootprint{.RTCF = 3};
enum : Int { kA = 0, kC = 1, kF = 2 };
}  // namespace svc

}  // namespace

void CONVCHAR1(const Real& P1, const Real& P2, const Real& P3, const Real& P4, const Real& P5, const Real& P6,
               Real& OUT1, Real& OUT2) {
    const auto [f, g] = margins(P4, P6);
    const Real c = std::fabs(P1);
    Real b = std::fabs(P2);
    Real out2 = c / (0.001 + b);
    const Real h = allowance(f);
    b = std::max(0.001, b);
    const Real m = std::max(0.009, g);
    Real out1 = 0.0;
    if (b < h + m) {
        out1 = raised(b, h, m);
    } else {
        out1 = f > b ? h + b : std::max(f + h, b);
    }
    const Real d = std::fabs(P3);
    const Real e = std::min(d, std::fabs(P5));
    if (b <= m) {
        out2 = std::min(out2, e);
    } else if (f > b) {
        const Real den = c / (f + 0.001) + 1e-5 - e;
        if (usable(den)) {
            const Real k = (f - m) / den;
            if (usable(0.001 + k)) out2 = std::min(out2, (b - m + e * k) / (0.001 + k));
        }
    }
    OUT1 = out1;
    OUT2 = std::min(out2, d);
}

void CONVCHAR2(const Real& P1, const Real& P2, const Real& P3, const Real& P4, const Real& P5, const Real& P6,
               const Real& P7, const Real& P8, const Real& P9, const Real& P10, Real& OUT1, Real& OUT2) {
    constexpr Footprint kFootprint{.STOR = 3};
    enum : Int { kLatch = 0, kSlope = 1, kIntercept = 2 };
    const Int s = take_blocks(kFootprint).STOR;
    const auto [f, g] = margins(P8, P10);
    const Real l = std::cos(P4), mc = std::cos(P5), o = std::cos(P6);
    const Real b = std::max(0.001, std::fabs(P3));
    const Real c = std::fabs(P1);
    const Real h = std::max(0.01, P2);
    const Real t = l * l - c / (h + 0.001) * (mc * mc - o * o);
    Real out1 = (l + std::sqrt(std::max(0.0, t))) * b / (std::max(0.01, mc + o) + 0.001);
    Real out2 = c / (out1 + 0.001);
    const Real u = allowance(f);
    const Real m = std::max(0.009, g);
    if (f > b) out1 = b < u + m ? raised(b, u, m) : std::min(b + u, f);
    const Real d = std::fabs(P7);
    const Real e = std::min(d, std::fabs(P9));
    if (b > m && f > b) {
        if (STOR(s + kLatch) < 0.5) {
            const Real den = 1e-5 - e + h / (0.001 + f);
            if (usable(den)) {
                const Real k = (f - m) / den;
                STOR(s + kSlope) = k;
                STOR(s + kIntercept) = m - e * k;
                STOR(s + kLatch) = 1.0;
            }
        }
        const Real k = STOR(s + kSlope);
        if (STOR(s + kLatch) > 0.5 && usable(0.001 + k)) {
            out2 = std::min(out2, (b - STOR(s + kIntercept)) / (0.001 + k));
        }
    } else if (b > m) {
        STOR(s + kLatch) = 0.0;
    } else {
        out2 = std::min(out2, e);
    }
    OUT1 = out1;
    OUT2 = std::min(out2, d);
}

// (A - (1 - B C/D) B C)/(1 - (2 B C + E)/D), each product taken from the left. With
// D = 0 (an infinite leakage reactance) the formula's limit, -(B C)^2/(2 B C + E).
Real SVCSUSC(const Real& A, const Real& B, const Real& C, const Real& D, const Real& E) {
    const Real bc = B * C;
    if (D == 0.0) return -bc * bc / (2.0 * bc + E);
    return (A - (1.0 - bc / D) * B * C) / (1.0 - (2.0 * bc + E) / D);
}

void SVCALLOC(const Int& NCAP, const Real& XT, const Real& V, const Real& QL, const Real& QC) {
    using namespace svc;
    const Int r = take_blocks(kFootprint).RTCF;
    const auto error_line = [](std::string_view text) { COMPMSG(COMPINST, COMPMOD, 2, 1, text); };
    bool bad = false;
    if (NCAP <= 0) {
        error_line("Unrealistic number of capacitor stages");
        bad = true;
    }
    Real a = 0.0, c = 0.0, f = 0.0;
    if (XT <= 1e-20) {
        error_line("Unrealistic transformer leakage reactance");
        bad = true;
    } else {
        a = -1.0 / XT;
    }
    const Real inductive = std::fabs(QL) > 1e-20 ? V / std::fabs(QL) - XT : 0.0;
    if (!usable(inductive)) {
        error_line("Unrealistic inductive reactive power");
        bad = true;
    } else {
        c = -1.0 / inductive;
    }
    const Real capacitive = std::fabs(QC) > 1e-20 ? (V / std::fabs(QC) + XT) * NCAP : 0.0;
    if (!usable(capacitive)) {
        error_line("Unrealistic capacitive reactive power");
        bad = true;
    } else {
        f = 1.0 / capacitive;
    }
    if (bad) ABORTRUN(Text12("SVCALLOC"), 0);
    RTCF(r + kA) = a;
    RTCF(r + kC) = c;
    RTCF(r + kF) = f;
}

void SVCALLOC_RUN(const Real& X, const Real& Y, Real& OUT1, Real& OUT2) {
    using namespace svc;
    const Int r = take_blocks(kFootprint).RTCF;
    const Real c = RTCF(r + kC);
    OUT1 = SVCSUSC(X, Y, RTCF(r + kF), RTCF(r + kA), c);
    OUT2 = c;
}

Real TABLIN(const Int& N, std::span<const Real> XT, std::span<const Real> YT, const Real& X) {
    if (N < 1) return 0.0;
    if (N > std::ssize(XT) || N > std::ssize(YT)) {
        const std::int64_t n = N, ext = std::min(std::ssize(XT), std::ssize(YT));
        program_fault("table shorter than its count", "TABLIN", &n, 1, &ext, 1);
    }
    if (N == 1) return YT[0];
    // The segment from i to i + 1 (0-based) holding X, or the end one it extends.
    Int i = 0;
    while (i < N - 2 && X > XT[i + 1]) ++i;
    const Real dx = XT[i + 1] - XT[i];
    if (dx < 1e-20) return X > XT[N - 1] ? YT[N - 1] : YT[i];
    return YT[i] + (X - XT[i]) * (YT[i + 1] - YT[i]) / dx;
}

}  // namespace kesta
