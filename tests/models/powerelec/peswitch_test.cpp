// The power-electronic switch in rectifier circuits, against the circuit's own
// equations: a valve ON is RON (with its forward source), OFF is ROFF, so the load
// of a single valve sees kon e or koff e; the switching instants are the current
// zeros, the gate events, the break-down and recovery instants.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "pecase.hpp"
#include "models/powerelec/peswitch.hpp"
#include "network/network.hpp"
#include "network/records.hpp"
#include "network/switching.hpp"
#include "run/blocks.hpp"

namespace kesta::test {
namespace {

constexpr Real kOn = 10.0 / 10.002, kOff = 10.0 / (1e6 + 10.001);
constexpr Real kPi = std::numbers::pi;

Real e_at(Int n) { return kVm * std::sin(kW * n * kDelt); }

// True when one of the instants lies inside step n, (n - 1) DELT to n DELT, or
// inside the step before: after a switching the solution takes a half step to
// remove numerical chatter, which interpolates the sine of the next step.
bool near_instant(Int n, const std::vector<Real>& instants) {
    for (Real t : instants)
        if (t > (n - 2) * kDelt - 1e-12 && t < n * kDelt + 1e-12) return true;
    return false;
}

// The nearest k T + offset to t.
Real nearest(Real t, Real offset) { return std::round((t - offset) / kPeriod) * kPeriod + offset; }

TEST(PeSwitch, HalfWaveDiodeFollowsTheSourceAndTurnsAtTheZeros) {
    const Trace t = run_valve(Valve{}, 2000);
    ASSERT_FALSE(t.run.stopped) << t.run.out;
    std::vector<Real> zeros;
    for (Int k = 0; k <= 12; ++k) zeros.push_back(k * kPeriod / 2);
    for (Int n = 1; n <= 2000; ++n) {
        if (near_instant(n, zeros)) continue;
        const bool on = std::sin(kW * n * kDelt) > 0.0;
        ASSERT_NEAR(t.load[n], (on ? kOn : kOff) * e_at(n), 1e-9 * kVm) << n;
        ASSERT_EQ(t.state[n], on ? 1.0 : 0.0) << n;
    }
    const std::vector<Real> ons = changes(t.on_at), offs = changes(t.off_at);
    ASSERT_GE(ons.size(), 5u);
    ASSERT_GE(offs.size(), 5u);
    for (Real x : ons) EXPECT_NEAR(x, nearest(x, 0.0), 1e-7);
    for (Real x : offs) EXPECT_NEAR(x, nearest(x, kPeriod / 2), 1e-7);
    const Real mean = std::accumulate(t.load.begin() + 1, t.load.begin() + 1001, 0.0) / 1000;
    EXPECT_NEAR(mean, 31.8242, 1e-3);
    EXPECT_NEAR(kVm / kPi * (kOn - kOff), 31.8243, 1e-4);
    // While it conducts it waits for its current zero; while blocked, for its voltage.
    for (Int n = 1; n <= 2000; ++n) {
        const bool on = t.state[n - 1] == 1.0;
        if (near_instant(n, zeros) || near_instant(n - 1, zeros)) continue;
        ASSERT_EQ(t.request[n], on ? -SWREQ_ICHOP : SWREQ_VLEVEL) << n;
    }
}

TEST(PeSwitch, WithoutInterpolationInstantsLieOnStepsAndNoRequestIsPosted) {
    const Trace t = run_valve(Valve{}, 1000, single_valve(" 2 0 R 10.0\n", " INTERPOLATE = NO\n"));
    ASSERT_FALSE(t.run.stopped) << t.run.out;
    for (Int code : t.request) ASSERT_EQ(code, SWREQ_NOW);
    const std::vector<Real> ons = changes(t.on_at), offs = changes(t.off_at);
    ASSERT_GE(ons.size(), 2u);
    ASSERT_GE(offs.size(), 2u);
    for (const std::vector<Real>* v : {&ons, &offs})
        for (Real x : *v) EXPECT_NEAR(x / kDelt, std::round(x / kDelt), 1e-9) << x;
    EXPECT_EQ(t.run.out.find("Safety"), std::string::npos) << t.run.out;
}

// A thyristor fired at angle alpha in every cycle: GATE 1 with the event in the
// step that holds the firing instant, 1 until the current zero, 0 after.
Valve thyristor_at(Real alpha_deg, Int kind = 1) {
    Valve v;
    v.d.kind = kind;
    const Real a = alpha_deg * kPi / 180.0 / kW;
    v.gate = [a](Int n) {
        const Real t = n * kDelt;
        const Real k = std::floor((t - kDelt) / kPeriod);
        const Real tf = k * kPeriod + a;
        if (t - kDelt < tf && tf <= t) return Gate{1, t - tf};
        if (t > tf && t < k * kPeriod + kPeriod / 2) return Gate{1, 0.0};
        return Gate{0, 0.0};
    };
    return v;
}

TEST(PeSwitch, ThyristorConductsFromItsGateEventToTheCurrentZero) {
    for (Real alpha : {30.0, 60.0, 90.0, 120.0}) {
        SCOPED_TRACE(alpha);
        const Trace t = run_valve(thyristor_at(alpha), 1400);
        ASSERT_FALSE(t.run.stopped) << t.run.out;
        const Real a = alpha * kPi / 180.0 / kW;
        const std::vector<Real> ons = changes(t.on_at);
        ASSERT_GE(ons.size(), 4u);
        for (Real x : ons) EXPECT_NEAR(x, nearest(x, a), 1e-7);
        std::vector<Real> instants;
        for (Int k = 0; k <= 5; ++k) instants.insert(instants.end(), {k * kPeriod + a, k * kPeriod + kPeriod / 2});
        for (Int n = 1; n <= 1400; ++n) {
            if (near_instant(n, instants)) continue;
            const Real ph = std::fmod(n * kDelt, kPeriod);
            const bool on = ph > a && ph < kPeriod / 2;
            ASSERT_NEAR(t.load[n], (on ? kOn : kOff) * e_at(n), 1e-9 * kVm) << n;
        }
    }
    Valve off = thyristor_at(60.0);
    off.gate = [](Int) { return Gate{}; };
    const Trace t = run_valve(off, 700);
    for (Int n = 0; n <= 700; ++n) ASSERT_EQ(t.state[n], 0.0) << n;
    for (Int n = 0; n <= 700; ++n) ASSERT_NEAR(t.load[n], kOff * e_at(n), 1e-9 * kVm) << n;
}

// The solution re-solves the network at the firing instant with the inductor's
// companion of the whole step, so the inductor current steps there by
// DELT/(2L) times its new voltage, Vm sin(alpha); that step decays with L/R.
TEST(PeSwitch, ThyristorOnAnRlLoadCarriesTheTransientCurrentToItsExtinction) {
    const Real l = 10.0 / kW, r = 10.002;
    const Real step = kDelt / (2 * l) * kVm * std::sin(kPi / 3);
    const Real z = std::hypot(r, 10.0), phi = std::atan(10.0 / r), alpha = kPi / 3;
    const Trace t = run_valve(thyristor_at(60.0), 1400, single_valve(" 2 0 RL 10.0 " + std::to_string(l) + "\n"));
    ASSERT_FALSE(t.run.stopped) << t.run.out;
    const std::vector<Real> offs = changes(t.off_at);
    ASSERT_GE(offs.size(), 3u);
    for (Real x : offs) EXPECT_NEAR(x, nearest(x, 10.3773e-3), 2e-6);
    EXPECT_NEAR(10.3773e-3 * kW * 180 / kPi, 224.149, 1e-3);
    Int checked = 0;
    for (Int n = 1; n <= 1400; ++n) {
        const Real tn = n * kDelt, k = std::floor(tn / kPeriod);
        const Real wt = kW * (tn - k * kPeriod);
        if (wt <= alpha || tn >= k * kPeriod + 10.3773e-3 || near_instant(n, {k * kPeriod + alpha / kW})) continue;
        const Real decay = std::exp(-(wt - alpha) / std::tan(phi));
        const Real want = kVm / z * (std::sin(wt - phi) - std::sin(alpha - phi) * decay) + step * decay;
        ASSERT_NEAR(t.current[n], want, 1e-3 * kVm / z) << n;
        ++checked;
    }
    EXPECT_GT(checked, 500);
}

TEST(PeSwitch, GtoTurnsOffAtTheEventOfItsDroppedGate) {
    // Fired at 60 degrees, its gate dropped at 120 degrees of every cycle.
    Valve v;
    v.d.kind = 2;
    const Real on = kPi / 3 / kW, off = 2 * kPi / 3 / kW;
    v.gate = [=](Int n) {
        const Real t = n * kDelt, k = std::floor((t - kDelt) / kPeriod);
        const Real ton = k * kPeriod + on, toff = k * kPeriod + off;
        if (t - kDelt < ton && ton <= t) return Gate{1, t - ton};
        if (t > ton && t < toff) return Gate{1, 0.0};
        if (t - kDelt < toff && toff <= t) return Gate{0, t - toff};
        return Gate{0, 0.0};
    };
    // Slot 20 tells whether a call has yet found it commanded other than off.
    std::vector<Real> commanded(1001, -1.0);
    const Trace t = run_valve(v, 1000, single_valve(), kVm,
                              [&](Int n) { commanded[n] = STOR(PESWREC(NSTORI - 8).stor_block() + 20); });
    ASSERT_FALSE(t.run.stopped) << t.run.out;
    const std::vector<Real> ons = changes(t.on_at), offs = changes(t.off_at);
    ASSERT_EQ(offs.size(), 3u);
    for (Real x : ons) EXPECT_NEAR(x, nearest(x, on), 1e-7);
    for (Real x : offs) EXPECT_NEAR(x, nearest(x, off), 1e-7);
    const Int first_gate = static_cast<Int>(std::ceil(on / kDelt));
    for (Int n = 0; n <= 1000; ++n) ASSERT_EQ(commanded[n], n < first_gate ? 0.0 : 1.0) << n;
}

// A six-pulse diode bridge on 10 ohm: phases 1..3 behind their source branches,
// upper valves (branches 4..6) to node 4, lower valves (7..9) from node 5.
struct Bridge {
    Real mean = 0.0;                         // of the DC voltage over the last three cycles
    std::vector<Real> conduction;            // every whole conduction after the first cycles
    std::vector<Real> overlap;               // turn-off of a valve after the next one's turn-on
};
Bridge run_bridge(const std::string& source) {
    std::string branches;
    for (Int k = 1; k <= 3; ++k) branches += " 0 " + std::to_string(k) + " " + source + "\n";
    for (Int k = 1; k <= 3; ++k) branches += " " + std::to_string(k) + " 4 S\n";
    for (Int k = 1; k <= 3; ++k) branches += " 5 " + std::to_string(k) + " S\n";
    branches += " 4 5 R 10.0\n";
    std::vector<Valve> valves(6);
    for (Int k = 0; k < 6; ++k) valves[k].br = 4 + k;
    std::vector<std::vector<Real>> ons(6), offs(6);
    Bridge b;
    ModelCase c({.nodes = 5, .branches = {branches}});
    c.dynamics([&] {
        PVSRC3(1, 1, 2, 3, 0.0, Logical(true), kVm, kW, 0.0);
        for (Valve& v : valves) call_valve(v, NSTEP);
    });
    c.each_step([&] {
        if (NSTEP > 1000) b.mean += (VNODE(4, 1) - VNODE(5, 1)) / 1000;
        for (Int k = 0; k < 6; ++k) {
            const Real on = pe_slot(valves[k], 10), off = pe_slot(valves[k], 11);
            if (ons[k].empty() || ons[k].back() != on) ons[k].push_back(on);
            if (offs[k].empty() || offs[k].back() != off) offs[k].push_back(off);
        }
    });
    const ModelRun run = c.run(2000);
    report(run);
    EXPECT_FALSE(run.stopped) << run.out;
    for (Int k = 0; k < 6; ++k)
        for (Real on : ons[k]) {
            if (on < 2 * kPeriod) continue;
            const auto off = std::upper_bound(offs[k].begin(), offs[k].end(), on);
            if (off != offs[k].end()) b.conduction.push_back(*off - on);
            // The valve of the same group that this one takes over from.
            for (Int j = 3 * (k / 3); j < 3 * (k / 3) + 3; ++j) {
                if (j == k) continue;
                const auto o = std::upper_bound(offs[j].begin(), offs[j].end(), on);
                if (o != offs[j].end() && *o - on < kPeriod / 6) b.overlap.push_back(*o - on);
            }
        }
    return b;
}

TEST(PeSwitch, SixPulseDiodeBridgeGivesItsMeanVoltageAndCommutates) {
    const Bridge r = run_bridge("RE 1e-3 0.0");
    EXPECT_NEAR(r.mean, 3 * std::sqrt(3.0) / kPi * kVm * 10 / 10.004, 0.0005 * 165.333);
    ASSERT_GE(r.conduction.size(), 18u);
    for (Real x : r.conduction) EXPECT_NEAR(x, kPeriod / 3, 5e-6);
    // With 1 mH in every phase the current commutates over an overlap angle.
    const Bridge l = run_bridge("RLE 1e-3 1e-3 0.0");
    EXPECT_NEAR(l.mean, 159.76, 0.002 * 159.76);
    ASSERT_GE(l.overlap.size(), 18u);
    for (Real x : l.overlap) EXPECT_NEAR(x * kW * 180 / kPi, 19.8, 0.5);
}

TEST(PeSwitch, PulseOfOneStepAtTheStepsStartFiresThere) {
    // GATE 1 for one step only, its event at the step's start.
    Valve v;
    v.d.kind = 1;
    v.gate = [](Int n) { return n == 40 ? Gate{1, kDelt} : Gate{}; };
    const Trace t = run_valve(v, 100);
    ASSERT_FALSE(t.run.stopped) << t.run.out;
    EXPECT_EQ(t.state[39], 0.0);
    EXPECT_EQ(t.state[40], 1.0);
    EXPECT_NEAR(t.on_at[40], 39 * kDelt, 1e-15);
    EXPECT_NEAR(t.load[41], kOn * e_at(41), 1e-9 * kVm);
    EXPECT_EQ(t.state[100], 1.0);
}

// A one-step pulse, its event 0.2 DELT before the end of step `at`, with the source
// at -100 V through step 10 and +100 V from step 11 (the forward voltage returns at
// 10.5 DELT). Pulsed at step 10 the thyristor is reverse-biased for the whole pulse
// and stays blocked; pulsed at step 12 it fires at the event.
TEST(PeSwitch, PulseWhileReverseBiasedIsLostWhenTheForwardVoltageReturnsAfterIt) {
    for (const Int at : {10, 12}) {
        SCOPED_TRACE(at);
        Valve v;
        v.d.kind = 1;
        v.gate = [at](Int n) { return n == at ? Gate{1, 0.2 * kDelt} : Gate{}; };
        std::vector<bool> on;
        Real on_at = 0.0;
        ModelCase c(single_valve());
        c.dynamics([&] {
            PVSRC1(1, 1, 0.0, Logical(false), NSTEP <= 10 ? -100.0 : 100.0, kW, 0.0);
            call_valve(v, NSTEP);
        });
        c.each_step([&] {
            on.push_back(!OPENBR(2, 1));
            on_at = pe_slot(v, 10);
        });
        const ModelRun run = c.run(20);
        report(run);
        ASSERT_FALSE(run.stopped) << run.out;
        for (Int n = 0; n <= 20; ++n) ASSERT_EQ(on[n], at == 12 && n >= 12) << n;
        EXPECT_NEAR(on_at, at == 12 ? 11.8 * kDelt : 0.0, 1e-12);
    }
}

// VF 0 and a source of exactly 0 V through step 10, 100 V from step 11: a voltage
// equal to VF is no forward voltage, so the gated thyristor waits armed (request 3),
// then fires where the voltage rises from 0 at 10 DELT and dates its forward voltage
// there, with next to no delay to the turn-on.
TEST(PeSwitch, VoltageExactlyAtTheForwardDropIsNoForwardVoltage) {
    Valve v;
    v.d.kind = 1;
    v.gate = [](Int) { return Gate{1, 0.0}; };
    std::vector<Int> request;
    std::vector<bool> on;
    std::vector<Real> forward;
    Real on_at = 0.0, delay = 0.0;
    ModelCase c(single_valve());
    c.dynamics([&] {
        PVSRC1(1, 1, 0.0, Logical(false), NSTEP <= 10 ? 0.0 : 100.0, kW, 0.0);
        call_valve(v, NSTEP);
        request.push_back(IORV(2, 1));
    });
    c.each_step([&] {
        on.push_back(!OPENBR(2, 1));
        forward.push_back(pe_slot(v, 21));
        on_at = pe_slot(v, 10);
        delay = pe_slot(v, 25);
    });
    const ModelRun run = c.run(15);
    report(run);
    ASSERT_FALSE(run.stopped) << run.out;
    for (Int n = 0; n <= 10; ++n) {
        ASSERT_FALSE(on[n]) << n;
        ASSERT_EQ(request[n], SWREQ_VLEVEL) << n;
        ASSERT_EQ(forward[n], 0.0) << n;
    }
    for (Int n = 11; n <= 15; ++n) ASSERT_TRUE(on[n]) << n;
    EXPECT_NEAR(forward.back(), 10 * kDelt, 1e-15);
    EXPECT_NEAR(on_at, 10 * kDelt, 1e-3 * kDelt);
    EXPECT_GE(delay, 0.0);
    EXPECT_LT(delay, 1e-3 * kDelt);
}

// With ROFF 1 kohm the holding current VF/ROFF is large enough to move the
// instants: the blocked valve reaches VF, and the conducting one falls to IH, at the
// same source voltage e* = VF (ROFF + 10.001)/ROFF, so it turns on and off there.
TEST(PeSwitch, OnStateSourceGivesTheForwardDropAndBothStatesMeetAtTheHoldingCurrent) {
    Valve v;
    v.d.vf = 0.8;
    v.d.roff = 1e3;
    std::vector<Real> drop, on_at, off_at;
    Real von = 0.0, voff = 0.0;
    Int wrong_state = 0;
    ModelCase c(single_valve());
    c.dynamics([&] {
        PVSRC1(1, 1, 0.0, Logical(true), kVm, kW, 0.0);
        call_valve(v, NSTEP);
        if (pe_slot(v, 14) != (OPENBR(2, 1) ? 0.0 : 1.0)) ++wrong_state;
        if (!TIMEZERO) return;
        // From the branch arrays: I = G (V + E) in either state.
        const Real ih = STORF(PESWREC(v.record).real_block() + PeSwitchRec::OFF_CURRENT);
        von = ih / GON(2, 1) - EON(2, 1);
        voff = ih / GOFF(2, 1) - EOFF(2, 1);
    });
    c.each_step([&] {
        if (!OPENBR(2, 1)) drop.push_back(VBRANCH(1, 2) - v.d.ron * CBR(2, 1));
        on_at.push_back(pe_slot(v, 10));
        off_at.push_back(pe_slot(v, 11));
    });
    const ModelRun run = c.run(700);
    report(run);
    ASSERT_FALSE(run.stopped) << run.out;
    ASSERT_GT(drop.size(), 300u);
    for (Real x : drop) ASSERT_NEAR(x, v.d.vf * (1.0 - v.d.ron / v.d.roff), 1e-12);
    EXPECT_NEAR(von, 0.8, 1e-12);
    EXPECT_NEAR(voff, 0.8, 1e-12);
    EXPECT_EQ(wrong_state, 0);
    const Real lead = std::asin(v.d.vf * (v.d.roff + 10.001) / v.d.roff / kVm) / kW;
    EXPECT_NEAR(lead * 1e6, 21.43, 0.01);
    const std::vector<Real> ons = changes(on_at), offs = changes(off_at);
    ASSERT_EQ(ons.size(), 3u);
    ASSERT_EQ(offs.size(), 2u);
    for (Real x : ons) EXPECT_NEAR(x, nearest(x, lead), 2e-8);
    for (Real x : offs) EXPECT_NEAR(x, nearest(x, kPeriod / 2 - lead), 2e-8);
    EXPECT_EQ(run.out.find("Safety"), std::string::npos) << run.out;
}

// Forward break-down of an ungated thyristor behind 200 V: 200 sin(theta) = VFBD.
TEST(PeSwitch, ForwardBreakDownFiresEveryCycleOrForGood) {
    const Real cross = std::asin(150.0 / 200.0) / kW;
    EXPECT_NEAR(cross * kW * 180 / kPi, 48.590, 1e-3);
    for (Int boflag : {1, 0}) {
        SCOPED_TRACE(boflag);
        Valve v;
        v.d.kind = 1;
        v.d.vfbd = 150.0;
        v.d.boflag = boflag;
        const Trace t = run_valve(v, 1000, single_valve(), 200.0);
        ASSERT_FALSE(t.run.stopped) << t.run.out;
        // Fired on the first step whose start lies past the crossing.
        std::vector<Real> fired;
        for (Int n = 1; n <= 1000; ++n)
            if (t.state[n] == 1.0 && t.state[n - 1] == 0.0) fired.push_back((n - 1) * kDelt);
        const std::string fwd = "***WARN*** Forward break down of PESwitch in ";
        const std::string line2 = "***WARN*** branch 2 of subsystem 1";
        const std::string perm = "***WARN*** Permanent break down of PESwitch in ";
        if (boflag == 1) {
            ASSERT_EQ(fired.size(), 3u);
            for (Real x : fired) {
                EXPECT_GT(x, nearest(x, cross));
                EXPECT_LE(x, nearest(x, cross) + kDelt + 1e-12);
            }
            EXPECT_EQ(count_of(t.run.out, fwd), 3);
            EXPECT_EQ(count_of(t.run.out, line2), 3);
            EXPECT_EQ(count_of(t.run.out, perm), 0);
        } else {
            ASSERT_EQ(fired.size(), 1u);
            EXPECT_GT(fired[0], cross);
            EXPECT_LE(fired[0], cross + kDelt);
            for (Int n = nint(fired[0] / kDelt) + 1; n <= 1000; ++n) ASSERT_EQ(t.state[n], 1.0) << n;
            EXPECT_EQ(count_of(t.run.out, fwd), 1);
            EXPECT_EQ(count_of(t.run.out, perm), 1);
            EXPECT_EQ(count_of(t.run.out, line2), 2);
        }
    }
}

TEST(PeSwitch, VoltageExactlyAtTheBreakDownLevelIsNoBreakDown) {
    // A constant 150 V: the blocked valve sees the same V on every step.
    Real seen = 0.0;
    {
        Valve v;
        v.d.kind = 1;
        ModelCase c(single_valve());
        c.dynamics([&] {
            PVSRC1(1, 1, 0.0, Logical(false), 150.0, kW, 0.0);
            call_valve(v, NSTEP);
        });
        c.each_step([&] { seen = VBRANCH(1, 2); });
        ASSERT_FALSE(c.run(5).stopped);
    }
    for (const Real level : {seen, std::nextafter(seen, 0.0)}) {
        Valve v;
        v.d.kind = 1;
        v.d.vfbd = level;
        Real state = 0.0;
        ModelCase c(single_valve());
        c.dynamics([&] {
            PVSRC1(1, 1, 0.0, Logical(false), 150.0, kW, 0.0);
            call_valve(v, NSTEP);
        });
        c.each_step([&] { state = pe_slot(v, 14); });
        const ModelRun run = c.run(20);
        EXPECT_EQ(state, level == seen ? 0.0 : 1.0) << level;
        EXPECT_EQ(run.out.find("break down") == std::string::npos, level == seen) << run.out;
    }
}

TEST(PeSwitch, ReverseBreakDownTurnsTheValveOnForGood) {
    // -50 V across the blocked valve: its share ROFF / (ROFF + 10.001) of the source
    // reaches -50 V after 7 pi / 6.
    const Real share = 1e6 / (1e6 + 10.001);
    Int want = 0;
    for (Int n = 1; want == 0; ++n)
        if (share * e_at(n) < -50.0) want = n;
    ASSERT_GT(share * e_at(want - 1), -50.0 + 1e-3);
    ASSERT_LT(share * e_at(want), -50.0 - 1e-3);
    // The diode is armed by its command; the thyristor and the GTO, never gated, are
    // blocked in both directions until then.
    for (const Int kind : {0, 1, 2}) {
        SCOPED_TRACE(kind);
        Valve v;
        v.d.kind = kind;
        v.d.vrbd = 50.0;
        Real broken = 0.0;  // slot 24 after the last call
        const Trace t =
            run_valve(v, 1000, single_valve(), kVm, [&](Int) { broken = STOR(PESWREC(NSTORI - 8).stor_block() + 24); });
        ASSERT_FALSE(t.run.stopped) << t.run.out;
        Int first = 0;
        for (Int n = 1; n <= 1000 && !first; ++n)
            if (t.vsw[n] < -50.0) first = n;
        EXPECT_EQ(first, want);
        ASSERT_GT(first, 0);
        EXPECT_EQ(t.state[first], 0.0);
        if (kind != 0) {
            for (Int n = 0; n <= first; ++n) ASSERT_EQ(t.state[n], 0.0) << n;
        }
        for (Int n = first + 1; n <= 1000; ++n) ASSERT_EQ(t.state[n], 1.0) << n;
        EXPECT_EQ(count_of(t.run.out, "***WARN*** Reverse break down of PESwitch in "), 1);
        EXPECT_EQ(count_of(t.run.out, "***WARN*** branch 2 of subsystem 1"), 1);
        EXPECT_NEAR(t.on_at[first + 1], first * kDelt, 1e-15);
        EXPECT_EQ(broken, 1.0);
        // ON for good: the load follows the source through the next half-waves.
        for (Int n = first + 2; n <= 1000; ++n) ASSERT_NEAR(t.load[n], kOn * e_at(n), 1e-9 * kVm) << n;
    }
}

TEST(PeSwitch, ForwardVoltageWithinTheRecoveryTimeFiresAgainWithoutGate) {
    // A constant source flipped to -100 V for `gap` steps: the current zero half a
    // step after the flip turns the valve off, the forward voltage returns half a
    // step after the flip back, gap steps later.
    for (const Int gap : {2, 6}) {
        SCOPED_TRACE(gap);
        Valve v;
        v.d.kind = 1;
        v.d.trec = 200.0;
        v.gate = [](Int n) { return n == 2 ? Gate{1, kDelt / 2} : Gate{}; };
        std::vector<Real> state;
        Real off_at = 0.0, forward_after = 0.0;
        ModelCase c(single_valve());
        c.dynamics([&] {
            const Real e = NSTEP > 10 && NSTEP <= 10 + gap ? -100.0 : 100.0;
            PVSRC1(1, 1, 0.0, Logical(false), e, kW, 0.0);
            call_valve(v, NSTEP);
        });
        c.each_step([&] {
            state.push_back(pe_slot(v, 14));
            if (NSTEP == 12) off_at = pe_slot(v, 11);
            forward_after = pe_slot(v, 23);
        });
        const ModelRun run = c.run(30);
        report(run);
        ASSERT_FALSE(run.stopped) << run.out;
        EXPECT_NEAR(off_at, 10.5 * kDelt, 1e-12);
        EXPECT_EQ(state[12], 0.0);
        EXPECT_NEAR(forward_after, gap * kDelt, 1e-12);
        EXPECT_EQ(state[30], gap == 2 ? 1.0 : 0.0);
    }
}

// A GTO conducting from a constant 100 V that reverses at step 10 while its gate is
// on; the gate goes at step 11, so the call that commands it off finds its current
// already below the holding current. With interpolation the turn-off request of
// step 10 is taken back, as if the solution had missed the current zero.
TEST(PeSwitch, GtoCommandedOffBelowItsHoldingCurrentTurnsOffAtOnce) {
    struct Row {
        bool interpolate;
        Real off_at;
        Int reports;
    };
    for (const Row r : {Row{true, 10 * kDelt, 1}, Row{false, 11 * kDelt, 0}}) {
        SCOPED_TRACE(r.interpolate);
        Valve v;
        v.d.kind = 2;
        v.gate = [](Int n) { return n == 2 ? Gate{1, kDelt / 2} : n > 2 && n <= 10 ? Gate{1, 0.0} : Gate{}; };
        std::vector<Real> state, current, load, off_at;
        Real count = 0.0;
        ModelCase c(single_valve(" 2 0 R 10.0\n", r.interpolate ? "" : " INTERPOLATE = NO\n"));
        c.dynamics([&] {
            PVSRC1(1, 1, 0.0, Logical(false), NSTEP < 10 ? 100.0 : -100.0, kW, 0.0);
            call_valve(v, NSTEP);
            if (r.interpolate && NSTEP == 10) IORV(2, 1) = SWREQ_NOW;
        });
        c.each_step([&] {
            state.push_back(pe_slot(v, 14));
            current.push_back(CBR(2, 1));
            load.push_back(VNODE(2, 1));
            off_at.push_back(pe_slot(v, 11));
            count = pe_slot(v, 1);
        });
        const ModelRun run = c.run(20);
        report(run);
        ASSERT_FALSE(run.stopped) << run.out;
        // Still ON after step 10, carrying the reversed current of RON + 10 ohm.
        EXPECT_EQ(state[10], 1.0);
        EXPECT_NEAR(current[10], -100.0 / 10.002, 1e-9);
        EXPECT_EQ(state[11], 0.0);
        EXPECT_NEAR(off_at[11], r.off_at, 1e-15);
        for (Int n = 12; n <= 20; ++n) ASSERT_NEAR(load[n], -kOff * 100.0, 1e-12) << n;
        EXPECT_EQ(count, r.reports);
        EXPECT_EQ(count_of(run.out, "GTO:        Safety off: SS#  1   Br#    2\n"), r.reports) << run.out;
        EXPECT_EQ(count_of(run.out, " ***INFO*** GTO: Safety turn off in branch 2\n"), r.reports);
    }
}

// A valve behind a constant 100 V for n steps: after each step, whether it conducts
// and its instants of turn-on and turn-off (slots 10, 11); `before` runs ahead of
// each call.
struct Steps {
    std::vector<bool> on;
    std::vector<Real> on_at, off_at;
    ModelRun run;
};
Steps run_at_100v(Valve& v, Int n, const std::function<void()>& before = [] {}) {
    Steps r;
    ModelCase c(single_valve());
    c.dynamics([&] {
        PVSRC1(1, 1, 0.0, Logical(false), 100.0, kW, 0.0);
        before();
        call_valve(v, NSTEP);
    });
    c.each_step([&] {
        r.on.push_back(!OPENBR(2, 1));
        r.on_at.push_back(pe_slot(v, 10));
        r.off_at.push_back(pe_slot(v, 11));
    });
    r.run = c.run(n);
    report(r.run);
    return r;
}

// A gate instant kept from an earlier call (slot 4 on, slot 15 off) that lies
// inside the step is the step's gate event when the call itself gives none. The
// thyristor is never gated; the GTO is gated from step 2 and off from step 20.
TEST(PeSwitch, GateInstantKeptFromAnEarlierCallIsTheEventInsideItsStep) {
    constexpr Int kAt = 20;
    const Real instant = (kAt - 0.3) * kDelt;
    for (const Int kind : {1, 2}) {
        SCOPED_TRACE(kind);
        Valve v;
        v.d.kind = kind;
        if (kind == 2)
            v.gate = [](Int n) { return n == 2 ? Gate{1, kDelt / 2} : n > 2 && n < kAt ? Gate{1, 0.0} : Gate{}; };
        const Steps r = run_at_100v(v, kAt + 5, [&] {
            if (NSTEP == kAt) pe_slot(v, kind == 1 ? 4 : 15) = instant;
        });
        ASSERT_FALSE(r.run.stopped) << r.run.out;
        const bool fired = kind == 1;
        EXPECT_EQ(r.on[kAt - 1], !fired);
        for (Int n = kAt; n <= kAt + 5; ++n) ASSERT_EQ(r.on[n], fired) << n;
        // Switched at the instant inside the step, not at its start or end.
        EXPECT_NEAR(fired ? r.on_at[kAt] : r.off_at[kAt], instant, 1e-15);
    }
}

// A gate event at the very end of a step (an offset that rounds the instant onto
// TIME) is not lost: the thyristor fires, the GTO gated from the start turns off, at
// that instant, at the end of the step or at the start of the next, whichever the
// rounding gives. The step that ends there switches nothing, so the instant of the
// valve's last switching the other way stays as it was.
TEST(PeSwitch, GateAtTheVeryEndOfAStepSwitchesTheValve) {
    for (const Int kind : {1, 2})
        for (const Int at : {3, 8, 11, 20, 24}) {
            SCOPED_TRACE(at + 100 * kind);
            const bool fire = kind == 1;
            Valve v;
            v.d.kind = kind;
            if (fire)
                v.gate = [at](Int n) { return n == at ? Gate{1, 1e-30} : Gate{}; };
            else
                v.gate = [at](Int n) { return n < at ? Gate{1, 0.0} : n == at ? Gate{0, 1e-30} : Gate{}; };
            const Steps r = run_at_100v(v, at + 4);
            ASSERT_FALSE(r.run.stopped) << r.run.out;
            EXPECT_EQ(r.on[at - 1], !fire);
            for (Int n = at + 1; n <= at + 4; ++n) EXPECT_EQ(r.on[n], fire) << n;
            const std::vector<Real>& moved = fire ? r.on_at : r.off_at;
            const std::vector<Real>& kept = fire ? r.off_at : r.on_at;
            EXPECT_NEAR(moved.back(), at * kDelt, 1e-9 * kDelt);
            EXPECT_EQ(kept.back(), kept[at - 1]);
        }
}

// The fraction f at which the last solution (TIME - 2 DELT to TIME - DELT) left
// the branch dates its switching: (n - 2 + f) DELT at the call of step n, the
// turn-on of a conducting valve, the turn-off of a blocked one; a diode's turn-on
// is also its forward-voltage instant.
TEST(PeSwitch, FractionLeftByTheLastSolutionDatesTheSwitching) {
    constexpr Int kAt = 30;
    constexpr Real kF = 0.25;
    struct Row {
        Int kind;
        bool conducting;
    };
    for (const Row r : {Row{0, true}, Row{1, true}, Row{1, false}}) {
        SCOPED_TRACE(r.kind + 10 * r.conducting);
        Valve v;
        v.d.kind = r.kind;
        if (r.kind == 1 && r.conducting) v.gate = [](Int n) { return n == 2 ? Gate{1, kDelt / 2} : Gate{}; };
        const Int slot = r.conducting ? 10 : 11;
        Real state = -1.0, before = 0.0, after = 0.0, forward = 0.0, forward_after = 0.0, delay = 0.0;
        ModelCase c(single_valve());
        c.dynamics([&] {
            PVSRC1(1, 1, 0.0, Logical(false), 100.0, kW, 0.0);
            if (NSTEP == kAt) {
                state = pe_slot(v, 14);
                before = pe_slot(v, slot);
                forward = pe_slot(v, 21);
                SWFRAC(2, 1) = kF;
            }
            call_valve(v, NSTEP);
            if (NSTEP != kAt) return;
            after = pe_slot(v, slot);
            forward_after = pe_slot(v, 21);
            delay = pe_slot(v, 25);
        });
        const ModelRun run = c.run(kAt + 1);
        report(run);
        ASSERT_FALSE(run.stopped) << run.out;
        const Real at = (kAt - 2 + kF) * kDelt;
        EXPECT_EQ(state, r.conducting ? 1.0 : 0.0);
        EXPECT_GT(std::fabs(before - at), kDelt);
        EXPECT_NEAR(after, at, 1e-15);
        EXPECT_NEAR(forward_after, r.kind == 0 ? at : forward, 1e-15);
        // The delay from forward voltage to turn-on follows the new instant.
        if (r.conducting) {
            EXPECT_NEAR(delay, after - forward_after, 1e-15);
        }
    }
}

TEST(PeSwitch, SafetyTurnOffIsReportedTwice) {
    // The request to turn off at the current zero is taken back after each call,
    // so every turn-off is found late.
    Valve v;
    v.d.kind = 1;
    v.gate = [](Int) { return Gate{1, 0.0}; };
    const Trace t = run_valve(v, 1200, single_valve(), kVm, [](Int) { IORV(2, 1) = SWREQ_NOW; });
    ASSERT_FALSE(t.run.stopped) << t.run.out;
    EXPECT_EQ(t.count, 2.0);
    const std::string first = "Thyristor   Safety off: SS#  1   Br#    2\n";
    const std::string second = "Thyristor   Safety off: SS#  1   Br#    2 (Multiple)\n";
    EXPECT_EQ(count_of(t.run.out, first), 1) << t.run.out;
    EXPECT_EQ(count_of(t.run.out, second), 1);
    EXPECT_EQ(count_of(t.run.out, " ***INFO*** Thyristor Safety turn off in branch 2\n"), 2);
    EXPECT_EQ(count_of(t.run.out, " ***INFO***  of subsystem 1\n"), 1);
    EXPECT_EQ(count_of(t.run.out, " ***INFO***  of subsystem 1 [Multiple]\n"), 1);
    EXPECT_LT(t.run.out.find(first), t.run.out.find(second));
}

TEST(PeSwitch, SafetyReportNamesEveryKind) {
    struct Row {
        Int kind;
        const char* word;
    };
    for (const Row r : {Row{0, "Diode:"}, Row{1, "Thyristor"}, Row{2, "GTO:"}, Row{5, "Transistor:"},
                        Row{-1, "PESwitch:"}, Row{9, "PESwitch:"}}) {
        SCOPED_TRACE(r.kind);
        ModelCase c({.subsystems = 0});
        Real count = 0.0;
        c.dynamics([&] {
            if (!TIMEZERO) return;
            for (Int k = 0; k < 3; ++k) PESW_SAFEOFF(count, r.kind, 7, 3);
        });
        const ModelRun run = c.run(1);
        report(run);
        EXPECT_EQ(count, 2.0);
        std::string head(r.word);
        head.resize(12, ' ');
        EXPECT_EQ(count_of(run.out, head + "Safety off: SS#  3   Br#    7\n"), 1) << run.out;
        EXPECT_EQ(count_of(run.out, head + "Safety off: SS#  3   Br#    7 (Multiple)\n"), 1);
        EXPECT_EQ(count_of(run.out, " ***INFO*** " + std::string(r.word) + " Safety turn off in branch 7\n"), 2);
    }
}

TEST(Thyr25, StopsAsDiscontinued) {
    const Int i = 0;
    const Real x = 0.0;
    EXPECT_TRUE(stops_with(
        single_valve(), [&] { THYR25(i, i, x, x, x, x, x, x, x, x, x, x); },
        " THYR25       has been discontinued and cannot be supported", "THYR25"));
    EXPECT_TRUE(stops_with(
        single_valve(), [&] { THYR25(i, i, x, x, x, x, x, x, x, x, x, x); },
        "See Migrating to KESTA 3.1 section in on-line help", "THYR25"));
}

TEST(PeSwitchForms, SameDataGiveTheSameBitsAndTakeTheirBlocks) {
    std::vector<std::vector<Real>> loads;
    for (Form f : {Form::kTwelve, Form::kTen, Form::kFour}) {
        Valve v = thyristor_at(60.0);
        v.form = f;
        v.d.vf = 0.8;
        v.d.vfbd = v.d.vrbd = 400.0;
        v.d.trec = 50.0;
        std::vector<Footprint> moved;
        ModelCase c(single_valve());
        std::vector<Real> load;
        Real next_slot = 0.0;  // the RTCF word after the constants
        c.begin([&] {
            const Int next = NRTCF + 6;
            RTCF(next) = 7.5;
            store_constants(v);
            next_slot = RTCF(next);
        });
        c.dynamics([&] {
            PVSRC1(1, 1, 0.0, Logical(true), kVm, kW, 0.0);
            const Int s = NEXC, l = NSTORL, i = NSTORI, r = NSTORF, rl = NRTCL, ri = NRTCI, rf = NRTCF;
            call_valve(v, NSTEP);
            moved.push_back({.STOR = NEXC - s, .STORL = NSTORL - l, .STORI = NSTORI - i, .STORF = NSTORF - r,
                             .RTCL = NRTCL - rl, .RTCI = NRTCI - ri, .RTCF = NRTCF - rf});
        });
        c.each_step([&] { load.push_back(VNODE(2, 1)); });
        const ModelRun run = c.run(800);
        report(run);
        ASSERT_FALSE(run.stopped) << run.out;
        Footprint want{.STOR = 25, .STORL = 2, .STORI = 8, .STORF = 7};
        if (f == Form::kFour) want.RTCL = want.RTCI = 1, want.RTCF = 6;
        for (const Footprint& m : moved) ASSERT_EQ(m, want);
        EXPECT_EQ(next_slot, 7.5);
        loads.push_back(load);
    }
    EXPECT_EQ(loads[0], loads[1]);
    EXPECT_EQ(loads[0], loads[2]);
}

TEST(PeSwitchForms, BlockedDiodeBecomesAGtoOnlyWhereTheKindIsAnArgument) {
    // GATE 2 over steps 100 to 120 of the first positive half-wave, 0 otherwise.
    for (Form f : {Form::kTwelve, Form::kTen, Form::kFour}) {
        Valve v;
        v.form = f;
        v.gate = [](Int n) { return n >= 100 && n <= 120 ? Gate{2, 0.0} : Gate{}; };
        Int kind_after = -1, stored = -1;
        std::vector<Real> state;
        ModelCase c(single_valve());
        c.begin([&] { store_constants(v); });
        c.dynamics([&] {
            PVSRC1(1, 1, 0.0, Logical(true), kVm, kW, 0.0);
            const Int rtci = NRTCI;
            call_valve(v, NSTEP);
            kind_after = v.d.kind;
            if (f == Form::kFour) stored = RTCI(rtci);
        });
        c.each_step([&] { state.push_back(pe_slot(v, 14)); });
        const ModelRun run = c.run(800);
        report(run);
        ASSERT_FALSE(run.stopped) << run.out;
        EXPECT_EQ(state[110], 0.0);
        const bool again = std::find(state.begin() + 121, state.end(), 1.0) != state.end();
        if (f == Form::kFour) {
            EXPECT_EQ(kind_after, 0);
            EXPECT_EQ(stored, 0);
            EXPECT_TRUE(again);
        } else {
            EXPECT_EQ(kind_after, 2);
            EXPECT_FALSE(again);
        }
    }
}

TEST(PeSwitchForms, UnknownKindsActLikeAThyristorOrAGtoUnderTheirOwnType) {
    struct Row {
        Int kind, like, type;
    };
    for (const Row r : {Row{-1, 1, 19}, Row{7, 2, 17}, Row{91, 2, 19}}) {
        SCOPED_TRACE(r.kind);
        Valve a = thyristor_at(60.0, r.kind), b = thyristor_at(60.0, r.like);
        Int type = 0;
        const Trace ta = run_valve(a, 800, single_valve(), kVm, [&](Int) { type = PESWREC(NSTORI - 8).type(); });
        const Trace tb = run_valve(b, 800);
        EXPECT_EQ(type, r.type);
        EXPECT_EQ(ta.load, tb.load);
    }
}

TEST(PeSwitchForms, OnResistanceNotBelowOffResistanceStops) {
    Valve v;
    v.d.ron = 1e6;
    EXPECT_TRUE(stops_with(
        single_valve(), [&] { call_valve(v, NSTEP); },
        "OFF resistance of switch in branch 2 of subsystem ", "PESWITCH"));
}

TEST(PeSwitch, SnapshotStartContinuesBitForBit) {
    // A half-wave diode; its current zero at T/2 lies inside step 167. Snapshots at
    // the end of an ordinary step and of the step that turned the diode off.
    for (const Int at : {100, 167}) {
        SCOPED_TRACE(at);
        Valve v;
        ModelCase c(single_valve(" 2 0 R 10.0\n", " REMOVE_CHATTER = NO\n"));
        std::vector<Real> whole, continued;
        c.dynamics([&] {
            PVSRC1(1, 1, 0.0, Logical(true), kVm, kW, 0.0);
            call_valve(v, NSTEP);
        });
        c.each_step([&] {
            std::vector<Real>& out = STARTMODE == "SNAP" ? continued : whole;
            out.push_back(VNODE(1, 1));
            out.push_back(VNODE(2, 1));
            out.push_back(CBR(v.br, 1));
            out.push_back(pe_slot(v, 14));
            out.push_back(pe_slot(v, 11));
        });
        const ContinuedRuns r = c.run_continued(400, at);
        ASSERT_FALSE(r.whole.stopped) << r.whole.out;
        ASSERT_FALSE(r.continued.stopped) << r.continued.out;
        constexpr std::size_t kItems = 5;
        ASSERT_EQ(whole.size(), 401 * kItems);
        ASSERT_EQ(continued.size(), static_cast<std::size_t>(400 - at) * kItems);
        for (std::size_t k = 0; k < continued.size(); ++k)
            ASSERT_EQ(continued[k], whole[(at + 1) * kItems + k])
                << "step " << at + 1 + k / kItems << " item " << k % kItems;
    }
}

}  // namespace
}  // namespace kesta::test
