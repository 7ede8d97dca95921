// The induction machine with up to five windings per axis (inducore.hpp): the
// self-reading form INDUCMC, a Norton source at its nodes, and the split form,
// INDUCMC_SET storing its constants and INDUCMC_RUN attached through machine and
// damping branches.
#pragma once

#include "run/types.hpp"

namespace kesta {

// Stator nodes NA, NB, NC and neutral NN, rotor terminal nodes RA, RB, RC of SS
// (0: ground, or no terminal); speed W when SWITCH is non-zero, otherwise from the
// torques with load torque TM; NEXTRA rotor windings beyond the first (0 to 3).
// At time zero it reads its six data records from the current input unit.
void INDUCMC(const Int& SS, const Int& NA, const Int& NB, const Int& NC, const Int& NN, const Int& RA, const Int& RB,
             const Int& RC, const Real& W, const Int& SWITCH, const Real& TM, const Int& NEXTRA);

// Constants of the split form: NEXTRA, S (MVA), V (kV), WB (rad/s), M (s), D, K (the
// stator-to-rotor voltage ratio), RF and TF (the damping branches' resistance in
// base impedances and time constant in steps), R(5), X(12), the stator leakage
// curve XS(10), YS(10) and the magnetising curve XM(10), YM(10).
void INDUCMC_SET(const Int& NEXTRA, const Real& S, const Real& V, const Real& WB, const Real& M, const Real& D,
                 const Real& K, const Real& RF, const Real& TF, const Real* R, const Real* X, const Real* XS,
                 const Real* YS, const Real* XM, const Real* YM);
// Machine branches SA, SB, SC (phase terminal to neutral) and RA, RB, RC (0: none),
// damping branches DA, DB, DC and RDA, RDB, RDC (0: none) of SS; W, SWITCH and TM as
// for INDUCMC.
void INDUCMC_RUN(const Int& SS, const Int& SA, const Int& SB, const Int& SC, const Int& DA, const Int& DB,
                 const Int& DC, const Int& RA, const Int& RB, const Int& RC, const Int& RDA, const Int& RDB,
                 const Int& RDC, const Real& W, const Int& SWITCH, const Real& TM);

// Set-up checks shared by both forms; each failure stops the run under "INDUCMC".
void induc_check_windings(Int nextra);
void induc_check_ratings(Real s, Real v, Real wb, Real k);
void induc_check_inertia(Real m, Int speed_switch);

}  // namespace kesta
