// Machine utilities: the Park transform against the phasor of a balanced set, the
// saturation curves' normal forms and lookups against their closed forms, the
// typical-data classes, and the axis inverse against the matrix it inverts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "models/machines/park.hpp"
#include "models/machines/utilities.hpp"
#include "run/dims.hpp"
#include "run/messages.hpp"
#include "run/run.hpp"
#include "support/testsupport.hpp"

namespace kesta::test {
namespace {

constexpr Real kThird = 2.094395102393195;

// Storage for the routines on the classic block and the constants, each block
// starting away from the first word so that the pointer offsets show.
class Utilities : public ::testing::Test {
protected:
    void SetUp() override {
        allocate_case({{ND_STOR, 300}, {ND_RTCF, 100}});
        NEXC = 17;
        NRTCF = 5;
    }
    static Real& P(Int k) { return STOR(NEXC + k); }
    static Real& R(Int k) { return RTCF(NRTCF + k); }
    // Points (x, y) of a curve at offset off in the classic block or the constants.
    template <std::size_t N>
    static void put_curve(Real& (*word)(Int), Int off, const Real (&xy)[N]) {
        for (std::size_t k = 0; k < N; ++k) word(off - 2 + static_cast<Int>(k)) = xy[k];
    }
};

const std::string kNotMonotonic = " ***WARNING*** SATURATION CURVE NOT MONOTONIC ( MAC100/SQC100 )";

TEST_F(Utilities, ParkOfABalancedSetIsItsPhasorAndEachEntryInvertsTheOther) {
    constexpr Real m = 3.0, phi = 0.7;
    for (const Real theta : {0.0, 1.1, 4.0, 6.2}) {
        Real a = m * std::cos(theta + phi), b = m * std::cos(theta - kThird + phi),
             c = m * std::cos(theta + kThird + phi), d = 0, q = 0, z = 0;
        PARK3PH(a, b, c, d, q, z, theta, 0);  // 0 runs forward here
        EXPECT_NEAR(d, m * std::cos(phi), 1e-14);
        EXPECT_NEAR(q, -m * std::sin(phi), 1e-14);
        EXPECT_NEAR(z, 0.0, 1e-14);
        // With a zero sequence, forward then back returns the phases.
        const Real abc0[3] = {1.25, -0.5, 2.0};
        Real abc[3] = {abc0[0], abc0[1], abc0[2]}, dq0[3] = {};
        PARK3PH(abc[0], abc[1], abc[2], dq0[0], dq0[1], dq0[2], theta, 1);
        abc[0] = abc[1] = abc[2] = 0.0;
        PARK3PH(abc[0], abc[1], abc[2], dq0[0], dq0[1], dq0[2], theta, -1);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(abc[k], abc0[k], 1e-14) << theta;
        Real tr[3] = {abc0[0], abc0[1], abc0[2]}, tdq[3] = {};
        PARKTRANS(tr, tdq, theta, 1);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(tdq[k], dq0[k], 1e-14);
        tr[0] = tr[1] = tr[2] = 0.0;
        PARKTRANS(tr, tdq, theta, 0);  // 0 runs backward here
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(tr[k], abc0[k], 1e-14) << theta;
    }
}

TEST_F(Utilities, ParkTransTakesTheThirdPhaseAtItsOwnAngle) {
    // PARKTRANS writes cos and sin of theta + 2 pi/3 themselves, where PARK3PH forms
    // them as minus the sum of the other two; the two differ in the last bits.
    const Real abc0[3] = {1.25, -0.5, 2.0}, dq00[3] = {0.8, -1.3, 0.05};
    Int differ = 0;
    for (Int k = 0; k < 64; ++k) {
        const Real th = 0.1 * static_cast<Real>(k);
        const Real ca = std::cos(th), cb = std::cos(th - kThird), cc = std::cos(th + kThird);
        const Real sa = std::sin(th), sb = std::sin(th - kThird), sc = std::sin(th + kThird);
        Real abc[3] = {abc0[0], abc0[1], abc0[2]}, dq0[3] = {};
        PARKTRANS(abc, dq0, th, 1);
        const Real d = (ca * abc0[0] + cb * abc0[1] + cc * abc0[2]) * 0.666666666666667;
        const Real q = (sa * abc0[0] + sb * abc0[1] + sc * abc0[2]) * 0.666666666666667;
        const Real z = (abc0[0] + abc0[1] + abc0[2]) * 0.333333333333333;
        differ += (dq0[0] != d) + (dq0[1] != q) + (dq0[2] != z);
        Real back[3] = {}, dq[3] = {dq00[0], dq00[1], dq00[2]};
        PARKTRANS(back, dq, th, 0);
        differ += (back[0] != ca * dq00[0] + sa * dq00[1] + dq00[2]) + (back[1] != cb * dq00[0] + sb * dq00[1] + dq00[2]) +
                  (back[2] != cc * dq00[0] + sc * dq00[1] + dq00[2]);
    }
    EXPECT_EQ(differ, 0);
}

TEST_F(Utilities, LookupInsideAndBeyondACurve) {
    struct Case {
        const char* what;
        Real xin, y, s;
    };
    // (1, 2) - (2, 1), ended at point 3: linear inside, geometric beyond.
    put_curve(&Utilities::P, 40, {1.0, 2.0, 2.0, 1.0, -1.0, -1.0});
    for (const Case k : {Case{"below point 2", 0.5, 2.5, 0.0}, Case{"inside", 1.5, 1.5, 0.0},
                         Case{"beyond", 3.0, 0.5, 0.0}, Case{"far beyond", 4.0, 0.25, 0.0}}) {
        Real y = 0, s = 0;
        SATLOOK(k.xin, y, s, 40);
        EXPECT_NEAR(y, k.y, 1e-15) << k.what;
        EXPECT_NEAR(s, k.s, 1e-15) << k.what;
    }
    // A segment (1, 1) - (2, 0.75): incremental value (0.75 2 - 1)/1 = 0.5.
    put_curve(&Utilities::P, 60, {0.0, 1.0, 1.0, 1.0, 2.0, 0.75, -1.0, 0.0});
    Real y = 0, s = 0;
    SATLOOK(1.5, y, s, 60);
    EXPECT_DOUBLE_EQ(y, 0.875);
    EXPECT_DOUBLE_EQ(s, 0.5);
    // One point only: its y for both, nothing read ahead of the curve.
    P(98) = 123.0;
    put_curve(&Utilities::P, 100, {0.5, 0.9, -1.0, 0.0});
    SATLOOK(2.0, y, s, 100);
    EXPECT_EQ(y, 0.9);
    EXPECT_EQ(s, 0.9);
}

TEST_F(Utilities, TheSecondConstantsLookupContinuesFromPointNine) {
    // Ten points on y = x + 1; between x9 and x10 the first lookup interpolates,
    // the second continues points 9 and 10 geometrically.
    Real xy[20];
    for (int j = 0; j < 10; ++j) xy[2 * j] = j, xy[2 * j + 1] = j + 1.0;
    put_curve(&Utilities::R, 10, xy);
    Real y1 = 0, s1 = 0, y2 = 0, s2 = 0;
    SATLOOK_RTC(8.5, y1, s1, 10);
    SATLOOK_RTC2(8.5, y2, s2, 10);
    EXPECT_DOUBLE_EQ(y1, 9.5);
    EXPECT_NEAR(y2, 9.0 * std::pow(10.0 / 9.0, 0.5), 1e-14);
    EXPECT_DOUBLE_EQ(s1, s2);
    EXPECT_DOUBLE_EQ(s1, 10.0 * 9.0 - 9.0 * 8.0);
    // Nine points (point 10 the end marker): from points 8 and 9.
    R(10 + 16) = -1.0;
    SATLOOK_RTC2(8.5, y2, s2, 10);
    EXPECT_NEAR(y2, 8.0 * std::pow(9.0 / 8.0, 1.5), 1e-14);
    EXPECT_DOUBLE_EQ(s2, 9.0 * 8.0 - 8.0 * 7.0);
    // Below point 9's x both interpolate.
    SATLOOK_RTC2(3.25, y2, s2, 10);
    EXPECT_DOUBLE_EQ(y2, 4.25);
}

TEST_F(Utilities, RatioFormNormalisesOnceWithTheScaleOfItsOffset) {
    // Points (0, 0), (2, 1), (4, 1.5), (8, 2): c = 0.5, y := y/(x c).
    const Real raw[] = {0.0, 0.0, 2.0, 1.0, 4.0, 1.5, 8.0, 2.0, -1.0, 0.0};
    struct Case {
        Int off;
        Real e;
    };
    P(27) = 0.1, P(28) = 2.0, P(29) = 0.15;
    for (const Case k : {Case{40, 1.0}, Case{63, 0.5 / 2.0 * 1.4142135623730951}, Case{83, 0.5 / 0.25}}) {
        put_curve(&Utilities::P, k.off, raw);
        const std::string out = captured([&] {
            SATNORM(k.off);
            SATNORM(k.off);  // carries its mark now: unchanged
        });
        EXPECT_EQ(out, "") << k.off;
        const Real want[] = {0.0, 1.0, 2 * k.e, 1.0, 4 * k.e, 0.75, 8 * k.e, 0.5, -1.0};
        for (Int w = 0; w < 9; ++w) EXPECT_DOUBLE_EQ(P(k.off - 2 + w), want[w]) << k.off << " word " << w;
    }
    // Passed arrays, the scale from BASE.
    Real x[10] = {0, 2, 4, 8, -1}, y[10] = {0, 1, 1.5, 2, 0};
    SATNORMP(0.25, x, y);
    SATNORMP(0.25, x, y);
    const Real wx[] = {0, 4, 8, 16, -1}, wy[] = {1, 1, 0.75, 0.5};
    for (int j = 0; j < 4; ++j) {
        EXPECT_DOUBLE_EQ(x[j], wx[j]) << j;
        EXPECT_DOUBLE_EQ(y[j], wy[j]) << j;
    }
    EXPECT_EQ(x[4], -1.0);
}

TEST_F(Utilities, ACurveThatTurnsBackIsReportedAndStillUsed) {
    // y/x rises from point 3 to 4: the ratio form is not monotonic.
    put_curve(&Utilities::P, 40, {0.0, 0.0, 1.0, 1.0, 2.0, 1.5, 3.0, 3.0, -1.0, 0.0});
    const std::string out = captured([] { SATNORM(40); });
    EXPECT_NE(out.find(kNotMonotonic), std::string::npos) << out;
    EXPECT_DOUBLE_EQ(P(43), 0.75);
    EXPECT_DOUBLE_EQ(P(45), 1.0);
    Real y = 0, s = 0;
    SATLOOK(2.5, y, s, 40);
    EXPECT_DOUBLE_EQ(y, 0.875);
    // A falling x in passed arrays: the warning of the running component.
    SETCOMPID(4, 9);
    Real x[10] = {0, 1, 0.5, -1}, yy[10] = {0, 1, 0.4, 0};
    const std::string warn = captured([&] { SATNORMP(1.0, x, yy); });
    EXPECT_NE(warn.find("***WARN*** Saturation Curve not Monotonic"), std::string::npos) << warn;
}

TEST_F(Utilities, ExcessFormPutsPointTwoAtOne) {
    // Offset 63, e = P(27) = 0.5; points (1, 2), (2, 3): c = 2.
    P(27) = 0.5;
    put_curve(&Utilities::P, 63, {0.0, 0.0, 1.0, 2.0, 2.0, 3.0, -1.0, 0.0});
    SATNORMX();
    SATNORMX();
    EXPECT_EQ(P(62), 1.0);
    EXPECT_EQ(P(64), 1.0);
    EXPECT_DOUBLE_EQ(P(66), (1.5 - 0.5) / (2.0 - 0.5));
    EXPECT_EQ(P(65), 2.0);  // x unchanged
    Real x[10] = {0, 1, 2, -1}, y[10] = {0, 2, 3, 0};
    SATNORMXP(0.5, x, y);
    SATNORMXP(0.5, x, y);
    EXPECT_EQ(y[0], 1.0);
    EXPECT_EQ(y[1], 1.0);
    EXPECT_DOUBLE_EQ(y[2], P(66));
}

TEST_F(Utilities, TypicalDataOfTheThreeClasses) {
    struct Case {
        Real chooser;
        Real p4, p24, p28, p58;
    };
    for (const Case k : {Case{10, 0.424, 0.0767, 1.917, 136.0 / 4}, Case{500, 0.105, 0.066, 3.86, 200.0 / 4},
                         Case{501, 0.0539, 0.015, 6.319, 373.3 / 4}}) {
        for (Int w = 1; w <= 100; ++w) P(w) = 0.0;
        P(24) = -k.chooser;
        P(60) = 4.0;
        const std::string out = captured([] { MOTORTYP(); });
        EXPECT_EQ(out, "") << k.chooser;
        EXPECT_EQ(P(4), k.p4) << k.chooser;
        EXPECT_EQ(P(24), k.p24);
        EXPECT_EQ(P(28), k.p28);
        EXPECT_DOUBLE_EQ(P(58), k.p58);
        if (k.chooser <= 10) {
            EXPECT_EQ(P(63), 0.099);  // both curves as given
            EXPECT_EQ(P(100), 0.642);
            continue;
        }
        // The shared second curve in the ratio form at 83, scale c/(P(27) + P(29)).
        const Real c = 0.286 / 1.196, e = c / (P(27) + P(29));
        EXPECT_EQ(P(82), 1.0);
        EXPECT_DOUBLE_EQ(P(83), e * 1.196);
        EXPECT_DOUBLE_EQ(P(86), 0.4 / (1.82 * c));
        EXPECT_EQ(P(91), -1.0);
        if (k.chooser <= 500) {
            EXPECT_EQ(P(64), 1.0);
            EXPECT_EQ(P(66), 0.984);  // first curve raw
        } else {
            const Real c3 = 0.5 / 0.078;
            EXPECT_EQ(P(62), 1.0);
            EXPECT_DOUBLE_EQ(P(64), 1.0);
            EXPECT_DOUBLE_EQ(P(66), (0.7 / 0.111 - 0.091) / (c3 - 0.091));
        }
    }
}

// The axis matrix of WINDINV's data at off.
void axis_matrix(Int off, Int nw, Real (&a)[3][3]) {
    const Real m = STOR(NEXC + off + 1), s = STOR(NEXC + 54) + m, e = STOR(NEXC + off + 2) + m,
               f = STOR(NEXC + off + 3) + e, g = STOR(NEXC + off + 4) + e;
    const Real full[3][3] = {{s, m, m}, {m, f, e}, {m, e, g}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) a[i][j] = (i < nw && j < nw) ? full[i][j] : 0.0;
}

TEST_F(Utilities, AxisInverseTimesItsMatrixIsTheIdentity) {
    P(54) = 0.08;
    const Real data[] = {1.9, 0.05, 0.07, 0.11};  // m, and the rotor leakages
    for (const Int nw : {2, 3}) {
        for (int k = 0; k < 4; ++k) P(10 + 1 + k) = data[k];
        WINDINV(10, nw);
        Real a[3][3];
        axis_matrix(10, nw, a);
        const Int ix[3][3] = {{13, 14, 15}, {14, 16, 17}, {15, 17, 18}};
        for (int i = 0; i < nw; ++i)
            for (int j = 0; j < nw; ++j) {
                Real sum = 0.0;
                for (int l = 0; l < nw; ++l) sum += a[i][l] * P(10 + ix[l][j]);
                EXPECT_NEAR(sum, i == j ? 1.0 : 0.0, 1e-12) << nw << " " << i << j;
            }
        if (nw == 2) {
            EXPECT_EQ(P(10 + 18), 0.0);
        }
    }
    for (Int w = 23; w <= 28; ++w) P(w) = 7.0;
    WINDINV(10, 4);
    for (Int w = 23; w <= 28; ++w) EXPECT_EQ(P(w), 7.0);
}

TEST_F(Utilities, AxisDerivativesSolveTheWindingEquations) {
    // d axis at 0 (m = P(1)), q axis at 30 (m = P(31)); speed P(30), stator R P(24).
    P(54) = 0.1, P(24) = 0.01, P(30) = 0.98;
    P(5) = 0.02, P(6) = 0.03, P(35) = 0.025, P(36) = 0.035;
    P(7) = 0.9, P(8) = 0.05, P(37) = -0.4, P(38) = 0.02;
    const Real d[] = {2.0, 0.1, 0.12, 0.15}, q[] = {1.8, 0.09, 0.1, 0.2};
    for (int k = 0; k < 4; ++k) P(1 + k) = d[k], P(31 + k) = q[k];
    WINDINV(0, 3);
    WINDINV(30, 3);
    const Real id[3] = {0.3, -0.1, 0.05}, iq[3] = {-0.2, 0.04, 0.02};
    Real dd[3], dq[3];
    Int offd = 0, offq = 30;
    WINDDERIV(id, dd, iq, dq, offd, offq);
    EXPECT_EQ(offd, 13);
    EXPECT_EQ(offq, 43);
    // A dd = ed, B dq = eq with the fluxes of the currents.
    const Real psid = P(1) * (id[0] + id[1] + id[2]) + P(54) * id[0];
    const Real psiq = P(31) * (iq[0] + iq[1] + iq[2]) + P(54) * iq[0];
    const Real ed[3] = {P(7) - P(24) * id[0] - P(30) * psiq, P(8) - P(5) * id[1], -P(6) * id[2]};
    const Real eq[3] = {P(37) - P(24) * iq[0] + P(30) * psid, P(38) - P(35) * iq[1], -P(36) * iq[2]};
    Real a[3][3], b[3][3];
    axis_matrix(0, 3, a);
    axis_matrix(30, 3, b);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(a[i][0] * dd[0] + a[i][1] * dd[1] + a[i][2] * dd[2], ed[i], 1e-12) << i;
        EXPECT_NEAR(b[i][0] * dq[0] + b[i][1] * dq[1] + b[i][2] * dq[2], eq[i], 1e-12) << i;
    }
}

}  // namespace
}  // namespace kesta::test
