// Interfaced branches, the current source and the series R-C branch: the branch
// arrays and the rows of the interfaced-component table they leave, and the
// networks they drive against independent recurrences and closed forms.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "elemcase.hpp"
#include "models/elements/ifcbranch.hpp"
#include "network/network.hpp"

namespace kesta::test {
namespace {

// Drives branches whose conductance and current are set by calls rather than by the network map
// alone. Set-up calls in begin register a branch as a row of IFCTABI counted by NIFC, calls in
// dynamics change it before the step is solved, and each_step samples the solved voltages and
// currents. The samples are compared with recurrences computed here, so both sides must use the
// same DELT and start from rest. Interpolation and chatter removal are switched off for those
// runs, since the recurrences have no counterpart for them. The last tests cover a full table and
// bad branch or subsystem numbers.
const std::string kStepBoundaries = " INTERPOLATE = NO\n REMOVE_CHATTER = NO\n";

// The four columns of an IFCTABI row that these tests compare: 1, 2, 3 and 8. For a branch they
// hold the kind 9, the branch number, 0 and the subsystem.
struct Row {
    Int kind, second, third, ss;
};
Row row(Int r) { return {IFCTABI(r, 1), IFCTABI(r, 2), IFCTABI(r, 3), IFCTABI(r, 8)}; }
bool operator==(const Row& a, const Row& b) {
    return a.kind == b.kind && a.second == b.second && a.third == b.third && a.ss == b.ss;
}

TEST(SetRcbr, BranchArraysAndRowsInCallOrder) {
    ModelCase c({.nodes = 2, .branches = {" 1 0 R 1.0\n 2 0 R 1.0\n 1 2 R 1.0\n 1 0 R 1.0\n"}});
    c.begin([] {
        G2C(2, 1) = RCG(2, 1) = 7.0;  // left alone without a capacitor
        // The arguments are subsystem, branch, R in ohm and C in microfarads. Zero resistance with
        // a capacitor sets DEFRDBR and leaves GEQ at 0, yet the branch still takes a table row.
        SET_RCBR(1, 1, 0.0, 10.0);
        SET_RCBR(1, 2, 10.0, 0.0);
        SET_RCBR(1, 3, 10.0, 1e-12);
        EXPECT_TRUE(DEFRDBR(1, 1));
        EXPECT_EQ(GEQ(1, 1), 0.0);
        EXPECT_FALSE(CAPACITR(1, 1));
        EXPECT_DOUBLE_EQ(GEQ(2, 1), 0.1);
        EXPECT_DOUBLE_EQ(GON(2, 1), 0.1);
        EXPECT_FALSE(CAPACITR(2, 1));
        EXPECT_EQ(G2C(2, 1), 7.0);
        EXPECT_EQ(RCG(2, 1), 7.0);
        EXPECT_EQ(BRANCH_R(2, 1), 10.0);
        // DELT/(2C) with C in microfarads becomes 5e5 DELT/C, as 1e6/2 = 5e5. The tiny C makes
        // this term dwarf the 10 ohm, and BRANCH_C holds it in farads: 1e-12 * 1e-6 = 1e-18.
        const Real rc = 5e5 * kDelt / 1e-12, g = 1 / (rc + 10.0);
        EXPECT_TRUE(CAPACITR(3, 1));
        EXPECT_DOUBLE_EQ(GEQ(3, 1), g);
        EXPECT_DOUBLE_EQ(G2C(3, 1), 1 / rc);
        EXPECT_DOUBLE_EQ(RSL(3, 1), rc * g * 10.0);
        EXPECT_DOUBLE_EQ(BRANCH_C(3, 1), 1e-18);
        EXPECT_EQ(NIFC, 3);
        for (Int k = 1; k <= 3; ++k) EXPECT_TRUE(row(k) == (Row{9, k, 0, 1})) << k;
    });
    c.dynamics([] {
        // The dynamics section also runs at time zero, so this return keeps the call below for a
        // later step. There, with R and C both 0, it must add no row and leave branch 4 at the 1 S
        // of its map resistance.
        if (TIMEZERO) return;
        SET_RCBR(1, 4, 0.0, 0.0);
        EXPECT_EQ(NIFC, 3);
        EXPECT_FALSE(DEFRDBR(4, 1));
        EXPECT_EQ(GEQ(4, 1), 1.0);
    });
    const ModelRun run = c.run(2);
    report(run);
    ASSERT_FALSE(run.stopped) << run.out;
}

TEST(SetRcbr, SeriesRcOnAPlainBranchChargesAsTheTrapezoidSays) {
    // 100 V behind 1 ohm into 9 ohm and 10 uF; the map's 1e6 ohm gives way to it.
    ModelCase c({.nodes = 1, .branches = {" 0 1 RE 1.0 100.0\n 1 0 R 1e6\n"}, .parameters = kStepBoundaries});
    c.begin([] { SET_RCBR(1, 2, 9.0, 10.0); });
    std::vector<Real> i;
    c.each_step([&] { i.push_back(CBR(2, 1)); });
    const ModelRun run = c.run(100);
    report(run);
    ASSERT_FALSE(run.stopped) << run.out;
    // i = (E - v)/10 with v = vp + DELT/(2C) (i + ip), from rest.
    const Real k = kDelt / (2 * 10e-6);
    Real v = 0.0, ip = 0.0;
    // run(100) gives 101 samples, time zero included. The 10 ohm is 1 + 9, and with v and ip at 0
    // the first current is 100/(10 + k), not 10 A.
    for (Int n = 0; n <= 100; ++n) {
        const Real in = (100.0 - v - k * ip) / (10.0 + k);
        v += k * (in + ip);
        ip = in;
        ASSERT_NEAR(i[n], in, 1e-10) << n;
    }
}

TEST(IfcBrset, NewConductanceActsInTheStepThatSetsIt) {
    // 100 V behind 10 ohm charges 10 uF at node 1; branch 3 (1-0) is interfaced and
    // draws G v + I. From step 40 it takes G = 0.05 S, I = 1 A. The recurrence:
    // (E - v)/10 = iC + G v + I with iC by the trapezoid.
    for (const char* letters : {"D", "R 1e6"}) {
        SCOPED_TRACE(letters);
        ModelCase c({.nodes = 1,
                     .branches = {std::string(" 0 1 RE 10.0 100.0\n 1 0 C 10.0\n 1 0 ") + letters + "\n"},
                     .parameters = kStepBoundaries});
        Int factorised = 0, after = 0;
        // The result is 1 although the branch is number 3: this is the only component registered.
        c.begin([] { EXPECT_EQ(IFC_BRANCH(3, 1), 1); });
        c.dynamics([&] {
            if (NSTEP >= 40) IFC_BRSET(3, 1, 0.05, 1.0);
            // NTRIANG is read after the step-60 call with 0.05. From here on the conductance is
            // 0.05 + 1e-33, which rounds to 0.05 in double precision, so the count must not move
            // again by step 80.
            if (NSTEP == 60) factorised = NTRIANG(1);
            if (NSTEP >= 60) IFC_BRSET(3, 1, 0.05 + 1e-33, 1.0);
        });
        std::vector<Real> v;
        c.each_step([&] {
            v.push_back(VNODE(1, 1));
            after = NTRIANG(1);
        });
        const ModelRun run = c.run(80);
        report(run);
        ASSERT_FALSE(run.stopped) << run.out;
        EXPECT_EQ(after, factorised);
        const Real gc = 2 * 10e-6 / kDelt;
        Real vp = 0.0, ip = 0.0;
        for (Int n = 0; n <= 80; ++n) {
            const Real g = n >= 40 ? 0.05 : 0.0, inj = n >= 40 ? 1.0 : 0.0;
            // iC = gc (v - vp) - ip.
            const Real vn = (10.0 - inj + gc * vp + ip) / (0.1 + g + gc);
            // Needs the previous voltage, so vp may only be overwritten after this line.
            ip = gc * (vn - vp) - ip;
            vp = vn;
            ASSERT_NEAR(v[n], vn, 1e-10) << n;
        }
    }
}

TEST(IsrcRun, CurrentIntoAResistorFollowsTheSourceAndRegistersIt) {
    struct Case {
        const char* what;
        Int type;
        Real phase, tramp;
    };
    constexpr Real kMag = 2.0, kF = 50.0;
    const Real w = kTwoPi * kF;
    for (const Case k : {Case{"AC phase 90", 1, 90.0, 0.0}, Case{"DC ramp", 0, 0.0, 0.1}}) {
        SCOPED_TRACE(k.what);
        // The source branch from ground to node 1 (IEF 0) drives its current into node 1.
        ModelCase c({.nodes = 1,
                     .branches = {" 0 1 R 1e3\n 1 0 R 10.0\n"},
                     .dimensions = kElementDims,
                     .parameters = kStepBoundaries});
        c.begin([&] { ISRC_SETUP(k.type, kMag, kF, k.phase, k.tramp); });
        std::vector<Real> i, v;
        c.dynamics([&] {
            // Nothing else here registers the branch, so the row read at time zero below must come
            // from this call. It has to run in every step to give the new current.
            ISRC_RUN(1, 1);
            i.push_back(CCBR(1, 1));
        });
        Row first{};
        c.each_step([&] {
            v.push_back(VNODE(1, 1));
            if (TIMEZERO) first = row(1);
        });
        const ModelRun run = c.run(2400);
        report(run);
        ASSERT_FALSE(run.stopped) << run.out;
        EXPECT_TRUE(first == (Row{9, 1, 0, 1}));
        for (Int n = 0; n <= 2400; ++n) {
            const Real t = n * kDelt;
            // The 90 degree phase starts the AC source at its 2 A peak. The DC source starts at 0
            // and is linear up to 0.1 s: at 0.05 s it gives 1 A, hence 10 V.
            const Real want = k.type == 1 ? kMag * std::sin(kTwoPi / 4 + w * t) : kMag * std::min(1.0, t / k.tramp);
            ASSERT_NEAR(i[n], want, 1e-12) << n;
            // All the current must go through the 10 ohm branch. If the map's 1e3 ohm still
            // conducted in parallel, the node would see about 9.9 ohm and the voltage would be 1
            // percent low.
            ASSERT_NEAR(v[n], 10.0 * want, 1e-10) << n;
        }
        EXPECT_EQ(i[0], k.type == 1 ? kMag : 0.0);
    }
}

TEST(Ifctab, FullTableStopsWithTheComponentsMessage) {
    ModelCase c({.nodes = 1, .branches = {" 1 0 R 1.0\n 1 0 R 1.0\n"}});
    c.begin([] {
        // Moving the counter avoids 9999 registrations: the first call takes row 10000, the last
        // one, and the second finds no room and stops the run.
        NIFC = IFCTAB_ROWS - 1;
        IFC_BRANCH(1, 1);
        EXPECT_EQ(NIFC, IFCTAB_ROWS);
        IFC_BRANCH(2, 1);
    });
    const ModelRun run = c.run(1);
    report(run);
    EXPECT_TRUE(run.stopped);
    EXPECT_NE(run.out.find("Interfaced-component table is full (10000 rows): no room for kind 9, number 2 in SS 1"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("ERROR: Abnormal termination of KESTA by IFC_BRANCH"), std::string::npos) << run.out;
}

TEST(InterfacedBranches, BranchNumbersOutsideTheSubsystemStopAtTimeZero) {
    // Two branches in one subsystem.
    const ModelNet net{.nodes = 1, .branches = {" 1 0 R 1.0\n 1 0 R 1.0\n"}, .dimensions = kElementDims};
    struct Case {
        const char* routine;
        std::function<void()> call;
        const char* message;
    };
    // Argument order differs between the routines: ISRC_RUN, IFC_BRANCH and IFC_BRSET take branch
    // then subsystem, SET_RCBR subsystem then branch. The last row shows that the branch number is
    // checked even when R and C are both 0.
    const Case cases[] = {
        {"ISRC_RUN", [] { ISRC_RUN(0, 1); }, "Zero Branch Number"},
        {"ISRC_RUN", [] { ISRC_RUN(1, 2); }, "Current SS# (  2 ) is greater than max SS#   1"},
        {"IFC_BRANCH", [] { IFC_BRANCH(3, 1); }, "Current Branch# (    3 ) > max Br#    2 in SS  1"},
        {"IFC_BRSET", [] { IFC_BRSET(0, 1, 1.0, 1.0); }, "Zero Branch Number"},
        {"SET_RCBR", [] { SET_RCBR(1, -1, 1.0, 1.0); }, "Negative Branch #   -1 in SS  1"},
        {"SET_RCBR", [] { SET_RCBR(1, 3, 0.0, 0.0); }, "Current Branch# (    3 ) > max Br#    2 in SS  1"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.message);
        EXPECT_TRUE(stops_with(net, k.call, k.message, k.routine));
    }
}

}  // namespace
}  // namespace kesta::test
