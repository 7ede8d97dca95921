// Branch values of a coupled PI section from sequence data, for lines too short
// for a travelling-wave model at the time step. Called from a case's modules; every
// argument by reference, as the model-routine contract has it.
#pragma once

#include "run/types.hpp"

namespace kesta {

// A transposed three-phase section from positive- and zero-sequence data.
// FORM: 0 per unit with capacitive reactance, 1 ohms with capacitive reactance in
// megohms, 2 travel time (ms) and surge impedance, 3 per unit with susceptance.
// COUPLED non-zero: the self values mix both sequences. ESTIM non-zero: R0, X0, XC0
// hold the zero-sequence ratios of resistance, travel time and surge impedance.
// Results: series self R and L (RS, LS), mutual R and L (RM, LM), shunt capacitances
// in microfarads at each end, between two conductors (CPP) and to ground (CPG);
// ISER 1 when RM or LM is non-zero; ILM set to 0 when LM is zero, else kept;
// ICPG, ICPP 1 when CPG, CPP are non-zero.
void PI_SECTION(const Int& FORM, const Int& COUPLED, const Int& ESTIM, const Real& VBASE, const Real& MVA,
                const Real& FREQ, const Real& LEN, const Real& R1, const Real& X1, const Real& XC1, const Real& R0,
                const Real& X0, const Real& XC0, Real& RS, Real& LS, Real& CPP, Real& RM, Real& LM, Real& CPG,
                Int& ISER, Int& ILM, Int& ICPG, Int& ICPP);

// One sequence's R, L and C (microfarads, half at each end) for a third of the
// section. FORM: 0 per unit with susceptance, 1 per unit with capacitive reactance,
// 2 ohms with capacitive reactance in megohms, 3 travel time (ms) and surge
// impedance; another form scales the values passed in R, L, C. ESTIM non-zero: R, X,
// Y hold the ratios of resistance, travel time and surge impedance, applied to
// (2 U10 + VBASE), (2 U11 + MVA) and U12. ICAP 1 when C is at least 1e-20.
void PI_SEQEST(const Int& FORM, const Int& ESTIM, const Real& LEN, const Real& VBASE, const Real& MVA,
               const Real& FREQ, const Real& RIN, const Real& XIN, const Real& YIN, const Real& U10,
               const Real& U11, const Real& U12, Real& R, Real& L, Real& C, Int& ICAP);

}  // namespace kesta
