// Typical machine data of three classes, chosen by the value the caller leaves in
// P(24) (negated): class 1 up to 10, class 2 up to 500, class 3 above.
//
// Class 1 carries both curves ready for use. Classes 2 and 3 carry their first
// curve raw (class 3 then brought into the excess form) and share a second curve,
// always brought into the ratio form at offset 83 and checked.
#include <array>

#include "models/machines/utilities.hpp"
#include "run/run.hpp"

namespace kesta {

namespace {

Real& P(Int k) { return STOR(NEXC + k); }

struct MotorClass {
    Real p4, p5, p6, p24, p27, p28, p29, p58_over_p60, p59;
};
constexpr std::array<MotorClass, 3> kClasses{{
    {0.424, 0.071, 0.311, 0.0767, 0.0799, 1.917, 0.171, 136.0, 0.01},
    {0.105, 0.298, 0.018, 0.066, 0.046, 3.86, 0.122, 200.0, 0.008},
    {0.0539, 0.0507, 0.0095, 0.015, 0.091, 6.319, 0.1418, 373.3, 0.0062},
}};

// Curves as (x, y) pairs in storage order.
constexpr std::array<Real, 40> kClass1Curves{
    0,     1, 0.099, 1.0,  0.148, 0.98,  0.194, 0.978, 0.246, 0.965, 0.301, 0.941, 0.358, 0.923,
    0.424, 0.886, 0.894, 0.561, 1.219, 0.428, 0,     1,     0.781, 1.0,   0.995, 0.951, 1.312, 0.934,
    1.637, 0.872, 2.094, 0.824, 2.856, 0.759, 3.821, 0.7,   4.714, 0.659, 5.287, 0.642};
constexpr std::array<Real, 20> kClass2Curve{0,     1,    0.151, 1.0,  0.215, 0.984, 0.248, 0.975, 0.307, 0.919,
                                            0.342, 0.88, 0.377, 0.838, 0.429, 0.77, 0.493, 0.684, 0.555, 0.646};
constexpr std::array<Real, 20> kClass3Curve{0,     0,   0.078, 0.5, 0.111, 0.7,  0.128, 0.8,   0.159, 0.938,
                                            0.177, 1.0, 0.195, 1.05, 0.222, 1.1, 0.255, 1.125, 0.287, 1.197};
constexpr std::array<Real, 12> kSecondCurve{0, 0, 1.196, 0.286, 1.82, 0.4, 2.861, 0.564, 5.882, 0.981, -1, -1};

template <std::size_t N>
void put(Int first, const std::array<Real, N>& values) {
    for (std::size_t k = 0; k < N; ++k) P(first + static_cast<Int>(k)) = values[k];
}

}  // namespace

void MOTORTYP() {
    const Real chooser = -P(24);
    const int cls = chooser <= 10.0 ? 0 : chooser <= 500.0 ? 1 : 2;
    const MotorClass& m = kClasses[static_cast<std::size_t>(cls)];
    P(4) = m.p4;
    P(5) = m.p5;
    P(6) = m.p6;
    P(24) = m.p24;
    P(27) = m.p27;
    P(28) = m.p28;
    P(29) = m.p29;
    P(58) = m.p58_over_p60 / P(60);
    P(59) = m.p59;
    if (cls == 0) {
        put(61, kClass1Curves);
        return;
    }
    if (cls == 1) {
        put(61, kClass2Curve);
    } else {
        put(61, kClass3Curve);
        SATNORMX();
    }
    put(81, kSecondCurve);
    SATNORM(83);
}

}  // namespace kesta
