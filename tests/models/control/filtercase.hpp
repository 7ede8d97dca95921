// Helpers of the filter and scanner tests: a routine run inside a case (the shared
// work areas are storage arrays), stops checked line by line, and the analogue and
// bilinear Butterworth responses the filters are checked against.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "ctrlcase.hpp"

namespace kesta::test {

// Runs f once, on the time-zero step of a case without a network.
inline void in_case(const std::function<void()>& f) {
    ModelCase c(no_network());
    c.dynamics([&] {
        if (TIMEZERO) f();
    });
    const ModelRun r = c.run(1);
    EXPECT_FALSE(r.stopped) << r.out;
}

// Runs `call` in the dynamics pass of component 5 of module 2 at time step delt and
// checks that it writes `lines` as one component message of class 2, then stops the
// run once under `routine`.
inline void expect_stops(const std::function<void()>& call, const std::vector<std::string>& lines,
                         const std::string& routine, Real delt = kDelt) {
    ModelNet net = no_network();
    net.delt = delt;
    ModelCase c(net);
    c.dynamics([&] {
        SETCOMPID(5, 2);
        call();
    });
    const ModelRun run = c.run(3);
    EXPECT_TRUE(run.stopped);
    std::size_t at = 0;
    for (const std::string& m : lines) {
        at = run.out.find(m, at);
        ASSERT_NE(at, std::string::npos) << m << "\n" << run.out;
        at += m.size();
    }
    EXPECT_NE(run.out.find("ERROR: Abnormal termination of KESTA by " + routine), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Abnormal termination"), run.out.rfind("Abnormal termination"));
}

// B6(s) = sum c_k s^k, the sixth-order Butterworth polynomial.
inline std::complex<Real> butterworth6(std::complex<Real> s) {
    const Real c[7] = {1.0, 3.863703305156273, 7.464101615137755, 9.141620172685641, 7.464101615137755,
                       3.863703305156273, 1.0};
    std::complex<Real> b = 0.0;
    for (int k = 6; k >= 0; --k) b = b * s + c[k];
    return b;
}

// The response to a unit step from step 0 (the input before it 0) of the Butterworth
// low-pass of order n and cut-off wc rad/s, discretised by the bilinear transform
// with step h: a cascade of one section per conjugate pair of analogue poles (and
// one for the real pole of an odd order), from the poles themselves.
inline std::vector<Real> bilinear_butterworth_step(int n, Real wc, Real h, int nsteps) {
    using L = long double;
    const L k = 2.0L / h, w = wc;
    struct Section {
        L b0, b1, b2, a1, a2;  // normalised by a0
        L s1 = 0, s2 = 0;      // transposed direct form II
        L step(L u) {
            const L y = b0 * u + s1;
            s1 = b1 * u - a1 * y + s2;
            s2 = b2 * u - a2 * y;
            return y;
        }
    };
    std::vector<Section> sec;
    for (int m = 1; m <= n / 2; ++m) {
        // w^2/(s^2 + 2 w sin(phi) s + w^2), phi = (2m - 1) pi/(2n).
        const L c = 2.0L * w * std::sin((2.0L * m - 1.0L) * std::numbers::pi_v<L> / (2.0L * n));
        const L a0 = k * k + c * k + w * w;
        sec.push_back({w * w / a0, 2 * w * w / a0, w * w / a0, (2 * w * w - 2 * k * k) / a0, (k * k - c * k + w * w) / a0});
    }
    if (n % 2 == 1) sec.push_back({w / (k + w), w / (k + w), 0.0L, (w - k) / (k + w), 0.0L});
    std::vector<Real> y;
    for (int i = 0; i <= nsteps; ++i) {
        L v = 1.0L;
        for (Section& s : sec) v = s.step(v);
        y.push_back(static_cast<Real>(v));
    }
    return y;
}

}  // namespace kesta::test
