// Sector frequency and voltage measurement of a three-phase bus. See sector.cpp.
#pragma once

#include <span>

#include "run/types.hpp"

namespace kesta {

// Frequency and voltage of the bus VA, VB, VC (kV) of rated line voltage VR (kV
// RMS) and nominal frequency WO (rad/s), from the durations of its six sign
// sectors: F Hz and W rad/s the fast estimate, DW = (slow estimate - WO) TS, V the
// voltage estimate (kV).
void FWAV22(const Real& VA, const Real& VB, const Real& VC, const Real& VR, const Real& WO, const Real& TS,
            Real& F, Real& W, Real& DW, Real& V);
// The same with the sector boundaries placed inside the step and the voltage in
// per unit of VR; F the nominal frequency in Hz.
void FWAV22_SET(const Real& VR, const Real& F, const Real& TS);
void FWAV22_RUN(std::span<const Real, 3> V, Real& W, Real& DW, Real& VPU);

}  // namespace kesta
