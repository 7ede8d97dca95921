// Breakers on switch branches: a 50 Hz source behind 1 ohm feeding a 9 ohm load
// through the breaker, whose closed current is the source voltage over 10 ohm plus
// RON at every step. The openings are checked against the analytic current zero
// and chopping crossing, with and without interpolation; the power through a
// breaker against the power the resistors take.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "elemcase.hpp"
#include "models/elements/breaker.hpp"
#include "models/elements/vsource.hpp"
#include "network/network.hpp"
#include "run/upcalls.hpp"

namespace kesta::test {
namespace {

constexpr Real kVm = 100.0, kAngle = 0.3, kW = kTwoPi * 50, kRoff = 1e6;
constexpr Int kBr = 2;  // the breaker branch, node 1 to node 2

// Without chatter removal, whose half steps after a switching would blur the
// closed and open currents that the tests compare.
ModelNet feeder(bool interpolate) {
    return {.nodes = 2,
            .branches = {" 0 1 RE 1.0 0.0\n 1 2 S\n 2 0 R 9.0\n"},
            .dimensions = kElementDims,
            .parameters = std::string(" REMOVE_CHATTER = NO\n") + (interpolate ? "" : " INTERPOLATE = NO\n")};
}

// The source of the feeder, every step.
void drive() { PVSRC1(1, 1, 0.0, Logical(true), kVm, kW, kAngle); }

// The closed breaker's current at time t.
Real closed_current(Real t, Real ron) { return kVm * std::sin(kW * t + kAngle) / (10.0 + ron); }

enum class Form { Stored, Given, Zero };
const char* name(Form f) { return f == Form::Stored ? "BREAKER" : f == Form::Given ? "BREAKERC" : "BREAKER0"; }

// One breaker of the given form on the feeder; chop is its level (0 for BREAKER0).
struct Breaker {
    Form form;
    Real ron, chop;
    void begin() const {
        if (form == Form::Stored) BREAKER1(ron, kRoff, -chop);  // stored by magnitude
    }
    void call(Int immed, Int cmd) const {
        if (form == Form::Stored) BREAKER(1, kBr, ron, kRoff, immed, cmd);
        if (form == Form::Given) BREAKERC(1, kBr, ron, kRoff, -chop, immed, cmd);
        if (form == Form::Zero) BREAKER0(1, kBr, ron, kRoff, immed, cmd);
    }
};

// The step whose solution first has the breaker open, for a command of 0 over
// [100, 300) and 1 otherwise; checks every step against the closed or open circuit.
Int first_open_step(const Breaker& b, bool interpolate) {
    ModelCase c(feeder(interpolate));
    c.begin([&] { b.begin(); });
    c.dynamics([&] {
        drive();
        const Int cmd = NSTEP >= 100 && NSTEP < 300 ? 0 : 1;
        b.call(0, cmd);
        if (OPENBR(kBr, 1)) {
            EXPECT_EQ(BRANCH_R(kBr, 1), kRoff);
        }
        if (NSTEP == 300) {  // closed at once by the command
            EXPECT_FALSE(OPENBR(kBr, 1));
            EXPECT_EQ(IORV(kBr, 1), SWREQ_NOW);
            EXPECT_EQ(BRANCH_R(kBr, 1), std::max(1e-12, b.ron));
        }
    });
    Int first = -1;
    c.each_step([&] {
        const bool open = OPENBR(kBr, 1);
        if (open && first < 0) first = NSTEP;
        if (open) {
            ASSERT_LE(std::fabs(CBR(kBr, 1)), GOFF(kBr, 1) * std::fabs(VBRANCH(1, kBr)) * (1 + 1e-9) + 1e-15)
                << "step " << NSTEP;
        } else if (NSTEP < 100 || NSTEP >= 300) {
            ASSERT_NEAR(CBR(kBr, 1), closed_current(NSTEP * kDelt, b.ron), 1e-9) << "step " << NSTEP;
        }
        if (NSTEP > 100 && NSTEP < 300) {
            ASSERT_TRUE(first < 0 || open) << "closed again at " << NSTEP;
        }
    });
    const ModelRun r = c.run(320);
    report(r);
    EXPECT_FALSE(r.stopped) << r.out;
    EXPECT_EQ(r.out.find("Safety turnoff"), std::string::npos) << r.out;
    return first;
}

TEST(Breaker, OpensAtTheCurrentZeroWithAndWithoutInterpolation) {
    // Commanded open at 5 ms, near the peak; the current's next zero is at
    // w t + angle = pi, inside step 181.
    const Real zero = (M_PI - kAngle) / kW;
    const Int zero_step = static_cast<Int>(std::ceil(zero / kDelt));
    ASSERT_EQ(zero_step, 181);
    for (const Form f : {Form::Stored, Form::Given, Form::Zero})
        for (const Real ron : {0.01, 0.0})
            for (const bool interpolate : {true, false}) {
                SCOPED_TRACE(::testing::Message() << name(f) << " RON " << ron << " interpolate " << interpolate);
                EXPECT_EQ(first_open_step({f, ron, 0.0}, interpolate), zero_step + (interpolate ? 0 : 1));
            }
}

// The first source evaluation after the breaker opened starts at the opening instant.
Real g_opened = -1.0;
void watching_src_eval() {
    SRC_EVAL();
    if (g_opened < 0 && OPENBR(kBr, 1)) g_opened = TSUB;
}

TEST(Breaker, ChopsAtItsLevelAndCarriesOutAPassedRequestFirst) {
    const Real peak = kVm / 10.01, level = peak / 2;
    // The falling crossing of the level, w t + angle = 5 pi / 6, inside step nc.
    const Real tc = (5 * M_PI / 6 - kAngle) / kW;
    const Int nc = static_cast<Int>(std::ceil(tc / kDelt));
    for (const Form f : {Form::Stored, Form::Given}) {
        SCOPED_TRACE(name(f));
        const Breaker b{f, 0.01, level};
        {
            // Interpolated: opened at the crossing located between the step's ends.
            g_opened = -1.0;
            ModelCase c(feeder(true));
            c.begin([&] {
                b.begin();
                UPCALLS.SRC_EVAL = watching_src_eval;
            });
            c.dynamics([&] {
                drive();
                b.call(0, NSTEP >= 100 ? 0 : 1);
                if (NSTEP == 100) {
                    EXPECT_EQ(IORV(kBr, 1), -SWREQ_ICHOP);
                    EXPECT_DOUBLE_EQ(SWLEVEL(kBr, 1), level);
                }
            });
            const ModelRun r = c.run(200);
            report(r);
            ASSERT_FALSE(r.stopped) << r.out;
            const Real i0 = closed_current((nc - 1) * kDelt, 0.01), i1 = closed_current(nc * kDelt, 0.01);
            EXPECT_NEAR(g_opened, (nc - 1 + (i0 - level) / (i0 - i1)) * kDelt, 1e-9);
            EXPECT_NEAR(g_opened, tc, 1e-7);
        }
        {
            // Not interpolated: the request posted at step 100 is carried out on the
            // step after its crossing although the command is 1 again by then; on a
            // negative current the request is +13 at -level.
            ModelCase c(feeder(false));
            c.begin([&] { b.begin(); });
            bool opened = false, posted_up = false;
            c.dynamics([&] {
                drive();
                const Int cmd = (NSTEP >= 100 && NSTEP <= nc) || NSTEP >= 300 ? 0 : 1;
                const bool was_open = OPENBR(kBr, 1);
                b.call(0, cmd);
                if (NSTEP == nc + 1) opened = !was_open && OPENBR(kBr, 1);
                if (NSTEP == nc + 2) {
                    EXPECT_FALSE(OPENBR(kBr, 1)) << "closed by the command";
                }
                if (NSTEP == 300) {
                    ASSERT_LT(CBR(kBr, 1), -level);
                    posted_up = IORV(kBr, 1) == SWREQ_ICHOP && SWLEVEL(kBr, 1) == -level;
                }
            });
            const ModelRun r = c.run(300);
            report(r);
            ASSERT_FALSE(r.stopped) << r.out;
            EXPECT_TRUE(opened);
            EXPECT_TRUE(posted_up);
        }
    }
}

TEST(Breaker, ImmediateOpeningsCommandsOtherThanOneAndCurrentsWithinTheLevel) {
    struct Row {
        const char* what;
        Form form;
        Real chop;
        Int immed, cmd;  // applied at step 100, the current near its peak
        bool open_after;
    };
    const Row rows[] = {
        {"IMMED opens at once", Form::Stored, 0.0, 1, 0, true},
        {"IMMED opens BREAKER0 at once", Form::Zero, 0.0, 1, 0, true},
        {"within the level", Form::Given, 20.0, 0, 0, true},
        {"beyond the level", Form::Given, 5.0, 0, 0, false},
        {"command 2 keeps it closed", Form::Stored, 0.0, 1, 2, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Breaker b{row.form, 0.5, row.chop};
        ModelCase c(feeder(false));
        c.begin([&] { b.begin(); });
        bool checked = false;
        c.dynamics([&] {
            drive();
            if (NSTEP < 100) {
                b.call(0, 1);
                return;
            }
            b.call(row.immed, NSTEP == 100 ? row.cmd : 2);  // command 2 afterwards: no change either way
            if (NSTEP == 100) {
                EXPECT_EQ(bool(OPENBR(kBr, 1)), row.open_after);
            }
            if (NSTEP == 110) checked = true;
            if (NSTEP >= 100 && row.open_after) {
                EXPECT_TRUE(OPENBR(kBr, 1)) << "step " << NSTEP;
                EXPECT_EQ(BRANCH_R(kBr, 1), kRoff);
            }
        });
        const ModelRun r = c.run(110);
        report(r);
        ASSERT_FALSE(r.stopped) << r.out;
        EXPECT_TRUE(checked);
    }
}

TEST(Breaker0, OpensADeadCircuitAtOnce) {
    // Dead until step 50, then 100 V DC; commanded open at step 10 with no current.
    ModelCase c(feeder(true));
    c.dynamics([&] {
        PVSRC1(1, 1, 0.0, Logical(false), NSTEP < 50 ? 0.0 : 100.0, kW, 0.0);
        BREAKER0(1, kBr, 0.01, kRoff, 0, NSTEP < 10 ? 1 : 0);
        if (NSTEP == 10) {
            EXPECT_TRUE(OPENBR(kBr, 1)) << "dead circuit: open at once";
        }
    });
    c.each_step([&] {
        if (NSTEP >= 50) {
            ASSERT_NEAR(CBR(kBr, 1), 100.0 / (1.0 + kRoff + 9.0), 1e-12) << "step " << NSTEP;
        }
    });
    const ModelRun r = c.run(60);
    report(r);
    ASSERT_FALSE(r.stopped) << r.out;
}

TEST(Breaker0, ReportsACrossingTheSolutionMissed) {
    // A -13 the solution left pending while the current went negative: opened, with
    // the safety line naming the branch's nodes and subsystem.
    ModelCase s(feeder(true));
    bool opened = false;
    s.dynamics([&] {
        drive();
        if (NSTEP == 200) {
            ASSERT_LT(CBR(kBr, 1), 0.0);
            IORV(kBr, 1) = -SWREQ_ICHOP;
        }
        BREAKER0(1, kBr, 0.01, kRoff, 0, 1);
        if (NSTEP == 200) opened = OPENBR(kBr, 1);
    });
    const ModelRun r = s.run(201);
    report(r);
    ASSERT_FALSE(r.stopped) << r.out;
    EXPECT_TRUE(opened);
    EXPECT_NE(r.out.find(" BREAKER:Safety turnoff at nodes:           1           2ss:           1\n"),
              std::string::npos)
        << r.out;
}

TEST(Breaker, SnapshotStartTakesTheStateNotInEffectFromTheData) {
    // The first step of a snapshot start, as the breaker sees it: FIRSTSTEP on a
    // step that is not time zero.
    for (const Form f : {Form::Stored, Form::Given}) {
        SCOPED_TRACE(name(f));
        ModelCase c(feeder(false));
        const Breaker b{f, 0.5, 0.0};
        c.begin([&] { b.begin(); });
        c.dynamics([&] {
            drive();
            const bool restart = NSTEP == 20 || NSTEP == 21 || NSTEP == 40 || NSTEP == 41;
            if (restart) FIRSTSTEP = true;
            const Real ron = NSTEP == 41 ? 1e-9 : NSTEP == 21 ? 5.0 : 2.0;  // 1e-9: ideal
            const Real roff = NSTEP == 21 ? 1.0 : 5e5;                       // 21: RON >= ROFF
            const Int cmd = NSTEP < 30 ? 1 : 0;
            const Real gon = GON(kBr, 1), goff = GOFF(kBr, 1);
            if (f == Form::Stored)
                BREAKER(1, kBr, ron, roff, 1, cmd);
            else
                BREAKERC(1, kBr, ron, roff, 0.0, 1, cmd);
            if (restart) FIRSTSTEP = false;
            if (NSTEP == 20) {  // closed: the OFF conductance only
                EXPECT_EQ(GON(kBr, 1), gon);
                EXPECT_EQ(GOFF(kBr, 1), 1 / 5e5);
            }
            if (NSTEP == 21) {
                EXPECT_EQ(GON(kBr, 1), gon);
                EXPECT_EQ(GOFF(kBr, 1), goff);
            }
            if (NSTEP == 40) {  // open: the ON conductance only
                EXPECT_EQ(GON(kBr, 1), 0.5);
                EXPECT_EQ(GOFF(kBr, 1), goff);
            }
            if (NSTEP == 41) {
                EXPECT_EQ(GON(kBr, 1), 0.0);
            }
        });
        const ModelRun r = c.run(42);
        report(r);
        ASSERT_FALSE(r.stopped) << r.out;
        if (f == Form::Stored) {
            EXPECT_NE(r.out.find(" OFF resistance of switch must be larger than ON res.\n"
                                 " Proceeding with original values.\n"),
                      std::string::npos)
                << r.out;
        } else {
            EXPECT_NE(r.out.find(" ***WARN*** OFF resistance of switch must be larger than ON resistance, "
                                 "Proceeding with original values."),
                      std::string::npos)
                << r.out;
        }
    }
}

TEST(Breaker, ContinuesFromASnapshot) {
    // Commanded open from step 100 (it opens inside step 181) and closed from 300.
    // The snapshot at step 150 holds the pending request: the continued run opens
    // where the whole run did. The one at step 250 holds the open breaker; the
    // continued run's data give RON 2 ohm, which the breaker takes on its first
    // step, and it closes at step 300 on the new resistance.
    for (const Int at : {150, 250}) {
        SCOPED_TRACE(at);
        ModelCase c(feeder(true));
        c.begin([] { BREAKER1(0.01, kRoff, 0.0); });
        std::vector<Real> whole, continued;
        bool refreshed = false;
        c.dynamics([&] {
            const bool snap = STARTMODE == "SNAP";
            const Real ron = snap && at == 250 ? 2.0 : 0.01;
            drive();
            BREAKER(1, kBr, ron, kRoff, 0, NSTEP >= 100 && NSTEP < 300 ? 0 : 1);
            if (snap && FIRSTSTEP) refreshed = GON(kBr, 1) == 1 / ron;
        });
        c.each_step([&] { (STARTMODE == "SNAP" ? continued : whole).push_back(CBR(kBr, 1)); });
        const ContinuedRuns r = c.run_continued(320, at);
        ASSERT_FALSE(r.whole.stopped) << r.whole.out;
        ASSERT_FALSE(r.continued.stopped) << r.continued.out;
        ASSERT_EQ(whole.size(), 321u);
        ASSERT_EQ(continued.size(), static_cast<std::size_t>(320 - at));
        EXPECT_TRUE(refreshed);
        if (at == 150) {
            EXPECT_EQ(continued, std::vector<Real>(whole.begin() + at + 1, whole.end()));
        } else {
            for (Int n = at + 1; n < 300; ++n) EXPECT_EQ(continued[n - at - 1], whole[n]) << "step " << n;
            for (Int n = 300; n <= 320; ++n)
                EXPECT_NEAR(continued[n - at - 1], closed_current(n * kDelt, 2.0), 1e-9) << "step " << n;
        }
    }
}

TEST(Breaker, BadResistancesAndBranchesStop) {
    const ModelNet net = feeder(false);
    EXPECT_TRUE(stops_with(net, [] { BREAKER1(10.0, 10.0, 0.0); },
                           "Open resistance must be greater than closed resistance", "BREAKER1"));
    EXPECT_TRUE(stops_with(net, [] { PREINS_CHK(1.0, 100.0, 1.0, Text12("MYBRK")); },
                           "Pre-insertion resistance must be between ON and OFF resistances", "MYBRK"));
    EXPECT_TRUE(stops_with(net, [] { PREINS_CHK(1.0, 100.0, 100.0, Text12("MYBRK")); },
                           "Pre-insertion resistance must be between ON and OFF resistances", "MYBRK"));
    EXPECT_TRUE(stops_with(net, [] { BREAKERC(1, kBr, 10.0, 10.0, 0.0, 0, 1); }, "must be larger than the ON resistance.",
                           "BREAKER"));
    EXPECT_TRUE(stops_with(net, [] { BREAKER0(1, 3, 0.0, 1e6, 0, 1); }, "", "BREAKER"));  // not a switch
    EXPECT_TRUE(stops_with(net, [] { BREAKER0(1, 9, 0.0, 1e6, 0, 1); }, "Current Branch# (", "BREAKER"));
    // The most negative number has no magnitude in 4 bytes: refused like any negative branch.
    EXPECT_TRUE(stops_with(net, [] { BREAKER0(1, INT_MIN, 0.0, 1e6, 0, 1); }, "Negative Branch #", "BREAKER"));
    // The check is on the model's arguments: its stop shows no data line.
    ModelCase bad(net);
    bad.dynamics([] { PREINS_CHK(1.0, 100.0, 1.0, Text12("MYBRK")); });
    const ModelRun stopped = bad.run(1);
    EXPECT_TRUE(stopped.stopped);
    EXPECT_EQ(stopped.out.find("Following is the last read data line:"), std::string::npos) << stopped.out;
    // A pre-insertion resistance between the two passes.
    ModelCase c(net);
    c.dynamics([] { PREINS_CHK(1.0, 100.0, 50.0, Text12("MYBRK")); });
    EXPECT_FALSE(c.run(1).stopped);
}

// Three DC sources of 10, 20, 30 V behind 1 ohm into 10 ohm (branches 4 to 6) and
// 20 ohm (7 to 9) to ground, and 40 ohm from ground (10 to 12).
ModelNet three_phase() {
    return {.nodes = 3,
            .branches = {" 0 1 RE 1.0 0.0\n 0 2 RE 1.0 0.0\n 0 3 RE 1.0 0.0\n 1 0 R 10.0\n 2 0 R 10.0\n 3 0 R 10.0\n"
                         " 1 0 R 20.0\n 2 0 R 20.0\n 3 0 R 20.0\n 0 1 R 40.0\n 0 2 R 40.0\n 0 3 R 40.0\n"},
            .dimensions = kElementDims};
}

TEST(Brkpq3, PowerOfBothSetsAndMeterSlotsKeptWithoutTheSecond) {
    // Node k is at E_k rp / (1 + rp), rp = 1/(1/10 + 1/20 + 1/40) = 40/7.
    Real p10 = 0, p20 = 0, p40 = 0;
    for (const Real e : {10.0, 20.0, 30.0}) {
        const Real v = e * 40.0 / 47.0;
        p10 += v * v / 10, p20 += v * v / 20, p40 += v * v / 40;
    }
    struct Row {
        Int b4, b5, b6;
        Real p;
    };
    for (const Row row : {Row{7, 8, 9, p10 + p20}, Row{0, 8, 9, p10}, Row{7, 8, 0, p10}}) {
        SCOPED_TRACE(row.b4 * 100 + row.b6);
        ModelCase c(three_phase());
        Real P = 0, Q = 0, Pground = 0;
        c.dynamics([&] {
            const Real e[3] = {10, 20, 30};
            for (Int k = 1; k <= 3; ++k) PVSRC1(1, k, 0.0, Logical(false), e[k - 1], 0.0, 0.0);
            const Int nexc = NEXC, nstori = NSTORI;
            Int flag = 0;
            BRKPQ3(1, 4, 5, 6, row.b4, row.b5, row.b6, flag, 1e-3, P, Q);
            EXPECT_EQ(NEXC - nexc, 12);
            EXPECT_EQ(NSTORI - nstori, 1);
            EXPECT_EQ(flag, 1);
            // From ground: measured at the to-nodes, the current flowing out of them.
            Real q = 0;
            BRKPQ3(1, 10, 11, 12, 0, 0, 0, flag, 1e-3, Pground, q);
        });
        const ModelRun r = c.run(2000);  // 100 lag time constants
        report(r);
        ASSERT_FALSE(r.stopped) << r.out;
        EXPECT_NEAR(P, row.p, 1e-9);
        EXPECT_NEAR(Pground, -p40, 1e-9);
        EXPECT_NEAR(Q, 0.0, 1e-9);  // resistive: (Vb - Vc) Va + (Vc - Va) Vb + (Va - Vb) Vc = 0
    }
    EXPECT_TRUE(stops_with(three_phase(), [] {
        Int flag = 0;
        Real p = 0, q = 0;
        BRKPQ3(1, 4, 13, 6, 0, 0, 0, flag, 1e-3, p, q);
    }, "Current Branch# (", "BRKPQ3"));
    EXPECT_TRUE(stops_with(three_phase(), [] {
        Int flag = 0;
        Real p = 0, q = 0;
        BRKPQ3(1, INT_MIN, 5, 6, 0, 0, 0, flag, 1e-3, p, q);
    }, "Current Branch# (", "BRKPQ3"));
}

}  // namespace
}  // namespace kesta::test
