// Branch voltage sources: the values they drive into a network against the sine
// they stand for, their records and storage, and their re-evaluation at the
// solution's own points.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "elemcase.hpp"
#include "models/elements/vsource.hpp"
#include "network/network.hpp"
#include "network/records.hpp"
#include "run/upcalls.hpp"

namespace kesta::test {
namespace {

constexpr Real kW60 = kTwoPi * 60;

// Three sources (1 ohm each, from ground) into 10 ohm star resistors: node k is
// (10/11) EBR of source k.
ModelNet star() {
    return {.nodes = 3,
            .branches = {" 0 1 RE 1.0 0.0\n 0 2 RE 1.0 0.0\n 0 3 RE 1.0 0.0\n"
                         " 1 0 R 10.0\n 2 0 R 10.0\n 3 0 R 10.0\n"},
            .dimensions = kElementDims};
}

TEST(Pvsrc3, StarVoltagesFollowTheRampedSineOfEachPhase) {
    struct Row {
        Real tramp;
        Int full_from;  // first step at the full magnitude
    };
    constexpr Real kMag = 2.0, kAngle = 0.3;
    for (const Row r : {Row{0.0, 0}, Row{kDelt / 2, 1}, Row{10 * kDelt, 10}}) {
        SCOPED_TRACE(r.tramp);
        ModelCase c(star());
        std::vector<Footprint> moved;
        c.dynamics([&] {
            const Int i = NSTORI, f = NSTORF, l = NSTORL;
            PVSRC3(1, 1, 2, 3, r.tramp, Logical(true), kMag, kW60, kAngle);
            moved.push_back({.STORL = NSTORL - l, .STORI = NSTORI - i, .STORF = NSTORF - f});
        });
        Int worst = 0;
        Real err = 0.0;
        c.each_step([&] {
            const Real ramp = NSTEP >= r.full_from ? 1.0 : Real(NSTEP) / r.full_from;
            const Real a = kW60 * NSTEP * kDelt + kAngle;
            const Real want[3] = {std::sin(a), std::sin(a - kTwoPi / 3), std::sin(a + kTwoPi / 3)};
            for (Int k = 1; k <= 3; ++k) {
                const Real e = std::fabs(VNODE(k, 1) - 10.0 / 11.0 * ramp * kMag * want[k - 1]);
                if (e > err) err = e, worst = NSTEP;
            }
        });
        const ModelRun run = c.run(600);
        report(run);
        ASSERT_FALSE(run.stopped) << run.out;
        EXPECT_LT(err, 1e-12) << "step " << worst;
        for (const Footprint& m : moved) ASSERT_EQ(m, (Footprint{.STORL = 3, .STORI = 18, .STORF = 24}));
    }
}

TEST(Pvsrc3, EveryStepIsBitForBitThreeSingleSourcesOnTheSameBlocks) {
    // After time zero the three phases are driven from their words checked as one
    // run; three single sources on the same blocks must give the same bits, through
    // a ramp and a change of frequency.
    constexpr Real kStep = 2.094395102393195;  // 2 pi/3, as the phases lie apart
    struct Trace {
        std::vector<Real> ebr, v, words;
        std::vector<Int> record;
    };
    auto trace = [](bool three) {
        ModelCase c(star());
        Trace t;
        c.dynamics([&] {
            const Int f = NSTORF;
            const Real w = NSTEP < 100 ? kW60 : 1.5 * kW60, tramp = 7 * kDelt, mag = 2.0, a = 0.3;
            if (three) {
                PVSRC3(1, 1, 2, 3, tramp, Logical(true), mag, w, a);
            } else {
                PVSRC1(1, 1, tramp, Logical(true), mag, w, a);
                PVSRC1(1, 2, tramp, Logical(true), mag, w, a - kStep);
                PVSRC1(1, 3, tramp, Logical(true), mag, w, a + kStep);
            }
            t.record.push_back(NSTORIREC);
            for (Int k = 1; k <= 3; ++k) t.ebr.push_back(EBR(k, 1));
            for (Int k = f; k < NSTORF; ++k) t.words.push_back(STORF(k));
        });
        c.each_step([&] {
            for (Int k = 1; k <= 3; ++k) t.v.push_back(VNODE(k, 1));
        });
        const ModelRun run = c.run(200);
        report(run);
        EXPECT_FALSE(run.stopped) << run.out;
        return t;
    };
    const Trace one = trace(false), three = trace(true);
    ASSERT_EQ(one.ebr.size(), 3u * 201);
    ASSERT_EQ(one.words.size(), 24u * 201);
    EXPECT_EQ(three.ebr, one.ebr);
    EXPECT_EQ(three.words, one.words);
    EXPECT_EQ(three.v, one.v);
    EXPECT_EQ(three.record, one.record);
}

TEST(Pvsrc1, RecordNamesItsBranchAndBlocks) {
    ModelCase c(star());
    bool checked = false;
    c.dynamics([&] {
        const Int i = NSTORI, f = NSTORF, l = NSTORL, cx = NSTORC;
        PVSRC1(1, 2, 0.0, Logical(true), 1.0, kW60, 0.0);
        PVSRC1(1, 3, 0.0, Logical(false), 1.0, kW60, 0.0);
        if (!TIMEZERO) return;
        EXPECT_EQ(NSTORIREC, i + 6);
        EXPECT_EQ(THISBR(2, 1), i);
        EXPECT_EQ(THISBR(3, 1), i + 6);
        const SrcEntry ac = SRCENTRY(i), dc = SRCENTRY(i + 6);
        EXPECT_EQ(ac.type(), 101);
        EXPECT_EQ(dc.type(), 0);
        EXPECT_EQ(ac.logical_block(), l);
        EXPECT_EQ(ac.real_block(), f);
        EXPECT_EQ(ac.complex_block(), cx);
        EXPECT_EQ(dc.logical_block(), l + 1);
        EXPECT_EQ(dc.real_block(), f + 8);
        EXPECT_EQ(ac.subsystem(), 1);
        EXPECT_EQ(ac.branch(), 2);
        EXPECT_EQ(dc.branch(), 3);
        // The record services of the same module read it back.
        NSTORIREC = i;
        Int C = 0, L = 0, I = 0, F = 0;
        REC_GETPOS(C, L, I, F);
        EXPECT_EQ(C, cx);
        EXPECT_EQ(L, l);
        EXPECT_EQ(F, f);
        EXPECT_EQ(I, i + 4);
        EXPECT_EQ(NSTORI, i + 4);
        const Int next = REC_ADVANCE(1, 8, 8, 1);
        EXPECT_EQ(next, i + 12);
        EXPECT_EQ(NSTORIREC, i + 12);
        EXPECT_EQ(NSTORF, f + 24);
        EXPECT_EQ(NSTORL, l + 3);
        EXPECT_EQ(NSTORC, cx + 1);
        NSTORI = i + 12, NSTORF = f + 16, NSTORL = l + 2, NSTORC = cx;
        checked = true;
    });
    const ModelRun run = c.run(3);
    report(run);
    ASSERT_FALSE(run.stopped) << run.out;
    EXPECT_TRUE(checked);
}

// The solution's calls of SRC_EVAL, with the point and the value each left.
struct Evaluation {
    Int record;
    Real tsub, ebr, phase;
    bool timezero;
};
std::vector<Evaluation>* g_evals = nullptr;
void recording_src_eval() {
    SRC_EVAL();
    const SrcEntry e = SRCENTRY(NSTORIREC);
    g_evals->push_back({NSTORIREC, TSUB, EBR(e.branch(), e.subsystem()), STORF(e.real_block() + 7), bool(TIMEZERO)});
}

TEST(Pvsrc1, DcSourceIsRampedAndNeverEvaluatedAgain) {
    std::vector<Evaluation> evals;
    g_evals = &evals;
    ModelCase c(star());
    std::vector<Real> v;
    Int dc_record = 0;
    c.begin([] { UPCALLS.SRC_EVAL = recording_src_eval; });
    c.dynamics([&] {
        dc_record = NSTORI;
        PVSRC1(1, 1, 10 * kDelt, Logical(false), 5.0, kW60, 1.0);
        PVSRC1(1, 2, 0.0, Logical(true), 5.0, kW60, 1.0);
    });
    c.each_step([&] { v.push_back(VNODE(1, 1)); });
    const ModelRun run = c.run(40);
    report(run);
    ASSERT_FALSE(run.stopped) << run.out;
    for (Int n = 0; n <= 40; ++n) EXPECT_NEAR(v[n], 10.0 / 11.0 * 5.0 * std::min(1.0, n / 10.0), 1e-12) << n;
    EXPECT_FALSE(evals.empty());
    for (const Evaluation& e : evals) ASSERT_NE(e.record, dc_record);
}

TEST(Pvsrc1, RampedMagnitudeIsFormedInTheOrderOfItsFactors) {
    // m = VMAG x TIME x (1/TRAMP), left to right: with these values the other
    // grouping, VMAG x (TIME x (1/TRAMP)), differs in the last bit on about a
    // third of the ramp's steps.
    constexpr Real vmag = 325.2691193458119, tramp = 0.0123;
    ModelCase c(star());
    std::vector<Real> e, want;
    c.dynamics([&] {
        PVSRC1(1, 1, tramp, Logical(false), vmag, kW60, 0.0);
        e.push_back(EBR(1, 1));
        want.push_back(TIME < tramp ? vmag * TIME * (1.0 / tramp) : vmag);
    });
    const ModelRun run = c.run(300);
    report(run);
    ASSERT_FALSE(run.stopped) << run.out;
    for (std::size_t n = 0; n < e.size(); ++n) ASSERT_EQ(e[n], want[n]) << n;
}

TEST(Pvsrc1, DoubledFrequencyContinuesThePhase) {
    // OMEGA doubles at step 300, for the interval that ends there: the phase is
    // w 299 DELT + 2w (n - 299) DELT from then on.
    ModelCase c(star());
    std::vector<Real> e;
    c.dynamics([&] {
        const Real w = NSTEP < 300 ? kW60 : 2 * kW60;
        PVSRC1(1, 1, 0.0, Logical(true), 1.0, w, 0.2);
        e.push_back(EBR(1, 1));
    });
    const ModelRun run = c.run(600);
    report(run);
    ASSERT_FALSE(run.stopped) << run.out;
    for (Int n = 0; n <= 600; ++n) {
        const Real phase = n < 300 ? kW60 * n * kDelt : kW60 * 299 * kDelt + 2 * kW60 * (n - 299) * kDelt;
        ASSERT_NEAR(e[n], std::sin(phase + 0.2), 1e-12) << n;
    }
}

constexpr Real kSwitchAt = 1.03e-3, kAngle = 0.4;

TEST(SrcEval, SubStepValueIsTheSineAtTheEndOfTheSubStep) {
    // A 5 ohm load switched on at 1.03 ms (inside step 21): the solution continues
    // the step from there and evaluates the source one step ahead of that point.
    std::vector<Evaluation> evals;
    g_evals = &evals;
    ModelNet net = star();
    net.branches[0] += " 1 0 S\n";
    ModelCase c(net);
    c.begin([] {
        UPCALLS.SRC_EVAL = recording_src_eval;
        SWSETUP(1, 7, 5.0, 1e9, 0.0, 0.0, Text12("BREAKER"));
        SWOFF(1, 7, SWREQ_TIME, kSwitchAt);
    });
    c.dynamics([&] { PVSRC1(1, 1, 0.0, Logical(true), 3.0, kW60, kAngle); });
    bool again = false;
    c.each_step([&] {
        if (NSTEP != 30) return;
        // A second evaluation at the same point changes neither value nor phase.
        const Evaluation last = evals.back();
        NSTORIREC = last.record;
        TSUB = last.tsub;
        recording_src_eval();
        again = evals.back().ebr == last.ebr && evals.back().phase == last.phase;
    });
    const ModelRun run = c.run(40);
    report(run);
    ASSERT_FALSE(run.stopped) << run.out;
    EXPECT_TRUE(again);
    bool sub_step = false;
    for (const Evaluation& e : evals) {
        if (e.timezero) {
            // The phase starts at 0 on the time-zero step, wherever the solution is.
            ASSERT_EQ(e.ebr, 3.0 * std::sin(kAngle));
            continue;
        }
        if (std::fabs(e.tsub - kSwitchAt) < 1e-12) sub_step = true;
        ASSERT_NEAR(e.ebr, 3.0 * std::sin(kW60 * (e.tsub + kDelt) + kAngle), 1e-11) << e.tsub;
    }
    EXPECT_TRUE(sub_step);
}

TEST(SrcEval, RecordPastTheEndOfStoriIsItsOnlyOverrun) {
    // A record whose six words run past STORI's end names no source: SRC_EVAL leaves
    // the branch alone and records STORI's overrun, and no other family's.
    ModelCase c(star());
    Real before = 0.0, after = 0.0;
    std::int64_t stori = 0, storl = 0, storf = 0, stori_end = 0;
    c.dynamics([&] {
        PVSRC1(1, 1, 0.0, Logical(true), 2.0, kW60, 0.3);
        if (NSTEP != 2) return;
        before = EBR(1, 1);
        const Int record = NSTORIREC;
        stori_end = ND(ND_STORI);
        NSTORIREC = ND(ND_STORI) - 2;
        SRC_EVAL();
        NSTORIREC = record;
        after = EBR(1, 1);
        stori = STORI.overflow();
        storl = STORL.overflow();
        storf = STORF.overflow();
    });
    const ModelRun run = c.run(3);
    ASSERT_TRUE(run.stopped);
    EXPECT_NE(run.out.find(" KESTA: STORI array dimension exceeded"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("STORL array"), std::string::npos) << run.out;
    EXPECT_EQ(after, before);
    EXPECT_EQ(stori, stori_end + 3);
    EXPECT_EQ(storl, 0);
    EXPECT_EQ(storf, 0);
}

TEST(Pvsrc1, RlCurrentReachesTheDiscreteSteadyState) {
    // 1 ohm and 10 mH at 50 Hz. The trapezoidal inductor is j (2L/DELT) tan(w DELT/2),
    // so the current settles (tau = 10 ms) on V/(R + j(2L/DELT) tan(w DELT/2)).
    constexpr Real kR = 1.0, kL = 10e-3, kW = kTwoPi * 50, kV = 100.0;
    const Real xd = 2 * kL / kDelt * std::tan(kW * kDelt / 2);
    const std::complex<Real> zd(kR, xd), zc(kR, kW * kL);
    // How far the discrete answer lies from the continuous one.
    EXPECT_NEAR(1 - std::abs(zc) / std::abs(zd), 1.867e-5, 0.001e-5);
    EXPECT_NEAR(std::arg(zd) - std::arg(zc), 5.94e-6, 0.01e-6);
    ModelCase c({.nodes = 1, .branches = {" 0 1 RE 1.0 0.0\n 1 0 L 0.01\n"}, .dimensions = kElementDims});
    c.dynamics([&] { PVSRC1(1, 1, 0.0, Logical(true), kV, kW, 0.0); });
    Real err = 0.0;
    c.each_step([&] {
        if (NSTEP * kDelt < 0.25) return;
        const Real want = kV / std::abs(zd) * std::sin(kW * NSTEP * kDelt - std::arg(zd));
        err = std::max(err, std::fabs(CBR(2, 1) - want));
    });
    const ModelRun run = c.run(5400);
    report(run);
    ASSERT_FALSE(run.stopped) << run.out;
    EXPECT_LT(err, 1e-9 * kV / std::abs(zd));
}

TEST(Pvsrc1, BlockPastTheEndOfItsFamilyStopsTheRunAndLeavesTheBranchAlone) {
    // The source's record (six STORI words) or its eight real words straddle the end
    // of their family: the run stops with the family's report, not a fault.
    struct Row {
        const char* family;
        int nd;
        Int Footprint::*count;
    };
    for (const Row r : {Row{"STORI", ND_STORI, &Footprint::STORI}, Row{"STORF", ND_STORF, &Footprint::STORF}}) {
        SCOPED_TRACE(r.family);
        ModelCase c(star());
        Real ebr = -1.0;
        c.dynamics([&] {
            Footprint before;
            before.*r.count = ND(r.nd) - 3;
            take_blocks(before);
            PVSRC1(1, 1, 0.0, Logical(true), 2.0, kW60, 0.3);
            ebr = EBR(1, 1);
        });
        const ModelRun run = c.run(3);
        ASSERT_TRUE(run.stopped);
        EXPECT_NE(run.out.find(std::string(" KESTA: ") + r.family + " array dimension exceeded"), std::string::npos)
            << run.out;
        if (r.nd == ND_STORF) {
            EXPECT_EQ(ebr, 0.0);
        }
    }
}

TEST(Pvsrc, BadBranchStopsUnderTheRoutinesName) {
    struct Row {
        std::function<void()> call;
        const char* message;
        const char* name;
    };
    const Row rows[] = {
        {[] { PVSRC1(1, 0, 0.0, Logical(true), 1.0, kW60, 0.0); }, "Zero Branch Number", "1PVSRC"},
        {[] { PVSRC1(1, 7, 0.0, Logical(true), 1.0, kW60, 0.0); }, "> max Br#", "1PVSRC"},
        {[] { PVSRC3(1, 1, 2, 9, 0.0, Logical(true), 1.0, kW60, 0.0); }, "> max Br#", "3PVSRC"},
    };
    for (const Row& r : rows) EXPECT_TRUE(stops_with(star(), r.call, r.message, r.name)) << r.name;
}

}  // namespace
}  // namespace kesta::test
