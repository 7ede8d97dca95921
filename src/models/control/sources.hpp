// Source functions: sinusoidal sources written straight into the branch source
// array EBR of the network (the solution reads it as the branch source voltages of
// the step), and the running phase angle they use. See sources.cpp.
#pragma once

#include "run/types.hpp"

namespace kesta {

// Balanced three-phase set on branches |BR1|, |BR2|, |BR3| of subsystem |SS|: SS < 0
// writes line quantities, a negative branch its phase negated, W < 0 a three-cycle
// linear start.
void ESYS1(const Int& SS, const Int& BR1, const Int& BR2, const Int& BR3, const Real& MAG, const Real& W,
           const Real& PH);
// Three-phase set with a magnitude ramp over TRAMP seconds.
void EBR3P2(const Int& SS, const Int& BR1, const Int& BR2, const Int& BR3, const Real& MAG, const Real& W,
            const Real& PH, const Real& TRAMP);
// One branch, sinusoidal, or constant when DC is non-zero; ramped as EBR3P2.
void EBR1P2(const Int& SS, const Int& BR, const Real& MAG, const Real& W, const Real& PH, const Real& TRAMP,
            const Int& DC);
// The running angle of W rad/s, kept within [0, 2 pi].
Real PHASEACC(const Real& W);

}  // namespace kesta
