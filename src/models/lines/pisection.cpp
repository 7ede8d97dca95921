// PI-section branch values from sequence data.
//
// A transposed three-phase section of length l with per-length sequence values
// (r1, l1, c1) and (r0, l0, c0) has, per conductor,
//   self series  Zs = (2 Z1 + Z0) l / 3,   mutual series  Zm = (Z0 - Z1) l / 3,
//   to ground    C0 l,                     between two conductors  (C1 - C0) l / 3,
// each capacitance split in halves over the two ends and given in microfarads.
// The per-length values come from ohms (X = w L, Xc = 1 / (w C)), from per unit on
// Zb = V^2 / S, or from the travel time tau = l sqrt(L C) and the surge impedance
// Zc = sqrt(L / C). A negative mutual resistance (R0 below R1) is only warned about.
// The third is the fifteen-digit decimal 0.333333333333333: a self value from equal
// sequences falls a few units of the last place short of the exact one.
// No storage is taken: the routines keep no state between calls.
#include "models/lines/pisection.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "run/messages.hpp"
#include "run/scalars.hpp"

namespace kesta {

namespace {

const Text12 kStopName("PI_SECTION");
constexpr Real kTwoPi = 6.283185307179586;
constexpr Real kThird = 0.333333333333333;
constexpr Real kMicroHalf = 500000.0;  // farads to microfarads, half at each end
constexpr Real kMinBase = 1e-6;        // frequency, length, base voltage and power
constexpr Real kMinDatum = 1e-32;      // sequence data divided by
constexpr Real kZero = 1e-20;          // results taken as zero, estimation ratios

// Read as "not at least": a NaN datum fails rather than passing on into the values.
bool below(Real x, Real threshold) { return !(x >= threshold); }

// Checks of one group: every failure writes its line; the run stops once, after all.
class Checks {
public:
    void at_least(Real x, Real threshold, std::string_view text) {
        if (!below(x, threshold)) return;
        COMPMSG(COMPINST, COMPMOD, 2, 1, text);
        failed_ = true;
    }
    void stop_if_failed() const {
        if (failed_) ABORTRUN(kStopName, 0);
    }

private:
    bool failed_ = false;
};

[[noreturn]] void stop_with(std::string_view text) {
    COMPMSG(COMPINST, COMPMOD, 2, 1, text);
    ABORTRUN(kStopName, 0);
}

void check_one(Real x, Real threshold, std::string_view text) {
    if (below(x, threshold)) stop_with(text);
}

// The two frequency-dependent bases, checked and computed where a form needs them.
struct Bases {
    Real w = 0;   // angular frequency
    Real zb = 0;  // base impedance, 0 unless the form is per unit
};

// How a set of sequence data is given.
enum class SeqData { PerUnitB, PerUnitXc, Ohms, Travel, None };

struct PerLength {
    Real r = 0, l = 0, c = 0;
};

// Per-length values of one sequence from its resistance R, reactance or travel time
// X, and susceptance, capacitive reactance or surge impedance Y.
PerLength per_length(SeqData kind, const Bases& b, Real len, Real R, Real X, Real Y) {
    switch (kind) {
        case SeqData::PerUnitB: return {R * b.zb, X * b.zb / b.w, Y / (b.zb * b.w)};
        case SeqData::PerUnitXc: return {R * b.zb, X * b.zb / b.w, 1.0 / (b.zb * Y * b.w)};
        case SeqData::Ohms: return {R, X / b.w, 1e-6 / (Y * b.w)};
        case SeqData::Travel: return {R, X * Y / (1000.0 * len), X / Y / (1000.0 * len)};
        case SeqData::None: break;
    }
    return {};
}

SeqData section_data(Int form) {
    switch (form) {
        case 0: return SeqData::PerUnitXc;
        case 1: return SeqData::Ohms;
        case 2: return SeqData::Travel;
        case 3: return SeqData::PerUnitB;
        default: return SeqData::None;
    }
}

SeqData seqest_data(Int form) {
    switch (form) {
        case 0: return SeqData::PerUnitB;
        case 1: return SeqData::PerUnitXc;
        case 2: return SeqData::Ohms;
        case 3: return SeqData::Travel;
        default: return SeqData::None;
    }
}

// The base voltage and power checks of a per-unit form, and its base impedance
// (used only once the checks have passed).
void per_unit_base(Checks& c, Real v, Real s, Bases& b) {
    c.at_least(v, kMinBase, "Voltage too small");
    c.at_least(s, kMinBase, "MVA too small");
    b.zb = v * v / s;
}

Int flag(bool b) { return b ? 1 : 0; }

}  // namespace

void PI_SECTION(const Int& FORM, const Int& COUPLED, const Int& ESTIM, const Real& VBASE, const Real& MVA,
                const Real& FREQ, const Real& LEN, const Real& R1, const Real& X1, const Real& XC1, const Real& R0,
                const Real& X0, const Real& XC0, Real& RS, Real& LS, Real& CPP, Real& RM, Real& LM, Real& CPG,
                Int& ISER, Int& ILM, Int& ICPG, Int& ICPP) {
    Checks basic;
    basic.at_least(FREQ, kMinBase, "Frequency too small");
    basic.at_least(LEN, kMinBase, "Length too small");
    basic.stop_if_failed();

    Bases b;
    b.w = kTwoPi * FREQ;
    const SeqData kind = section_data(FORM);
    if (kind == SeqData::PerUnitXc || kind == SeqData::PerUnitB) {
        Checks base;
        per_unit_base(base, VBASE, MVA, b);
        base.stop_if_failed();
    }

    const bool travel = kind == SeqData::Travel;
    check_one(X1, kMinDatum, travel ? "Positive Sequence Travel Time too small" : "Positive Sequence Inductance too small");
    if (FORM <= 2)
        check_one(XC1, kMinDatum,
                  travel ? "Positive Sequence Surge Impedance too small" : "Positive Sequence Capacitive Reactance too small");
    if (ESTIM != 0) {
        // The resistance ratio only scales, so it is not checked.
        if (below(X0, kMinDatum) || below(XC0, kMinDatum)) stop_with("Unrealistic Zero Sequence Estimation Parameters");
    } else {
        check_one(X0, kMinDatum, travel ? "Zero Sequence Travel Time too small" : "Zero Sequence Inductance too small");
        if (FORM <= 2)
            check_one(XC0, kMinDatum,
                      travel ? "Zero Sequence Surge Impedance too small" : "Zero Sequence Capacitive Reactance too small");
    }

    PerLength p = per_length(kind, b, LEN, R1, X1, XC1);
    if (kind == SeqData::PerUnitB) p.c = std::max(0.0, p.c);
    PerLength z;
    if (ESTIM != 0)
        z = {p.r * R0, p.l * X0 * XC0, p.c * X0 / XC0};
    else
        z = per_length(kind, b, LEN, R0, X0, XC0);

    // Each product is formed in the order of its factors: grouping them otherwise
    // moves the last bits.
    const Real lm = (z.l - p.l) * kThird * LEN;
    const Real rm = (z.r - p.r) * kThird * LEN;
    const Real cpg = z.c * kMicroHalf * LEN;
    if (rm < 0) COMPWARN(COMPINST, COMPMOD, 1, "Resistance[0] less than Resistance[+]");

    if (COUPLED != 0) {
        const Real tl = kThird * LEN;
        RS = tl * (2 * p.r + z.r);
        LS = tl * (2 * p.l + z.l);
    } else {
        RS = p.r * LEN;
        LS = p.l * LEN;
    }
    const Real cpp = (z.c - p.c) * kThird * LEN * (-kMicroHalf);
    CPP = cpp;
    CPG = cpg;
    RM = std::fabs(rm) <= kZero ? 0.0 : rm;
    if (std::fabs(lm) <= kZero) {
        LM = 0;
        ILM = 0;
        ISER = flag(std::fabs(rm) > kZero);
    } else {
        LM = lm;
        ISER = 1;
    }
    ICPG = flag(std::fabs(cpg) > kZero);
    ICPP = flag(std::fabs(cpp) > kZero);
}

void PI_SEQEST(const Int& FORM, const Int& ESTIM, const Real& LEN, const Real& VBASE, const Real& MVA,
               const Real& FREQ, const Real& RIN, const Real& XIN, const Real& YIN, const Real& U10,
               const Real& U11, const Real& U12, Real& R, Real& L, Real& C, Int& ICAP) {
    if (ESTIM != 0) {
        if (below(RIN, kZero) || below(XIN, kZero) || below(YIN, kZero)) {
            COMPWARN(COMPINST, COMPMOD, 1, "Unrealistic 0 Sequence Estimation Parameters");
            ABORTRUN(kStopName, 0);
        }
        const Real c = U12 * kThird * XIN / YIN;
        const Real r = (2 * U10 + VBASE) * kThird * RIN;
        const Real l = (2 * U11 + MVA) * kThird * XIN * YIN;
        R = r;
        L = l;
        C = c;
    } else {
        const SeqData kind = seqest_data(FORM);
        // Only what this form divides by is checked.
        Checks c;
        Bases b;
        if (kind != SeqData::Travel && kind != SeqData::None) {
            c.at_least(FREQ, kMinBase, "Frequency too small");
            b.w = kTwoPi * FREQ;
        }
        if (kind == SeqData::PerUnitB || kind == SeqData::PerUnitXc) per_unit_base(c, VBASE, MVA, b);
        if (kind == SeqData::PerUnitXc || kind == SeqData::Ohms)
            c.at_least(YIN, kMinDatum, "Capacitive Reactance too small");
        if (kind == SeqData::Travel) {
            c.at_least(LEN, kMinBase, "Length too small");
            c.at_least(YIN, kMinDatum, "Surge Impedance too small");
        }
        c.stop_if_failed();

        PerLength p = kind == SeqData::None ? PerLength{R, L, C} : per_length(kind, b, LEN, RIN, XIN, YIN);
        // Here the travel-time capacitance divides once by the whole product.
        if (kind == SeqData::Travel) p.c = XIN / (YIN * 1000.0 * LEN);
        R = p.r * kThird * LEN;
        L = p.l * kThird * LEN;
        C = p.c * kThird * LEN * kMicroHalf;
    }
    ICAP = flag(C >= kZero);
}

}  // namespace kesta
