// TRANSFORMER(NTRF, MODE): installs transformer NTRF of the table at time zero from
// the input store of MODE.
//   Equation: i = Y v + h, h_next = H i + Y v, with the trapezoidal companion of
//   coupled windings v = R i + L di/dt:  Y = (R + 2L/DELT)^-1, H = I - 2 Y R.
//   MODE 2: TRINMAT(2i-1, j) = R(i, j) (ohm), TRINMAT(2i, j) = L(i, j) (H), i <= j;
//           Y = A^-1 with A = R + 2L/DELT.
//   MODE 1: TRINMAT(2i, j) = Gamma(i, j) = L^-1 (1/H); with P = (DELT/2) Gamma,
//           Y = P (I + R P)^-1, finite where Gamma is singular.
//   MODE 3: TRUMECWDG (turns, leakage permeance per winding) and UMECIN (core
//           areas, lengths, permeability, B-H curve); R = 0, Y = (DELT/2) Gamma of
//           the magnetic circuit.
// Signs: v(k) = V(TRNODEP) - V(TRNODEN), i(k) flows from TRNODEP through the
// winding to TRNODEN. GM changes by Y - TRWMAT2 (the admittance installed so
// far), so a second call with the same data leaves it as it was.
// Storage: no storage-family words; the table slices of t and the working
// matrices TRWKZ (A), TRWKR (R), TRWKP, TRWKC, TRWKY.
#include <cmath>
#include <string>

#include "models/transformers/transformers.hpp"
#include "models/transformers/windings.hpp"
#include "run/messages.hpp"
#include "run/run.hpp"

namespace kesta {

namespace {

constexpr Real kTinyPivot = 1e-32;

[[noreturn]] void reject(const std::string& text) {
    COMPMSG(COMPINST, COMPMOD, 2, 1, text);
    ABORTRUN(Text12("TRANSFORMER "), 0);
}

void copy_umec_input(Int t, Int n) {
    for (Int k = 1; k <= n; ++k) {
        TRWTURNS(k, t) = TRUMECWDG(k, 1);
        TRWLEAK(k, t) = TRUMECWDG(k, 2);
    }
    TRLIMBAREA(t) = UMECIN(1);
    TRLIMBLEN(t) = UMECIN(2);
    TRYOKEAREA(t) = UMECIN(3);
    TRYOKELEN(t) = UMECIN(4);
    TROUTAREA(t) = UMECIN(5);
    TROUTLEN(t) = UMECIN(6);
    TRZEROPERM(t) = UMECIN(7);
    TRMU(t) = UMECIN(8);
    for (Int i = 1; i <= 10; ++i) {
        TRBHH(i, t) = UMECIN(8 + i);
        TRBHB(i, t) = UMECIN(18 + i);
    }
}

}  // namespace

void TRANSFORMER(const Int& NTRF, const Int& MODE) {
    const Int t = NTRF;
    if (t < 1 || t > NTRFTOT) reject(not_in_table(t));
    if (MODE == 3 && TRSATTYP(t) != 1)
        reject("Transformer " + std::to_string(t) + ": MODE 3 needs a magnetic-circuit transformer (type 1), not type " +
               std::to_string(TRSATTYP(t)));
    const Int n = TRNWDG(t);
    const Int w = static_cast<Int>(TRWKZ.extent(1));
    const Real h = DELT / 2.0;
    FArray<Real, 2>& A = TRWKZ;
    FArray<Real, 2>& R = TRWKR;
    for (Int j = 1; j <= w; ++j)
        for (Int i = 1; i <= w; ++i) {
            A(i, j) = R(i, j) = 0.0;
            TRSETMAT1(i, j, t) = TRSETMAT2(i, j, t) = 0.0;
        }

    if (MODE == 1 || MODE == 2) {
        for (Int j = 1; j <= n; ++j) {
            for (Int i = 1; i <= j; ++i) {
                const Real r = TRINMAT(2 * i - 1, j), x = TRINMAT(2 * i, j);
                R(i, j) = R(j, i) = r;
                TRSETMAT1(i, j, t) = TRSETMAT1(j, i, t) = r;
                if (MODE == 1) {
                    A(i, j) = A(j, i) = TRSETMAT2(i, j, t) = TRSETMAT2(j, i, t) = h * x;
                } else {
                    TRSETMAT2(i, j, t) = TRSETMAT2(j, i, t) = 2.0 * x / DELT;
                    A(i, j) = A(j, i) = r + 2.0 * x / DELT;
                }
            }
        }
    } else if (MODE == 3) {
        copy_umec_input(t, n);
        if (TRSATON(t) == 1) {
            const BhOutcome o = clean_bh_curve(t);
            if (o == BhOutcome::NoData) {
                COMPWARN(COMPINST, COMPMOD, 1, "BH curve has no data, Saturation disabled");
            } else if (o == BhOutcome::PointsRemoved) {
                COMPWARN(COMPINST, COMPMOD, 1, "BH curve has unrealistic data points, Some points were ignored");
            }
        }
        if (const std::string fault = core_data_fault(t); !fault.empty()) reject(fault);
        UMEC_ADMIT(t, TRWKC);
        for (Int j = 1; j <= n; ++j)
            for (Int i = 1; i <= j; ++i)
                A(i, j) = A(j, i) = TRSETMAT2(i, j, t) = TRSETMAT2(j, i, t) = h * TRWKC(i, j);
    }

    // Y into TRWKY.
    FArray<Real, 2>& Y = TRWKY;
    if (MODE == 2) {
        if (!invert_on_diagonal(A, n, kTinyPivot)) reject("Unrealisable Transformer Leakage Values");
        for (Int j = 1; j <= n; ++j)
            for (Int i = 1; i <= n; ++i) Y(i, j) = A(i, j);
    } else if (MODE == 1) {
        if (!admittance_of_inverse_form(n, kTinyPivot))
            reject("Unrealisable Transformer Leakage or Copper loss Values");
    } else {
        // MODE 3: Y = (DELT/2) Gamma; any other MODE: Y = 0.
        for (Int j = 1; j <= n; ++j)
            for (Int i = 1; i <= n; ++i) Y(i, j) = A(i, j);
    }

    // GM changes by Y minus the admittance installed so far.
    FArray<Real, 2>& dY = TRWKP;
    for (Int j = 1; j <= n; ++j)
        for (Int i = 1; i <= n; ++i) dY(i, j) = Y(i, j) - TRWMAT2(i, j, t);
    if (n >= 1) stamp_winding_admittance(t, dY);
    store_winding_matrices(t, n, Y, R);
}

}  // namespace kesta
