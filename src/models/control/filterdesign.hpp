// Butterworth and Chebyshev filter design: low-pass, high-pass, band-pass and
// band-stop transfer functions of order up to 10. See filterdesign.cpp.
#pragma once

#include <span>

#include "run/types.hpp"

namespace kesta {

// DEN and NUM (11 coefficients each, ascending powers of s) of a filter of order
// N: ripple R dB (Chebyshev), W rad/s (cut-off, or centre of a band), quality
// factor Q (bands); APPROX 1 Butterworth, 2 Chebyshev; TYPE 1 low-pass, 2
// high-pass, 3 band-pass, 4 band-stop.
void CHLPFN(const Int& N, const Real& R, const Real& W, const Real& Q, const Int& APPROX, const Int& TYPE,
            std::span<Real> DEN, std::span<Real> NUM);
// The prototype's N + 1 coefficients in place: s replaced by s/W (TYPE 1), or by
// W/s with the result multiplied by s^N (TYPE 2); other types left alone.
void LPHP_XFORM(const Int& N, const Real& W, const Int& TYPE, std::span<Real> DEN, std::span<Real> NUM);
// P (11 reals) := the real parts of the product of the N <= 5 quadratics
// C0_k + C1_k s + C2_k s^2, ascending.
void POLY_QUADS(std::span<const Complex> C2, std::span<const Complex> C1, std::span<const Complex> C0, const Int& N,
                std::span<Real> P);
// P (11 reals) := the real parts of the monic polynomial with the N <= 10 roots R.
void POLY_ROOTS(std::span<const Complex> R, const Int& N, std::span<Real> P);

}  // namespace kesta
