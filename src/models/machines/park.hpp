// The abc / dq0 (Park) transform of the machines, in its two entry points.
#pragma once

#include "run/types.hpp"

namespace kesta {

// How the third pair of coefficients is formed: as minus the sum of the other two
// (PARK3PH and the self-reading PM machine), or as the cosine and sine of
// theta + 2 pi/3 themselves (PARKTRANS and the machines that call it). The two
// agree to rounding only, so each caller keeps its own.
enum class ThirdPair { Summed, Direct };

// The six coefficients of the transform at angle theta: the cosines and sines of
// theta, theta - 2 pi/3 and theta + 2 pi/3.
struct ParkAngle {
    Real c0, c1, c2, s0, s1, s2;
    explicit ParkAngle(Real theta, ThirdPair third = ThirdPair::Summed);
};

// Phases to axes, amplitude-invariant: d = 2/3 (c0 a + c1 b + c2 c), q likewise with
// the sines, z = (a + b + c)/3.
inline void park_to_axes(const ParkAngle& p, Real a, Real b, Real c, Real& d, Real& q, Real& z) {
    d = 0.666666666666667 * (p.c0 * a + p.c1 * b + p.c2 * c);
    q = 0.666666666666667 * (p.s0 * a + p.s1 * b + p.s2 * c);
    z = 0.333333333333333 * (a + b + c);
}
// Axes to phases: a = c0 d + s0 q + z, and so on.
inline void park_to_phases(const ParkAngle& p, Real d, Real q, Real z, Real& a, Real& b, Real& c) {
    a = p.c0 * d + p.s0 * q + z;
    b = p.c1 * d + p.s1 * q + z;
    c = p.c2 * d + p.s2 * q + z;
}

// DIR >= 0: (D, Q, Z) from (A, B, C) at THETA; DIR < 0: (A, B, C) from (D, Q, Z).
void PARK3PH(Real& A, Real& B, Real& C, Real& D, Real& Q, Real& Z, const Real& THETA, const Int& DIR);
// DIRECTION > 0: DQ0 from ABC at THETA; DIRECTION <= 0: ABC from DQ0.
void PARKTRANS(Real* ABC, Real* DQ0, const Real& THETA, const Int& DIRECTION);

}  // namespace kesta
