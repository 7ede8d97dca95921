// Switching services: registration checks, the two switch states and their
// effect on the branch arrays and MXINV, the switchings carried out at a located
// instant (plain, power-electronic, arrester, current-segment device) and their
// per-step limits.
#include <gtest/gtest.h>

#include <string>

#include "netfixture.hpp"
#include "stopcapture.hpp"

namespace kesta {
namespace {

using test::BranchSpec;
using test::Net;

// Passed as the caller name to SWSETUP in these tests; the refusal messages must contain it, so a
// stop can be traced to the component that asked.
const Text12 kCaller("MYBREAKER");

// One switch between two nodes, with no sources and no step taken, so a test sees just what the
// service calls write. MXINV starts at 5, above the 4 nodes, so that a call which lowers it shows.
struct OneSwitch {
    Net net{4, 6};
    Int sw;
    explicit OneSwitch(Int from = 3, Int to = 2) {
        NBUS(1) = 4;
        sw = net.branch(1, BranchSpec{.from = from, .to = to, .sw = true});
        MXINV(1) = 5;
    }
};

// The first three blocks fix the edges of the two resistance rules: an OFF resistance equal to the
// ON resistance is refused, one below 1e-8 ohm is refused even when it exceeds the ON resistance,
// and exactly 1e-8 passes. The fourth uses valid resistances, so that the missing switch attribute
// alone can cause the stop.
TEST(SwitchSetup, RefusesAnOffResistanceNotAboveTheOnResistanceOrTheIdealLimit) {
    {
        OneSwitch s;
        const std::string out = test::output_of_stop([&] { SWSETUP(1, s.sw, 5.0, 5.0, 0.0, 0.0, kCaller); });
        // The two halves of the sentence are searched for separately, which leaves the spacing or
        // line break before the subsystem number open.
        EXPECT_NE(out.find("OFF resistance of switch in branch 1 of subsystem "), std::string::npos) << out;
        EXPECT_NE(out.find("1 must be larger than the ON resistance."), std::string::npos) << out;
        EXPECT_NE(out.find("MYBREAKER"), std::string::npos) << out;
    }
    {
        OneSwitch s;
        // An ON resistance of 0 is below the OFF resistance, so the first rule is met and the
        // ideal limit is what refuses the call.
        const std::string out = test::output_of_stop([&] { SWSETUP(1, s.sw, 0.0, 0.5e-8, 0.0, 0.0, kCaller); });
        EXPECT_NE(out.find("1 must be larger than the ideal branch threshold 0.1000000000000000E-07\n"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("MYBREAKER"), std::string::npos) << out;
    }
    {
        OneSwitch s;  // exactly at the limit: accepted
        SWSETUP(1, s.sw, 0.0, 1e-8, 0.0, 0.0, kCaller);
        EXPECT_EQ(GOFF(s.sw, 1), 1e8);
    }
    {
        OneSwitch s;  // a branch without the switch attribute
        SWITCH(s.sw, 1) = false;
        const std::string out = test::output_of_stop([&] { SWSETUP(1, s.sw, 0.0, 1e6, 0.0, 0.0, kCaller); });
        EXPECT_NE(out.find("does not have a switch attribute."), std::string::npos) << out;
    }
}

TEST(SwitchStates, SetupOnAndOffWriteTheBranchArrays) {
    OneSwitch s;
    const Int b = s.sw;
    // ON 0.5 ohm gives GON 2.0 and OFF 1 Mohm gives 1e-6. The last two numbers are the ON and OFF
    // sources: 5 is stored as EON -5 and -2 as EOFF 2. Since they are not both zero, the branch
    // also becomes a SOURCE.
    SWSETUP(1, b, 0.5, 1e6, 5.0, -2.0, kCaller);
    // Starts OFF with the OFF values; sources stored with the opposite sign.
    EXPECT_TRUE(OPENBR(b, 1));
    EXPECT_FALSE(IDEALBR(b, 1));
    EXPECT_FALSE(IDEALSS(1));
    EXPECT_EQ(GEQ(b, 1), 1e-6);
    EXPECT_EQ(GON(b, 1), 2.0);
    EXPECT_EQ(EON(b, 1), -5.0);
    EXPECT_EQ(EOFF(b, 1), 2.0);
    EXPECT_EQ(EBR(b, 1), 2.0);
    EXPECT_EQ(EBRD(b, 1), 2.0);
    EXPECT_TRUE(SOURCE(b, 1));
    EXPECT_EQ(IORV(b, 1), SWREQ_NOW);
    // 1.5 lies beyond the end of a step, so a switch holding it is not picked by a SWITCHBR call
    // for a fraction up to 1.
    EXPECT_EQ(SWFRAC(b, 1), 1.5);
    EXPECT_EQ(MXINV(1), 2);  // the smaller end

    // MXINV is never raised by these calls, so it must be put back to 5 by hand before the next
    // switching can show that it lowers it.
    MXINV(1) = 5;
    // SWON hands back 2, the smaller end of the branch. Both EBR and its copy EBRD take the ON
    // source at once, so neither keeps the value of the open state.
    EXPECT_EQ(SWON(1, b, SWREQ_IZERO, 0.25), 2);
    EXPECT_FALSE(OPENBR(b, 1));
    EXPECT_EQ(GEQ(b, 1), 2.0);
    EXPECT_EQ(EBR(b, 1), -5.0);
    EXPECT_EQ(EBRD(b, 1), -5.0);
    EXPECT_EQ(IORV(b, 1), SWREQ_IZERO);
    EXPECT_EQ(SWLEVEL(b, 1), 0.25);

    MXINV(1) = 5;
    // The request code is stored with its sign, so a negative code must come back negative.
    SWOFF(1, b, -SWREQ_VLEVEL, -3.0);
    EXPECT_TRUE(OPENBR(b, 1));
    EXPECT_EQ(GEQ(b, 1), 1e-6);
    EXPECT_EQ(EBR(b, 1), 2.0);
    EXPECT_EQ(IORV(b, 1), -SWREQ_VLEVEL);
    EXPECT_EQ(SWLEVEL(b, 1), -3.0);
    EXPECT_EQ(MXINV(1), 2);
}

// 1e-9 ohm is under the 1e-8 limit, so the ON conductance is stored as 0, which here marks an
// ideal branch and not an open one. IDEALSS is set for the subsystem already at setup, while
// IDEALBR follows the state of the branch and is true only while it is closed.
TEST(SwitchStates, AnOnResistanceBelowTheLimitMakesTheClosedSwitchIdeal) {
    OneSwitch s;
    SWSETUP(1, s.sw, 1e-9, 1e6, 0.0, 0.0, kCaller);
    EXPECT_TRUE(IDEALSS(1));
    EXPECT_EQ(GON(s.sw, 1), 0.0);
    EXPECT_FALSE(IDEALBR(s.sw, 1));
    EXPECT_FALSE(SOURCE(s.sw, 1));
    SWON(1, s.sw, SWREQ_NOW, 0.0);
    EXPECT_TRUE(IDEALBR(s.sw, 1));
    EXPECT_EQ(GEQ(s.sw, 1), 0.0);
    SWOFF(1, s.sw, SWREQ_NOW, 0.0);
    EXPECT_FALSE(IDEALBR(s.sw, 1));
    // A later ON conductance that is not 0 leaves no stale ideal flag.
    SWON(1, s.sw, SWREQ_NOW, 0.0);
    // GON is changed while the switch is closed, and the second SWON must derive IDEALBR again
    // from the new value instead of leaving it set.
    GON(s.sw, 1) = 3.0;
    SWON(1, s.sw, SWREQ_NOW, 0.0);
    EXPECT_FALSE(IDEALBR(s.sw, 1));
}

TEST(SwitchStates, MxinvGoesToTheSmallerNonGroundEnd) {
    struct Case {
        Int n1, n2, expect;
    };
    // Ground, node 0, is skipped when the other end is a real node, so {0, 3} gives 3; only with
    // both ends at ground does the result become 0.
    const Case cases[] = {{3, 2, 2}, {2, 3, 2}, {0, 3, 3}, {3, 0, 3}, {0, 0, 0}, {4, 4, 4}};
    for (const Case& c : cases) {
        MXINV.allocate(1);
        MXINV(1) = 5;
        LOWMXINV(1, c.n1, c.n2);
        EXPECT_EQ(MXINV(1), c.expect) << c.n1 << " " << c.n2;
        // Starting from 1, an end at node 2 or above changes nothing, and only the pair {0, 0}
        // still lowers the value, to 0.
        MXINV(1) = 1;
        LOWMXINV(1, c.n1, c.n2);  // never raised
        EXPECT_EQ(MXINV(1), std::min(1, c.expect));
    }
    OneSwitch grounded(0, 0);  // both ends at ground
    SWSETUP(1, grounded.sw, 1.0, 1e6, 0.0, 0.0, kCaller);
    EXPECT_EQ(MXINV(1), 0);
}

// Three closed switches at nodes 2, 3 and 4 wait for a current zero. The call for 0.30005 must
// take the one before it and the one exactly on it, and leave the one at 0.3002, which shows that
// the limit is inclusive and has no wider tolerance.
TEST(SwitchAtInstant, OnlyMarkedSwitchesWithinTheFractionChange) {
    Net net(4, 8);
    NBUS(1) = 4;
    Int b[3];
    for (Int k = 0; k < 3; ++k) {
        b[k] = net.branch(1, BranchSpec{.from = k + 2, .to = 0, .sw = true});
        SWSETUP(1, b[k], 1.0, 1e6, 0.0, 0.0, kCaller);
        SWON(1, b[k], SWREQ_IZERO, 0.0);
        INTRPBR(b[k]) = true;
    }
    SWFRAC(b[0], 1) = 0.3;
    SWFRAC(b[1], 1) = 0.30005;
    SWFRAC(b[2], 1) = 0.3002;
    INTRPBR(b[1]) = true;
    MXINV(1) = 5;
    SWITCHBR(1, 0.30005);
    for (Int k : {0, 1}) {
        EXPECT_TRUE(OPENBR(b[k], 1)) << k;
        // Once carried out, the request is used up: its code goes back to SWREQ_NOW and its level
        // to 0.
        EXPECT_EQ(IORV(b[k], 1), SWREQ_NOW);
        EXPECT_EQ(SWLEVEL(b[k], 1), 0.0);
    }
    EXPECT_FALSE(OPENBR(b[2], 1));
    EXPECT_EQ(IORV(b[2], 1), SWREQ_IZERO);
    // The fraction of a switch that was passed over is cleared as well, from 0.3002 to 1.5, so an
    // instant must be located again before a later call can use it.
    EXPECT_EQ(SWFRAC(b[2], 1), 1.5);
    EXPECT_EQ(MXINV(1), 2);
    // Without the interpolation mark nothing changes.
    INTRPBR(b[2]) = false;
    // 0.1 is well within 0.5, so only the missing mark can hold the switch back.
    SWFRAC(b[2], 1) = 0.1;
    SWITCHBR(1, 0.5);
    EXPECT_FALSE(OPENBR(b[2], 1));
}

// The switch starts open, so odd passes turn it on and even ones turn it off. Each switching arms
// the request for the opposite change: after turning on, the current request with the OFF current
// 0.5 as level; after turning off, the ON voltage 0.7 as level, with a voltage request for type 10
// but SWREQ_NOW for type 11.
TEST(SwitchAtInstant, PowerElectronicSwitchPostsItsNextRequestAndIsLimited) {
    for (Int type : {10, 11}) {  // diode, thyristor
        Net net(2, 4);
        NBUS(1) = 2;
        const Int b = net.branch(1, BranchSpec{.from = 1, .to = 2, .sw = true});
        SWSETUP(1, b, 0.01, 1e6, 0.0, 0.0, kCaller);
        // Record at 5, its STORF block at 20 and its STOR block at 30.
        STORF.allocate(30);
        const PeSwitchRec pe = PESWREC(5);
        pe.type() = type;
        pe.real_block() = 20;
        pe.stor_block() = 30;
        pe.off_current() = 0.5;
        pe.on_voltage() = 0.7;
        own_branch(b, 1, 5);
        INTRPBR(b) = true;
        // The allowance of ten switchings for one step; the tenth uses it up and clears INTRPBR.
        NSWLEFT(b) = 10;
        // Messages are captured, so each switching's outcome is checked afterwards.
        struct Seen {
            bool was_open, open, intrp;
            Int iorv;
            Real level, stamp;
        };
        Seen seen[10];
        std::string out;
        {
            test::StdoutCapture cap;
            cap.start();
            for (Int k = 1; k <= 10; ++k) {
                TSUB = k * 1e-6;
                const bool was_open = OPENBR(b, 1);
                // Written before every call, because SWITCHBR may reset the fraction to 1.5.
                SWFRAC(b, 1) = 0.2;
                SWITCHBR(1, 0.2);
                // TSUB differs in each pass, so the stamp read here proves that this very
                // switching wrote the turn-on or turn-off time.
                seen[k - 1] = {was_open, bool(OPENBR(b, 1)), bool(INTRPBR(b)), IORV(b, 1), SWLEVEL(b, 1),
                               was_open ? pe.turned_on() : pe.turned_off()};
            }
            out = cap.stop();
        }
        for (Int k = 1; k <= 10; ++k) {
            const Seen& s = seen[k - 1];
            EXPECT_NE(s.open, s.was_open) << k;
            EXPECT_EQ(s.intrp, k < 10) << k;  // the tenth switching ends the interpolation
            EXPECT_EQ(s.stamp, k * 1e-6) << k;
            if (s.was_open) {  // turned on
                EXPECT_EQ(s.iorv, -SWREQ_ICHOP);
                EXPECT_EQ(s.level, 0.5);
            } else {
                EXPECT_EQ(s.iorv, type == 10 ? SWREQ_VLEVEL : SWREQ_NOW);
                EXPECT_EQ(s.level, 0.7);
            }
        }
        EXPECT_NE(out.find("Power Electronic Switch in branch 1 of subsystem "), std::string::npos) << out;
        EXPECT_NE(out.find("1 reached maximum number of switching in one time step."), std::string::npos) << out;
    }
}

// For an arrester EON serves as the direction of the move, +1 up or -1 down, and SWLEVEL holds the
// segment number. NSWLEFT starts at 0 here and grows in magnitude with each reversal, where the
// power-electronic switch starts from 10.
TEST(SwitchAtInstant, ArresterMovesSegmentsAndCountsReversals) {
    // Three segments: conductances 1e-6, 0.5, 2; source magnitudes 0, 10, 50;
    // breakpoints 0, 100, 200, 1e9. Table at P = 10 in STOR.
    Net net(2, 4);
    NBUS(1) = 2;
    const Int b = net.branch(1, BranchSpec{.from = 1, .to = 0, .sw = true});
    const Real g[] = {1e-6, 0.5, 2.0}, e[] = {0.0, 10.0, 50.0};
    const ArresterTable table = place_arrester_table(b, 1, 10, 3);
    for (Int k = 0; k < table.n; ++k) {
        table.conductance(k) = g[k];
        table.source(k) = e[k];
    }
    IORV(b, 1) = SWREQ_VSEG;
    SWLEVEL(b, 1) = 0;
    INTRPBR(b) = true;
    NSWLEFT(b) = 0;
    VNODE(1, 1) = 150.0;

    // Up into segment 1 with a positive voltage: its conductance, -10 V in series.
    EON(b, 1) = 1.0;
    SWFRAC(b, 1) = 0.4;
    SWITCHBR(1, 0.4);
    EXPECT_EQ(SWLEVEL(b, 1), 1.0);
    EXPECT_EQ(GEQ(b, 1), 0.5);
    EXPECT_EQ(EBR(b, 1), -10.0);
    EXPECT_FALSE(OPENBR(b, 1));
    EXPECT_EQ(IORV(b, 1), SWREQ_VSEG);
    EXPECT_EQ(NSWLEFT(b), 0);
    // Repeated upward changes keep the counter at 0.
    EON(b, 1) = 1.0;
    SWITCHBR(1, 0.4);
    EXPECT_EQ(SWLEVEL(b, 1), 2.0);
    EXPECT_EQ(NSWLEFT(b), 0);
    // Down, down again (which starts the count afresh), then back up twice.
    const struct {
        Real eon;
        Int count, seg;
    } turns[] = {{-1.0, -1, 1}, {-1.0, 0, 0}, {1.0, 0, 1}, {1.0, 0, 2}};
    // From a count of 0 a downward move gives -1, a second one in the same direction clears it to
    // 0, and upward moves from 0 leave it there. The turns end in segment 2 with count 0, which
    // the alternation below relies on.
    for (const auto& t : turns) {
        EON(b, 1) = t.eon;
        SWFRAC(b, 1) = 0.4;
        SWITCHBR(1, 0.4);
        EXPECT_EQ(NSWLEFT(b), t.count);
        EXPECT_EQ(SWLEVEL(b, 1), t.seg);
    }

    // Alternating changes: excessive at the fifth reversal, the maximum at the tenth.
    Int count[10], seg[10];
    bool intrp[10];
    test::StdoutCapture cap;
    cap.start();
    // Odd passes go down to segment 1 and even ones back up to 2, so each pass adds one to the
    // magnitude of the count.
    for (Int r = 1; r <= 10; ++r) {
        EON(b, 1) = r % 2 ? -1.0 : 1.0;
        SWFRAC(b, 1) = 0.4;
        SWITCHBR(1, 0.4);
        count[r - 1] = NSWLEFT(b);
        seg[r - 1] = static_cast<Int>(SWLEVEL(b, 1));
        intrp[r - 1] = INTRPBR(b);
    }
    const std::string out = cap.stop();
    EXPECT_NE(out.find("Arrester in branch 1 of subsystem "), std::string::npos) << out;
    EXPECT_NE(out.find("1 had excessive switching in one time step "), std::string::npos) << out;
    EXPECT_NE(out.find("1 reached maximum number of switching in one time step "), std::string::npos) << out;
    EXPECT_EQ(out.find("excessive"), out.rfind("excessive"));  // once, at the fifth
    for (Int r = 1; r <= 10; ++r) {
        EXPECT_EQ(std::abs(count[r - 1]), r);
        EXPECT_EQ(seg[r - 1], r % 2 ? 1 : 2);
        EXPECT_EQ(intrp[r - 1], r < 10) << r;
    }
}

// The conductance is DELT / (2 L) of the segment less that of the partner branch: for 2 mH, 25e-6
// / 2e-3 = 0.0125, less 0.004 leaves 0.0085; for 5 mH, 0.005 less 0.004 leaves 0.001. Segment 0
// gets conductance 0.
TEST(SwitchAtInstant, CurrentSegmentDeviceTakesItsSegmentInductanceLessItsPartner) {
    // Three segments, breakpoints 0, 10, 20, 1e9 and inductances 2 mH and 5 mH
    // for segments 1 and 2; record at 1 in RTCI, table at 1 in RTCF.
    Net net(3, 4);
    NBUS(1) = 3;
    const Int b = net.branch(1, BranchSpec{.from = 2, .to = 3, .sw = true});
    const Int partner = net.branch(1, BranchSpec{.from = 2, .to = 0});
    RTCI.allocate(5);
    RTCF.allocate(11);
    const SegmentDevice d = place_segment_device(b, 1, 1);
    d.table() = 1;
    d.segments() = 3;
    d.partner() = partner;
    const Real bp[] = {0.0, 10.0, 20.0, 1e9};
    for (Int k = 0; k <= 3; ++k) d.breakpoint(k) = bp[k];
    d.inductance(1) = 2e-3;
    d.inductance(2) = 5e-3;
    GEQ(partner, 1) = 0.004;
    IORV(b, 1) = SWREQ_ISEG;
    OPENBR(b, 1) = true;
    INTRPBR(b) = true;
    NSWLEFT(b) = 0;
    NSTEP = 7;

    struct Move {
        Int dr, segment;
        Real geq;
    };
    // The last move enters segment -1, which uses the inductance of segment 1: the sign gives the
    // side, the magnitude picks the table entry.
    const Move moves[] = {{1, 1, 0.5 * 50e-6 / 2e-3 - 0.004},
                          {1, 2, 0.5 * 50e-6 / 5e-3 - 0.004},
                          {-1, 1, 0.5 * 50e-6 / 2e-3 - 0.004},
                          {-1, 0, 0.0},
                          {-1, -1, 0.5 * 50e-6 / 2e-3 - 0.004}};
    for (const Move& m : moves) {
        d.direction() = m.dr;
        SWFRAC(b, 1) = 0.25;
        MXINV(1) = 5;
        SWITCHBR(1, 0.25);
        EXPECT_EQ(d.segment(), m.segment);
        EXPECT_EQ(GEQ(b, 1), m.geq) << m.segment;
        // The time of the change is kept in steps, NSTEP plus the fraction: 7 + 0.25.
        EXPECT_EQ(d.last_change(), 7.25);
        EXPECT_EQ(MXINV(1), 2);
    }
    // The request and the state flags stay as they were.
    EXPECT_EQ(IORV(b, 1), SWREQ_ISEG);
    EXPECT_TRUE(OPENBR(b, 1));

    // Alternating changes leave the interpolation at the tenth, without a message.
    NSWLEFT(b) = 0;
    // From segment 1 the alternation swings between 0 and 1, starting downwards with a cleared
    // count so that its magnitude equals the pass number.
    d.segment() = 1;
    test::StdoutCapture cap;
    cap.start();
    for (Int r = 1; r <= 10; ++r) {
        d.direction() = r % 2 ? -1 : 1;
        SWFRAC(b, 1) = 0.25;
        SWITCHBR(1, 0.25);
        EXPECT_EQ(std::abs(NSWLEFT(b)), r);
        EXPECT_EQ(bool(INTRPBR(b)), r < 10) << r;
        EXPECT_EQ(d.segment(), r % 2 ? 0 : 1);
    }
    EXPECT_EQ(cap.stop(), "");
}

// Kinds 0 to 5 have their own words, while 6 and 7 share the general one. The comparison is exact,
// so the missing colon after Thyristor is part of what is expected.
TEST(SwitchLabels, DeviceWordsOfThePowerElectronicKinds) {
    const char* const words[] = {"Diode:", "Thyristor", "GTO:", "IGBT:", "MOSFET:", "Transistor:", "PESwitch:"};
    for (Int k = 0; k <= 7; ++k) {
        Text12 label;
        PEDEVLABEL(k, label);
        EXPECT_EQ(label, Text12(words[std::min<Int>(k, 6)])) << k;
    }
}

}  // namespace
}  // namespace kesta
