// UMEC transformers from nameplate data: the core quantities they write, the
// open- and short-circuit figures of the resulting magnetic circuit, and their
// checks and stops.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "models/transformers/transformers.hpp"
#include "support/reference.hpp"
#include "run/run.hpp"
#include "support/modelcase.hpp"

namespace kesta::test {
namespace {

// A magnetic-circuit record of n windings to ground on nodes 1..n, core type ct
// of m branches, curve enabled; `setup` runs as the begin routine.
ModelRun umec_case(Int n, Int m, Int ct, std::function<void()> setup) {
    // The winding rows carry 1 for both turns and leakage. These are only starting values, which
    // the UMEC_TF routine under test replaces in TRUMECWDG with figures from the nameplate.
    std::string branches, section = std::to_string(n) + " 1 /\n";
    for (Int k = 1; k <= n; ++k) {
        branches += " " + std::to_string(k) + " 0 R 1000\n";
        section += " " + std::to_string(k) + " 0 1 1\n";
    }
    section += " 1 1 1 1 1 1 1\n 1 1\n 0 /\n 0 " + std::to_string(m) + " " + std::to_string(ct) + "\n";
    ModelCase c({.nodes = n,
                 .branches = {branches + "TRANSFORMERS:\n" + section},
                 .dimensions = " WINDINGS = 6\n TRAFOS = 1\n"});
    // The routine runs inside c.run, before this function returns, so a caller's lambda may safely
    // capture its own locals by reference.
    c.begin(std::move(setup));
    return c.run(1);
}

// Point k of the curve keeps H in field 8+k and B in field 18+k. This gives (1, 1) and (2, 1.2),
// then zeros from point 3 on. Clearing all the fields first matters because the UMEC_TF routines
// scale the curve in place, so a second call without a reset would scale scaled values.
void unit_curve() {
    for (Int f = 1; f <= 28; ++f) UMECIN(f) = 0.0;
    UMECIN(9) = 1;
    UMECIN(19) = 1;
    UMECIN(10) = 2;
    UMECIN(20) = 1.2;
    UMECIN(18) = 20;  // point 10, after the curve's end: converted all the same
    UMECIN(28) = 1.3;
}

TEST(UmecTf, TwoWindingCircuitGivesItsNameplateFigures) {
    // 100 MVA, 50 Hz, 230/115 kV, XL 0.1, IM 1, AR = LR = 1: the inductances of
    // the magnetic circuit, L = Gamma^-1 with Gamma = (2/DELT) TRWMAT2.
    const ModelRun r = umec_case(2, 5, 3, [] {
        unit_curve();
        UMEC_TF_2WDG(1, 100, 50, 0.1, 230, 115, 1, 1, 1);
        Mat g(2, std::vector<double>(2));
        // TRWMAT2 holds DELT/2 times Gamma, so the factor is divided out before inverting.
        for (Int i = 1; i <= 2; ++i)
            for (Int j = 1; j <= 2; ++j) g[i - 1][j - 1] = 2 / DELT * TRWMAT2(i, j, 1);
        const Mat l = inverse(g);
        // In kV, kA and ohms: rated current 100/230 = 0.4348 and base impedance 230²/100 = 529.
        const double w = 100 * std::numbers::pi, i1 = 100.0 / 230, z1 = 230 * 230 / 100.0;
        // Open circuit: with winding 2 carrying no current, winding 1 sees l[0][0] alone, and its
        // current as a percentage of rated must come out near IM = 1.
        EXPECT_NEAR(230 / (w * l[0][0]) / i1 * 100, 0.9997, 1e-3 * 0.9997);
        // Short circuit: holding winding 2 at zero voltage eliminates its current, which leaves
        // L11 - L12 L21 / L22 at winding 1. Per unit this must be close to XL = 0.1.
        EXPECT_NEAR(w * (l[0][0] - l[0][1] * l[1][0] / l[1][1]) / z1, 0.09996, 1e-3 * 0.09996);
        // Open-circuit voltage ratio L21/L11, normalised by 115/230. It falls slightly short of 1
        // because the leakage flux of winding 1 does not link winding 2.
        EXPECT_NEAR(l[1][0] / l[0][0] * 230 / 115, 0.9995, 1e-3 * 0.9995);
    });
    EXPECT_FALSE(r.stopped) << r.out;
}

TEST(UmecTf, EachRoutineScalesItsCurveAndSetsItsCore) {
    // MVA 100, V1 = 10 kV, 50 Hz, AR = LR = 1 (LY = AY = 1 three-phase): H scales
    // by hs = 14.142 V1 I1/(2 + Ly), B by bs = 1414.2/w; the first point is (1, 1).
    const double w = 100 * std::numbers::pi, bs = 1414.2135623730949 / w, xl = 0.1;
    // Half of XL goes to each winding: 0.1 / (2 · 314.16 · 100) = 1.59e-6.
    const double leak = xl / (2 * w * 100);
    struct Case {
        const char* name;
        Int n, m, ct;
        std::function<void()> call;
        // ly is expected in UMECIN(4), hs is the factor on H, and leak1 is the leakage expected in
        // every winding.
        double ly, hs, leak1;
        std::vector<double> fields5to7;
    };
    const double i3 = 100.0 / 30;  // phase current of the three-phase bank
    // For the two-winding unit V1 I1 is the full 100 MVA, so hs = 14.142 · 100 / 4 = 353.6. The
    // three-phase bank has a third of that per phase, giving 117.9 for core 1 and three times the
    // leakage. Core 2 divides by 3, although its field 4 is 2 as well.
    const std::vector<Case> cases = {
        {"UMEC_TF_2WDG", 2, 5, 3, [=] { UMEC_TF_2WDG(1, 100, 50, xl, 10, 5, 1, 1, 1); }, 2,
         14.14213562373095 * 100 / 4, leak, {0, 0, 0}},
        {"UMEC_TF_3WDG form A", 3, 7, 4, [=] { UMEC_TF_3WDG(1, 100, 50, xl, 10, 5, 2, 1, 1, 1); }, 1,
         14.14213562373095 * 100 / 3, leak, {0, 0, 0}},
        {"UMEC_TF_3WDG form B", 3, 7, 4, [=] { UMEC_TF_3WDG(1, 100, 50, xl, xl, xl, 10, 5, 2, 1, 1, 1); }, 1,
         14.14213562373095 * 100 / 3, leak, {0, 0, 0}},
        {"UMEC_TF_4WDG", 4, 9, 5, [=] { UMEC_TF_4WDG(1, 100, 50, xl, 10, 5, 2, 1, 1, 1, 1); }, 2,
         14.14213562373095 * 100 / 4, leak, {0, 0, 0}},
        {"UMEC_TF_3P2W core 1", 6, 17, 1, [=] { UMEC_TF_3P2W(1, 1, 100, 50, xl, 10, 5, 1, 1, 1, 2, 4); }, 2,
         14.14213562373095 * 10 * i3 / 4, xl * 3 / (2 * w * 100), {1, 1, xl * 3 / (2 * w * 100)}},
        {"UMEC_TF_3P2W core 2", 6, 19, 2, [=] { UMEC_TF_3P2W(1, 2, 100, 50, xl, 10, 5, 1, 1, 1, 2, 4); }, 2,
         14.14213562373095 * 10 * i3 / 3, xl * 3 / (2 * w * 100), {0.25, 1, xl * 3 / (2 * w * 100)}},
    };
    for (const Case& c : cases) {
        const ModelRun r = umec_case(c.n, c.m, c.ct, [&] {
            unit_curve();
            c.call();
            EXPECT_NEAR(UMECIN(9), c.hs, 1e-12 * c.hs) << c.name;
            EXPECT_NEAR(UMECIN(19), bs, 1e-14) << c.name;
            EXPECT_NEAR(UMECIN(10), 2 * c.hs, 2e-12 * c.hs) << c.name;
            EXPECT_NEAR(UMECIN(20), 1.2 * bs, 1e-14) << c.name;
            // Point 3 is zero in both H and B and must stay zero after scaling.
            EXPECT_EQ(UMECIN(11), 0.0) << c.name;
            EXPECT_NEAR(UMECIN(18), 20 * c.hs, 20e-12 * c.hs) << c.name;
            EXPECT_NEAR(UMECIN(28), 1.3 * bs, 1e-14) << c.name;
            EXPECT_EQ(UMECIN(4), c.ly) << c.name;
            for (Int f = 5; f <= 7; ++f)
                EXPECT_NEAR(UMECIN(f), c.fields5to7[static_cast<std::size_t>(f - 5)], 1e-18) << c.name << f;
            for (Int k = 1; k <= c.n; ++k) EXPECT_NEAR(TRUMECWDG(k, 2), c.leak1, 1e-12 * c.leak1) << c.name << k;
            // The second winding's rated voltage in kV serves as its turns.
            EXPECT_EQ(TRUMECWDG(2, 1), 5.0) << c.name;
            // The transformer's own table must receive the curve after scaling, not the raw
            // points.
            EXPECT_EQ(TRBHH(1, 1), UMECIN(9)) << c.name;  // installed
        });
        EXPECT_FALSE(r.stopped) << c.name << r.out;
    }
    // Form B: each arm of the leakage star over c = MVA w, w formed first.
    ModelRun rb = umec_case(3, 7, 4, [] {
        // With 0.1, 0.12 and 0.08 the arms are 0.07, 0.03 and 0.05. Each pair adds back to one of
        // the inputs: 0.07 + 0.03 = 0.1, 0.07 + 0.05 = 0.12 and 0.03 + 0.05 = 0.08.
        unit_curve();
        UMEC_TF_3WDG(1, 40, 50, 0.1, 0.12, 0.08, 10, 5, 2, 1, 1, 1);
        // The comparisons below are exact, so the grouping here and the order of the terms count:
        // another order could round differently in the last bit.
        const double c = 40 * (6.283185307179586 * 50);
        EXPECT_EQ(TRUMECWDG(1, 2), (0.1 + 0.12 - 0.08) / 2 / c);
        EXPECT_EQ(TRUMECWDG(2, 2), (0.1 - 0.12 + 0.08) / 2 / c);
        EXPECT_EQ(TRUMECWDG(3, 2), (0.12 - 0.1 + 0.08) / 2 / c);
    });
    EXPECT_FALSE(rb.stopped) << rb.out;
    // Three-phase: a point of no current keeps its flux and gets H = bs/s0.
    const ModelRun r = umec_case(6, 17, 1, [=] {
        // The first two points are then overwritten with (0, 0.5) and (1, 1), so the curve starts
        // with flux at zero current. With bs = 4.502 the first point becomes H = 1.125, B = 2.251.
        unit_curve();
        UMECIN(9) = 0;
        UMECIN(19) = 0.5;
        UMECIN(10) = 1;
        UMECIN(20) = 1;
        UMEC_TF_3P2W(1, 1, 100, 50, xl, 10, 5, 1, 1, 1, 2, 4);
        EXPECT_NEAR(UMECIN(9), bs / 4, 1e-14);
        EXPECT_NEAR(UMECIN(19), 0.5 * bs, 1e-14);
    });
    EXPECT_FALSE(r.stopped) << r.out;
}

TEST(UmecTf, ChecksStopAfterAllOrAtTheFirst) {
    struct Case {
        const char* name;
        Int n, m, ct;
        std::function<void()> call;
        std::vector<std::string> lines;
        // True where the routine must stop at its first failed check, false where the listed lines
        // are all it has to print.
        bool only_first;
        std::string stopper;
    };
    // Both the two-winding case and form A get a zero MVA and a zero voltage. The former must
    // report every bad value before stopping, the latter the MVA alone. The last case calls a
    // four-winding routine on a record of three.
    const std::vector<Case> cases = {
        {"UMEC_TF_2WDG", 2, 5, 3, [] { UMEC_TF_2WDG(1, 0, 50, 0.1, 0, 5, 1, 0, 1); },
         {"***INFO*** Unrealistic Transformer MVA Rating.", "***INFO*** Unrealistic Transformer Voltage Rating.",
          "***INFO*** Unrealistic Ratio of Area or Length."},
         false, "UMEC_TF_2WDG"},
        {"UMEC_TF_3WDG form A", 3, 7, 4, [] { UMEC_TF_3WDG(1, 0, 50, 0.1, 0, 5, 2, 1, 1, 1); },
         {"***WARN*** Unrealistic Transformer MVA Rating."}, true, "UMEC_TF_3WDG"},
        {"UMEC_TF_3P2W without outer limbs", 6, 17, 1,
         [] { UMEC_TF_3P2W(1, 1, 100, 50, 0.1, 10, 5, 1, 1, 1, 0, 4); },
         {"***INFO*** Unrealistic Ratio of Area or Length."}, false, "UMEC_TF_3P2W"},
        {"winding count", 3, 7, 4, [] { UMEC_TF_4WDG(1, 100, 50, 0.1, 10, 5, 2, 1, 1, 1, 1); },
         {"***INFO*** Transformer 1 has 3 windings in the table, not the 4 of UMEC_TF_4WDG"}, false,
         "UMEC_TF_4WDG"},
    };
    for (const Case& c : cases) {
        const ModelRun r = umec_case(c.n, c.m, c.ct, c.call);
        EXPECT_TRUE(r.stopped) << c.name;
        std::size_t at = 0;
        for (const std::string& l : c.lines) {
            // Searching from the previous match checks the order of the messages too. Once one is
            // not found, at is npos and the later searches fail as well.
            at = r.out.find(l, at);
            EXPECT_NE(at, std::string::npos) << c.name << ": " << l << "\n" << r.out;
        }
        if (c.only_first) {
            // The zero voltage in this case would have been reported had the checks gone on.
            EXPECT_EQ(r.out.find("Voltage Rating"), std::string::npos) << r.out;
        }
        // The termination line must name the routine that was called, which shows that the stop
        // came from its own checks.
        EXPECT_NE(r.out.find("ERROR: Abnormal termination of KESTA by " + c.stopper), std::string::npos) << r.out;
    }
}

}  // namespace
}  // namespace kesta::test
