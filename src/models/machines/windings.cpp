// Axis windings of a machine with a stator and up to two rotor windings per axis.
//
// An axis at offset OFF has the mutual inductance m = P(OFF + 1), the rotor
// leakages P(OFF + 2..4) and the stator leakage P(54): stator self s = P(54) + m,
// a shared rotor term e = P(OFF + 2) + m, rotor selfs f = P(OFF + 3) + e and
// g = P(OFF + 4) + e. The inverse comes from the cofactors over the determinant;
// it is symmetric, so six elements hold it.
#include "models/machines/utilities.hpp"
#include "run/run.hpp"

namespace kesta {

namespace {

Real& P(Int k) { return STOR(NEXC + k); }

// y = S x for the symmetric 3 x 3 inverse whose six elements start at P(first).
void symmetric_times(Int first, const Real (&x)[3], Real* y) {
    const Real a11 = P(first), a12 = P(first + 1), a13 = P(first + 2), a22 = P(first + 3), a23 = P(first + 4),
               a33 = P(first + 5);
    y[0] = a11 * x[0] + a12 * x[1] + a13 * x[2];
    y[1] = a12 * x[0] + a22 * x[1] + a23 * x[2];
    y[2] = a13 * x[0] + a23 * x[1] + a33 * x[2];
}

}  // namespace

void WINDINV(const Int& OFF, const Int& NW) {
    if (NW != 2 && NW != 3) return;
    const Real m = P(OFF + 1);
    const Real s = P(54) + m;
    const Real e = P(OFF + 2) + m;
    const Real f = P(OFF + 3) + e;
    const Real g = P(OFF + 4) + e;
    Real c[6];
    if (NW == 2) {
        c[0] = f, c[1] = -m, c[2] = 0.0, c[3] = s, c[4] = 0.0, c[5] = 0.0;
    } else {
        c[0] = f * g - e * e;
        c[1] = (e - g) * m;
        c[2] = (e - f) * m;
        c[3] = g * s - m * m;
        c[4] = m * m - e * s;
        c[5] = f * s - m * m;
    }
    const Real det = (c[1] + c[2]) * m + s * c[0];
    for (Int k = 0; k < 6; ++k) P(OFF + 13 + k) = c[k] / det;
}

void WINDDERIV(const Real* ID, Real* DD, const Real* IQ, Real* DQ, Int& OFFD, Int& OFFQ) {
    const Real psid = P(1) * (ID[0] + ID[1] + ID[2]) + P(54) * ID[0];
    const Real psiq = P(31) * (IQ[0] + IQ[1] + IQ[2]) + P(54) * IQ[0];
    const Real w = P(30), rs = P(24);
    const Real ed[3] = {P(7) - rs * ID[0] - w * psiq, P(8) - P(5) * ID[1], -P(6) * ID[2]};
    const Real eq[3] = {P(37) - rs * IQ[0] + w * psid, P(38) - P(35) * IQ[1], -P(36) * IQ[2]};
    symmetric_times(OFFD + 13, ed, DD);
    symmetric_times(OFFQ + 13, eq, DQ);
    OFFD += 13;
    OFFQ += 13;
}

}  // namespace kesta
