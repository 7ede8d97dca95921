// The permanent-magnet machine in its three forms: the steady state into star
// loads and short circuits against the machine's dq closed form, the power balance,
// the forms against each other, the mechanics of PMMC_RUNM, the set-up checks and
// the rows and branches each form leaves.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "machcase.hpp"
#include "models/machines/machbranch.hpp"
#include "models/machines/park.hpp"
#include "models/machines/pmmachine.hpp"
#include "network/solution.hpp"
#include "network/network.hpp"
#include "run/messages.hpp"

namespace kesta::test {
namespace {

constexpr Real kVr = 13.8, kS3 = 23.9023, kLd = 1.0, kLq = 0.6, kRs = 0.005;
constexpr Real kVb = kVr * 0.577350269189626, kZb = kVb / 1.0;  // IB 1 kA
const Real kPsimRms = 1.0 / std::sqrt(2.0);

// The machine of the checks as its six data lines.
const std::string kPmLines =
    "DATADSD:\n 13.8 1.0 376.99111843077515\n 1.0 0.6 0.9 0.5 1.05 0.6 0.1\n 0.005 0.02 0.02\n 1.0\n 1000.0\n"
    " 50.0 10.0\n";

enum class Form { SelfReading, Split, SplitMech };
const char* name(Form f) { return f == Form::SelfReading ? "PM_MACHINE" : f == Form::Split ? "PMMC_RUN" : "PMMC_RUNM"; }

struct Steady {
    Real i, te;  // peak current (per unit), torque
};
// The dq steady state into a star resistance r (per unit) at speed w, dampers idle,
// psi 1: vd = Rs id - w Lq iq = -r id and vq = Rs iq + w (Ld id + psi) = -r iq.
Steady closed_form(Real w, Real r) {
    const Real R = kRs + r;
    const Real iq = -w * R / (R * R + w * w * kLd * kLq);
    const Real id = w * kLq * iq / R;
    return {std::hypot(id, iq), 0.5 * ((kLd * id + 1.0) * iq - kLq * iq * id)};
}

// Three star branches k 0 of resistance r, numbered from 1.
std::string star(const std::string& r) { return " 1 0 R " + r + "\n 2 0 R " + r + "\n 3 0 R " + r + "\n"; }

void split_constants(Form f) {
    const Real vr = kVr, sr = kS3, fr = 60.0, xd = 1.0, xq = 0.6, xkd = 1.05, xkq = 0.6, xl = 0.1, rs = kRs,
               rk = 0.02, rp = 50.0, nc = 10.0, d = 0.0, h = 1.0;
    if (f == Form::Split) {
        PMMC_SET(vr, sr, fr, xd, xq, xkd, xkq, xl, rs, rk, rk, kPsimRms, 1000.0, rp, nc);
    } else {
        PMMC_SETM(vr, sr, fr, xd, xq, xkd, xkq, xl, rs, rk, rk, kPsimRms, 125.51, rp, nc, d, h);
    }
}

// A machine of form f at speed w into the star loads (branches 1..3, load r ohm);
// the terminal R-C branches follow them, or the machine branches (1 ohm in the map,
// so that the machine's own conductance must reach the matrix) and the damping
// branches.
struct Machine {
    Form form;
    Real w;
    std::string load;
    ModelNet net() const {
        ModelNet n{.nodes = 3, .dimensions = " STORF = 40\n RTCF = 40\n"};
        n.branches = {form == Form::SelfReading ? star(load) + star("1e6") + kPmLines
                                                : star(load) + star("1.0") + star("1e6")};
        return n;
    }
    // One call of the machine's run routine; returns its torque.
    Real call() const {
        static const Int nodes[3] = {1, 2, 3};
        const Int ss = 1, mode = 1;
        const Real tm = 0.0;
        Real te = 0.0;
        switch (form) {
            case Form::SelfReading:
                with_section("p1.dta", "DATADSD:", [&] { PM_MACHINE(ss, nodes, 4, 5, 6, w, te); });
                break;
            case Form::Split: PMMC_RUN(ss, 4, 5, 6, 7, 8, 9, w, te); break;
            case Form::SplitMech: {
                const Int s = NSTORF;
                PMMC_RUNM(ss, 4, 5, 6, 7, 8, 9, mode, w, tm);
                te = STORF(s + 12);
                break;
            }
        }
        return te;
    }
};

struct Measured {
    std::vector<Real> i_load, v, te, p_out, i_machine;
};

Measured run_machine(const Machine& m, Int nsteps) {
    ModelCase c(m.net());
    if (m.form != Form::SelfReading) c.begin([&] { split_constants(m.form); });
    Measured r;
    c.dynamics([&] { r.te.push_back(m.call()); });
    c.each_step([&] {
        r.i_load.push_back(CBR(1, 1));
        r.v.push_back(VNODE(1, 1));
        Real p = 0.0;
        for (Int k = 1; k <= 3; ++k) p += VNODE(k, 1) * (CBR(k, 1) + CBR(m.form == Form::SelfReading ? k + 3 : k + 6, 1));
        r.p_out.push_back(p);
        r.i_machine.push_back(m.form == Form::SelfReading ? CBR(1, 1) + CBR(4, 1) : CBR(4, 1));
    });
    const ModelRun run = c.run(nsteps);
    report(run);
    EXPECT_FALSE(run.stopped) << run.out;
    return r;
}

// Samples from t = 1 s over three cycles of the machine's frequency.
struct Window {
    std::size_t from, n;
};
Window window(Real w) { return {20000, static_cast<std::size_t>(std::lround(3.0 / (60.0 * w) / kDelt))}; }

TEST(PmMachine, SteadyStateIntoStarLoadsAndShortCircuitsIsTheDqClosedForm) {
    struct Case {
        const char* what;
        Real w;
        const char* load;
        Real r;
    };
    for (const Case k : {Case{"10 ohm, W 1", 1.0, "10.0", 10.0}, Case{"10 ohm, W 0.5", 0.5, "10.0", 10.0},
                         Case{"1 mohm, W 1", 1.0, "0.001", 0.001}}) {
        const Steady s = closed_form(k.w, k.r / kZb);
        for (const Form f : {Form::SelfReading, Form::Split, Form::SplitMech}) {
            SCOPED_TRACE(std::string(k.what) + ", " + name(f));
            const Window win = window(k.w);
            const Measured m = run_machine({f, k.w, k.load}, static_cast<Int>(win.from + win.n));
            EXPECT_NEAR(peak(m.i_load, win.from, win.n), s.i, 0.01 * s.i);
            EXPECT_NEAR(peak(m.v, win.from, win.n), s.i * k.r, 0.01 * s.i * k.r);
            EXPECT_NEAR(mean(m.te, win.from, win.n), s.te, 0.015 * std::fabs(s.te));
        }
    }
}

TEST(PmMachine, PowerIntoTheNetworkIsTheShaftPowerLessTheStatorLoss) {
    for (const Form f : {Form::SelfReading, Form::Split, Form::SplitMech}) {
        SCOPED_TRACE(name(f));
        const Window win = window(1.0);
        const Measured m = run_machine({f, 1.0, "10.0"}, static_cast<Int>(win.from + win.n));
        const Real i = peak(m.i_machine, win.from, win.n), te = mean(m.te, win.from, win.n);
        // Power into the machine, motor convention: (TE W + 0.5 Rs |i|^2) S3.
        const Real into = (te * 1.0 + 0.5 * kRs * i * i) * kS3;
        EXPECT_NEAR(-mean(m.p_out, win.from, win.n), into, 1e-3 * std::fabs(into));
    }
}

TEST(PmMachine, TheThreeFormsAgree) {
    const Window win = window(1.0);
    std::vector<Real> peaks;
    for (const Form f : {Form::SelfReading, Form::Split, Form::SplitMech}) {
        const Measured m = run_machine({f, 1.0, "10.0"}, static_cast<Int>(win.from + win.n));
        peaks.push_back(peak(m.i_load, win.from, win.n));
    }
    EXPECT_NEAR(peaks[1], peaks[0], 1e-3 * peaks[0]);
    EXPECT_NEAR(peaks[2], peaks[0], 1e-3 * peaks[0]);
}


// One step of the self-reading form written out from its equations, from the block
// as the last step left it and the solved node voltages: the speed in every product
// of A before its division, (h/2) A, M1 = I - (h/2) A inverted by MATINVT, and the
// new state as P x + Q u (two products, then their sum).
std::array<Real, 5> pm_reference_step(const std::array<Real, 30>& b, Real w) {
    const Real vb = b[0], wb = b[2], ld = b[4], lq = b[5], lmd = b[6], lmq = b[7], lkd = b[8], lkq = b[9], l0 = b[10],
               rs = b[11], rkd = b[12], rkq = b[13], psim = b[14];
    Real v[3];
    for (Int k = 0; k < 3; ++k) v[k] = VNODE(k + 1, 1) / vb;
    const Real dth = DELT * wb * w;
    Real va = v[0] + (v[2] - v[1]) * dth, vbb = v[1] + (v[0] - v[2]) * dth, vc = v[2] + (v[1] - v[0]) * dth;
    const Real two_pi = 6.283185307179586, half_pi = 1.5707963267948966;
    Real th = b[17] + dth;
    if (th > two_pi) th -= two_pi;
    if (th < 0.0) th += two_pi;
    Real thp = th - half_pi;
    if (thp > two_pi) thp -= two_pi;
    if (thp < 0.0) thp += two_pi;
    Real vq = 0, vd = 0, vz = 0;
    const Int fwd = 1;
    PARK3PH(va, vbb, vc, vq, vd, vz, thp, fwd);
    const Real u[5] = {(vd + b[18]) / 2, (vq - psim * w + b[19]) / 2, (vz + b[20]) / 2, 0, 0};
    const Real dd = 1 / b[15], dq = 1 / b[16];
    Real a[5][5] = {}, bm[5][5] = {};
    a[0][0] = -lkd * rs / dd, a[0][1] = lkd * lq * w / dd, a[0][3] = lmd * rkd / dd, a[0][4] = lkd * lmq * w / dd;
    a[1][0] = -lkq * ld * w / dq, a[1][1] = -lkq * rs / dq, a[1][3] = -lkq * lmd * w / dq, a[1][4] = lmq * rkq / dq;
    a[2][2] = -rs / l0;
    a[3][0] = lmd * rs / dd, a[3][1] = -lmd * lq * w / dd, a[3][3] = -ld * rkd / dd, a[3][4] = -lmd * lmq * w / dd;
    a[4][0] = lmq * ld * w / dq, a[4][1] = lmq * rs / dq, a[4][3] = lmq * lmd * w / dq, a[4][4] = -lq * rkq / dq;
    bm[0][0] = lkd / dd, bm[0][3] = bm[3][0] = -lmd / dd, bm[3][3] = ld / dd;
    bm[1][1] = lkq / dq, bm[1][4] = bm[4][1] = -lmq / dq, bm[4][4] = lq / dq;
    bm[2][2] = 1 / l0;
    const Real h = DELT * wb;
    std::array<Real, 25> m1{}, m2{}, bd{}, inv{}, p{}, q{}, work{};
    std::array<Int, 5> l{}, mc{};
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c) {
            const Real id = r == c ? 1.0 : 0.0;
            m1[r + 5 * c] = id - h / 2 * a[r][c];
            m2[r + 5 * c] = id + h / 2 * a[r][c];
            bd[r + 5 * c] = h * bm[r][c];
        }
    const Int n = 5, nn = 25;
    const Real one = 1.0;
    MATINVT(m1, inv, n, nn, work, l, mc);
    MATMULS(inv, m2, n, n, n, p, one);
    MATMULS(inv, bd, n, n, n, q, one);
    std::array<Real, 5> x{};
    for (int r = 0; r < 5; ++r) {
        Real px = 0, qu = 0;
        for (int c = 0; c < 5; ++c) px += p[r + 5 * c] * b[21 + c];
        for (int c = 0; c < 5; ++c) qu += q[r + 5 * c] * u[c];
        x[r] = px + qu;
    }
    return x;
}

TEST(PmMachine, SelfReadingStepIsItsEquationsToTheLastBit) {
    const Machine m{Form::SelfReading, 0.97, "10.0"};
    ModelCase c(m.net());
    Int steps = 0, differ = 0;
    c.dynamics([&] {
        const Int s = NSTORF;
        std::array<Real, 30> before{};
        for (Int k = 0; k < 30; ++k) before[k] = STORF(s + k);
        m.call();
        if (TIMEZERO) return;  // the block is set up inside the call
        const std::array<Real, 5> x = pm_reference_step(before, m.w);
        ++steps;
        for (Int k = 0; k < 5; ++k) differ += STORF(s + 21 + k) != x[k];
    });
    const ModelRun run = c.run(400);
    report(run);
    EXPECT_FALSE(run.stopped) << run.out;
    EXPECT_GE(steps, 399);
    EXPECT_EQ(differ, 0);
}

TEST(PmMachine, SplitFormsTakeTheirCurrentsBackAtTheirOwnThirdAngle) {
    // The split forms return the currents through the abc-dq0 transform written
    // with cos and sin of the angle + 2 pi/3 themselves: each machine branch source
    // is IB i_k - GEQ VBRANCH, i_k from the stored currents (iq, id, iz).
    for (const Form f : {Form::Split, Form::SplitMech}) {
        const Machine m{f, 0.97, "10.0"};
        ModelCase c(m.net());
        c.begin([f] { split_constants(f); });
        Int steps = 0, differ = 0;
        c.dynamics([&] {
            const Int s = NSTORF, k = NRTCF;
            m.call();
            const Real two_pi = 6.283185307179586, t = 2.094395102393195;
            Real thp = STORF(s) - 1.5707963267948966;
            if (thp > two_pi) thp -= two_pi;
            if (thp < 0.0) thp += two_pi;
            const Real id = STORF(s + 4), iq = STORF(s + 5), iz = STORF(s + 6), ib = RTCF(k + 1);
            const Real i[3] = {std::cos(thp) * iq + std::sin(thp) * id + iz,
                               std::cos(thp - t) * iq + std::sin(thp - t) * id + iz,
                               std::cos(thp + t) * iq + std::sin(thp + t) * id + iz};
            ++steps;
            for (Int j = 0; j < 3; ++j) differ += CCBR(4 + j, 1) != ib * i[j] - GEQ(4 + j, 1) * VBRANCH(1, 4 + j);
        });
        const ModelRun run = c.run(400);
        report(run);
        EXPECT_FALSE(run.stopped) << run.out;
        EXPECT_GE(steps, 400);
        EXPECT_EQ(differ, 0) << name(f);
    }
}

// PMMC_RUNM on the 10 ohm load: imposed speed 1 (MODE 1) for 0.5 s, then its own
// mechanics (MODE 0, H 1 s, D 0) against TM = the settled torque + dtm. Returns the
// speed of every step.
std::vector<Real> speed_after_release(Real dtm) {
    const Machine m{Form::SplitMech, 1.0, "10.0"};
    ModelCase c(m.net());
    c.begin([] { split_constants(Form::SplitMech); });
    std::vector<Real> w;
    Real tm = 0.0;
    c.dynamics([&] {
        const Int s = NSTORF, ss = 1, mode = NSTEP < 10000 ? 1 : 0;
        if (NSTEP == 10000) tm = STORF(s + 12) + dtm;  // the torque of the last imposed step
        const Real one = 1.0;
        PMMC_RUNM(ss, 4, 5, 6, 7, 8, 9, mode, one, tm);
        w.push_back(STORF(s + 10));
    });
    const ModelRun run = c.run(20000);
    report(run);
    EXPECT_FALSE(run.stopped) << run.out;
    return w;
}

TEST(PmMachine, OwnMechanicsHoldTheSpeedAtTheSettledTorqueAndAccelerateByTheDifference) {
    const std::vector<Real> held = speed_after_release(0.0);
    ASSERT_EQ(held.size(), 20001u);
    for (std::size_t n = 10000; n <= 20000; ++n) ASSERT_NEAR(held[n], 1.0, 1e-3) << n;
    // 0.1 less load torque: a = (Te - TM)/H = +0.1 at first.
    const std::vector<Real> freed = speed_after_release(-0.1);
    const Real rate = (freed[10000 + 200] - freed[9999]) / (200 * kDelt + kDelt);
    EXPECT_NEAR(rate, 0.1, 0.002);
}

TEST(PmMachine, OwnMechanicsFromTimeZeroStartWithoutTorque) {
    ModelCase c(Machine{Form::SplitMech, 0.0, "10.0"}.net());
    c.begin([] { split_constants(Form::SplitMech); });
    c.dynamics([] {
        const Int s = NSTORF, ss = 1, mode = 0;
        const Real w = 5.0, tm = 0.3;
        PMMC_RUNM(ss, 4, 5, 6, 7, 8, 9, mode, w, tm);
        if (!TIMEZERO) return;
        // a = (0 - TM)/H, w = 0 + DELT/2 (0 + a); the imposed W plays no part.
        EXPECT_EQ(STORF(s + 11), -0.3);
        EXPECT_EQ(STORF(s + 10), kDelt / 2 * -0.3);
    });
    const ModelRun run = c.run(1);
    report(run);
    EXPECT_FALSE(run.stopped);
}

// The start of a component message or warning line of component 5 of module 2.
std::string line(const char* prefix, const std::string& text) {
    return std::string(" ") + prefix + " " + text + "[           5:           2]";
}

TEST(PmMachine, ConstantsChecksStopOrWarn) {
    const Real vr = kVr, sr = kS3, f = 60.0, xq = 0.6, xkd = 1.05, xkq = 0.6, xl = 0.1, rs = kRs, rk = 0.02, rb = 1.0,
               rp = 50.0, nc = 10.0, d = 0.0;
    struct Case {
        const char* what;
        std::function<void()> set;
        std::vector<std::string> lines;
        bool stops;
    };
    const Case cases[] = {
        {"PMMC_SET, Xd = Xl: the first check, as a warning",
         [&] { PMMC_SET(vr, sr, f, xl, xl, xkd, xkq, xl, rs, rk, rk, kPsimRms, rb, rp, nc); },
         {line("***WARN***", "Xd must be greater than leakage reactance")},
         true},
        {"PMMC_SETM, Xd = Xq = Xl: both lines of the group",
         [&] { PMMC_SETM(vr, sr, f, xl, xl, xkd, xkq, xl, rs, rk, rk, kPsimRms, rb, rp, nc, d, 1.0); },
         {line("***INFO***", "Xd must be greater than leakage reactance"),
          line("***INFO***", "Xq must be greater than leakage reactance")},
         true},
        {"PMMC_SETM, damper self equal to the mutual on both axes",
         [&] { PMMC_SETM(vr, sr, f, 1.0, xq, 0.8, 0.4, xl, rs, rk, rk, kPsimRms, rb, rp, nc, d, 1.0); },
         {line("***INFO***", "Unrealistic D axis data"), line("***INFO***", "Unrealistic Q axis data")},
         true},
        {"PMMC_SET, Xl 0", [&] { PMMC_SET(vr, sr, f, 1.0, xq, xkd, 0.7, 0.0, rs, rk, rk, kPsimRms, rb, rp, nc); },
         {line("***WARN***", "Unrealistic zero sequence data")},
         true},
        {"PMMC_SETM, H 0", [&] { PMMC_SETM(vr, sr, f, 1.0, xq, xkd, xkq, xl, rs, rk, rk, kPsimRms, rb, rp, nc, d, 0.0); },
         {line("***WARN***", "Unrealistic inertica value, assumed 1.0 [s]")},
         false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ModelCase c({.subsystems = 0, .dimensions = " RTCF = 40\n"});
        c.begin([&] {
            SETCOMPID(5, 2);
            k.set();
            EXPECT_EQ(RTCF(1 + 37), 1.0);  // the inertia assumed
        });
        c.dynamics([] { NRTCF += 39; });  // the run routine's block
        const ModelRun run = c.run(1);
        EXPECT_EQ(run.stopped, k.stops) << run.out;
        std::size_t at = 0;
        for (const std::string& l : k.lines) {
            at = run.out.find(l, at);
            EXPECT_NE(at, std::string::npos) << l << "\n" << run.out;
        }
        const bool stopped_by = run.out.find("ERROR: Abnormal termination of KESTA by PM_MACHINE") != std::string::npos;
        EXPECT_EQ(stopped_by, k.stops) << run.out;
        EXPECT_EQ(run.out.find("Unrealistic D axis") != std::string::npos, std::string(k.what).find("damper") != std::string::npos);
    }
}

TEST(PmMachine, SelfReadingDataChecksStop) {
    struct Case {
        const char* line2;
        const char* line5;
        const char* message;
    };
    for (const Case k : {Case{" 1.0 0.6 0.9 0.5 0.81 0.6 0.1", " 1000.0", "Unrealistic D axis data"},
                         Case{" 1.0 0.6 0.9 0.5 1.05 0.25 0.1", " 1000.0", "Unrealistic Q axis data"},
                         Case{" 1.0 0.6 0.9 0.5 1.05 0.6 0.0", " 1000.0", "Unrealistic zero sequence data"},
                         Case{" 1.0 0.6 0.9 0.5 1.05 0.6 0.1", " 0.0", "Unrealistic Norton resistance"}}) {
        SCOPED_TRACE(k.message);
        const std::string lines = std::string("DATADSD:\n 13.8 1.0 376.99111843077515\n") + k.line2 +
                                  "\n 0.005 0.02 0.02\n 1.0\n" + k.line5 + "\n 50.0 10.0\n";
        const ModelNet net{.nodes = 3, .branches = {star("10.0") + star("1e6") + lines}, .dimensions = " STORF = 40\n"};
        EXPECT_TRUE(stops_with(
            net,
            [] {
                static const Int nodes[3] = {1, 2, 3};
                Real te = 0.0;
                with_section("p1.dta", "DATADSD:", [&] { PM_MACHINE(1, nodes, 4, 5, 6, 1.0, te); });
            },
            std::string(" ") + k.message + "\n", "PM_MACHINE"));
    }
}

// Branch numbers that the subsystem does not hold stop the set-up (every form under
// the machine's name) before anything is indexed by them.
TEST(PmMachine, BranchesOutsideTheSubsystemStop) {
    const struct {
        const char* what;
        Form form;
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {"machine branch 0", Form::Split, [] { Real te; PMMC_RUN(1, 0, 5, 6, 7, 8, 9, 1.0, te); },
         " Zero Branch Number\n"},
        {"damping branch past the subsystem", Form::Split, [] { Real te; PMMC_RUN(1, 4, 5, 6, 7, 8, 10, 1.0, te); },
         "Current Branch# (   10 ) > max Br#    9 in SS  1\n"},
        {"negative damping branch", Form::SplitMech, [] { PMMC_RUNM(1, 4, 5, 6, -7, 8, 9, 1, 1.0, 0.0); },
         "Negative Branch #   -7 in SS  1\n"},
        {"machine branch 0", Form::SplitMech, [] { PMMC_RUNM(1, 4, 0, 6, 7, 8, 9, 1, 1.0, 0.0); },
         " Zero Branch Number\n"},
        {"terminal branch 0", Form::SelfReading,
         [] {
             static const Int nodes[3] = {1, 2, 3};
             Real te = 0.0;
             with_section("p1.dta", "DATADSD:", [&] { PM_MACHINE(1, nodes, 4, 0, 6, 1.0, te); });
         },
         " Zero Branch Number\n"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(name(k.form)) + ": " + k.what);
        ModelCase c(Machine{k.form, 1.0, "10.0"}.net());
        if (k.form != Form::SelfReading) c.begin([f = k.form] { split_constants(f); });
        c.dynamics(k.call);
        const ModelRun run = c.run(2);
        EXPECT_TRUE(run.stopped) << run.out;
        EXPECT_NE(run.out.find(k.message), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("ERROR: Abnormal termination of KESTA by PM_MACHINE"), std::string::npos) << run.out;
    }
}

// Terminal nodes that the subsystem does not hold stop the self-reading form's
// set-up the same way; an unconnected phase (node 0) is still allowed.
TEST(PmMachine, NodesOutsideTheSubsystemStop) {
    const struct {
        Int nodes[3];
        const char* message;
    } cases[] = {
        {{1, 4, 3}, "Current Node# (    4 ) > max Node#    3 in SS  1\n"},
        {{-2, 2, 3}, "Negative Node Number:   -2\n"},
    };
    for (const auto& k : cases) {
        const auto call = [&] {
            Real te = 0.0;
            with_section("p1.dta", "DATADSD:", [&] { PM_MACHINE(1, k.nodes, 4, 5, 6, 1.0, te); });
        };
        EXPECT_TRUE(stops_with(Machine{Form::SelfReading, 1.0, "10.0"}.net(), call, k.message, "PM_MACHINE"));
    }
}

struct Row {
    Int kind, second, third, ss;
    bool operator==(const Row&) const = default;
};
Row row(Int r) { return {IFCTABI(r, 1), IFCTABI(r, 2), IFCTABI(r, 3), IFCTABI(r, 8)}; }

TEST(PmMachine, SelfReadingFormRegistersItsBranchesAndConnectedNodes) {
    // Phase b unconnected. Terminal branches: R-C, deferred (RP 0), plain resistor (C below 1e-12 uF).
    struct Case {
        const char* rp_nc;
        bool deferred, capacitor;
    };
    const Real r = 50.0 * kVb;  // ohm
    for (const Case k : {Case{" 50.0 10.0", false, true}, Case{" 0.0 10.0", true, false},
                         Case{" 50.0 1e-20", false, false}}) {
        SCOPED_TRACE(k.rp_nc);
        const std::string lines = std::string("DATADSD:\n 13.8 1.0 376.99111843077515\n 1.0 0.6 0.9 0.5 1.05 0.6 0.1\n"
                                              " 0.005 0.02 0.02\n 1.0\n 1000.0\n") + k.rp_nc + "\n";
        ModelCase c({.nodes = 3, .branches = {star("10.0") + star("1e6") + lines}, .dimensions = " STORF = 40\n"});
        c.dynamics([&] {
            static const Int nodes[3] = {1, 0, 3};
            const Int before = NSTORF;
            Real te = 0.0;
            with_section("p1.dta", "DATADSD:", [&] { PM_MACHINE(1, nodes, 4, 5, 6, 1.0, te); });
            EXPECT_EQ(NSTORF - before, 30);
            EXPECT_EQ(GNORTON(1, 1), 1e-3);
            EXPECT_EQ(GNORTON(2, 1), 0.0);
            if (!TIMEZERO) return;
            ASSERT_EQ(NIFC, 5);
            for (Int b = 4; b <= 6; ++b) {
                EXPECT_TRUE(row(b - 3) == (Row{9, b, 0, 1})) << b;
                EXPECT_EQ(bool(DEFRDBR(b, 1)), k.deferred);
                EXPECT_EQ(bool(CAPACITR(b, 1)), k.capacitor);
                const Real g = k.deferred ? 0.0 : k.capacitor ? 1.0 / (r + r / 20.0) : 1.0 / r;
                EXPECT_NEAR(GEQ(b, 1), g, 1e-15) << b;
            }
            EXPECT_TRUE(row(4) == (Row{1, 1, 0, 1}));
            EXPECT_TRUE(row(5) == (Row{1, 3, 0, 1}));
            EXPECT_DOUBLE_EQ(IFCTABR(4, 1), 1.0 * 13.8 / (1.0 * kWb));
            EXPECT_TRUE(ISNORTON(1, 1));
            EXPECT_FALSE(ISNORTON(2, 1));
        });
        const ModelRun run = c.run(2);
        report(run);
        EXPECT_FALSE(run.stopped) << run.out;
    }
}

TEST(PmMachine, SplitFormsSetTheirMachineAndDampingBranchesInOrder) {
    for (const Form f : {Form::Split, Form::SplitMech}) {
        SCOPED_TRACE(name(f));
        const Machine m{f, 1.0, "10.0"};
        ModelCase c(m.net());
        c.begin([&] {
            const Int before = NRTCF;
            split_constants(f);
            EXPECT_EQ(NRTCF - before, f == Form::Split ? 37 : 39);
        });
        c.dynamics([&] {
            const Int sf = NSTORF, rt = NRTCF;
            m.call();
            EXPECT_EQ(NSTORF - sf, f == Form::Split ? 10 : 13);
            EXPECT_EQ(NRTCF - rt, f == Form::Split ? 37 : 39);
            if (!TIMEZERO) return;
            ASSERT_EQ(NIFC, 9);
            const std::vector<Row> want =
                f == Form::Split
                    ? std::vector<Row>{{9, 4, 0, 1}, {9, 5, 0, 1}, {9, 6, 0, 1}, {9, 7, 0, 1}, {9, 8, 0, 1},
                                       {9, 9, 0, 1}, {1, 1, 0, 1}, {1, 2, 0, 1}, {1, 3, 0, 1}}
                    : std::vector<Row>{{9, 7, 0, 1}, {9, 8, 0, 1}, {9, 9, 0, 1}, {9, 4, 0, 1}, {1, 1, 0, 1},
                                       {9, 5, 0, 1}, {1, 2, 0, 1}, {9, 6, 0, 1}, {1, 3, 0, 1}};
            for (Int r = 1; r <= 9; ++r) {
                EXPECT_TRUE(row(r) == want[static_cast<std::size_t>(r - 1)]) << r;
                if (row(r).kind == 1) {
                    EXPECT_NEAR(IFCTABR(r, 1), 13.8 / kWb, 1e-7 * 13.8 / kWb);  // IB 0.99999995 kA
                }
            }
            for (Int b = 4; b <= 6; ++b) {
                EXPECT_TRUE(DEFRDBR(b, 1));
                EXPECT_TRUE(RESISTOR(b, 1));
                EXPECT_EQ(BRANCH_R(b, 1), 1.0);
                EXPECT_NEAR(GEQ(b, 1), 1e-3, 1e-8);  // 125.51 pu is 1000.007 ohm
                EXPECT_TRUE(CAPACITR(b + 3, 1));
                EXPECT_NEAR(BRANCH_R(b + 3, 1), 50.0 * kVb, 1e-4);
            }
        });
        const ModelRun run = c.run(2);
        report(run);
        EXPECT_FALSE(run.stopped) << run.out;
    }
}

TEST(MachineBranch, ItsCurrentIsTheMachineCurrentPlusTheConductanceOnTheVoltageChange) {
    // 100 V behind 1 ohm feeds a machine branch of 10 ohm drawing 5 A: with
    // i = 5 + 0.1 (v - v(last)), v = 100 - i from rest. The branch's own data,
    // a resistor, an inductor or a capacitor, no longer count: it becomes a
    // resistive branch with the machine's conductance and no history.
    for (const char* own : {" 1 0 R 1e6\n", " 1 0 L 0.5\n", " 1 0 C 10.0\n"}) {
        SCOPED_TRACE(own);
        ModelCase c({.nodes = 1, .branches = {std::string(" 0 1 RE 1.0 100.0\n") + own},
                     .parameters = " INTERPOLATE = NO\n REMOVE_CHATTER = NO\n"});
        c.begin([] {
            SET_MACHBR(1, 2, 10.0);
            EXPECT_EQ(NIFC, 1);
            EXPECT_TRUE(row(1) == (Row{9, 2, 0, 1}));
            EXPECT_TRUE(RESISTOR(2, 1));
            EXPECT_TRUE(DEFRDBR(2, 1));
            EXPECT_EQ(BRANCH_R(2, 1), 1.0);
            EXPECT_EQ(GEQ(2, 1), 0.1);
        });
        c.dynamics([] {
            CCBR(2, 1) = 5.0;
            MACHBR_INJ(1, 2);
        });
        std::vector<Real> v;
        c.each_step([&] { v.push_back(VNODE(1, 1)); });
        const ModelRun run = c.run(5);
        report(run);
        ASSERT_FALSE(run.stopped) << run.out;
        ASSERT_EQ(v.size(), 6u);
        Real vl = 0.0;
        for (const Real vn : v) {
            EXPECT_NEAR(vn, (100.0 - 5.0 + 0.1 * vl) / 1.1, 1e-9);
            vl = vn;
        }
    }
}

TEST(PmMachine, SnapshotStartContinuesBitForBit) {
    // The first call of the continued run leaves the machine's state and its
    // injections as the whole run's call of that step did.
    constexpr Int kAt = 300;
    for (const Form f : {Form::SelfReading, Form::Split, Form::SplitMech}) {
        SCOPED_TRACE(name(f));
        const Machine m{f, 1.0, "10.0"};
        ModelCase c(m.net());
        if (f != Form::SelfReading) c.begin([&] { split_constants(f); });
        std::vector<Real> whole, continued;
        c.dynamics([&] {
            const Int from = NSTORF;
            const Real te = m.call();
            if (NSTEP != kAt + 1) return;
            std::vector<Real>& out = STARTMODE == "SNAP" ? continued : whole;
            for (Int k = from; k < NSTORF; ++k) out.push_back(STORF(k));
            for (Int k = 1; k <= 3; ++k) out.push_back(f == Form::SelfReading ? CNORTON(k, 1) : CCBR(3 + k, 1));
            out.push_back(te);
        });
        const ContinuedRuns r = c.run_continued(400, kAt);
        ASSERT_FALSE(r.whole.stopped) << r.whole.out;
        ASSERT_FALSE(r.continued.stopped) << r.continued.out;
        ASSERT_EQ(whole.size(), (f == Form::SelfReading ? 30u : f == Form::Split ? 10u : 13u) + 4);
        EXPECT_EQ(continued, whole);
    }
}

}  // namespace
}  // namespace kesta::test
