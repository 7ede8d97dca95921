// Branch voltage sources (1PVSRC, 3PVSRC) and their evaluation at the solution point
// (SRC_EVAL).
//
// Equation: e(t) = r(TIME) VMAG sin(phi(t) + ANGLE), with the phase integrated as
// phi(t) = integral of OMEGA from 0 to t, so a frequency changed during the run moves
// the phase without a jump. The ramp r = TIME/TRAMP while TIME < TRAMP (1 from the
// start when TRAMP <= 0; 0 at time zero and 1 from the next step when
// 0 < TRAMP <= DELT). A DC source writes r VMAG.
//
// Discretisation: the phase is advanced from its last evaluation, by OMEGA (the value
// stored at the latest call) times the time elapsed: phi = phi' + OMEGA (t - t'),
// t = TSUB + DELT, the end of the (sub-)step being solved; an evaluation at the same
// t leaves it unchanged. phi = 0 on the time-zero step. phi is brought into the
// circle by one correction of 2 pi each evaluation.
//
// Sign: the value goes into EBR(BR, SS), the branch's source in the network's
// convention: CBR = GEQ (v + EBR) + CCBR with v = V(IEF) - V(IET). A source branch
// from ground to node k (0 k RE ...) drives node k towards +EBR.
//
// Storage per single-phase call, the same every step: STORI 6 (the record SRCENTRY,
// network/records.hpp: type 101 AC or 0 DC, positions of the STORL and STORF blocks,
// NSTORC, subsystem, branch; THISBR of the branch names it), STORL 1 (the AC flag),
// STORF 8 (below). 3PVSRC takes three such blocks, phases A, B, C.
#include "models/elements/vsource.hpp"

#include <array>
#include <cmath>

#include "models/contract.hpp"
#include "network/network.hpp"
#include "network/records.hpp"
#include "run/blocks.hpp"
#include "run/checks.hpp"
#include "run/convert.hpp"
#include "run/run.hpp"

namespace kesta {

namespace {

constexpr Real kPhaseStep = 2.094395102393195;  // 2 pi/3

constexpr Footprint kFootprint{.STORL = 1, .STORI = SrcEntry::WORDS, .STORF = 8};

// Words of the real block. Word 0 is not used.
enum : Int {
    kTramp = 1,      // ramp time, at time zero
    kRampSlope = 2,  // 1/TRAMP when TRAMP > DELT, else 0
    kMag = 3,        // magnitude, frequency and angle: every call
    kOmega = 4,
    kAngle = 5,
    kPhaseTime = 6,  // time of the last phase update
    kPhase = 7,      // running phase
};

// A source's value at the present point, up to its sine: the ramped magnitude and,
// for an AC source, the sine's argument.
struct SourcePoint {
    Real m;
    Real arg;
    bool ac;
    Real value() const { return ac ? m * std::sin(arg) : m; }
};

// The moment of an evaluation, read once before a source's words are written: the
// ramp's TIME, the end of the (sub-)step being solved and the time-zero flag.
struct Moment {
    Real time = TIME;
    Real end = TSUB + DELT;
    bool zero = TIMEZERO;
};

// The point from the real block w; an AC source advances its phase.
SourcePoint source_point(Real* const w, const bool ac, const Moment& now) {
    Real m = w[kMag];
    if (w[kTramp] > now.time) m = m * now.time * w[kRampSlope];
    if (!ac) return {m, 0.0, false};
    Real phi = 0.0;
    if (!now.zero) {
        phi = w[kPhase] + w[kOmega] * (now.end - w[kPhaseTime]);
        w[kPhaseTime] = now.end;
    }
    phi = wrap_phase_once(phi);
    w[kPhase] = phi;
    return {m, phi + w[kAngle], true};
}

// A call's point: its magnitude, frequency and angle kept in the real block w first.
SourcePoint call_point(Real* const w, const bool ac, const Real vmag, const Real omega, const Real angle,
                       const Moment& now) {
    w[kMag] = vmag;
    w[kOmega] = omega;
    w[kAngle] = angle;
    return source_point(w, ac, now);
}

// The real block at f as one run of words; nullptr (the overrun recorded) when it
// lies beyond its family, and the source then leaves its branch alone.
Real* real_words(const Int f) { return block_words(STORF, f, kFootprint.STORF); }

// The value for the present point of a record inside STORI, into EBR of its branch;
// out of line, so that the common early return of SRC_EVAL stays short.
[[gnu::noinline]] void evaluate(const SrcEntry e) {
    if (Real* const w = real_words(e.real_block()))
        EBR(e.branch(), e.subsystem()) = source_point(w, STORL(e.logical_block()), Moment{}).value();
}

// One source's call on its blocks b: its record and constants at time zero, then its
// value into its branch.
void drive(const Blocks& b, const Int SS, const Int BR, const Real TRAMP, const Logical AC, const Real VMAG,
           const Real OMEGA, const Real ANGLE) {
    const Int f = b.STORF;
    if (TIMEZERO) {
        CHKBRANCH(Text12("1PVSRC"), BR, SS);
        own_branch(BR, SS, b.STORI);
        const SrcEntry e = SRCENTRY(b.STORI);
        e.type() = AC ? SrcEntry::AC : SrcEntry::DC;
        e.logical_block() = b.STORL;
        e.real_block() = f;
        e.complex_block() = b.STORC;
        e.subsystem() = SS;
        e.branch() = BR;
        STORF(f + kTramp) = TRAMP;
        STORF(f + kRampSlope) = TRAMP > DELT ? 1.0 / TRAMP : 0.0;
        STORF(f + kPhaseTime) = 0.0;
        STORL(b.STORL) = AC;
    }
    NSTORIREC = b.STORI;
    Real* const w = real_words(f);
    if (!w) return;
    EBR(BR, SS) = call_point(w, STORL(b.STORL), VMAG, OMEGA, ANGLE, Moment{}).value();
    // The time-zero solution starts from the source's previous value, which a
    // source of the map file has from its record; this one has its first value.
    if (TIMEZERO) EBRD(BR, SS) = EBR(BR, SS);
}

// The three phases' blocks, taken as one run in each family: phase k's blocks are
// the k-th of three single-phase footprints.
constexpr Int kPhases = 3;
constexpr Footprint kThreePhases{
    .STORL = kPhases * kFootprint.STORL, .STORI = kPhases * kFootprint.STORI, .STORF = kPhases * kFootprint.STORF};
Blocks phase_blocks(const Blocks& all, const Int k) {
    Blocks b;
    b.STORL = all.STORL + k * kFootprint.STORL;
    b.STORI = all.STORI + k * kFootprint.STORI;
    b.STORF = all.STORF + k * kFootprint.STORF;
    b.STORC = all.STORC;
    return b;
}

}  // namespace

void PVSRC1(const Int& SS, const Int& BR, const Real& TRAMP, const Logical& AC, const Real& VMAG, const Real& OMEGA,
            const Real& ANGLE) {
    drive(take_blocks(kFootprint), SS, BR, TRAMP, AC, VMAG, OMEGA, ANGLE);
}

void PVSRC3(const Int& SS, const Int& BR1, const Int& BR2, const Int& BR3, const Real& TRAMP, const Logical& AC,
            const Real& VMAG, const Real& OMEGA, const Real& ANGLE) {
    if (TIMEZERO) {
        const Text12 name("3PVSRC");
        CHKBRANCH(name, BR1, SS);
        CHKBRANCH(name, BR2, SS);
        CHKBRANCH(name, BR3, SS);
    }
    const Blocks all = take_blocks(kThreePhases);
    const std::array<Int, kPhases> br{BR1, BR2, BR3};
    const std::array<Real, kPhases> angle{ANGLE, ANGLE - kPhaseStep, ANGLE + kPhaseStep};
    // After time zero, with the three phases' blocks inside their families (checked
    // once here), the phases are driven straight from their words; otherwise each
    // phase as a single source, every access checked.
    Real* const w = TIMEZERO ? nullptr : block_words(STORF, all.STORF, kThreePhases.STORF);
    Logical* const ac = w ? block_words(STORL, all.STORL, kThreePhases.STORL) : nullptr;
    if (!ac) {
        // Unrolled, so that the common path keeps br and angle in registers.
#pragma GCC unroll 3
        for (Int k = 0; k < kPhases; ++k) drive(phase_blocks(all, k), SS, br[k], TRAMP, AC, VMAG, OMEGA, angle[k]);
        return;
    }
    NSTORIREC = phase_blocks(all, kPhases - 1).STORI;
    // The three points first, then their sines, so that only the points live across
    // the sine calls.
    const Real vmag = VMAG, omega = OMEGA;
    const Moment now;
    std::array<SourcePoint, kPhases> point;
    for (Int k = 0; k < kPhases; ++k)
        point[k] = call_point(w + k * kFootprint.STORF, ac[k], vmag, omega, angle[k], now);
    const SubsystemColumn<Real> ebr(EBR, SS);
    for (Int k = 0; k < kPhases; ++k) ebr[br[k]] = point[k].value();
}

void SRC_EVAL() {
    // At the point of its last evaluation (the model call of this step, or an
    // evaluation for the same sub-step) EBR already holds the value: the phase
    // advances by OMEGA x 0 and the ramp reads the same TIME.
    // The record's words checked once; one past STORI's end names no branch.
    const Int* const r = block_words(STORI, NSTORIREC, SrcEntry::WORDS);
    if (!r) return;
    if (!TIMEZERO && STORL(r[SrcEntry::LOGICALS]) && TSUB + DELT == STORF(r[SrcEntry::REALS] + kPhaseTime)) return;
    evaluate(SRCENTRY(NSTORIREC));
}

void REC_GETPOS(Int& C, Int& L, Int& I, Int& F) {
    const SrcEntry e = SRCENTRY(NSTORIREC);
    C = e.complex_block();
    L = e.logical_block();
    F = e.real_block();
    I = NSTORIREC + 4;
    NSTORI = I;
}

Int REC_ADVANCE(const Int& NC, const Int& NF, const Int& NI, const Int& NL) {
    NSTORC += NC;
    NSTORF += NF;
    NSTORI += NI;
    NSTORL += NL;
    NSTORIREC = NSTORI;
    return NSTORI;
}

}  // namespace kesta
