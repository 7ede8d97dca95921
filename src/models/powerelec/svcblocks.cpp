// Building blocks of the static var compensators.
//
// State model (SVCDERIV): the winding currents i1..i8 follow di/dt = F(:,1..3) VP +
// G u with F the inverse of the reduced winding inductance matrix and u the four
// secondary state voltages; each TCR valve k is a snubber (voltage vsk) across a
// thyristor pair of resistance RVk, in series with its reactor (current iLk), and
// each TSC valve a capacitance CVk whose group of three is a delta: the
// capacitor-voltage coefficients U, W hold the group's charge balance.
//
// Phase-locked loops (SVCFIRE, PLL3PH): the alpha-beta components of the phase
// voltages give the error e = beta sin(theta) + alpha cos(theta); a PI on e trims
// the angular speed, held within 0.8 to 1.2 of nominal, and theta advances by
// omega DELT each step, kept in [0, 2 pi).
//
// Saturation (FLUXSAT): the flux y integrates 2 pi f 1.225 VIN/VBASE with a decay
// 1/TFLUX by the trapezoidal rule; beyond the knee the current is the air-core
// slope (1/XAIR - 0.001) times the excess, in units of IBASE.
#include "models/powerelec/svcblocks.hpp"

#include <cmath>
#include <numbers>
#include <string>

#include "models/contract.hpp"
#include "models/control/classic.hpp"
#include "network/solution.hpp"
#include "run/run.hpp"

namespace kesta {

namespace {

constexpr Real kTwoPi = 2.0 * std::numbers::pi;
constexpr Real kPi = std::numbers::pi;
constexpr Real kAlpha = 0.816496580927726, kBeta = 0.707106781186548;  // alpha-beta factors
constexpr Real kLoopFreq = 60.0;  // the compensator's loop runs about 60 Hz
constexpr Real kLoopSpeed = kTwoPi * kLoopFreq;
enum : Int { kTheta = 29, kIntegrator = 30, kPulses1 = 1, kPulses2 = 31 };

// The angle taken into [0, 2 pi) by one correction.
Real wrap(Real x) {
    if (x < 0.0) return x + kTwoPi;
    if (x >= kTwoPi) return x - kTwoPi;
    return x;
}

// One step of a PI loop on the angle at slots kTheta, kIntegrator of the block at
// base, for the error e: speed(z) is the unlimited angular speed from the new
// integrator value (each loop sums its terms in its own order), held within 0.8 to
// 1.2 of 2 pi f0 (each limit formed from the left: 1.2 (2 pi f0) differs in its
// last bit).
template <class Speed>
void loop_step(Int base, Real e, Real f0, Speed speed) {
    Real& z = STOR(base + kIntegrator);
    Real& theta = STOR(base + kTheta);
    z += DELT * e;
    const Real w = HARDLIM(0.8 * kTwoPi * f0, 1.2 * kTwoPi * f0, speed(z));
    theta += w * DELT;
    if (theta >= kTwoPi) theta -= kTwoPi;
}

}  // namespace

void THYRTOGGLE(const Real& I, const Real& PULSE, Real& R, const Real& RON, const Real& ROFF, Int& EVENT) {
    EVENT = 0;
    if (std::fabs(R - RON) <= 1e-6) {
        if (I < 0.0) {
            R = ROFF;
            EVENT = -1;
        }
    } else if (std::fabs(R - ROFF) <= 1e-6) {
        if (PULSE > 0.5 && I > 0.0) {
            R = RON;
            EVENT = 1;
        }
    }
}

void SVCDERIV(std::span<const Real, 3>, std::span<const Real, 5> IW, std::span<const Real, 6> VS,
              std::span<const Real, 6> IL, std::span<const Real, 4> U, std::span<Real, 3> DIP,
              std::span<Real, 5> DIW, std::span<Real, 6> DVS, std::span<Real, 6> DIL, std::span<Real, 4> DU) {
    const SvcCom& c = SVCCOM;
    for (Int r = 0; r < 8; ++r) {
        // The terminal sum and the state-voltage sum, each on its own, then added.
        Real a = 0.0, b = 0.0;
        for (Int k = 0; k < 3; ++k) a += c.F[r][k] * c.VP[k];
        for (Int j = 0; j < 4; ++j) b += c.G[r][j] * U[j];
        const Real d = a + b;
        if (r < 3)
            DIP[r] = d;
        else
            DIW[r - 3] = d;
    }
    for (Int k = 0; k < 6; ++k) DVS[k] = c.P[k] * IL[k] + c.Q[k] * VS[k];
    // Reactor k of a group sees its winding's state voltage (the third the negative
    // sum of the two), divided by LT in H.
    for (Int g = 0; g < 2; ++g) {
        const Real ua = U[2 * g], ub = U[2 * g + 1];
        const Real drive[3] = {c.H[0][0] * ua, c.H[1][1] * ub, c.H[2][0] * ua + c.H[2][1] * ub};
        for (Int k = 0; k < 3; ++k) {
            const Int v = 3 * g + k;
            DIL[v] = drive[k] + c.R[v] * IL[v] + c.T[v] * VS[v];
        }
    }
    const Real i4 = IW[0], i5 = IW[1], i6 = IW[2], i7 = IW[3], i8 = IW[4];
    const Real a = i4 + IL[0], b = i5 + IL[1], d = i6 + IL[2];
    const Real* u = c.U;  // U1..U10 at u[0..9]
    const Real* w = c.W;  // W1..W14 at w[0..13]
    DU[0] = u[0] * a + u[2] * b + u[4] * d + u[6] * U[0] + u[8] * U[1];
    DU[1] = u[1] * a + u[3] * b + u[5] * d + u[7] * U[0] + u[9] * U[1];
    DU[2] = w[0] * i7 + w[2] * i8 + w[4] * IL[3] + w[6] * IL[4] + w[8] * IL[5] + w[10] * U[2] + w[12] * U[3];
    DU[3] = w[1] * i7 + w[3] * i8 + w[5] * IL[3] + w[7] * IL[4] + w[9] * IL[5] + w[11] * U[2] + w[13] * U[3];
}

void TSCSTAGE(const Int& K, const Int& NORD, const Real& CSTAGE, const Real& CMIN, const Int& DIR, Int& CHANGED) {
    if (K < 1 || K > 6) [[unlikely]]
        model_error("TSCSTAGE", {"TSCSTAGE valve number must be from 1 to 6: " + std::to_string(K)});
    SvcCom& c = SVCCOM;
    const Int k = K - 1;
    static constexpr Int next[6] = {0, 0, 0, 4, 5, 3};
    const Real v = k < 3 ? c.XV[k] : c.XV[next[k]] - c.XV[k];
    const Int n = c.NSTG[k];
    CHANGED = 0;
    Real d = 0.0;
    if (n < c.NCAP) {
        d = v - c.VC[k][n];  // across the thyristor of the next stage
        if (DIR == 0) {
            c.VD[k] = d;
            return;
        }
    }
    // A valve that holds its stages keeps its detector up to date, so that the
    // next command compares the same thyristor's voltage over one step.
    if (n == NORD) {
        c.VD[k] = d;
        return;
    }
    if (DIR > 0 && d * c.VD[k] >= 0.0) {
        c.VD[k] = d;
        return;
    }
    if (DIR < 0 && c.IA[k] * c.IB[k] > 0.0) return;

    const Real* xv = c.XV;
    const Real* cv = c.CV;
    Real* qc = c.QC;
    qc[0] = cv[0] * xv[0];
    qc[1] = cv[1] * xv[1];
    qc[2] = cv[2] * xv[2];
    qc[3] = cv[3] * (xv[4] - xv[3]);
    qc[4] = cv[4] * (xv[5] - xv[4]);
    qc[5] = cv[5] * (xv[3] - xv[5]);
    if (DIR > 0)
        qc[k] += CSTAGE * c.VC[k][n];  // the incoming stage brings its own charge
    else
        qc[k] -= (n >= 2 ? CSTAGE : CSTAGE - CMIN) * v;
    // A valve left without a stage keeps its residual capacitance.
    c.CV[k] = n + DIR == 0 ? CMIN : (n + DIR) * CSTAGE;
    // Each delta's loop charge redistributed so that its valve voltages sum to 0.
    for (Int g = 0; g < 2; ++g) {
        const Real* q = qc + 3 * g;
        // Divided by the capacitances where the charges meet them, not multiplied by
        // their reciprocals: the two differ in the last bits.
        const Real c1 = cv[3 * g], c2 = cv[3 * g + 1], c3 = cv[3 * g + 2];
        const Real ceq = 1.0 / (1.0 / c1 + 1.0 / c2 + 1.0 / c3);
        c.u[2 * g] = ((1.0 / c2 + 1.0 / c3) * q[0] - q[1] / c2 - q[2] / c3) * ceq / c1;
        c.u[2 * g + 1] = ((1.0 / c3 + 1.0 / c1) * q[1] - q[2] / c3 - q[0] / c1) * ceq / c2;
    }
    if (DIR < 0) c.VC[k][n - 1] = v;  // the stage taken out keeps the valve's voltage
    c.NSTG[k] = n + DIR;
    CHANGED = 1;
}

void svc_fire(Int base, Real alpha, Real kp, Real ki, Int enab, Real ea, Real eb, Real ec) {
    const Real a = (ea - 0.5 * (eb + ec)) * kAlpha / 100.0;
    const Real b = (eb - ec) * kBeta / 100.0;
    const Real theta0 = STOR(base + kTheta);
    const Real e = b * std::sin(theta0) + a * std::cos(theta0);
    loop_step(base, e, kLoopFreq, [&](Real z) { return kLoopSpeed + ki * z + kp * e; });
    const Real th = STOR(base + kTheta);
    const Real phi[3] = {wrap(th), wrap(th - kTwoPi / 3), wrap(th + kTwoPi / 3)};
    const Real psi1 = wrap(th - 5.0 * kPi / 6);
    const Real psi[3] = {psi1, wrap(psi1 - kTwoPi / 3), wrap(psi1 + kTwoPi / 3)};
    auto pulse = [&](Real x) { return enab >= 1 && alpha < x && x < kPi ? 1.0 : 0.0; };
    for (Int k = 0; k < 3; ++k) {
        STOR(base + kPulses1 + k) = pulse(phi[k]);
        STOR(base + kPulses1 + 3 + k) = pulse(wrap(phi[k] - kPi));
        STOR(base + kPulses2 + k) = pulse(psi[k]);
        STOR(base + kPulses2 + 3 + k) = pulse(wrap(psi[k] - kPi));
    }
}

void SVCFIRE(const Real& ALPHA, const Real& KP, const Real& KI, const Int& ENAB, const Real& EA, const Real& EB,
             const Real& EC) {
    svc_fire(NEXC, ALPHA, KP, KI, ENAB, EA, EB, EC);
}

Real FLUXSAT(const Real& VIN, const Real& XAIR, const Real& FKNEE, const Real& VBASE, const Real& IBASE,
             const Real& FREQ, const Real& TFLUX, Real& FLUX) {
    Real& x = STOR(NEXC + 1);
    Real& y = STOR(NEXC + 2);
    const Real xn = kTwoPi * FREQ * (VIN / VBASE) * 1.225 - y / TFLUX;
    const Real yn = y + 0.5 * DELT * (x + xn);
    FLUX = yn;
    Real i = 0.0;
    if (yn > FKNEE) i = -(yn - FKNEE) * (1.0 / XAIR - 0.001);
    if (yn < -FKNEE) i = -(yn + FKNEE) * (1.0 / XAIR - 0.001);
    x = xn;
    y = yn;
    NEXC += 2;
    return i * IBASE;
}

Real MATINV8(std::span<const Real, 64> SRC, std::span<Real, 64> DST, const Int& N, std::span<Real, 64> WORK,
             std::span<Int, 8> IP1, std::span<Int, 8> IP2) {
    // The work areas hold one 8 x 8 matrix.
    if (N > 8) model_error("MATINV8", {"MATINV8 inverts matrices of order 8 at most: N = " + std::to_string(N)});
    const Int n = N;
    for (Int r = 0; r < n; ++r)
        for (Int c = 0; c < n; ++c) WORK[r + n * c] = SRC[c + n * r];
    Real det = 0.0;
    MATINVD(WORK.first(n * n), std::span<Real>(), n, det, IP1.first(n), IP2.first(n));
    for (Int r = 0; r < n; ++r)
        for (Int c = 0; c < n; ++c) DST[r + n * c] = WORK[c + n * r];
    return det;
}

void PLL3PH(const Real& EA, const Real& EB, const Real& EC, Real& SINT, Real& COST, const Real& KP, const Real& KI,
            const Real& VBASE, const Real& F0, Real& THETA) {
    const Real theta0 = STOR(NEXC + kTheta);
    SINT = std::sin(theta0);
    COST = std::cos(theta0);
    const Real e = (EA - 0.5 * (EB + EC)) * kAlpha / VBASE * COST + (EB - EC) * kBeta / VBASE * SINT;
    const Real w0 = kTwoPi * F0;
    loop_step(NEXC, e, F0, [&](Real z) { return KI * z + w0 + KP * e; });
    THETA = STOR(NEXC + kTheta);
}

}  // namespace kesta
