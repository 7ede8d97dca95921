// The static var compensator on a stiff 115 kV source: its set-up against an
// independent evaluation of the ratings, the reactive power it takes at a firing
// angle, the stage switching, the disabled state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <array>
#include <complex>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "models/elements/ifcbranch.hpp"
#include "models/elements/vsource.hpp"
#include "input/unitread.hpp"
#include "models/powerelec/peswitch.hpp"
#include "models/powerelec/svc.hpp"
#include "models/powerelec/svcblocks.hpp"
#include "network/network.hpp"
#include "run/run.hpp"
#include "support/countnew.hpp"
#include "support/modelcase.hpp"
#include "../machines/machcase.hpp"

namespace kesta::test {
namespace {

constexpr Real kPi = std::numbers::pi;
constexpr Real kW = 2 * kPi * 60.0;
const Real kVm = 115.0 * std::sqrt(2.0 / 3.0);  // kV, phase peak

// The data set.
struct SvcData {
    Real mva = 100, v1 = 115, v2 = 20, im = 1, freq = 60, x12 = 0.1, x13 = 0.1, x23 = 0.2, ql = 100, qc = 100,
         qcmin = 1, rsnb = 1000, csnb = 0.1, ron = 0.01, roff = 1e6, rdis = 1e5;
    Int ncap = 4, nc0 = 0;
    Real kp = 100, ki = 2000;
    Int nsub = 4, nref = 4;
    Real xair = 0.2, fknee = 10, gsh = 0, tflux = 1, scale = 1;
};

// Subsystem, interface branches a, b, c and damping branches a, b, c.
using SvcBranches = std::array<Int, 7>;
void call_svc(SvcData& d, const SvcBranches& b = {1, 4, 5, 6, 7, 8, 9}) {
    SVC(b[0], b[1], b[2], b[3], b[4], b[5], b[6], d.mva, d.v1, d.v2, d.im, d.im, d.im, d.freq, d.x12, d.x13, d.x23,
        d.ql, d.qc, d.qcmin, d.rsnb, d.csnb, d.ron, d.roff, d.rdis, d.ncap, d.nc0, d.kp, d.ki, d.nsub, d.nref, d.xair,
        d.fknee, d.gsh, d.tflux, d.scale);
}

// Sources (branches 1-3, 10 mohm), interface branches 4-6 from ground, damping 7-9.
ModelNet stiff_source() {
    return {.nodes = 3,
            .branches = {" 0 1 RE 0.01 0.0\n 0 2 RE 0.01 0.0\n 0 3 RE 0.01 0.0\n"
                         " 0 1 R 1e6\n 0 2 R 1e6\n 0 3 R 1e6\n 1 0 R 1e6\n 2 0 R 1e6\n 3 0 R 1e6\n"},
            .dimensions = " STOR = 400\n RTCF = 200\n RTCI = 10\n"};
}

// 60 Hz phasor (peak) of samples x taken at steps n0, n0 + 1, ...
std::complex<Real> phasor(const std::vector<Real>& x, Int n0) {
    std::complex<Real> s = 0.0;
    for (std::size_t k = 0; k < x.size(); ++k) s += x[k] * std::polar(1.0, -kW * (n0 + Int(k)) * 50e-6);
    return 2.0 * s / Real(x.size());
}

struct SvcRun {
    Real q = 0.0, p = 0.0, qsrc = 0.0, psrc = 0.0;
    ModelRun run;
    std::vector<Int> nord, dir, incr;
};

// Runs to 0.55 s at ALPHA; Q and P of the winding currents and of the source from
// the 60 Hz components of the last 1000 steps.
// The older form's data lines: the winding matrix of SVC's set-up for the data
// (its upper triangle replaced by other numbers), the valve and stage data.
std::string data_lines(const SvcData& d) {
    const Real w = 2 * kPi * d.freq, zb1 = 132.25, l1 = zb1 / (0.01 * w), l2 = 4.0 / (0.01 * w), l3 = 12.0 / (0.01 * w);
    const Real m12 = (1 - 0.1 * zb1 / (2 * w * l1)) * std::sqrt(l1 * l2);
    const Real m13 = (1 - 0.1 * zb1 / (2 * w * l1)) * std::sqrt(l1 * l3);
    const Real m23 = (1 - 0.2 * 4.0 / (2 * w * l2)) * std::sqrt(l2 * l3);
    Real L[9][9] = {};
    for (Int k = 0; k < 3; ++k) {
        L[k][k] = l1, L[k + 3][k + 3] = l3, L[k + 6][k + 6] = l2;
        L[k + 6][k] = m12, L[k + 3][k] = m13, L[k + 6][k + 3] = m23;
    }
    std::string t = "DATADSD:\n";
    char buf[64];
    for (Int r = 0; r < 9; ++r) {
        for (Int c = 0; c < 9; ++c) {
            std::snprintf(buf, sizeof buf, " %.17g", c <= r ? L[r][c] : 7.0 + r + c);
            t += buf;
        }
        t += "\n";
    }
    std::snprintf(buf, sizeof buf, " 25.1191513718 1e5 %d %d 0.276034630\n", d.ncap, d.nc0);
    return t + " 0.0572957795131 1000 0.1 0.01 1e6\n" + buf;
}

// The source with the older form's Norton nodes and its data section.
ModelNet older_net(const SvcData& d, const std::string& more = "") {
    return {.nodes = 3,
            .branches = {" 0 1 RE 0.01 0.0\n 0 2 RE 0.01 0.0\n 0 3 RE 0.01 0.0\n" + data_lines(d) + more},
            .dimensions = " STOR = 800\n"};
}

void call_svcdata(SvcData& d, Real alpha, Int& incr, Int enab, Int& dir, Int& nord,
                  const std::array<Int, 4>& at = {1, 1, 2, 3}) {
    with_section("p1.dta", "DATADSD:", [&] {
        SVCDATA(at[0], at[1], at[2], at[3], alpha, incr, enab, dir, nord, 0, d.kp, d.ki, d.nsub, d.nref, d.mva, d.v1,
                d.freq, d.xair, d.fknee, d.gsh, d.tflux, d.scale);
    });
}

// With `pulses` the firing pulses come from outside (FIREXT 1): it is called before
// each call with the base of the compensator's block.
SvcRun run_svc(SvcData d, Real alpha, Int enab = 1, const std::function<Int(Int)>& incr = nullptr, Int nsteps = 11000,
               bool older = false, const std::function<void(Int)>& pulses = nullptr) {
    SvcRun r;
    std::vector<Real> v[3], i[3], vs[3], is[3];
    ModelCase c(older ? older_net(d) : stiff_source());
    Int nord = 0, dir = 0;
    if (!older) c.begin([&] { call_svc(d); });
    c.dynamics([&] {
        PVSRC3(1, 1, 2, 3, 0.0, Logical(true), kVm, kW, 0.0);
        const Int base = NEXC + 2;
        Int inc = incr ? incr(NSTEP) : 0;
        if (pulses) pulses(base);
        if (older)
            call_svcdata(d, alpha, inc, enab, dir, nord);
        else
            SVCDYN(1, 4, 5, 6, alpha, inc, enab, dir, nord, pulses ? 1 : 0);
        r.nord.push_back(nord);
        r.dir.push_back(dir);
        r.incr.push_back(inc);
        if (NSTEP > nsteps - 1000) {
            for (Int k = 0; k < 3; ++k) v[k].push_back(SVCCOM.VP[k]), i[k].push_back(STOR(base + 14 + k));
        }
    });
    c.each_step([&] {
        if (NSTEP > nsteps - 1000)
            for (Int k = 0; k < 3; ++k) vs[k].push_back(VNODE(k + 1, 1)), is[k].push_back(-CBR(k + 1, 1));
    });
    r.run = c.run(nsteps);
    for (Int k = 0; k < 3; ++k) {
        const std::complex<Real> s = 0.5 * phasor(v[k], nsteps - 999) * std::conj(phasor(i[k], nsteps - 999));
        r.q += s.imag(), r.p += s.real();
        const std::complex<Real> ss = 0.5 * phasor(vs[k], nsteps - 999) * std::conj(phasor(is[k], nsteps - 999));
        r.qsrc += ss.imag(), r.psrc += ss.real();
    }
    return r;
}

TEST(Svc, ReactivePowerAtTheFiringAngle) {
    struct Row {
        Real alpha_deg;
        Int nc0;
        Real q, tol;
    };
    for (const Row row : {Row{0, 0, 105.15, 0.3}, Row{100, 0, 84.71, 0.3}, Row{110, 0, 63.23, 0.3},
                          Row{130, 0, 27.63, 0.3}, Row{150, 0, 6.72, 0.3}, Row{180, 0, -0.17, 0.05},
                          Row{180, 4, -94.15, 0.05}}) {
        SCOPED_TRACE(row.alpha_deg);
        SvcData d;
        d.nc0 = row.nc0;
        const SvcRun r = run_svc(d, row.alpha_deg * kPi / 180);
        ASSERT_FALSE(r.run.stopped) << r.run.out;
        EXPECT_NEAR(r.q, row.q, row.tol) << r.p;
    }
}


TEST(Svc, RefinementOfTheTurnOffSubStepChangesLittle) {
    SvcData d1, d4;
    d1.nref = 1;
    const SvcRun a = run_svc(d1, 110 * kPi / 180), b = run_svc(d4, 110 * kPi / 180);
    EXPECT_NEAR(a.q, b.q, 0.01);
}

TEST(Svc, SetUpStoresTheRatingsModel) {
    SvcData d;
    std::vector<Real> f(131);
    std::vector<Int> ints(4);
    std::vector<std::array<Int, 4>> rows;
    Real kind6 = 0.0, damp_g = 0.0, iface_g = 0.0;
    ModelCase c(stiff_source());
    c.begin([&] {
        call_svc(d);
        for (Int k = 0; k < 131; ++k) f[k] = RTCF(1 + k);
        for (Int k = 0; k < 4; ++k) ints[k] = RTCI(1 + k);
        for (Int r = 1; r <= NIFC; ++r) rows.push_back({IFCTABI(r, 1), IFCTABI(r, 2), IFCTABI(r, 3), IFCTABI(r, 8)});
        kind6 = IFCTABR(4, 1);
        damp_g = GEQ(7, 1);
        iface_g = GEQ(4, 1);
        EXPECT_TRUE(DEFRDBR(4, 1));
    });
    c.dynamics([&] {
        Int incr = 0, dir = 0, nord = 0;
        PVSRC3(1, 1, 2, 3, 0.0, Logical(true), kVm, kW, 0.0);
        SVCDYN(1, 4, 5, 6, 3.0, incr, 1, dir, nord, 0);
    });
    const ModelRun run = c.run(2);
    ASSERT_FALSE(run.stopped) << run.out;
    auto rel = [](Real got, Real want) { return std::fabs(got - want) / std::fabs(want); };
    EXPECT_LT(rel(f[0], 0.0572957795131), 1e-11);
    EXPECT_LT(rel(f[5], 2.51191513718e-5), 1e-11);
    EXPECT_LT(rel(f[6], 1.25595756859e-6), 1e-11);
    EXPECT_LT(rel(f[123], 7.12648617071e-4), 1e-11);
    EXPECT_EQ(f[2], 1e-7);
    EXPECT_EQ(f[120], std::sqrt(3.0) * 100 / 115);
    EXPECT_LT(rel(kind6, 0.0350804020), 2e-9);
    EXPECT_EQ(ints, (std::vector<Int>{4, 0, 4, 4}));
    // Damping R-C: R 7 Zb = 925.75 ohm, C = 0.540102619 uF in series (RC = 5e5 DELT/C).
    const Real rc = 5e5 * 50e-6 / 0.540102619;
    EXPECT_LT(rel(damp_g, 1.0 / (925.75 + rc)), 1e-9);
    EXPECT_EQ(iface_g, f[123]);
    // Rows: three damping branches, the compensator with its terminals, its interface branches.
    const std::vector<std::array<Int, 4>> want{{9, 7, 0, 1}, {9, 8, 0, 1}, {9, 9, 0, 1}, {6, 1, 2, 1},
                                               {9, 4, 0, 1}, {9, 5, 0, 1}, {9, 6, 0, 1}};
    EXPECT_EQ(rows, want);
    // F inverts the reduced winding matrix built here from the ratings: L1 35.08 H,
    // M12 6.0979 H with the star secondary's last two equations between lines.
    const Real w = kW, zb1 = 132.25, l1 = zb1 / (0.01 * w), l2 = 4.0 / (0.01 * w), l3 = 12.0 / (0.01 * w);
    EXPECT_NEAR(l1, 35.0804020398, 1e-9);
    const Real m12 = (1 - 0.1 * zb1 / (2 * w * l1)) * std::sqrt(l1 * l2);
    EXPECT_NEAR(m12, 6.09788901545, 1e-10);
    const Real m13 = (1 - 0.1 * zb1 / (2 * w * l1)) * std::sqrt(l1 * l3);
    const Real m23 = (1 - 0.2 * 4.0 / (2 * w * l2)) * std::sqrt(l2 * l3);
    Real L[9][9] = {};
    for (Int k = 0; k < 3; ++k) {
        L[k][k] = l1, L[k + 3][k + 3] = l3, L[k + 6][k + 6] = l2;
        L[k][k + 6] = L[k + 6][k] = m12, L[k][k + 3] = L[k + 3][k] = m13, L[k + 3][k + 6] = L[k + 6][k + 3] = m23;
    }
    auto lr = [&](Int r, Int c) {
        Real x = L[r][c];
        if (c >= 6) x -= L[r][8];
        if (r >= 6) x -= L[8][c];
        if (r >= 6 && c >= 6) x += L[8][8];
        return x;
    };
    for (Int r = 0; r < 8; ++r)
        for (Int c = 0; c < 8; ++c) {
            Real sum = 0.0;
            for (Int k = 0; k < 8; ++k) sum += f[8 + 8 * r + k] * lr(k, c);
            EXPECT_NEAR(sum, r == c ? 1.0 : 0.0, 1e-8) << r << " " << c;
        }
}

TEST(Svc, ReactorAndStageValuesKeepTheOrderOfTheirFactors) {
    // Bit for bit: LT = (1/QL - X12/MVA) 6 V2^2/w and Cv, Cw = 1/(6e-6 V2^2 w NCAP
    // (X12/MVA + 1/Q)) with V2^2 one factor. At 13.8 kV, LT formed with V2 twice
    // differs in the last bit; at 11 kV, CSTAGE and CMIN do.
    for (const Real v2 : {13.8, 11.0}) {
        SCOPED_TRACE(v2);
        SvcData d;
        d.v2 = v2;
        d.qcmin = 30;
        const Real w = 2 * kPi * d.freq, v2sq = v2 * v2;
        const Real lt = (1 / d.ql - d.x12 / d.mva) * 6 * v2sq / w;
        const Real cv = 1 / (6e-6 * v2sq * w * d.ncap * (d.x12 / d.mva + 1 / d.qc));
        const Real cw = 1 / (6e-6 * v2sq * w * d.ncap * (d.x12 / d.mva + 1 / d.qcmin));
        ASSERT_GT(cw, 0.05 * cv);
        ModelCase c(stiff_source());
        c.begin([&] {
            call_svc(d);
            EXPECT_EQ(RTCF(1), lt);
            EXPECT_EQ(RTCF(1 + 5), 1e-6 * cv);
            EXPECT_EQ(RTCF(1 + 6), 1e-6 * cw);
        });
        c.dynamics([&] {
            Int incr = 0, dir = 0, nord = 0;
            SVCDYN(1, 4, 5, 6, 3.0, incr, 1, dir, nord, 0);
        });
        const ModelRun run = c.run(1);
        ASSERT_FALSE(run.stopped) << run.out;
    }
}

TEST(Svc, StageLimitsAreWarnedAndRonRoffStops) {
    struct Row {
        Int ncap, nc0, ncap_after, nc0_after;
        const char* warning;
        Real cstage;
    };
    for (const Row r : {Row{12, 0, 10, 0, "The maximum number of capacitor stages is reset to 10", 8.37305046e-6},
                        Row{3, 5, 3, 3, "The initial number of capacitor stages entered reset to the maximum", 0.0}}) {
        SvcData d;
        d.ncap = r.ncap, d.nc0 = r.nc0;
        Int stored = 0;
        Real cstage = 0.0;
        ModelCase c(stiff_source());
        c.begin([&] {
            call_svc(d);
            stored = RTCI(1);
            cstage = RTCF(6);
        });
        const ModelRun run = c.run(1);
        EXPECT_EQ(d.ncap, r.ncap_after);
        EXPECT_EQ(d.nc0, r.nc0_after);
        EXPECT_EQ(stored, r.ncap_after);
        EXPECT_NE(run.out.find(std::string(" ***WARN*** ") + r.warning), std::string::npos) << run.out;
        if (r.cstage > 0) {
            EXPECT_NEAR(cstage / r.cstage, 1.0, 1e-8);
        }
    }
    SvcData d;
    d.roff = d.ron;
    EXPECT_TRUE(stops_with(stiff_source(), [&] { if (TIMEZERO) call_svc(d); },
                           "On resistance must be less than Off resistance", "SVC"));
    ModelNet wrong = stiff_source();
    wrong.branches[0] = " 0 1 RE 0.01 0.0\n 0 2 RE 0.01 0.0\n 0 3 RE 0.01 0.0\n"
                        " 1 0 R 1e6\n 0 2 R 1e6\n 0 3 R 1e6\n 1 0 R 1e6\n 2 0 R 1e6\n 3 0 R 1e6\n";
    SvcData ok;
    EXPECT_TRUE(stops_with(wrong, [&] { if (TIMEZERO) call_svc(ok); },
                           "SVC interface branch 4 of subsystem 1 must run from ground to its terminal", "SVC"));
}

TEST(Svc, ValveWithoutCapacitanceStops) {
    // A residual capacitance below 0 (QCMIN below -X12/MVA) and no stage in service.
    SvcData d;
    d.qcmin = -500.0;
    EXPECT_TRUE(stops_with(stiff_source(), [&] {
        const Int f = NRTCF, i = NRTCI;
        if (TIMEZERO) call_svc(d);
        NRTCF = f, NRTCI = i;
        Int incr = 0, dir = 0, nord = 0;
        SVCDYN(1, 4, 5, 6, 3.0, incr, 1, dir, nord, 0);
    }, "SVC valve capacitance must be above zero", "SVCDYN"));
}

TEST(Svc, NegativeStageCountsStopAtSetUp) {
    // The valves' stage voltages are indexed by their stage counts: a negative count
    // stops at set-up, before any stage is touched.
    struct Row {
        Int ncap, nc0;
        bool older;
        const char *message, *routine;
    };
    for (const Row r : {Row{4, -1, false, "SVC capacitor stage counts must not be negative: NCAP 4, NC0 -1", "SVC"},
                        Row{-2, 0, false, "SVC capacitor stage counts must not be negative: NCAP -2, NC0 0", "SVC"},
                        Row{4, -1, true, "SVC capacitor stage counts must not be negative: NCAP 4, NC0 -1",
                            "SVCDATA"}}) {
        SCOPED_TRACE(r.message);
        SvcData d;
        d.ncap = r.ncap, d.nc0 = r.nc0;
        EXPECT_TRUE(stops_with(r.older ? older_net(d) : stiff_source(), [&] {
            Int incr = 0, dir = 0, nord = 0;
            if (r.older) return call_svcdata(d, 3.0, incr, 1, dir, nord);
            const Int f = NRTCF, i = NRTCI;
            if (TIMEZERO) call_svc(d);
            NRTCF = f, NRTCI = i;
            SVCDYN(1, 4, 5, 6, 3.0, incr, 1, dir, nord, 0);
        }, r.message, r.routine));
    }
}

TEST(Svc, BranchNodeAndSubsystemNumbersOutsideTheNetworkStopAtSetUp) {
    // The set-up reads and writes the branches' and nodes' entries: a number outside
    // the subsystem stops there with the usual check's line.
    struct Row {
        const char* routine;
        SvcBranches svc;
        std::array<Int, 4> older;
        Int dyn_b;
        const char* message;
    };
    const SvcBranches ok = {1, 4, 5, 6, 7, 8, 9};
    const std::array<Int, 4> nodes = {1, 1, 2, 3};
    const Row rows[] = {
        {"SVC", {1, 0, 5, 6, 7, 8, 9}, nodes, 5, "Zero Branch Number"},
        {"SVC", {1, 4, 5, 6, 7, 8, 10}, nodes, 5, "Current Branch# (   10 ) > max Br#    9 in SS  1"},
        {"SVC", {0, 4, 5, 6, 7, 8, 9}, nodes, 5, "Zero Subsystem Number"},
        {"SVCDYN", ok, nodes, 12, "Current Branch# (   12 ) > max Br#    9 in SS  1"},
        {"SVCDATA", ok, {1, 1, 4, 3}, 5, "Current Node# (    4 ) > max Node#    3 in SS  1"},
        {"SVCDATA", ok, {1, 1, 2, -3}, 5, "Negative Node Number:   -3"},
        {"SVCDATA", ok, {2, 1, 2, 3}, 5, "Current SS# (  2 ) is greater than max SS#   1"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.message);
        SvcData d;
        const bool older = std::string(r.routine) == "SVCDATA";
        EXPECT_TRUE(stops_with(older ? older_net(d) : stiff_source(), [&] {
            Int incr = 0, dir = 0, nord = 0;
            if (older) return call_svcdata(d, 3.0, incr, 1, dir, nord, r.older);
            const Int f = NRTCF, i = NRTCI;
            if (TIMEZERO) call_svc(d, r.svc);
            NRTCF = f, NRTCI = i;
            SVCDYN(1, 4, r.dyn_b, 6, 3.0, incr, 1, dir, nord, 0);
        }, r.message, r.routine));
    }
}

TEST(Svc, DisabledCompensatorCarriesOnlyItsDampingBranches) {
    SvcData d;
    const SvcRun r = run_svc(d, 110 * kPi / 180, 0);
    ASSERT_FALSE(r.run.stopped) << r.run.out;
    EXPECT_NEAR(-r.psrc, 0.4902, 0.01 * 0.4902);
    EXPECT_NEAR(-r.qsrc, -2.6005, 0.01 * 2.6005);
}

TEST(Svc, StagesSwitchInAndOutOneByOneAtTheirInstants) {
    struct Row {
        Int incr, from, nc0, last;
        Real q, tol;
    };
    // In from none to all four, the Q of all four in service; out from all four to
    // none, the Q of the blocked reactors alone. The command out is held from step
    // 100, when the valves carry their voltages: at time zero every stage in service
    // meets its switching condition at once.
    for (const Row row : {Row{1, 0, 0, 4, -94.15, 1.0}, Row{-1, 100, 4, 0, -0.17, 0.05}}) {
        SCOPED_TRACE(row.incr);
        SvcData d;
        d.nc0 = row.nc0;
        const SvcRun r = run_svc(d, kPi, 1, [&](Int n) { return n >= row.from ? row.incr : 0; });
        ASSERT_FALSE(r.run.stopped) << r.run.out;
        // NORD moves one stage at a time, DIR back to 0 between stages.
        Int last = row.nc0, changes = 0;
        for (std::size_t n = 0; n < r.nord.size(); ++n) {
            // A command is taken while idle; its switching lasts until every valve
            // has met its next stage's thyristor-voltage zero.
            if (r.nord[n] != last) {
                ASSERT_EQ(r.nord[n] - last, row.incr) << n;
                ASSERT_EQ(r.dir[n], row.incr) << n;
                ++changes;
            }
            last = r.nord[n];
        }
        EXPECT_EQ(changes, 4);
        EXPECT_EQ(last, row.last);
        EXPECT_EQ(r.dir.back(), 0);
        EXPECT_EQ(r.incr.back(), 0);  // refused at the limit
        EXPECT_NEAR(r.q, row.q, row.tol);
    }
    // A command out at 0 stages is refused.
    SvcData d;
    const SvcRun none = run_svc(d, kPi, 1, [](Int) { return -1; }, 10);
    for (Int x : none.incr) EXPECT_EQ(x, 0);
}

TEST(Svc, NoSubStepsStillDrivesTheInterfaceAndTakesItsBlocks) {
    SvcData d;
    d.nsub = 0;
    Int moved = 0, rf = 0, ri = 0;
    Real ccbr = 0.0;
    ModelCase c(stiff_source());
    c.begin([&] { call_svc(d); });
    c.dynamics([&] {
        Int incr = 0, dir = 0, nord = 0;
        PVSRC3(1, 1, 2, 3, 0.0, Logical(true), kVm, kW, 0.0);
        const Int s = NEXC, f = NRTCF, i = NRTCI;
        SVCDYN(1, 4, 5, 6, 0.0, incr, 1, dir, nord, 0);
        moved = NEXC - s, rf = NRTCF - f, ri = NRTCI - i;
        ccbr = CCBR(4, 1) - RTCF(1 + 123) * SVCCOM.VP[0];
    });
    const ModelRun run = c.run(20);
    ASSERT_FALSE(run.stopped) << run.out;
    EXPECT_EQ(moved, 241);
    EXPECT_EQ(rf, 131);
    EXPECT_EQ(ri, 4);
    EXPECT_NEAR(ccbr, 0.0, 1e-12);
}

TEST(Svc, FiringLoopLocksOntoTheTerminalVoltage) {
    SvcData d;
    Real worst = 0.0;
    ModelCase c(stiff_source());
    c.begin([&] { call_svc(d); });
    c.dynamics([&] {
        Int incr = 0, dir = 0, nord = 0;
        PVSRC3(1, 1, 2, 3, 0.0, Logical(true), kVm, kW, 0.0);
        const Int base = NEXC + 2;
        // The TCR blocked: the compensator's small current leaves the terminal
        // voltage's angle that of the source.
        SVCDYN(1, 4, 5, 6, kPi, incr, 1, dir, nord, 0);
        if (TIME >= 0.3)
            worst = std::max(worst, std::fabs(std::remainder(STOR(base + 29) - kW * (TIME + DELT), 2 * kPi)));
    });
    const ModelRun run = c.run(7000);
    ASSERT_FALSE(run.stopped) << run.out;
    EXPECT_LT(worst, 1e-5);
}


TEST(Svcdata, ReactivePowerOfTheSameModelThroughNortonNodes) {
    struct Row {
        Real alpha_deg;
        Int nc0;
        Real q;
    };
    for (const Row row : {Row{0, 0, 105.15}, Row{110, 0, 63.23}, Row{130, 0, 27.63}, Row{180, 0, -0.17},
                          Row{180, 4, -94.15}}) {
        SCOPED_TRACE(row.alpha_deg);
        SvcData d;
        d.nc0 = row.nc0;
        const SvcRun a = run_svc(d, row.alpha_deg * kPi / 180, 1, nullptr, 11000, true);
        ASSERT_FALSE(a.run.stopped) << a.run.out;
        const SvcRun b = run_svc(d, row.alpha_deg * kPi / 180);
        EXPECT_NEAR(a.q, b.q, 0.05);
        EXPECT_NEAR(a.q, row.q, 0.3);
    }
}

TEST(Svcdata, DisabledKeepsItsDampingCircuits) {
    SvcData d;
    const SvcRun r = run_svc(d, 110 * kPi / 180, 0, nullptr, 11000, true);
    ASSERT_FALSE(r.run.stopped) << r.run.out;
    EXPECT_NEAR(-r.psrc, 0.4475, 0.01 * 0.4475);
    EXPECT_NEAR(-r.qsrc, -2.3523, 0.01 * 2.3523);
}

TEST(Svcdata, ReadsElevenLinesAndMeetsTheNetworkAtItsNodes) {
    for (const Real freq : {60.0, 50.0}) {
        SCOPED_TRACE(freq);
        SvcData d;
        d.freq = freq;
        Int moved = 0;
        Real next = 0.0, k1 = 0.0, k2 = 0.0, g = 0.0, kind6 = 0.0, gc = 0.0;
        std::vector<Int> row;
        bool norton = false;
        ModelCase c(older_net(d, " 4242.5\n"));
        c.dynamics([&] {
            PVSRC3(1, 1, 2, 3, 0.0, Logical(true), kVm, kW, 0.0);
            Int incr = 0, dir = 0, nord = 0;
            const Int s = NEXC;
            with_section("p1.dta", "DATADSD:", [&] {
                SVCDATA(1, 1, 2, 3, 2.0, incr, 1, dir, nord, 0, d.kp, d.ki, d.nsub, d.nref, d.mva, d.v1, d.freq,
                        d.xair, d.fknee, d.gsh, d.tflux, d.scale);
                if (TIMEZERO) {
                    RDCMNT();
                    UnitRead rd("TEST", 1, "no twelfth line");
                    rd >> next;
                }
            });
            moved = NEXC - s;
            k1 = STOR(s + 1), k2 = STOR(s + 2);
            gc = STOR(s + 2 + 373);
            g = GNORTON(1, 1);
            if (TIMEZERO) {
                row = {IFCTABI(1, 1), IFCTABI(1, 2), IFCTABI(1, 3), IFCTABI(1, 4), IFCTABI(1, 8), NIFC};
                kind6 = IFCTABR(1, 1);
                norton = ISNORTON(1, 1) && ISNORTON(2, 1) && ISNORTON(3, 1);
            }
        });
        const ModelRun run = c.run(5);
        ASSERT_FALSE(run.stopped) << run.out;
        EXPECT_EQ(moved, 389);
        EXPECT_EQ(next, 4242.5);
        EXPECT_EQ(row, (std::vector<Int>{6, 1, 2, 3, 1, 1}));
        EXPECT_NEAR(kind6 / 0.0350804020 * (freq / 60), 1.0, 2e-9);
        EXPECT_TRUE(norton);
        // The prediction's rotation is that of 60 Hz whatever FREQ.
        const Real cw = 2 * kPi * 60 * 50e-6;
        EXPECT_NEAR(k1, 1 - cw * cw, 1e-15);
        EXPECT_NEAR(k2, cw / std::sqrt(3.0), 1e-17);
        const Real zbase = 115.0 * 115.0 / 100.0;
        EXPECT_EQ(gc, 5 * 50e-6 * (2 * 3.14 * freq) / zbase);
        EXPECT_NEAR(g, gc + 20.0 / (147.0 * zbase), 1e-15);
    }
}

TEST(Svcdata, TooManyStagesPrintBothBoxes) {
    SvcData d;
    d.ncap = 11, d.nc0 = 11;
    Int nord = -1;
    ModelCase c(older_net(d));
    c.dynamics([&] {
        PVSRC3(1, 1, 2, 3, 0.0, Logical(true), kVm, kW, 0.0);
        Int incr = 0, dir = 0;
        call_svcdata(d, kPi, incr, 1, dir, nord);
    });
    const ModelRun run = c.run(3);
    ASSERT_FALSE(run.stopped) << run.out;
    EXPECT_EQ(nord, 10);
    const std::string boxes =
        " ***************************************************\n"
        " * WARNING   WARNING   WARNING   WARNING   WARNING *\n"
        " * ------------------------------------------------*\n"
        " * The maximum number of capacitor stages entered  *\n"
        " * in the eleventh line of SVC data in DATAFILE    *\n"
        " * cannot be greater then 10. Thus, NCAP=10 is set.*\n"
        " ***************************************************\n"
        " ***************************************************\n"
        " * WARNING   WARNING   WARNING   WARNING   WARNING *\n"
        " * ------------------------------------------------*\n"
        " * The initial number of capacitor stages entered  *\n"
        " * in the eleventh line of SVC data in DATAFILE    *\n"
        " * can not be greater then the number of capacitor *\n"
        " * stages NCAP, thus NC0=NCAP is set.              *\n"
        " ***************************************************\n";
    EXPECT_NE(run.out.find(boxes), std::string::npos) << run.out;
}


TEST(Svcdata, SnapshotStartContinuesBitForBit) {
    // Both forms, the older one with a stage switching across the snapshot: the
    // first call of the continued run leaves its storage and injections as the
    // whole run's call of that step did. (The network's own first continued step
    // differs already for the sources alone, so the runs are compared there.)
    constexpr Int kAt = 250;
    for (const bool older : {true, false}) {
        SCOPED_TRACE(older);
        SvcData d;
        std::vector<Real> whole, continued;
        ModelCase c(older ? older_net(d) : stiff_source());
        if (!older) c.begin([&] { call_svc(d); });
        c.dynamics([&] {
            PVSRC3(1, 1, 2, 3, 0.0, Logical(true), kVm, kW, 0.0);
            Int incr = NSTEP >= 100 ? 1 : 0, dir = 0, nord = 0;
            const Int from = NEXC;
            if (older)
                call_svcdata(d, 2.0, incr, 1, dir, nord);
            else
                SVCDYN(1, 4, 5, 6, 2.0, incr, 1, dir, nord, 0);
            if (NSTEP != kAt + 1) return;
            std::vector<Real>& out = STARTMODE == "SNAP" ? continued : whole;
            for (Int k = from + 1; k <= NEXC; ++k) out.push_back(STOR(k));
            for (Int k = 1; k <= 3; ++k) out.push_back(older ? CNORTON(k, 1) : CCBR(3 + k, 1));
            out.push_back(nord), out.push_back(dir);
        });
        const ContinuedRuns r = c.run_continued(600, kAt);
        ASSERT_FALSE(r.whole.stopped) << r.whole.out;
        ASSERT_FALSE(r.continued.stopped) << r.continued.out;
        ASSERT_EQ(whole.size(), older ? 389u + 5 : 241u + 5);
        EXPECT_EQ(continued, whole);
    }
}


// The 60 Hz steady state of the state equations with every TCR valve held at one
// resistance and every TSC valve at one capacitance: (jw - A) X = B VP solved by
// complex elimination; Q from the primary winding currents.
Real phasor_q(const std::vector<Real>& f, Real rv, Real cv, const SvcData& d) {
    using C = std::complex<Real>;
    constexpr Int n = 24;  // i1..i8, vs1..vs6, iL1..iL6, u1..u4
    const Real lt = f[0], rsnb = f[1], cs = f[2], rdis = d.rdis;
    Real A[n][n] = {}, Bv[n][3] = {};
    auto F = [&](Int r, Int c) { return f[8 + 8 * r + c]; };
    auto G = [&](Int r, Int c) { return f[78 + 4 * r + c]; };
    constexpr Int kI = 0, kVs = 8, kIl = 14, kU = 20;
    for (Int r = 0; r < 8; ++r) {
        for (Int c = 0; c < 3; ++c) Bv[kI + r][c] = F(r, c);
        for (Int j = 0; j < 4; ++j) A[kI + r][kU + j] = G(r, j);
    }
    const Real beta = 1.0 / (1.0 + rsnb / rv);
    const Real P = beta / cs, Q = -beta / (cs * rv), R = -rsnb * beta / lt, T = -beta / lt;
    for (Int k = 0; k < 6; ++k) {
        A[kVs + k][kIl + k] = P, A[kVs + k][kVs + k] = Q;
        A[kIl + k][kIl + k] = R, A[kIl + k][kVs + k] = T;
    }
    for (Int g = 0; g < 2; ++g) {
        const Int ua = kU + 2 * g, ub = ua + 1, v = kIl + 3 * g;
        A[v][ua] = 1 / lt;
        A[v + 1][ub] = 1 / lt;
        A[v + 2][ua] = -1 / lt, A[v + 2][ub] = -1 / lt;
    }
    // Equal capacitances: D = 1/(3 C^2).
    const Real dd = 1.0 / (3 * cv * cv);
    const Real u1 = -2 * cv * dd, u2 = cv * dd, u7 = -3 * cv * dd / rdis, u8 = 0.0;
    // Delta: du1 = U1 (i4 + iL1) + U3 (i5 + iL2) + U5 (i6 + iL3) + U7 u1 + U9 u2, etc.
    const Real U[10] = {u1, u2, u2, u1, u2, u2, u7, u8, u8, u7};
    for (Int k = 0; k < 3; ++k) {
        A[kU][kI + 3 + k] += U[2 * k], A[kU][kIl + k] += U[2 * k];
        A[kU + 1][kI + 3 + k] += U[2 * k + 1], A[kU + 1][kIl + k] += U[2 * k + 1];
    }
    A[kU][kU] += U[6], A[kU][kU + 1] += U[8], A[kU + 1][kU] += U[7], A[kU + 1][kU + 1] += U[9];
    const Real W[14] = {cv * dd, cv * dd, -cv * dd, 2 * cv * dd, -2 * cv * dd, cv * dd, cv * dd,
                        -2 * cv * dd, cv * dd, cv * dd, -3 * cv * dd / rdis, 0.0, 0.0, -3 * cv * dd / rdis};
    const Int from[5] = {kI + 6, kI + 7, kIl + 3, kIl + 4, kIl + 5};
    for (Int m = 0; m < 5; ++m) A[kU + 2][from[m]] += W[2 * m], A[kU + 3][from[m]] += W[2 * m + 1];
    A[kU + 2][kU + 2] += W[10], A[kU + 2][kU + 3] += W[12], A[kU + 3][kU + 2] += W[11], A[kU + 3][kU + 3] += W[13];
    // Balanced terminal phasors of Vm sin(wt - 2 pi k/3).
    C vp[3];
    for (Int k = 0; k < 3; ++k) vp[k] = std::polar(kVm, -kPi / 2 - 2 * kPi * k / 3);
    C M[n][n + 1];
    for (Int r = 0; r < n; ++r) {
        for (Int c = 0; c < n; ++c) M[r][c] = C(r == c ? 0.0 : 0.0, r == c ? kW : 0.0) - A[r][c];
        M[r][n] = Bv[r][0] * vp[0] + Bv[r][1] * vp[1] + Bv[r][2] * vp[2];
    }
    for (Int c = 0; c < n; ++c) {
        Int p = c;
        for (Int r = c + 1; r < n; ++r)
            if (std::abs(M[r][c]) > std::abs(M[p][c])) p = r;
        for (Int j = 0; j <= n; ++j) std::swap(M[c][j], M[p][j]);
        for (Int r = 0; r < n; ++r) {
            if (r == c) continue;
            const C m = M[r][c] / M[c][c];
            for (Int j = c; j <= n; ++j) M[r][j] -= m * M[c][j];
        }
    }
    Real q = 0.0;
    for (Int k = 0; k < 3; ++k) q += (0.5 * vp[k] * std::conj(M[k][n] / M[k][k])).imag();
    return q;
}

// The 131 constants that SVC stores for the data.
std::vector<Real> svc_constants(SvcData d) {
    std::vector<Real> f(131);
    ModelCase c(stiff_source());
    c.begin([&] {
        call_svc(d);
        for (Int k = 0; k < 131; ++k) f[k] = RTCF(1 + k);
    });
    c.dynamics([&] {
        Int incr = 0, dir = 0, nord = 0;
        SVCDYN(1, 4, 5, 6, 0.0, incr, 1, dir, nord, 0);
    });
    const ModelRun set_up = c.run(1);
    EXPECT_FALSE(set_up.stopped) << set_up.out;
    return f;
}

TEST(Svc, EndsAgreeWithThePhasorOfTheStateEquations) {
    struct Row {
        Real alpha_deg;
        Int nc0;
        bool on;
        Real q;
    };
    for (const Row row : {Row{0, 0, true, 105.14}, Row{180, 0, false, -0.23}, Row{180, 4, false, -94.24}}) {
        SCOPED_TRACE(row.alpha_deg);
        SvcData d;
        d.nc0 = row.nc0;
        const std::vector<Real> f = svc_constants(d);
        const Real q = phasor_q(f, row.on ? d.ron : d.roff, row.nc0 == 0 ? f[6] : row.nc0 * f[5], d);
        EXPECT_NEAR(q, row.q, 0.01);
        const SvcRun r = run_svc(d, row.alpha_deg * kPi / 180);
        EXPECT_NEAR(r.q, q, 0.15);
    }
}

// Pulses from outside (FIREXT 1) held on in every thyristor: each valve conducts
// whichever way its current flows, a plain reactor. Disabled, the compensator
// clears them at each integration step and its reactors stay blocked.
TEST(Svc, OutsidePulsesFireTheReactorsOnlyWhileEnabled) {
    SvcData d;
    const std::vector<Real> f = svc_constants(d);
    const Real on = phasor_q(f, d.ron, f[6], d), off = phasor_q(f, d.roff, f[6], d);
    for (const Int enab : {1, 0, -1}) {
        SCOPED_TRACE(enab);
        Int left = 0;  // pulses a call left on
        const SvcRun r = run_svc(d, 0.0, enab, nullptr, 11000, false, [&](Int base) {
            for (Int k : {1, 2, 3, 4, 5, 6, 31, 32, 33, 34, 35, 36}) {
                left += STOR(base + k) != 0.0;
                STOR(base + k) = 1.0;
            }
        });
        ASSERT_FALSE(r.run.stopped) << r.run.out;
        EXPECT_NEAR(r.q, enab > 0 ? on : off, 0.15);
        EXPECT_EQ(left, enab > 0 ? 12 * 11000 : 0);
    }
}

TEST(Svc, PartialConductionFollowsTheTcrFundamental) {
    SvcData d;
    const Real q0 = run_svc(d, 0.0).q, q180 = run_svc(d, kPi).q;
    for (const Real deg : {110.0, 125.0, 140.0, 165.0}) {
        SCOPED_TRACE(deg);
        const Real a = deg * kPi / 180 - 1.5 * kW * 50e-6;
        const Real want = q180 + (q0 - q180) * (2 * kPi - 2 * a + std::sin(2 * a)) / kPi;
        EXPECT_NEAR(run_svc(d, deg * kPi / 180).q, want, 0.5);
    }
}


TEST(Svcdata, ReducedMatrixIsInvertedThroughItsTranspose) {
    // With couplings between the star phases the reduced matrix is symmetric only
    // to its last bits (its corner entries subtract in two orders), so which of Lr
    // and its transpose the elimination runs on shows in F. MATINV8 is given Lr
    // itself (column by column) and transposes it for the elimination.
    const Real l[9] = {35.08, 35.08, 35.08, 3.183, 3.183, 3.183, 1.061, 1.061, 1.061};
    Real L[9][9] = {};
    for (Int k = 0; k < 9; ++k) L[k][k] = l[k];
    for (Int k = 0; k < 3; ++k) L[k + 6][k] = 6.0978890154, L[k + 3][k] = 10.54, L[k + 6][k + 3] = 1.7320508;
    L[7][6] = 0.1234567, L[8][6] = 0.2345678, L[8][7] = 0.3456789;
    for (Int r = 0; r < 9; ++r)
        for (Int c = r + 1; c < 9; ++c) L[r][c] = L[c][r];
    std::string lines = "DATADSD:\n";
    char buf[64];
    for (Int r = 0; r < 9; ++r) {
        for (Int c = 0; c < 9; ++c) std::snprintf(buf, sizeof buf, " %.17g", L[r][c]), lines += buf;
        lines += "\n";
    }
    lines += " 0.0572957795131 1000 0.1 0.01 1e6\n 25.1191513718 1e5 4 0 0.276034630\n";
    std::array<Real, 64> lr{}, inv{}, work{};
    for (Int r = 0; r < 8; ++r)
        for (Int c = 0; c < 8; ++c) {
            Real x = L[r][c];
            if (c >= 6) x -= L[r][8];
            if (r >= 6) x -= L[8][c];
            if (r >= 6 && c >= 6) x += L[8][8];
            lr[r + 8 * c] = x;
        }
    std::array<Int, 8> p1{}, p2{};
    ASSERT_NE(MATINV8(lr, inv, 8, work, p1, p2), 0.0);
    const ModelNet net{.nodes = 3, .branches = {" 0 1 RE 0.01 0.0\n 0 2 RE 0.01 0.0\n 0 3 RE 0.01 0.0\n" + lines},
                       .dimensions = " STOR = 800\n"};
    SvcData d;
    std::vector<Real> f;
    ModelCase c(net);
    c.dynamics([&] {
        const Int b = NEXC + 2;
        Int incr = 0, dir = 0, nord = 0;
        call_svcdata(d, 0.0, incr, 1, dir, nord);
        if (TIMEZERO)
            for (Int k = 0; k < 64; ++k) f.push_back(STOR(b + 64 + k));
    });
    ASSERT_FALSE(c.run(1).stopped);
    ASSERT_EQ(f.size(), 64u);
    for (Int r = 0; r < 8; ++r)
        for (Int k = 0; k < 8; ++k) EXPECT_EQ(f[8 * r + k], inv[r + 8 * k]) << r + 1 << "," << k + 1;
}

TEST(Svcdata, SingularWindingMatrixStops) {
    // Lines 1-9 all zeros: the reduced matrix has a zero pivot at once.
    std::string lines = "DATADSD:\n";
    for (Int r = 0; r < 9; ++r) lines += " 0 0 0 0 0 0 0 0 0\n";
    lines += " 0.0572957795131 1000 0.1 0.01 1e6\n 25.1191513718 1e5 4 0 0.276034630\n";
    const ModelNet net{.nodes = 3, .branches = {" 0 1 RE 0.01 0.0\n 0 2 RE 0.01 0.0\n 0 3 RE 0.01 0.0\n" + lines},
                       .dimensions = " STOR = 800\n"};
    SvcData d;
    EXPECT_TRUE(stops_with(net, [&] {
        Int incr = 0, dir = 0, nord = 0;
        call_svcdata(d, 0.0, incr, 1, dir, nord);
    }, "SVC transformer inductance matrix is singular", "SVCDATA"));
}


TEST(Powerelec, AllocateNothingAfterTimeZero) {
    g_news = 0;
    g_counting = true;
    auto probe = std::make_unique<Real>(1.0);
    g_counting = false;
    ASSERT_GT(g_news, 0);  // the counter sees an allocation
    probe.reset();
    g_news = 0;
    long news = 0;
    auto count = [&](const std::function<void()>& call) {
        g_counting = !TIMEZERO;
        call();
        g_counting = false;
        news += g_news;
        g_news = 0;
    };
    {
        // Both compensator forms, firing and switching stages.
        SvcData d;
        ModelNet net = older_net(d);
        net.branches[0] = stiff_source().branches[0] + data_lines(d);
        net.dimensions = " STOR = 800\n RTCF = 200\n RTCI = 10\n";
        ModelCase c(net);
        c.begin([&] { call_svc(d); });
        c.dynamics([&] {
            PVSRC3(1, 1, 2, 3, 0.0, Logical(true), kVm, kW, 0.0);
            Int incr = 1, dir = 0, nord = 0, incr2 = 1, dir2 = 0, nord2 = 0;
            count([&] {
                SVCDYN(1, 4, 5, 6, 2.0, incr, 1, dir, nord, 0);
                // The module's file is open only at time zero (the helper's own
                // std::function is not the model's).
                if (TIMEZERO)
                    call_svcdata(d, 2.0, incr2, 1, dir2, nord2);
                else
                    SVCDATA(1, 1, 2, 3, 2.0, incr2, 1, dir2, nord2, 0, d.kp, d.ki, d.nsub, d.nref, d.mva, d.v1,
                            d.freq, d.xair, d.fknee, d.gsh, d.tflux, d.scale);
            });
        });
        const ModelRun run = c.run(1000);
        EXPECT_FALSE(run.stopped) << run.out;
    }
    {
        // A thyristor in its three forms, fired every cycle.
        ModelCase c({.nodes = 2, .branches = {" 0 1 RE 1e-3 0.0\n 1 2 S\n 2 0 R 10.0\n 1 2 S\n 1 2 S\n"}});
        c.begin([] { PESWITCH_RTC(1, 0, 1e-3, 1e6, 1e5, 1e5, 0.0, 0.0); });
        c.dynamics([&] {
            PVSRC1(1, 1, 0.0, Logical(true), 100.0, kW, 0.0);
            const Int gate = std::fmod(TIME, 1.0 / 60) < 1.0 / 120 ? 1 : 0;
            Int kind = 1;
            count([&] {
                PESWITCH(1, 2, gate, 0.0);
                PESWITCH(1, 4, 1e-3, 1e6, gate, 0.0, kind, 0, 1e5, 1e5, 0.0, 0.0);
                PESWITCH(1, 5, 1e-3, 1e6, gate, 0.0, kind, 1e5, 0.0, 0.0);
            });
        });
        const ModelRun run = c.run(1000);
        EXPECT_FALSE(run.stopped) << run.out;
    }
    EXPECT_EQ(news, 0);
}

}  // namespace
}  // namespace kesta::test
