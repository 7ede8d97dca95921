/*
 * Builds the coefficients of the machine's five current equations and advances those currents by
 * one time step. pm_matrices returns only the non-zero entries as flat lists, and pm_step spreads
 * them over 5 x 5 matrices through the position tables below, so lists and tables must keep the
 * same order. The caller owns the PmState and passes it to pm_step each step, which reads the last
 * angle, inputs and currents from it and leaves the new ones there.
 */
#include "models/machines/pmcore.hpp"

#include "models/machines/park.hpp"
#include "network/solution.hpp"

namespace kesta {

namespace {

constexpr Real kTwoPi = 6.283185307179586;
constexpr Real kHalfPi = 1.5707963267948966;

// Positions (row, column) of the entries of (h/2) A and h B in storage order.
struct Pos {
    int r, c;
};
constexpr std::array<Pos, kPmHalfA> kHalfAPos{{{1, 1}, {1, 2}, {1, 4}, {1, 5}, {2, 1}, {2, 2}, {2, 4}, {2, 5}, {3, 3},
                                               {4, 1}, {4, 2}, {4, 4}, {4, 5}, {5, 1}, {5, 2}, {5, 4}, {5, 5}}};
// Which of them carry the speed.
constexpr std::array<bool, kPmHalfA> kSpeedEntry{false, true,  false, true,  true,  false, true, false, false,
                                                 false, true,  false, true,  true,  false, true, false};
constexpr std::array<Pos, kPmHB> kHBPos{{{1, 1}, {1, 4}, {2, 2}, {2, 5}, {3, 3}, {4, 1}, {4, 4}, {5, 2}, {5, 5}}};

// Column-major index from a one-based position: (2, 1) gives 1, (1, 2) gives 5 and (4, 5) gives
// 23.
constexpr int at(Pos p) { return (p.r - 1) + 5 * (p.c - 1); }

// One correction into 0 .. 2 pi.
Real wrapped(Real a) {
    // A single turn is enough only while the input lies less than one turn outside the range; an
    // angle of 0.5 less pi/2 is -1.0708 and becomes 5.2124.
    if (a > kTwoPi) a -= kTwoPi;
    if (a < 0.0) a += kTwoPi;
    return a;
}

}  // namespace

// Divides by dd, dq and xl, so none may be zero; both callers stop at set-up when one is too
// small.
PmMatrices pm_matrices(const PmData& m, const Real dd, const Real dq, const Real h, const Real w) {
    const Real a1[kPmHalfA] = {
        -m.xkd * m.rs / dd,      m.xkd * m.xq * w / dd,   m.xmd * m.rkd / dd,     m.xkd * m.xmq * w / dd,
        -m.xkq * m.xd * w / dq,  -m.xkq * m.rs / dq,      -m.xkq * m.xmd * w / dq, m.xmq * m.rkq / dq,
        -m.rs / m.xl,            m.xmd * m.rs / dd,       -m.xmd * m.xq * w / dd,  -m.xd * m.rkd / dd,
        -m.xmd * m.xmq * w / dd, m.xmq * m.xd * w / dq,   m.xmq * m.rs / dq,      m.xmq * m.xmd * w / dq,
        -m.xq * m.rkq / dq};
    const Real b[kPmHB] = {m.xkd / dd,  -m.xmd / dd, m.xkq / dq,  -m.xmq / dq, 1.0 / m.xl,
                           -m.xmd / dd, m.xd / dd,   -m.xmq / dq, m.xq / dq};
    PmMatrices r{};
    for (int k = 0; k < kPmHalfA; ++k) r.half_a[k] = 0.5 * h * a1[k];
    for (int k = 0; k < kPmHB; ++k) r.hb[k] = h * b[k];
    return r;
}

void pm_step(const PmMatrices& mat, const Real psi, const Real w, const Real dtheta, const Real (&v)[3], PmState& st,
             Real (&vp)[3], Real (&i)[3], const bool self_reading) {
    vp[0] = v[0] + (v[2] - v[1]) * dtheta;
    vp[1] = v[1] + (v[0] - v[2]) * dtheta;
    vp[2] = v[2] + (v[1] - v[0]) * dtheta;
    // The angle advances before the transform, so that it belongs to the same instant as the
    // predicted voltages.
    st.theta = wrapped(st.theta + dtheta);
    const Real park_angle = wrapped(st.theta - kHalfPi);
    const ParkAngle park(park_angle);

    Real vd, vq, vz;
    park_to_axes(park, vp[0], vp[1], vp[2], vq, vd, vz);
    const Real now[3] = {vd, vq - psi * w, vz};
    Real u[5] = {0, 0, 0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        // The state keeps the new input, not the mean: last 0.2 and now 0.4 give u = 0.3 and store
        // 0.4. Entries 3 and 4 of u stay zero, as the damper circuits have no applied voltage.
        u[k] = (now[k] + st.u[k]) / 2;
        st.u[k] = now[k];
    }

    // M1 = I - (h/2) A, M2 = I + (h/2) A, Bd = h B; x = M1^-1 (M2 x + Bd u).
    std::array<Real, 25> m1{}, m2{}, bd{}, m1inv{}, p{}, q{}, work{};
    std::array<Int, 5> l{}, mcol{};
    for (int k = 0; k < 5; ++k) m1[k * 6] = m2[k * 6] = 1.0;
    for (int k = 0; k < kPmHalfA; ++k) {
        // In the self-reading form the entries already contain w, and scaling here would apply it
        // twice.
        const Real e = kSpeedEntry[k] && !self_reading ? mat.half_a[k] * w : mat.half_a[k];
        m1[at(kHalfAPos[k])] -= e;
        m2[at(kHalfAPos[k])] += e;
    }
    for (int k = 0; k < kPmHB; ++k) bd[at(kHBPos[k])] = mat.hb[k];
    const Int n = 5, nn = 25;
    const Real one = 1.0;
    MATINVT(m1, m1inv, n, nn, work, l, mcol);
    MATMULS(m1inv, m2, n, n, n, p, one);
    MATMULS(m1inv, bd, n, n, n, q, one);
    // x = P x + Q u: the two products, then their sum.
    std::array<Real, 5> x{};
    // The result goes to a separate x because every row needs all five old currents.
    for (int r = 0; r < 5; ++r) {
        Real px = 0.0, qu = 0.0;
        for (int c = 0; c < 5; ++c) {
            px += p[r + 5 * c] * st.x[c];
            qu += q[r + 5 * c] * u[c];
        }
        x[r] = px + qu;
    }
    st.x = x;
    const ParkAngle back = self_reading ? park : ParkAngle(park_angle, ThirdPair::Direct);
    park_to_phases(back, st.x[1], st.x[0], st.x[2], i[0], i[1], i[2]);
}

}  // namespace kesta
