// Numerics of the induction machine: the inductance matrix against matrices built
// by hand, the inverse against the identity, the flux step's order of accuracy on
// one R-L winding, the saturation factor against its curve, and the matrix copy.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>

#include "models/machines/indnumerics.hpp"
#include "run/dims.hpp"
#include "run/messages.hpp"
#include "run/run.hpp"
#include "support/testsupport.hpp"

namespace kesta::test {
namespace {

class Numerics : public ::testing::Test {
protected:
    void SetUp() override {
        allocate_case({{ND_STOR, 300}, {ND_RTCF, 100}});
        NEXC = 9;
        NRTCF = 4;
        TIMEZERO = Logical(true);
    }
};

TEST_F(Numerics, InductanceMatrixOfTwoToFiveWindings) {
    // X1 .. X12 = 1 .. 12, wb 2: L = X/2 by the winding and pair table, e.g. for n 5
    // L(2,2) = (X1 + X3 + X7 + X8 + X9)/2 and L(3,4) = (X1 + X10)/2.
    std::array<Real, 12> x{};
    for (int k = 0; k < 12; ++k) x[static_cast<std::size_t>(k)] = k + 1.0;
    const Real pair[6][6] = {{0}, {0}, {0, 0, 0, 7, 8, 9}, {0, 0, 0, 0, 10, 11}, {0, 0, 0, 0, 0, 12}, {0}};
    for (Int n = 2; n <= 5; ++n) {
        Mat5 l{};
        l.fill(-7.0);
        LMATFILL(x.data(), 2.0, l.data(), n);
        for (Int r = 1; r <= 5; ++r)
            for (Int c = 1; c <= 5; ++c) {
                if (r > n || c > n) {
                    EXPECT_EQ(at5(l.data(), r, c), -7.0) << n;  // outside n x n: untouched
                    continue;
                }
                const Int p = std::min(r, c), q = std::max(r, c);
                Real want = 1.0;  // X1
                if (r == c) {
                    want += x[static_cast<std::size_t>(r)];  // its leakage X(w + 1)
                    for (Int o = 2; o <= n; ++o)
                        if (o != r && r >= 2) want += pair[std::min(r, o)][std::max(r, o)];
                } else if (p >= 2) {
                    want += pair[p][q];
                }
                EXPECT_DOUBLE_EQ(at5(l.data(), r, c), want / 2.0) << n << " (" << r << "," << c << ")";
            }
    }
}

// Every element of G A - I below tol.
void expect_inverse(const Mat5& a, const Mat5& g, Int n, const char* what) {
    for (Int r = 1; r <= n; ++r)
        for (Int c = 1; c <= n; ++c) {
            Real s = 0.0;
            for (Int k = 1; k <= n; ++k) s += at5(g.data(), r, k) * at5(a.data(), k, c);
            EXPECT_NEAR(s, r == c ? 1.0 : 0.0, 1e-13) << what << " (" << r << "," << c << ")";
        }
}

TEST_F(Numerics, InverseTimesTheMatrixIsTheIdentity) {
    const std::array<Real, 12> x{3.0, 0.1, 0.1, 0.12, 0.15, 0.2, 0.01, 0.02, 0.03, 0.04, 0.05, 0.06};
    for (Int n = 2; n <= 5; ++n) {
        Mat5 a{}, g{};
        LMATFILL(x.data(), 376.99111843077515, a.data(), n);
        MATINV5(a.data(), g.data(), n);
        expect_inverse(a, g, n, "inductance matrix");
    }
    // A zero first pivot with a positive entry below it: one row exchange.
    Mat5 a{}, g{};
    const Real m[3][3] = {{0.0, 2.0, 1.0}, {-1.0, 0.5, 0.0}, {3.0, 1.0, 4.0}};
    for (Int r = 1; r <= 3; ++r)
        for (Int c = 1; c <= 3; ++c) at5(a.data(), r, c) = m[r - 1][c - 1];
    MATINV5(a.data(), g.data(), 3);
    expect_inverse(a, g, 3, "row exchange");
}

TEST_F(Numerics, AZeroPivotWithOnlyNegativeEntriesBelowStops) {
    // Regular ([[0, 1], [-1, 0]] has the inverse [[0, -1], [1, 0]]) but refused.
    Mat5 a{}, g{};
    at5(a.data(), 1, 2) = 1.0;
    at5(a.data(), 2, 1) = -1.0;
    SETCOMPID(5, 2);
    const StopOutcome o = capture_stop([&] { MATINV5(a.data(), g.data(), 2); });
    EXPECT_TRUE(o.stopped);
    EXPECT_NE(o.out.find(" ***INFO*** Unable to find the inverse of the matrix[           5:           2]"),
              std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find("Abnormal termination of KESTA by INDUCMC"), std::string::npos) << o.out;
}

// One R-L winding on the stator, psi' = v - R psi/L from rest, to T, in the d axis
// (L = 1/Gamma) and in the zero sequence (L = X2/WB, i0 = WB psi0/X2): the errors of
// the flux step against exp.
struct FluxErrors {
    Real d, zero;
};
FluxErrors flux_errors(Real delt) {
    DELT = delt;
    constexpr Real r = 1.0, l = 0.01, x2 = 0.02, wb = 1.0, v = 2.0, T = 0.01;
    Mat5 g{};
    at5(g.data(), 1, 1) = 1.0 / l;
    at5(g.data(), 2, 2) = 1.0;
    const Real rr[5] = {r, 0.0}, vp[3] = {v, 0.0, v};
    Real psid[5] = {}, psiq[5] = {}, psi0 = 0.0;
    const Int steps = static_cast<Int>(std::lround(T / delt));
    for (Int k = 0; k < steps; ++k) {
        const Real dd[5] = {v - r * psid[0] / l, 0.0}, dq[5] = {}, d0 = v - r * wb * psi0 / x2;
        FLUXSTEP(rr, x2, g.data(), psid, psiq, psi0, dd, dq, d0, 0.0, vp, wb, 0.0, 0.0, 2);
    }
    auto exact = [&](Real ll) { return v * ll / r * (1.0 - std::exp(-r / ll * T)); };
    return {std::fabs(psid[0] - exact(l)), std::fabs(psi0 - exact(x2 / wb))};
}

TEST_F(Numerics, FluxStepIsOfSecondOrder) {
    const FluxErrors e1 = flux_errors(1e-3), e2 = flux_errors(5e-4);
    EXPECT_GT(e1.d, 0.0);
    EXPECT_NEAR(e1.d / e2.d, 4.0, 0.3);
    EXPECT_GT(e1.zero, 0.0);
    EXPECT_NEAR(e1.zero / e2.zero, 4.0, 0.3);
}

TEST_F(Numerics, SaturationFactorIsTheCurveOverItsFirstSegment) {
    // (0,0), (1,1), (2,1.5), (4,2): 1 up to x 1, then (y_i + s_i (X - x_i))/X.
    const Real curve[] = {0, 0, 1, 1, 2, 1.5, 4, 2, -1};
    for (int k = 0; k < 9; ++k) STOR(NEXC + 86 + k) = curve[k], RTCF(NRTCF + 23 + k) = curve[k];
    struct Case {
        Real x, f;
    };
    for (const Case c : {Case{0.5, 1.0}, Case{1.0, 1.0}, Case{1.5, 0.833333333333333}, Case{3.0, 0.583333333333333},
                         Case{6.0, 0.416666666666667}}) {
        Real f = 0.0, g = 0.0;
        SATFACT(c.x, f, 1);
        SATFACT_RTC(c.x, g, 23);
        EXPECT_NEAR(f, c.f, 1e-15) << c.x;
        EXPECT_EQ(f, g) << c.x;
    }
    // Two points, or the point (0, 0) alone: never saturated.
    STOR(NEXC + 110) = 0, STOR(NEXC + 111) = 0, STOR(NEXC + 112) = -1;
    Real f = 0.0;
    SATFACT(5.0, f, 2);
    EXPECT_EQ(f, 1.0);
}

TEST_F(Numerics, ABadCurveStopsAtTimeZeroOnly) {
    struct Case {
        const char* what;
        std::array<Real, 9> curve;
    };
    const std::string lines =
        " ERROR in saturation data\n First point need to be 0,0 and Second point\n should be in the unsaturated region\n"
        " Points should be entered in ascending order.\n";
    SETCOMPID(5, 2);
    for (const Case& c : {Case{"first point off 0,0", {0.1, 0, 1, 1, -1}}, Case{"x not ascending", {0, 0, 2, 1, 1, 2, -1}},
                         Case{"y not ascending", {0, 0, 1, 1, 2, 1, -1}}, Case{"empty", {-1}}}) {
        SCOPED_TRACE(c.what);
        for (int k = 0; k < 9; ++k) STOR(NEXC + 86 + k) = c.curve[static_cast<std::size_t>(k)],
                                    RTCF(NRTCF + 43 + k) = c.curve[static_cast<std::size_t>(k)];
        Real f = 0.0;
        TIMEZERO = Logical(true);
        const StopOutcome a = capture_stop([&] { SATFACT(0.5, f, 1); });
        EXPECT_TRUE(a.stopped);
        EXPECT_NE(a.out.find(lines), std::string::npos) << a.out;
        EXPECT_NE(a.out.find("Abnormal termination of KESTA by INDUCMC"), std::string::npos) << a.out;
        allocate_case({{ND_STOR, 300}, {ND_RTCF, 100}});
        for (int k = 0; k < 9; ++k) RTCF(NRTCF + 43 + k) = c.curve[static_cast<std::size_t>(k)];
        const StopOutcome b = capture_stop([&] { SATFACT_RTC(0.5, f, 43); });
        EXPECT_TRUE(b.stopped);
        EXPECT_NE(b.out.find(" ***INFO*** ERROR in saturation data[           5:           2]\n"), std::string::npos)
            << b.out;
        EXPECT_EQ(b.out.find("First point"), std::string::npos) << b.out;
        allocate_case({{ND_STOR, 300}, {ND_RTCF, 100}});
        for (int k = 0; k < 9; ++k) RTCF(NRTCF + 43 + k) = c.curve[static_cast<std::size_t>(k)];
        TIMEZERO = Logical(false);
        const StopOutcome later = capture_stop([&] { SATFACT_RTC(0.5, f, 43); });
        EXPECT_FALSE(later.stopped) << later.out;
    }
}

TEST_F(Numerics, MatrixCopyRunsInRowOrder) {
    Mat5 m{};
    for (Int i = 1; i <= 3; ++i)
        for (Int j = 1; j <= 3; ++j) at5(m.data(), i, j) = 10.0 * i + j;
    STORMAT(m.data(), 40, 1, 3);
    for (Int k = 1; k <= 9; ++k) EXPECT_EQ(STOR(NEXC + 40 + k), 10.0 * ((k - 1) / 3 + 1) + ((k - 1) % 3 + 1)) << k;
    Mat5 back{};
    STORMAT(back.data(), 40, 0, 3);
    EXPECT_EQ(back, m);
}

// The work matrices hold five windings per axis: a larger count stops each
// routine before it reaches past them. The caller's matrices here are large
// enough for six, so what is checked is the routines' own work.
TEST_F(Numerics, MoreThanFiveWindingsPerAxisStop) {
    std::array<Real, 64> x{}, a{}, g{}, psid{}, psiq{}, dd{}, dq{}, r{};
    x.fill(1.0);
    for (Int k = 1; k <= 5; ++k) at5(a.data(), k, k) = 1.0;
    const Real vp[3] = {0.0, 0.0, 0.0};
    Real psi0 = 0.0;
    const Int n = 6;
    const struct {
        const char* name;
        std::function<void()> call;
    } cases[] = {
        {"LMATFILL", [&] { LMATFILL(x.data(), 1.0, g.data(), n); }},
        {"MATINV5", [&] { MATINV5(a.data(), g.data(), n); }},
        {"FLUXSTEP",
         [&] { FLUXSTEP(r.data(), 0.1, g.data(), psid.data(), psiq.data(), psi0, dd.data(), dq.data(), 0.0, 1.0, vp,
                        1.0, 0.0, 0.0, n); }},
        {"STORMAT", [&] { STORMAT(g.data(), 40, 0, n); }},
    };
    SETCOMPID(5, 2);
    for (const auto& c : cases) {
        const StopOutcome o = capture_stop(c.call);
        EXPECT_TRUE(o.stopped) << c.name;
        const std::string line =
            " ***INFO*** Number of windings per axis must be 5 or fewer, not 6[           5:           2]";
        EXPECT_NE(o.out.find(line), std::string::npos) << c.name << "\n" << o.out;
        EXPECT_NE(o.out.find("Abnormal termination of KESTA by INDUCMC"), std::string::npos) << c.name;
    }
}

}  // namespace
}  // namespace kesta::test
