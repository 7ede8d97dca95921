// Filter and transfer-function blocks for a case's control systems: band edges to
// centre and quality factor, a designed filter, and a transfer function with a
// frequency scale. See filters.cpp.
#pragma once

#include <span>

#include "run/types.hpp"

namespace kesta {

// F0 := sqrt(F1 F2) and Q := F0/(F2 - F1), the centre and quality factor of the
// band from F1 to F2.
void FILN15(const Real& F1, const Real& F2, Real& F0, Real& Q);
// Y: U through the filter of order N designed by CHLPFN at F Hz (cut-off or
// centre), quality factor Q, ripple R dB, approximation APPROX and type TYPE;
// MODE the input mode of TFDN10.
void FILTER_RUN(const Int& N, const Real& F, const Real& Q, const Real& R, const Int& APPROX, const Int& TYPE,
                const Int& MODE, const Real& U, Real& Y);
// Y: U through sum B_k (s/S)^k / sum A_k (s/S)^k, k = 0 .. N, from the initial
// states X0 (in TFDN10's coordinates); MODE the input mode of TFDN10.
void TFDN10_SCALE(const Int& N, std::span<const Real> B, std::span<const Real> A, std::span<const Real> X0,
                  const Int& MODE, const Real& S, const Real& U, Real& Y);

}  // namespace kesta
