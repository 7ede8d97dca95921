// The Park transform. Both entry points are the same transform; they differ in how
// they take their values (six scalars, or two arrays of three), in where their
// direction test divides (PARK3PH runs forward at 0, PARKTRANS backward) and in how
// they form the coefficients of theta + 2 pi/3.
#include "models/machines/park.hpp"

#include <cmath>

namespace kesta {

namespace {
constexpr Real kThird = 2.094395102393195;  // 2 pi / 3
}

ParkAngle::ParkAngle(const Real theta, const ThirdPair third)
    : c0(std::cos(theta)), c1(std::cos(theta - kThird)),
      c2(third == ThirdPair::Direct ? std::cos(theta + kThird) : -c0 - c1), s0(std::sin(theta)),
      s1(std::sin(theta - kThird)), s2(third == ThirdPair::Direct ? std::sin(theta + kThird) : -s0 - s1) {}

void PARK3PH(Real& A, Real& B, Real& C, Real& D, Real& Q, Real& Z, const Real& THETA, const Int& DIR) {
    const ParkAngle p(THETA);
    if (DIR >= 0) {
        park_to_axes(p, A, B, C, D, Q, Z);
    } else {
        park_to_phases(p, D, Q, Z, A, B, C);
    }
}

void PARKTRANS(Real* ABC, Real* DQ0, const Real& THETA, const Int& DIRECTION) {
    const ParkAngle p(THETA, ThirdPair::Direct);
    if (DIRECTION > 0) {
        park_to_axes(p, ABC[0], ABC[1], ABC[2], DQ0[0], DQ0[1], DQ0[2]);
    } else {
        park_to_phases(p, DQ0[0], DQ0[1], DQ0[2], ABC[0], ABC[1], ABC[2]);
    }
}

}  // namespace kesta
