// Saturation curves: the two normalised forms, the monotonic check and the lookup.
//
// A curve is reached through two accessors, px(j) and py(j) for point j = 1..10,
// so the same code serves curves in the classic storage, in the constants and in
// arrays passed by the caller.
#include <cmath>

#include "models/machines/utilities.hpp"
#include "run/messages.hpp"
#include "run/run.hpp"

namespace kesta {

namespace {

constexpr Int kPoints = 10;

Real& P(Int k) { return STOR(NEXC + k); }

// Point j of the curve at offset off in a family reached through word(k).
template <class Word>
auto stored_x(Word word, Int off) {
    return [=](Int j) -> Real& { return word(off + 2 * j - 4); };
}
template <class Word>
auto stored_y(Word word, Int off) {
    return [=](Int j) -> Real& { return word(off + 2 * j - 3); };
}
auto stor_word = [](Int k) -> Real& { return P(k); };
auto rtcf_word = [](Int k) -> Real& { return RTCF(NRTCF + k); };

template <class PX, class PY>
void normalise_ratio(PX px, PY py, Real c, Real e) {
    py(1) = 1.0;
    for (Int j = 2; j <= kPoints && px(j) >= 0.0; ++j) {
        py(j) = py(j) / (px(j) * c);
        px(j) = e * px(j);
    }
}

template <class PX, class PY>
void normalise_excess(PX px, PY py, Real c, Real e) {
    py(1) = 1.0;
    for (Int j = 2; j <= kPoints && px(j) >= 0.0; ++j) py(j) = (py(j) / px(j) - e) / (c - e);
}

// False when the curve turns back: a point's x below, or its y above, the previous one's.
template <class PX, class PY>
bool monotonic(PX px, PY py) {
    for (Int j = 2; j <= kPoints && px(j) >= 0.0; ++j)
        if (px(j) < px(j - 1) || py(j) > py(j - 1)) return false;
    return true;
}

void report_turning_back() { OUTMSG(264, 0, 0, 0, 0.0, 0.0, ""); }

// The lookup; the search for the first x above xin tests points 2..last.
template <class PX, class PY>
void look_up(PX px, PY py, Int last, Real xin, Real& yout, Real& sout) {
    Real x[kPoints + 1], y[kPoints + 1];
    x[1] = px(1);
    y[1] = py(1);
    Int n = 1;  // points before the end marker
    while (n < kPoints) {
        const Real xn = px(n + 1);
        if (xn < 0.0) break;
        ++n;
        x[n] = xn;
        y[n] = py(n);
    }
    if (n < 2) {
        yout = sout = y[1];
        return;
    }
    if (last > n) last = n;
    for (Int j = 2; j <= last; ++j) {
        if (x[j] <= xin) continue;
        const Real xa = x[j - 1], ya = y[j - 1], xb = x[j], yb = y[j];
        yout = (yb - ya) * (xin - xa) / (xb - xa) + ya;
        sout = (yb * xb - ya * xa) / (xb - xa);
        return;
    }
    const Real xa = x[n - 1], ya = y[n - 1], xb = x[n], yb = y[n];
    yout = ya * std::exp(std::log(yb / ya) * (xa - xin) / (xa - xb));
    sout = (yb * xb - ya * xa) / (xb - xa);
}

auto array_point(Real* v) {
    return [=](Int j) -> Real& { return v[j - 1]; };
}

}  // namespace

void SATNORM(const Int& OFF) {
    const auto px = stored_x(stor_word, OFF);
    const auto py = stored_y(stor_word, OFF);
    const Real mark = P(OFF - 1);
    if (!(mark > 0.999 && mark <= 1.001)) {
        const Real c = P(OFF + 1) / P(OFF);
        const Real e = OFF == 63 ? c / P(28) * 1.4142135623730951 : OFF == 83 ? c / (P(27) + P(29)) : 1.0;
        normalise_ratio(px, py, c, e);
    }
    if (!monotonic(px, py)) report_turning_back();
}

void SATNORMX() {
    constexpr Int off = 63;
    if (P(64) >= 0.999 && P(64) < 1.001) return;
    const Real e = P(27);
    const Real c = P(64) / P(63);
    normalise_excess(stored_x(stor_word, off), stored_y(stor_word, off), c, e);
}

void SATNORMP(const Real& BASE, Real* X, Real* Y) {
    const auto px = array_point(X);
    const auto py = array_point(Y);
    if (std::fabs(Y[0] - 1.0) > 0.001) {
        const Real c = Y[1] / X[1];
        normalise_ratio(px, py, c, c / BASE);
    }
    if (!monotonic(px, py)) COMPWARN(COMPINST, COMPMOD, 1, "Saturation Curve not Monotonic");
}

void SATNORMXP(const Real& BASE, Real* X, Real* Y) {
    if (std::fabs(Y[1] - 1.0) <= 0.001) return;
    const Real c = Y[1] / X[1];
    normalise_excess(array_point(X), array_point(Y), c, BASE);
}

void SATLOOK(const Real& XIN, Real& YOUT, Real& SOUT, const Int& OFF) {
    look_up(stored_x(stor_word, OFF), stored_y(stor_word, OFF), kPoints, XIN, YOUT, SOUT);
}

void SATLOOK_RTC(const Real& XIN, Real& YOUT, Real& SOUT, const Int& OFF) {
    look_up(stored_x(rtcf_word, OFF), stored_y(rtcf_word, OFF), kPoints, XIN, YOUT, SOUT);
}

void SATLOOK_RTC2(const Real& XIN, Real& YOUT, Real& SOUT, const Int& OFF) {
    look_up(stored_x(rtcf_word, OFF), stored_y(rtcf_word, OFF), kPoints - 1, XIN, YOUT, SOUT);
}

}  // namespace kesta
