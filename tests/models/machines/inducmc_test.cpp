// The induction machine in both forms: the steady state at imposed slips against
// its equivalent circuit, free acceleration to the slip where the torque meets the
// load, windings in parallel and an external rotor resistance against the circuit
// they amount to, the split form against the self-reading one, and the set-up,
// rows and stops.
#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "machcase.hpp"
#include "models/elements/vsource.hpp"
#include "models/machines/inducmc.hpp"
#include "models/machines/park.hpp"
#include "network/network.hpp"
#include "run/messages.hpp"

namespace kesta::test {
namespace {

using Cx = std::complex<Real>;

constexpr Real kS = 10.0, kV = 4.16;
const Real kJ = 0.577350269189626 * kV, kIb = kS / (3 * kJ), kZb = 3 * kJ * kJ / kS;
const Real kVpeak = std::sqrt(2.0) * kJ;

std::string num(Real v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}
template <std::size_t N>
std::string nums(const std::array<Real, N>& a) {
    std::string s;
    for (const Real v : a) s += " " + num(v);
    return s + "\n";
}

// The curve (0, 0), (10, 10) with its end marker: no saturation.
constexpr std::array<Real, 20> kLinear{0, 0, 10, 10, -1};

// The machine of the checks; winding data of n = 2 unless a case says otherwise.
struct Induc {
    Int nextra = 0;
    std::array<Real, 5> r{0.01, 0.015, 0, 0, 0};
    std::array<Real, 12> x{3.0, 0.1, 0.1};
    Real m = 1.0, d = 0.0, k = 1.0;
    std::array<Real, 20> mag = kLinear, leak = kLinear;
    // The six data records of INDUCMC.
    std::string records() const {
        return "DATADSD:\n" + nums(r) + nums(x) + nums(std::array<Real, 3>{kS, kV, kWb}) +
               nums(std::array<Real, 3>{m, d, k}) + nums(mag) + nums(leak);
    }
};

// The equivalent circuit at slip s, supply sqrt 2 per unit peak: R1 + jX2 in
// series with jX1 in parallel with R2/s + jX3. Peak current in kA and torque.
struct Circuit {
    Real i, te;
};
Circuit circuit(Real s, Real r2 = 0.015) {
    const Cx zm(0.0, 3.0), zr(r2 / s, 0.1);
    const Cx z = Cx(0.01, 0.1) + zm * zr / (zm + zr);
    const Cx i = std::sqrt(2.0) / z, i2 = i * zm / (zm + zr);
    return {std::abs(i) * kIb, std::norm(i2) / 2 * r2 / s};
}

// Sources of sqrt 2 J peak behind 1 mohm into nodes 1..3 (branches 1..3).
const std::string kSupply = " 0 1 RE 0.001 0.0\n 0 2 RE 0.001 0.0\n 0 3 RE 0.001 0.0\n";
void supply() { PVSRC3(1, 1, 2, 3, 0.0, Logical(true), kVpeak, kWb, 0.0); }

// The 60 Hz amplitude of samples [from, from + n), n a whole number of cycles.
Real amplitude60(const std::vector<Real>& x, std::size_t from, std::size_t n) {
    Real a = 0.0, b = 0.0;
    for (std::size_t k = from; k < from + n; ++k) {
        const Real t = static_cast<Real>(k) * kDelt;
        a += x.at(k) * std::cos(kWb * t);
        b += x.at(k) * std::sin(kWb * t);
    }
    return 2.0 / static_cast<Real>(n) * std::hypot(a, b);
}

struct Trace {
    std::vector<Real> i, te, w, shaft, vn;
};

// INDUCMC on the supply: stator nodes 1..3, neutral nn, rotor terminals 4..6 when
// `rotor` holds their load branches; speed w by switch sw, load torque tm.
Trace run_inducmc(const Induc& m, Int nsteps, Real w, Int sw, Real tm = 0.0, Int nn = 0, const std::string& rotor = "",
                  const std::string& parameters = "") {
    const Int nodes = !rotor.empty() ? 6 : nn != 0 ? 4 : 3;
    // A neutral of its own is a node of the subsystem only through a branch of its own.
    const std::string neutral = nn != 0 ? " " + std::to_string(nn) + " 0 R 1e6\n" : "";
    ModelCase c({.nodes = nodes, .branches = {kSupply + rotor + neutral + m.records()}, .parameters = parameters});
    Trace t;
    c.dynamics([&] {
        supply();
        const Int base = NEXC, ra = rotor.empty() ? 0 : 4, rb = ra ? 5 : 0, rc = ra ? 6 : 0;
        with_section("p1.dta", "DATADSD:", [&] { INDUCMC(1, 1, 2, 3, nn, ra, rb, rc, w, sw, tm, m.nextra); });
        t.te.push_back(STOR(base + 81));
        t.w.push_back(STOR(base + 43));
        t.shaft.push_back(STOR(base + 136));
    });
    c.each_step([&] {
        t.i.push_back(CBR(1, 1));
        t.vn.push_back(nn != 0 ? VNODE(nn, 1) : 0.0);
    });
    const ModelRun run = c.run(nsteps);
    report(run);
    EXPECT_FALSE(run.stopped) << run.out;
    return t;
}

TEST(Inducmc, ImposedSlipsGiveTheEquivalentCircuitsCurrentAndTorque) {
    struct Case {
        Real slip, i, te;
        std::size_t from;  // first sample of the three cycles
        Real te_tol;
    };
    // The table's values, and the circuit computed here.
    for (const Case k : {Case{1.0, 9.8975, 0.35722, 20000, 0.02}, Case{0.5, 9.7797, 0.69748, 12000, 0.005},
                         Case{0.0761, 6.8948, 2.26877, 12000, 0.005}, Case{0.02, 2.5742, 1.14141, 12000, 0.005},
                         Case{0.01, 1.4325, 0.60631, 12000, 0.005}}) {
        SCOPED_TRACE(k.slip);
        const Circuit cc = circuit(k.slip);
        EXPECT_NEAR(cc.i, k.i, 1e-4);
        EXPECT_NEAR(cc.te, k.te, 1e-5);
        const Trace t = run_inducmc(Induc{}, static_cast<Int>(k.from + 1000), 1.0 - k.slip, 1);
        EXPECT_NEAR(amplitude60(t.i, k.from, 1000), cc.i, 0.01 * cc.i);
        EXPECT_NEAR(mean(t.te, k.from, 1000), cc.te, k.te_tol * cc.te);
    }
}

TEST(Inducmc, FreeAccelerationSettlesWhereTheTorqueMeetsTheLoad) {
    const Trace t = run_inducmc(Induc{}, 142000, 0.0, 0, 0.3);
    for (std::size_t n = 140000; n < t.w.size(); n += 100) ASSERT_NEAR(t.w[n], 0.995146, 2e-5) << n;
    EXPECT_EQ(t.shaft.back(), 0.3);
    // At that slip the circuit's torque is the load's.
    EXPECT_NEAR(circuit(1.0 - 0.995146).te, 0.3, 1e-4);
}

TEST(Inducmc, ImposedSpeedReportsTheShaftTorque) {
    Induc m;
    m.d = 0.2;
    m.m = 0.5;
    std::vector<Real> w;
    // The speed follows the imposed ramp; the shaft gives Te - w D - M dw/DELT.
    ModelCase c({.nodes = 3, .branches = {kSupply + m.records()}});
    c.dynamics([&] {
        supply();
        const Int base = NEXC;
        const Real speed = 0.9 + 1e-4 * NSTEP;
        with_section("p1.dta", "DATADSD:", [&] { INDUCMC(1, 1, 2, 3, 0, 0, 0, 0, speed, 1, 0.7, m.nextra); });
        EXPECT_EQ(STOR(base + 43), speed);
        EXPECT_EQ(STOR(base + 137), speed);
        const Real w0 = NSTEP == 0 ? 0.9 : 0.9 + 1e-4 * (NSTEP - 1);
        EXPECT_NEAR(STOR(base + 136), STOR(base + 81) - speed * 0.2 - 0.5 * (speed - w0) / kDelt, 1e-9);
    });
    const ModelRun run = c.run(20);
    report(run);
    EXPECT_FALSE(run.stopped) << run.out;
}

TEST(Inducmc, RotorWindingsInParallelActAsOne) {
    // n - 1 equal rotor windings of (n - 1) R2 and (n - 1) X3 each: the same circuit.
    const Circuit cc = circuit(0.02);
    for (Int n = 3; n <= 5; ++n) {
        SCOPED_TRACE(n);
        Induc m;
        m.nextra = n - 2;
        const Real p = static_cast<Real>(n - 1);
        for (Int w = 2; w <= n; ++w) {
            m.r[static_cast<std::size_t>(w - 1)] = p * 0.015;
            m.x[static_cast<std::size_t>(w)] = p * 0.1;
        }
        const Trace t = run_inducmc(m, 13000, 0.98, 1);
        EXPECT_NEAR(amplitude60(t.i, 12000, 1000), cc.i, 0.01 * cc.i);
        EXPECT_NEAR(mean(t.te, 12000, 1000), cc.te, 0.005 * cc.te);
    }
}

TEST(Inducmc, ExternalRotorResistanceAddsToTheRotorsOwn) {
    // 0.015 Zr on each rotor terminal: at slip 0.04 the circuit of R2 0.03. A source
    // common to the three terminals (1 kV behind each resistance) is zero sequence,
    // which drives no rotor current: the same circuit.
    const Real rext = 0.015 * kZb;
    for (const char* e : {"0.0", "1.0"}) {
        SCOPED_TRACE(e);
        std::string rotor;
        for (const char* node : {" 4", " 5", " 6"}) rotor += node + (" 0 RE " + num(rext) + " ") + e + "\n";
        const Trace t = run_inducmc(Induc{}, 13000, 0.96, 1, 0.0, 0, rotor);
        const Circuit cc = circuit(0.04, 0.03);
        EXPECT_NEAR(amplitude60(t.i, 12000, 1000), cc.i, 0.01 * cc.i);
        EXPECT_NEAR(mean(t.te, 12000, 1000), cc.te, 0.005 * cc.te);
    }
}

TEST(Inducmc, ABalancedSupplyLeavesTheNeutralNodeAtRest) {
    const Trace t = run_inducmc(Induc{}, 4000, 0.98, 1, 0.0, 4);
    Real worst = 0.0;
    for (const Real v : t.vn) worst = std::max(worst, std::fabs(v));
    EXPECT_LT(worst, 1e-6 * kJ);
    EXPECT_GT(amplitude60(t.i, 3000, 1000), 1.0);  // the machine runs
}


// The split form's constants from the same data, damping branches of 20 Zb and
// 10 steps (the self-reading form's own).
void induc_set(const Induc& m, Real rf = 20.0, Real tf = 10.0) {
    std::array<Real, 10> xs{}, ys{}, xm{}, ym{};
    for (std::size_t j = 0; j < 10; ++j) {
        xs[j] = m.leak[2 * j], ys[j] = m.leak[2 * j + 1];
        xm[j] = m.mag[2 * j], ym[j] = m.mag[2 * j + 1];
    }
    INDUCMC_SET(m.nextra, kS, kV, kWb, m.m, m.d, m.k, rf, tf, m.r.data(), m.x.data(), xs.data(), ys.data(), xm.data(),
                ym.data());
}

// Branches of the split form after the supply: stator machine branches 4..6,
// damping 7..9, then with a rotor its loads 10..12, machine branches 13..15 and
// damping 16..18; without one, rotor damping branches 10..12 with no machine branch.
struct Split {
    bool rotor = false;
    std::string net(const std::string& rotor_load) const {
        std::string b = kSupply + " 1 0 R 1.0\n 2 0 R 1.0\n 3 0 R 1.0\n 1 0 R 1e6\n 2 0 R 1e6\n 3 0 R 1e6\n";
        if (!rotor) return b + " 1 0 R 1e6\n 2 0 R 1e6\n 3 0 R 1e6\n";
        return b + rotor_load + " 4 0 R 1.0\n 5 0 R 1.0\n 6 0 R 1.0\n 4 0 R 1e6\n 5 0 R 1e6\n 6 0 R 1e6\n";
    }
    void call(Real w, Int sw, Real tm) const {
        if (rotor) {
            INDUCMC_RUN(1, 4, 5, 6, 7, 8, 9, 13, 14, 15, 16, 17, 18, w, sw, tm);
        } else {
            INDUCMC_RUN(1, 4, 5, 6, 7, 8, 9, 0, 0, 0, 10, 11, 12, w, sw, tm);
        }
    }
};

// Branch numbers that the subsystem does not hold stop the set-up under the
// machine's name before anything is indexed by them; absent rotor parts (0) are
// still allowed.
TEST(InducmcRun, BranchesOutsideTheSubsystemStop) {
    const struct {
        const char* what;
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {"stator branch 0", [] { INDUCMC_RUN(1, 0, 5, 6, 7, 8, 9, 0, 0, 0, 10, 11, 12, 1.0, 1, 0.0); },
         " Zero Branch Number\n"},
        {"stator damping branch past the subsystem",
         [] { INDUCMC_RUN(1, 4, 5, 6, 7, 8, 13, 0, 0, 0, 10, 11, 12, 1.0, 1, 0.0); },
         "Current Branch# (   13 ) > max Br#   12 in SS  1\n"},
        {"negative rotor branch", [] { INDUCMC_RUN(1, 4, 5, 6, 7, 8, 9, -1, 0, 0, 10, 11, 12, 1.0, 1, 0.0); },
         "Negative Branch #   -1 in SS  1\n"},
        {"negative rotor damping branch",
         [] { INDUCMC_RUN(1, 4, 5, 6, 7, 8, 9, 0, 0, 0, -10, 11, 12, 1.0, 1, 0.0); },
         "Negative Branch #  -10 in SS  1\n"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        ModelCase c({.nodes = 3, .branches = {Split{}.net("")}});
        c.begin([] { induc_set(Induc{}); });
        c.dynamics(k.call);
        const ModelRun run = c.run(2);
        EXPECT_TRUE(run.stopped) << run.out;
        EXPECT_NE(run.out.find(k.message), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("ERROR: Abnormal termination of KESTA by INDUCMC"), std::string::npos) << run.out;
    }
}

TEST(InducmcRun, EqualsTheSelfReadingFormEveryStep) {
    // Interpolation and chatter removal off: they carry the network's own R-C
    // branches through the start of the run (its first steps) in a way that the
    // self-reading form's damping history, kept by the model, does not follow; the
    // difference they make is 2e-8 of the peak. With them off the forms agree to
    // rounding (1e-13 of the peak).
    const std::string params = " INTERPOLATE = NO\n REMOVE_CHATTER = NO\n";
    const Real rext = 0.015 * kZb;
    const std::string load = " 4 0 R " + num(rext) + "\n 5 0 R " + num(rext) + "\n 6 0 R " + num(rext) + "\n";
    for (const bool rotor : {false, true}) {
        SCOPED_TRACE(rotor ? "rotor terminals" : "no rotor terminals");
        const Trace self = run_inducmc(Induc{}, 4000, 0.97, 1, 0.0, 0, rotor ? load : "", params);
        const Split sp{rotor};
        ModelCase c({.nodes = rotor ? 6 : 3, .branches = {sp.net(load)}, .parameters = params});
        c.begin([] { induc_set(Induc{}); });
        c.dynamics([&] {
            supply();
            sp.call(0.97, 1, 0.0);
        });
        std::vector<Real> i;
        c.each_step([&] { i.push_back(CBR(1, 1)); });
        const ModelRun run = c.run(4000);
        report(run);
        ASSERT_FALSE(run.stopped) << run.out;
        ASSERT_EQ(i.size(), self.i.size());
        const Real tol = 1e-8 * peak(self.i, 0, self.i.size());
        Real worst = 0.0;
        for (std::size_t n = 0; n < i.size(); ++n) worst = std::max(worst, std::fabs(i[n] - self.i[n]));
        EXPECT_LT(worst, tol);
    }
}

TEST(InducmcRun, OwnMechanicsSettleAsTheSelfReadingForm) {
    const Split sp;
    ModelCase c({.nodes = 3, .branches = {sp.net("")}});
    c.begin([] { induc_set(Induc{}); });
    std::vector<Real> w;
    c.dynamics([&] {
        supply();
        const Int base = NEXC;
        sp.call(0.0, 0, 0.3);
        w.push_back(STOR(base + 23));
        EXPECT_EQ(STOR(base + 70), 0.3);
    });
    const ModelRun run = c.run(142000);
    report(run);
    ASSERT_FALSE(run.stopped) << run.out;
    for (std::size_t n = 140000; n < w.size(); n += 100) ASSERT_NEAR(w[n], 0.995146, 2e-5) << n;
}

TEST(InducmcRun, CurrentRampsInOverThreeCycles) {
    // (CCBR + G'' VBRANCH)/(Ib i_a) is the ramp: TIME over three cycles, then 1.
    const Split sp;
    ModelCase c({.nodes = 3, .branches = {sp.net("")}});
    c.begin([] { induc_set(Induc{}); });
    const Real t3 = 18.84955592153876 / kWb;
    c.dynamics([&] {
        supply();
        const Int base = NEXC, k = NRTCF;
        sp.call(0.98, 1, 0.0);
        const Real g2 = RTCF(k + 22);
        EXPECT_EQ(GEQ(4, 1), g2);
        const Real inj = CCBR(4, 1) + g2 * VBRANCH(1, 4);
        if (TIMEZERO) {
            EXPECT_EQ(inj, 0.0);
            return;
        }
        Real abc[3], dq0[3] = {STOR(base + 12), STOR(base + 17), STOR(base + 22)};
        PARKTRANS(abc, dq0, STOR(base + 24), 0);
        const Real ramp = TIME < t3 ? TIME / t3 : 1.0;
        if (std::fabs(abc[0]) > 1e-3) {
            EXPECT_NEAR(inj / (kIb * abc[0]), ramp, 1e-9) << NSTEP;
        }
    });
    const ModelRun run = c.run(1200);
    report(run);
    EXPECT_FALSE(run.stopped) << run.out;
}

struct Row {
    Int kind, second, third, ss;
    bool operator==(const Row&) const = default;
};
Row row(Int r) { return {IFCTABI(r, 1), IFCTABI(r, 2), IFCTABI(r, 3), IFCTABI(r, 8)}; }

TEST(Inducmc, RowsNortonNodesAndDampingConductances) {
    // Stator 1..3, neutral 7, rotor terminals 4..6; the rotor's X3 0.2, k 2.
    Induc m;
    m.x[2] = 0.2;
    m.k = 2.0;
    const std::string b = kSupply + " 4 0 R 1.0\n 5 0 R 1.0\n 6 0 R 1.0\n 7 0 R 1e6\n";
    ModelCase c({.nodes = 7, .branches = {b + m.records()}});
    c.dynamics([&] {
        supply();
        const Int before = NEXC, f = NSTORF;
        with_section("p1.dta", "DATADSD:", [&] { INDUCMC(1, 1, 2, 3, 7, 4, 5, 6, 0.98, 1, 0.0, m.nextra); });
        EXPECT_EQ(NEXC - before, 140);
        EXPECT_EQ(NSTORF - f, 11);
        if (!TIMEZERO) return;
        const Real x2sub = 0.1 + 1.0 / (1.0 / 3.0 + 1.0 / 0.2);
        ASSERT_EQ(NIFC, 7);
        for (Int r = 1; r <= 3; ++r) {
            EXPECT_TRUE(row(r) == (Row{1, r, 0, 1})) << r;
            EXPECT_NEAR(IFCTABR(r, 1), kZb * x2sub / kWb, 1e-15);
            EXPECT_TRUE(row(r + 3) == (Row{1, r + 3, 0, 1})) << r;
            EXPECT_NEAR(IFCTABR(r + 3, 1), 0.2 * kZb / kWb, 1e-15);
        }
        EXPECT_TRUE(row(7) == (Row{0, 7, 0, 1}));
        EXPECT_NEAR(IFCTABR(7, 1), kZb, 1e-13);
        for (Int n = 1; n <= 7; ++n) EXPECT_TRUE(ISNORTON(n, 1)) << n;
        EXPECT_NEAR(STOR(before + 85), kDelt * kWb / (2 * kZb * x2sub), 1e-15);
        EXPECT_NEAR(STOR(before + 134), kDelt * kWb / (2 * kZb / 4 * 0.2), 1e-15);
        // Damping branches, phase to neutral and rotor terminal to ground, in branch form.
        GmView gm;
        GETGM(1, gm);
        EXPECT_NEAR(gm(1, 7), 1.0 / (21 * kZb), 1e-15);
        EXPECT_NEAR(gm(7, 2), 1.0 / (21 * kZb), 1e-15);
        EXPECT_NEAR(gm(4, 4), 1.0 + 4.0 / (21 * kZb), 1e-13);
        EXPECT_NEAR(STORF(f + 1), 2.0 / (21 * 21 * kZb), 1e-15);
        EXPECT_NEAR(STORF(f + 2), 19.0 / 21.0, 1e-15);
    });
    const ModelRun run = c.run(2);
    report(run);
    EXPECT_FALSE(run.stopped) << run.out;
}

TEST(Inducmc, SetUpConstantsKeepTheirFormulasToTheLastBit) {
    // Three windings a side: X1 3, X2 0.1, rotor leakages X3 0.1, X4 0.05, shared X7 0.02.
    Induc m;
    m.nextra = 1;
    m.x = {3.0, 0.1, 0.1, 0.05, 0, 0, 0.02};
    m.r = {0.01, 0.015, 0.02, 0, 0};
    // Self-reading form: Zb = 3 J^2/S; each rotor term of X'' is wb L(w, w) - X1
    // from the inductance matrix filled at wb.
    const Real j = 0.577350269189626 * kV, zb = 3.0 * (j * j) / kS;
    const Real l22 = (3.0 / kWb + 0.1 / kWb) + 0.02 / kWb, l33 = (3.0 / kWb + 0.05 / kWb) + 0.02 / kWb;
    const Real x2self = 0.1 + 1.0 / ((1.0 / 3.0 + 1.0 / (kWb * l22 - 3.0)) + 1.0 / (kWb * l33 - 3.0));
    ModelCase c({.nodes = 3, .branches = {kSupply + m.records()}});
    c.dynamics([&] {
        supply();
        const Int before = NEXC, f = NSTORF;
        with_section("p1.dta", "DATADSD:", [&] { INDUCMC(1, 1, 2, 3, 0, 0, 0, 0, 0.98, 1, 0.0, m.nextra); });
        if (!TIMEZERO) return;
        EXPECT_EQ(STOR(before + 85), kDelt * kWb / (2.0 * zb * x2self));
        EXPECT_EQ(STOR(before + 135), 1.0 / zb);
        EXPECT_EQ(STORF(f), 0.05 * 20.0 / ((1.0 + 20.0) * zb));
    });
    ModelRun run = c.run(1);
    report(run);
    EXPECT_FALSE(run.stopped) << run.out;
    // Split form: Zb = V^2/S; X'' from the rotor windings' leakages with their shared ones.
    const Real x2split = 0.1 + 1.0 / ((1.0 / 3.0 + 1.0 / (0.1 + 0.02)) + 1.0 / (0.05 + 0.02));
    const Split sp;
    ModelCase cs({.nodes = 3, .branches = {sp.net("")}});
    cs.begin([&] {
        const Int k = NRTCF;
        induc_set(m);
        EXPECT_EQ(RTCF(k + 22), kDelt * kWb / (2.0 * (kV * kV / kS) * x2split));
    });
    cs.dynamics([&] {
        supply();
        sp.call(0.98, 1, 0.0);
    });
    run = cs.run(1);
    report(run);
    EXPECT_FALSE(run.stopped) << run.out;
}

TEST(Inducmc, RotorPhaseCurrentsKeepTheirProductsToTheLastBit) {
    // Rotor terminals on resistors, a ratio k that is not a power of two. After
    // each call the rotor injections are recomputed from the stored currents of
    // the first rotor winding, each product in its written order.
    Induc m;
    m.k = 1.7;
    const Real rext = 0.015 * kZb / (1.7 * 1.7);
    const std::string load = " 4 0 R " + num(rext) + "\n 5 0 R " + num(rext) + "\n 6 0 R " + num(rext) + "\n";
    Int steps = 0, differ = 0;
    // Self-reading form: iRa = Ib k id2, iRb = (-id2 - sqrt3 iq2) 0.5 Ib k, iRc likewise;
    // CNORTON of each rotor node is ex - mean(e), ex = Gr vx - iRx - hx.
    ModelCase c({.nodes = 6, .branches = {kSupply + load + m.records()}});
    c.dynamics([&] {
        supply();
        const Int base = NEXC, f = NSTORF;
        with_section("p1.dta", "DATADSD:", [&] { INDUCMC(1, 1, 2, 3, 0, 4, 5, 6, 0.97, 1, 0.0, m.nextra); });
        const Real ib = STOR(base + 18) / (3 * (0.577350269189626 * STOR(base + 19))), k = STOR(base + 131);
        const Real id2 = STOR(base + 33), iq2 = STOR(base + 38), gr = STOR(base + 134);
        const Real ir[3] = {ib * k * id2, (-id2 - 1.732050807568877 * iq2) * 0.5 * ib * k,
                            (1.732050807568877 * iq2 - id2) * 0.5 * ib * k};
        Real e[3];
        for (Int j = 0; j < 3; ++j) e[j] = gr * VNODE(4 + j, 1) - ir[j] - STORF(f + 8 + j);
        const Real em = (e[0] + e[1] + e[2]) / 3;
        ++steps;
        for (Int j = 0; j < 3; ++j) differ += CNORTON(4 + j, 1) != e[j] - em;
    });
    ModelRun run = c.run(200);
    report(run);
    EXPECT_FALSE(run.stopped) << run.out;
    EXPECT_GE(steps, 200);
    EXPECT_EQ(differ, 0) << "self-reading form";
    // Split form: iRa = Ib id2 k, iRb = (-id2 - iq2 sqrt3) 0.5 Ib k, iRc likewise;
    // CCBR of each rotor machine branch is mean(e) - ex, ex = Gr VBRANCH - iRx.
    const Split sp{true};
    ModelCase cs({.nodes = 6, .branches = {sp.net(load)}});
    cs.begin([&] { induc_set(m); });
    steps = differ = 0;
    cs.dynamics([&] {
        supply();
        const Int base = NEXC, k = NRTCF;
        sp.call(0.97, 1, 0.0);
        const Real ib = RTCF(k + 17) * 0.333333333333333 * RTCF(k + 18), kr = RTCF(k + 63), gr = RTCF(k + 64);
        const Real id2 = STOR(base + 13), iq2 = STOR(base + 18);
        const Real ir[3] = {ib * id2 * kr, (-id2 - iq2 * 1.732050807568877) * 0.5 * ib * kr,
                            (iq2 * 1.732050807568877 - id2) * 0.5 * ib * kr};
        Real e[3];
        for (Int j = 0; j < 3; ++j) e[j] = gr * VBRANCH(1, 13 + j) - ir[j];
        const Real em = (e[0] + e[1] + e[2]) * 0.333333333333333;
        ++steps;
        for (Int j = 0; j < 3; ++j) differ += CCBR(13 + j, 1) != em - e[j];
    });
    run = cs.run(200);
    report(run);
    EXPECT_FALSE(run.stopped) << run.out;
    EXPECT_GE(steps, 200);
    EXPECT_EQ(differ, 0) << "split form";
}

// The abc-dq0 transform as written, the coefficients of theta + 2 pi/3 taken at
// that angle.
struct WrittenPark {
    Real c[3], s[3];
    explicit WrittenPark(Real th) {
        const Real t = 2.094395102393195;
        c[0] = std::cos(th), c[1] = std::cos(th - t), c[2] = std::cos(th + t);
        s[0] = std::sin(th), s[1] = std::sin(th - t), s[2] = std::sin(th + t);
    }
    std::array<Real, 3> dq0(const Real (&v)[3]) const {
        return {(c[0] * v[0] + c[1] * v[1] + c[2] * v[2]) * 0.666666666666667,
                (s[0] * v[0] + s[1] * v[1] + s[2] * v[2]) * 0.666666666666667, (v[0] + v[1] + v[2]) * 0.333333333333333};
    }
    Real phase(Int k, Real d, Real q, Real z) const { return c[k] * d + s[k] * q + z; }
};

TEST(Inducmc, ParkTransformsKeepTheirWrittenCoefficientsToTheLastBit) {
    // Self-reading form: the stored stator vd, vq, v0 are the transform of the phase
    // voltages at the stored angle.
    Int steps = 0, differ = 0;
    ModelCase c({.nodes = 3, .branches = {kSupply + Induc{}.records()}});
    c.dynamics([&] {
        supply();
        const Int base = NEXC;
        with_section("p1.dta", "DATADSD:", [&] { INDUCMC(1, 1, 2, 3, 0, 0, 0, 0, 0.97, 1, 0.0, 0); });
        const Real j = 0.577350269189626 * STOR(base + 19);
        const Real v[3] = {VNODE(1, 1) / j, VNODE(2, 1) / j, VNODE(3, 1) / j};
        const std::array<Real, 3> dq0 = WrittenPark(STOR(base + 44)).dq0(v);
        ++steps;
        for (Int k = 0; k < 3; ++k) differ += STOR(base + 107 + k) != dq0[static_cast<std::size_t>(k)];
    });
    ModelRun run = c.run(200);
    report(run);
    EXPECT_FALSE(run.stopped) << run.out;
    EXPECT_GE(steps, 200);
    EXPECT_EQ(differ, 0) << "self-reading form";
    // Split form: the stator sources are ix Ib r - G'' VBRANCH, ix the transform back
    // of the stored stator currents at the stored angle.
    const Split sp;
    ModelCase cs({.nodes = 3, .branches = {sp.net("")}});
    cs.begin([] { induc_set(Induc{}); });
    steps = differ = 0;
    const Real t3 = 18.84955592153876 / kWb;
    cs.dynamics([&] {
        supply();
        const Int base = NEXC, k = NRTCF;
        sp.call(0.97, 1, 0.0);
        const Real ib = RTCF(k + 17) * 0.333333333333333 * RTCF(k + 18), g2 = RTCF(k + 22);
        const Real ramp = TIME < t3 ? TIME / t3 : 1.0;
        const WrittenPark park(STOR(base + 24));
        ++steps;
        for (Int x = 0; x < 3; ++x) {
            const Real ix = park.phase(x, STOR(base + 12), STOR(base + 17), STOR(base + 22));
            differ += CCBR(4 + x, 1) != ix * ib * ramp - g2 * VBRANCH(1, 4 + x);
        }
    });
    run = cs.run(200);
    report(run);
    EXPECT_FALSE(run.stopped) << run.out;
    EXPECT_GE(steps, 200);
    EXPECT_EQ(differ, 0) << "split form";
}

TEST(InducmcRun, RowsAndBranchesInOrder) {
    for (const bool rotor : {true, false}) {
        SCOPED_TRACE(rotor);
        const Split sp{rotor};
        Induc m;
        m.k = 2.0;
        ModelCase c({.nodes = rotor ? 6 : 3, .branches = {sp.net(" 4 0 R 1.0\n 5 0 R 1.0\n 6 0 R 1.0\n")}});
        c.begin([&] {
            const Int i = NRTCI, f = NRTCF;
            induc_set(m, 20.0, 10.0);
            EXPECT_EQ(NRTCI - i, 1);
            EXPECT_EQ(NRTCF - f, 67);
        });
        c.dynamics([&] {
            supply();
            const Int s = NEXC, i = NRTCI, f = NRTCF;
            sp.call(0.98, 1, 0.0);
            EXPECT_EQ(NEXC - s, 77);
            EXPECT_EQ(NRTCI - i, 1);
            EXPECT_EQ(NRTCF - f, 67);
            if (!TIMEZERO) return;
            const Real g2 = RTCF(f + 22);
            std::vector<Row> want;
            for (Int b = 4; b <= 6; ++b) want.insert(want.end(), {{9, b, 0, 1}, {12, b - 3, 0, 1}});
            if (rotor)
                for (Int b = 13; b <= 15; ++b) want.insert(want.end(), {{9, b, 0, 1}, {12, b - 9, 0, 1}});
            for (Int b : {7, 8, 9}) want.push_back({9, b, 0, 1});
            for (Int b : rotor ? std::vector<Int>{16, 17, 18} : std::vector<Int>{10, 11, 12}) want.push_back({9, b, 0, 1});
            ASSERT_EQ(NIFC, static_cast<Int>(want.size()));
            for (Int r = 1; r <= NIFC; ++r) EXPECT_TRUE(row(r) == want[static_cast<std::size_t>(r - 1)]) << r;
            EXPECT_NEAR(IFCTABR(2, 1), 0.01 * kZb, 1e-14);
            EXPECT_NEAR(IFCTABR(2, 2), kDelt / (2 * g2), 1e-14);
            EXPECT_EQ(IFCTABR(2, 3), -1.0);
            if (rotor) {
                EXPECT_NEAR(IFCTABR(8, 2), 0.1 * kZb / kWb, 1e-15);
            }
            for (Int b = 4; b <= 6; ++b) {
                EXPECT_TRUE(DEFRDBR(b, 1));
                EXPECT_EQ(GEQ(b, 1), g2);
                EXPECT_NEAR(BRANCH_R(b + 3, 1), 20 * kZb, 1e-12);
            }
            const Int rd = rotor ? 16 : 10;
            if (rotor) {
                EXPECT_NEAR(BRANCH_R(rd, 1), 20 * kZb / 4, 1e-12);  // on Zr = Zb/k^2
                EXPECT_EQ(GEQ(13, 1), RTCF(f + 64));
            } else {
                EXPECT_TRUE(DEFRDBR(rd, 1));  // open: no rotor machine branch
                EXPECT_EQ(GEQ(rd, 1), 0.0);
            }
        });
        const ModelRun run = c.run(2);
        report(run);
        EXPECT_FALSE(run.stopped) << run.out;
    }
}

// A case of one INDUCMC call with data m (switch sw, load torque tm), stopped under INDUCMC after `message`.
::testing::AssertionResult inducmc_stops(const Induc& m, const std::string& message, Int sw = 1) {
    const ModelNet net{.nodes = 3, .branches = {kSupply + m.records()}};
    return stops_with(
        net,
        [m, sw] {
            SETCOMPID(5, 2);
            with_section("p1.dta", "DATADSD:", [&] { INDUCMC(1, 1, 2, 3, 0, 0, 0, 0, 0.98, sw, 0.3, m.nextra); });
        },
        message, "INDUCMC");
}
std::string info(const std::string& text) { return " ***INFO*** " + text + "[           5:           2]\n"; }

TEST(Inducmc, SetUpStopsOnDataTheMachineCannotHold) {
    struct Case {
        const char* what;
        std::function<void(Induc&)> change;
        std::string message;
        Int sw;
    };
    const std::string curve_lines =
        " ERROR in saturation data\n First point need to be 0,0 and Second point\n should be in the unsaturated region\n"
        " Points should be entered in ascending order.\n";
    const Case cases[] = {
        {"four extra windings", [](Induc& m) { m.nextra = 4; }, info("Number of extra rotor windings must be 0 to 3"), 1},
        {"no inertia, own mechanics", [](Induc& m) { m.m = 0.0; }, info("Unrealistic inertia coefficient: 0 s"), 0},
        {"ratio 0", [](Induc& m) { m.k = 0.0; }, info("Unrealistic stator-to-rotor voltage ratio: 0"), 1},
        {"first point off 0,0", [](Induc& m) { m.mag[1] = 0.5; }, curve_lines, 1},
        {"points not ascending", [](Induc& m) { m.leak = {0, 0, 2, 2, 1, 3, -1}; }, curve_lines, 1},
        {"an inductance matrix without a pivot", [](Induc& m) { m.x = {}; },
         info("Unable to find the inverse of the matrix"), 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Induc m;
        k.change(m);
        EXPECT_TRUE(inducmc_stops(m, k.message, k.sw));
    }
    // Without own mechanics an inertia of 0 is not used.
    Induc m;
    m.m = 0.0;
    EXPECT_FALSE(inducmc_stops(m, "", 1));
}

// Terminal nodes that the subsystem does not hold stop the set-up under the
// machine's name before anything is indexed by them; ground (0) is still allowed.
TEST(Inducmc, NodesOutsideTheSubsystemStop) {
    const struct {
        const char* what;
        Int na, nn, ra;
        const char* message;
    } cases[] = {
        {"phase node past the subsystem", 4, 0, 0, "Current Node# (    4 ) > max Node#    3 in SS  1\n"},
        {"negative neutral", 1, -1, 0, "Negative Node Number:   -1\n"},
        {"rotor terminal past the subsystem", 1, 0, 9, "Current Node# (    9 ) > max Node#    3 in SS  1\n"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const ModelNet net{.nodes = 3, .branches = {kSupply + Induc{}.records()}};
        EXPECT_TRUE(stops_with(
            net,
            [k] {
                with_section("p1.dta", "DATADSD:", [&] { INDUCMC(1, k.na, 2, 3, k.nn, k.ra, 0, 0, 0.98, 1, 0.3, 0); });
            },
            k.message, "INDUCMC"));
    }
}

TEST(InducmcSet, StopsOnRatingsAndWindings) {
    const std::array<Real, 5> r{0.01, 0.015};
    const std::array<Real, 12> x{3.0, 0.1, 0.1};
    const std::array<Real, 10> cx{0, 10, -1}, cy{0, 10};
    struct Case {
        Int nextra;
        Real s, v, wb, k;
        std::string message;
    };
    for (const Case& c : {Case{-1, kS, kV, kWb, 1.0, "Number of extra rotor windings must be 0 to 3"},
                         Case{0, 0.0, kV, kWb, 1.0, "Unrealistic rated power: 0 MVA"},
                         Case{0, kS, 0.0009, kWb, 1.0, "Unrealistic rated voltage"},
                         Case{0, kS, kV, -1.0, 1.0, "Unrealistic base angular frequency: -1 rad/s"},
                         Case{0, kS, kV, kWb, -2.0, "Unrealistic stator-to-rotor voltage ratio: -2"}}) {
        SCOPED_TRACE(c.message);
        ModelCase mc({.subsystems = 0});
        mc.begin([&] {
            SETCOMPID(5, 2);
            INDUCMC_SET(c.nextra, c.s, c.v, c.wb, 1.0, 0.0, c.k, 20.0, 10.0, r.data(), x.data(), cx.data(), cy.data(),
                        cx.data(), cy.data());
        });
        const ModelRun run = mc.run(1);
        EXPECT_TRUE(run.stopped);
        EXPECT_NE(run.out.find(info(c.message)), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("Abnormal termination of KESTA by INDUCMC"), std::string::npos) << run.out;
    }
}

TEST(InducmcRun, StopsOnAGroundedTerminalAndABadCurve) {
    struct Case {
        const char* branches;
        std::array<Real, 20> mag;
        std::string message;
    };
    for (const Case& k : {Case{" 1 0 R 1.0\n 0 2 R 1.0\n 3 0 R 1.0\n", kLinear,
                              "Induction machine branch 5 of subsystem 1 must run from its phase terminal"},
                         Case{" 1 0 R 1.0\n 2 0 R 1.0\n 3 0 R 1.0\n", {0.1, 0, 10, 10, -1}, "ERROR in saturation data"}}) {
        SCOPED_TRACE(k.message);
        Induc m;
        m.mag = k.mag;
        ModelCase c({.nodes = 3, .branches = {kSupply + k.branches + " 1 0 R 1e6\n 2 0 R 1e6\n 3 0 R 1e6\n"}});
        c.begin([&] { induc_set(m); });
        c.dynamics([] {
            SETCOMPID(5, 2);
            supply();
            INDUCMC_RUN(1, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 0, 0, 0.98, 1, 0.0);
        });
        const ModelRun run = c.run(1);
        EXPECT_TRUE(run.stopped);
        EXPECT_NE(run.out.find(info(k.message)), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("Abnormal termination of KESTA by INDUCMC"), std::string::npos) << run.out;
    }
}

TEST(Inducmc, RotorDerivativeAboveTheLimitStopsBothForms) {
    // R2 1 and id(2) set to -x before step 1: d psi_d(2)/dt = x exactly (no rotor
    // voltage); 1e10 passes, more stops.
    Induc m;
    m.r[1] = 1.0;
    for (const Real x : {1e10, 1.5e10}) {
        SCOPED_TRACE(x);
        const bool stops = x > 1e10;
        {
            ModelCase c({.nodes = 3, .branches = {kSupply + m.records()}});
            c.dynamics([&] {
                supply();
                if (NSTEP == 1) STOR(NEXC + 33) = -x;
                with_section("p1.dta", "DATADSD:", [&] { INDUCMC(1, 1, 2, 3, 0, 0, 0, 0, 0.98, 1, 0.0, m.nextra); });
            });
            const ModelRun run = c.run(1);
            EXPECT_EQ(run.stopped, stops) << run.out;
            const std::string lines =
                " Integration Error:\n The values of winding parameters are:   R - too large, L - too small.\n";
            EXPECT_EQ(run.out.find(lines) != std::string::npos, stops) << run.out;
        }
        {
            const Split sp;
            ModelCase c({.nodes = 3, .branches = {sp.net("")}});
            c.begin([&] { induc_set(m); });
            c.dynamics([&] {
                SETCOMPID(5, 2);
                supply();
                if (NSTEP == 1) STOR(NEXC + 13) = -x;
                sp.call(0.98, 1, 0.0);
            });
            const ModelRun run = c.run(1);
            EXPECT_EQ(run.stopped, stops) << run.out;
            EXPECT_EQ(run.out.find(info("Integration Error")) != std::string::npos, stops) << run.out;
        }
    }
}

TEST(Inducmc, SnapshotStartContinuesBitForBit) {
    // Both forms: the first call of the continued run leaves the machine's blocks
    // and its injections as the whole run's call of that step did.
    constexpr Int kAt = 300;
    for (const bool split : {false, true}) {
        SCOPED_TRACE(split ? "INDUCMC_RUN" : "INDUCMC");
        const Induc m;
        const Split sp;
        ModelCase c({.nodes = 3, .branches = {split ? sp.net("") : kSupply + m.records()}});
        if (split) c.begin([&] { induc_set(m); });
        std::vector<Real> whole, continued;
        c.dynamics([&] {
            supply();
            const Int from = NEXC, f = NSTORF;
            if (split) {
                sp.call(0.98, 1, 0.0);
            } else {
                with_section("p1.dta", "DATADSD:", [&] { INDUCMC(1, 1, 2, 3, 0, 0, 0, 0, 0.98, 1, 0.0, m.nextra); });
            }
            if (NSTEP != kAt + 1) return;
            std::vector<Real>& out = STARTMODE == "SNAP" ? continued : whole;
            for (Int k = from + 1; k <= NEXC; ++k) out.push_back(STOR(k));
            for (Int k = f; k < NSTORF; ++k) out.push_back(STORF(k));
            for (Int k = 1; k <= 3; ++k) out.push_back(split ? CCBR(3 + k, 1) : CNORTON(k, 1));
        });
        const ContinuedRuns r = c.run_continued(400, kAt);
        ASSERT_FALSE(r.whole.stopped) << r.whole.out;
        ASSERT_FALSE(r.continued.stopped) << r.continued.out;
        ASSERT_EQ(whole.size(), (split ? 77u : 140u + 11u) + 3);
        EXPECT_EQ(continued, whole);
    }
}

}  // namespace
}  // namespace kesta::test
