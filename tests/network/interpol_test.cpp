// Location of the switching instants inside a step: the fraction found for each
// request code from synthetic committed and new values, the segment tests of
// arresters and current-segment devices, and the grouping of near instants.
#include <gtest/gtest.h>

#include "netfixture.hpp"

namespace kesta {
namespace {

using test::BranchSpec;
using test::Net;

constexpr Real kNone = 1.5;

// Switches from node 1 to ground with a conductance of 1 S, so that the new
// current equals the new node voltage; the committed state is VNODE and CBR.
struct Bench {
    Net net{2, 8};
    Bench() {
        NBUS(1) = 2;
        DELT = 50e-6;
        TSUB = 0;
        TIME = DELT;
    }
    Int add(Int code, Real level) {
        const Int b = net.branch(1, BranchSpec{.from = 1, .to = 0, .R = 1, .sw = true});
        IORV(b, 1) = code;
        SWLEVEL(b, 1) = level;
        INTRPBR(b) = true;
        return b;
    }
    // Runs INTERPOL as a pass that is no re-solution.
    std::pair<Real, Real> locate(bool resolve = false, Real frac0 = 0.0) {
        Real sw = 0, grp = 0;
        INTERPOL(1, frac0, sw, grp, Logical(false), Logical(resolve));
        return {sw, grp};
    }
};

TEST(SwitchingInstants, FractionOfEachRequestCode) {
    struct Case {
        Int code;
        Real level, old_value, new_value;  // currents for 2 and 13, voltages otherwise
        Real expect;
    };
    const Real third = 1.0 / 3;
    const Case cases[] = {
        {2, 0, 1, -1, 0.5},          {-2, 0.5, 1, 0, 0.5},   {2, 0, 1, 0.5, kNone},
        {13, 1, 0, 2, 0.5},          {13, 1, 2, 3, 1e-4},    {13, 1, 0, 0.9, kNone},
        {-13, 1, 2, 0, 0.5},         {-13, 1, 0.5, 0, 1e-4}, {13, 1, 1, 1 + 1e-11, kNone},
        {3, 10, 0, 20, 0.5},         {3, 10, 30, 40, 1e-4},  {3, 10, 10, 10 + 1e-11, kNone},
        {-3, 10, 20, 0, 0.5},        {-3, 10, 20, 15, kNone}, {4, -10, 0, -30, third},
        {4, 10, 0, 30, third},       {4, 10, 0, 9, kNone},   {10, 0, -5, 15, 0.25},
        {-10, 0, 15, -5, 0.75},      {10, 0, 5, 15, kNone},  {2, 0, 1, 1 + 1e-12, kNone},
        // A change just above 1e-10 is crossed where it is; reaching the level is not falling below it.
        {10, 0, -0.6e-10, 0.6e-10, 0.5}, {-3, 10, 20, 10, kNone},
    };
    for (const Case& c : cases) {
        Bench bench;
        const Int b = bench.add(c.code, c.level);
        const bool current = std::abs(c.code) == 2 || std::abs(c.code) == 13;
        if (current) {
            CBR(b, 1) = c.old_value;
            VNODE(1, 1) = 0;
        } else {
            VNODE(1, 1) = c.old_value;
            CBR(b, 1) = 0;
        }
        VSOL(1) = c.new_value;
        const auto [sw, grp] = bench.locate();
        EXPECT_NEAR(sw, c.expect, 1e-12) << "code " << c.code << " level " << c.level << " " << c.old_value
                                         << " -> " << c.new_value;
        EXPECT_EQ(SWFRAC(b, 1), sw);
        EXPECT_EQ(grp, sw);
    }
}

TEST(SwitchingInstants, TimedRequestLiesInsideTheStepAndNotInAReSolution) {
    struct Case {
        Real at;  // in steps from the start of the step
        bool resolve;
        Real expect;
    };
    // A time at the start of the step is the end of the one before, which switched
    // nothing at its fraction 1: it is met at once. One well before is not.
    for (const Case& c : {Case{0.3, false, 0.3}, Case{1.0, false, 1.0}, Case{1.2, false, kNone},
                          Case{0.0, false, 1e-4}, Case{-0.01, false, kNone}, Case{0.3, true, kNone}}) {
        Bench bench;
        const Int b = bench.add(-SWREQ_TIME, c.at * DELT);
        EXPECT_NEAR(bench.locate(c.resolve).first, c.expect, 1e-12) << c.at << " " << c.resolve;
        EXPECT_NEAR(SWFRAC(b, 1), c.expect, 1e-12);
    }
}

TEST(SwitchingInstants, NearInstantsAreGroupedWithTheEarliest) {
    Bench bench;
    const Int a = bench.add(SWREQ_TIME, 0.30020 * DELT);
    const Int b = bench.add(SWREQ_TIME, 0.30005 * DELT);
    const Int c = bench.add(SWREQ_TIME, 0.30000 * DELT);
    const Int idle = bench.add(SWREQ_TIME, 0.1 * DELT);
    INTRPBR(idle) = false;  // not examined
    SWFRAC(idle, 1) = 0.2;
    const auto [sw, grp] = bench.locate();
    EXPECT_NEAR(sw, 0.3, 1e-12);
    EXPECT_NEAR(grp, 0.30005, 1e-12);  // within 1e-4 of the earliest
    EXPECT_NEAR(SWFRAC(a, 1), 0.3002, 1e-12);
    EXPECT_NEAR(SWFRAC(b, 1), 0.30005, 1e-12);
    EXPECT_NEAR(SWFRAC(c, 1), 0.3, 1e-12);
    EXPECT_EQ(SWFRAC(idle, 1), 0.2);
    // Only the group's members switch at its end.
    SWITCHBR(1, grp);
    EXPECT_TRUE(OPENBR(b, 1));
    EXPECT_TRUE(OPENBR(c, 1));
    EXPECT_FALSE(OPENBR(a, 1));
}

TEST(SwitchingInstants, NothingPendingGivesNoInstant) {
    Bench bench;
    EXPECT_EQ(bench.locate(), std::make_pair(kNone, kNone));  // no switches
    bench.add(SWREQ_IZERO, 0.0);
    CBR(1, 1) = 1;
    VSOL(1) = 2;
    EXPECT_EQ(bench.locate(), std::make_pair(kNone, kNone));
}

TEST(SwitchingInstants, ArresterLeavesItsSegmentAtTheCrossedBreakpoint) {
    // Segments 0, 1, 2 between the voltage breakpoints 0, 100, 200, 1e9, signed like
    // the voltage; the direction is that of the signed segment number.
    struct Case {
        Int segment;
        Real vold, vnew, expect, direction;
    };
    const Case cases[] = {
        {0, 50, 150, 0.5, 1},   {0, -50, -150, 0.5, -1},     {1, 150, 50, 0.5, -1},
        {1, 150, 250, 0.5, 1},  {-1, -150, -50, 0.5, 1},     {0, 50, 100 - 1e-11, kNone, 0},
        {0, 50, 60, kNone, 0},  {1, 100 + 1e-11, 150, kNone, 0},
        // Within 1e-10 of its band's lower limit (segment 0's band reaches down to
        // minus its upper limit) a voltage stays; a committed voltage that lies in
        // another segment, not near the band, is taken in its own segment.
        {1, 150, 100 - 1e-11, kNone, 0}, {0, -50, -100 - 1e-11, kNone, 0}, {0, 150, 160, kNone, 0},
    };
    for (const Case& c : cases) {
        Bench bench;
        const Int b = bench.add(SWREQ_VSEG, c.segment);
        const Real bp[] = {0, 100, 200, 1e9};
        const ArresterTable table = place_arrester_table(b, 1, 10, 3);
        for (Int k = 0; k <= table.n; ++k) table.breakpoint(k) = bp[k];
        VNODE(1, 1) = c.vold;
        VSOL(1) = c.vnew;
        EXPECT_NEAR(bench.locate().first, c.expect, 1e-12) << c.segment << " " << c.vold << " -> " << c.vnew;
        EXPECT_EQ(EON(b, 1), c.direction) << c.segment << " " << c.vold << " -> " << c.vnew;
    }
}

// The services for case code: a fraction moved towards the level two linearly
// varying quantities cross, and the subsystem's interpolation flags.
TEST(SwitchingInstants, CaseServicesRefineAFractionAndSetTheFlags) {
    struct Case {
        Real f, k, a0, a1, b0, b1, level, expect;
    };
    const Case cases[] = {
        {0.5, 0.01, 10, 0, 0, 0, 2, 0.5 + 2 * 0.01 * 3},   // falling, still above: forward
        {0.5, 0.01, 0, 10, 0, 0, 8, 0.5 + 2 * 0.01 * -3},  // rising, still below: back
        {0.5, 0.01, 10, 0, 0, 0, 6, 0.5},                  // falling, already below: kept
        {0.5, 0.01, 4, 4, 1, 1, 0, 0.5},                   // constant difference: kept
        {0.5, 1.0, 0, 10, 4, 4, 9, 1e-4},                  // moved below the least fraction
        {1e-6, 0.01, 10, 0, 0, 0, 20, 1e-4},
    };
    for (const Case& c : cases) {
        Real f = c.f;
        FRACREFINE(f, c.k, c.a0, c.a1, c.b0, c.b1, c.level);
        EXPECT_NEAR(f, c.expect, 1e-15) << c.f << " " << c.a0 << " " << c.a1 << " " << c.level;
    }
    Net net(1, 1);
    for (const auto& [i, r] : {std::pair{1, 0}, std::pair{2, 1}, std::pair{0, 2}}) {
        SETSSFLAGS(1, i, r);
        EXPECT_EQ(bool(INTERPOLATE(1)), i == 1);
        EXPECT_EQ(bool(REMOVE_CHATTER(1)), r == 1);
    }
}

TEST(SwitchingInstants, CurrentSegmentDeviceCountsItsPartnersCurrent) {
    struct Case {
        Int segment;
        Real own_old, own_new, partner;
        Real expect;
        Int direction;
        Real last_change = -100;  // long ago
        Int pending = 0;          // the direction of that change
        Real frac0 = 0;           // the part of the step already covered
    };
    // Breakpoints 0, 10, 20, 1e9; the partner carries a constant current. Up from
    // segment 1 the crossing is at its upper breakpoint, down at its lower one, and
    // a negative segment mirrors both.
    const Case cases[] = {
        {0, 5, 15, 0, 0.5, 1},      {0, 2, 12, 3, 0.5, 1},     {0, 2, 4, 3, kNone, 0},
        {1, 15, 25, 0, 0.5, 1},     {1, 15, 5, 0, 0.5, -1},    {-1, -15, -5, 0, 0.5, 1},
        {-1, -15, -25, 0, 0.5, -1}, {0, -5, -15, 0, 0.5, -1},  {1, 12, 16, 3, kNone, 0},
        // Right after a change up, a crossing back down at once is not taken; the
        // same crossing long after, or after a change down, is (at the least fraction).
        {1, 10.00001, 5, 0, kNone, 0, 0.0, 1}, {1, 10.00001, 5, 0, 1e-4, -1, -100, 1},
        {1, 10.00001, 5, 0, 1e-4, -1, 0.0, -1},
        // Half a step after the change up (from half-way through the step before).
        {1, 10.00001, 5, 0, 1e-4, -1, -0.5, 1, 0.5},
        // Within 1% of the first breakpoint of the lower limit the current stays.
        {1, 15, 9.95, 0, kNone, 0},
    };
    for (const Case& c : cases) {
        Bench bench;
        RTCI.allocate(10);
        RTCF.allocate(11);
        const Int b = bench.add(SWREQ_ISEG, 0);
        const Int partner = bench.net.branch(1, BranchSpec{.from = 2, .to = 0});  // no conductance
        CBR(partner, 1) = c.partner;
        CCBR(partner, 1) = c.partner;
        DEFRDBR(partner, 1) = true;
        CCBRD(partner, 1) = c.partner;
        const SegmentDevice d = place_segment_device(b, 1, 1);
        d.table() = 1;
        d.segments() = 3;
        d.segment() = c.segment;
        d.partner() = partner;
        const Real bp[] = {0, 10, 20, 1e9};
        for (Int k = 0; k <= 3; ++k) d.breakpoint(k) = bp[k];
        d.last_change() = c.last_change;
        d.direction() = c.pending;
        CBR(b, 1) = c.own_old;
        VSOL(1) = c.own_new;
        const Real f = bench.locate(false, c.frac0).first;
        if (c.expect == kNone)
            EXPECT_EQ(f, kNone) << c.segment << ": " << c.own_old << " -> " << c.own_new;
        else
            EXPECT_NEAR(f, c.expect, 1e-9 * c.expect) << c.segment << ": " << c.own_old << " -> " << c.own_new;
        EXPECT_EQ(d.direction(), c.direction) << c.segment << ": " << c.own_old << " -> " << c.own_new;
    }
}

}  // namespace
}  // namespace kesta
