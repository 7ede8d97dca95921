// The permanent-magnet synchronous machine: the self-reading form PM_MACHINE
// (Norton source at its terminal nodes) and the split forms, constants and run
// routine in pairs, attached through machine branches (PMMC_SET with PMMC_RUN at
// imposed speed, PMMC_SETM with PMMC_RUNM carrying its own inertia). The equations
// are in pmcore.hpp.
#pragma once

#include "run/types.hpp"

namespace kesta {

// Terminal nodes NODES(3) of SS (0: phase unconnected), terminal R-C branches
// BR1..BR3, speed W in per unit; returns the electrical torque TE in per unit.
// At time zero it reads its six data lines from the current input unit.
void PM_MACHINE(const Int& SS, const Int* NODES, const Int& BR1, const Int& BR2, const Int& BR3, const Real& W,
                Real& TE);

// Constants of the split forms (time zero): VR kV line to line, SR MVA, F Hz, the
// reactances and resistances in per unit, PSIM rms per unit, RB the machine-branch
// resistance (ohm for PMMC_SET, per unit for PMMC_SETM), RP the damping-branch
// resistance in per unit, NC its time constant in steps, D damping, H inertia (s).
void PMMC_SET(const Real& VR, const Real& SR, const Real& F, const Real& XD, const Real& XQ, const Real& XKD,
              const Real& XKQ, const Real& XL, const Real& RS, const Real& RKD, const Real& RKQ, const Real& PSIM,
              const Real& RB, const Real& RP, const Real& NC);
void PMMC_SETM(const Real& VR, const Real& SR, const Real& F, const Real& XD, const Real& XQ, const Real& XKD,
               const Real& XKQ, const Real& XL, const Real& RS, const Real& RKD, const Real& RKQ, const Real& PSIM,
               const Real& RB, const Real& RP, const Real& NC, const Real& D, const Real& H);
// Machine branches BR1..BR3 and damping branches SB1..SB3 of SS; at speed W it
// returns the torque TE.
void PMMC_RUN(const Int& SS, const Int& BR1, const Int& BR2, const Int& BR3, const Int& SB1, const Int& SB2,
              const Int& SB3, const Real& W, Real& TE);
// MODE 0 integrates the speed from the torques (load torque TM), any other MODE
// imposes W (also the starting speed under MODE 1). Speed and torque stay in the
// machine's block (words 10 and 12).
void PMMC_RUNM(const Int& SS, const Int& BR1, const Int& BR2, const Int& BR3, const Int& SB1, const Int& SB2,
               const Int& SB3, const Int& MODE, const Real& W, const Real& TM);

}  // namespace kesta
