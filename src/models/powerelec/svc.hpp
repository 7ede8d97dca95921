// The static var compensator: a twelve-pulse TCR and TSC behind a three-winding
// transformer, as a linear state model with switched coefficients integrated in
// sub-steps of the time step, meeting the network as three Norton branches. SVC
// sets it up at time zero, SVCDYN advances it every step. See svc.cpp, svcdyn.cpp.
#pragma once

#include "run/types.hpp"

namespace kesta {

// Set-up (time zero): ratings (MVA, kV, %, Hz, p.u., MVAr), the TCR and TSC valve
// data, the firing loop's gains and the sub-step counts; NCAP is held to 10 and
// NC0 to NCAP, also in the caller's variables. Stores RTCF 131, RTCI 4.
void SVC(const Int& SS, const Int& BRA, const Int& BRB, const Int& BRC, const Int& BRDA, const Int& BRDB,
         const Int& BRDC, const Real& MVA, const Real& V1, const Real& V2, const Real& IM1, const Real& IM2,
         const Real& IM3, const Real& FREQ, const Real& X12, const Real& X13, const Real& X23, const Real& QL,
         const Real& QC, const Real& QCMIN, const Real& RSNB, const Real& CSNB, const Real& RON, const Real& ROFF,
         const Real& RDIS, Int& NCAP, Int& NC0, const Real& KP, const Real& KI, const Int& NSUB, const Int& NREF,
         const Real& XAIR, const Real& FKNEE, const Real& GSH, const Real& TFLUX, const Real& SCALE);

// Every step: firing order ALPHA (rad), stage command INCR (rewritten to the
// accepted +1, -1 or 0), ENAB > 0 in service, DIR the stage switching in progress,
// NORD the ordered stages, FIREXT 0 to fire from the own loop. STOR 241.
void SVCDYN(const Int& SS, const Int& BRA, const Int& BRB, const Int& BRC, const Real& ALPHA, Int& INCR,
            const Int& ENAB, Int& DIR, Int& NORD, const Int& FIREXT);

// The older one-routine form: at time zero it reads its eleven data lines from the
// module's data file (the winding matrix, the valve data), and meets the network
// as Norton equivalents at the nodes NA, NB, NC with its damping circuits inside.
// STOR 389, nothing else.
void SVCDATA(const Int& SS, const Int& NA, const Int& NB, const Int& NC, const Real& ALPHA, Int& INCR,
             const Int& ENAB, Int& DIR, Int& NORD, const Int& FIREXT, const Real& KP, const Real& KI,
             const Int& NSUB, const Int& NREF, const Real& MVA, const Real& V1, const Real& FREQ, const Real& XAIR,
             const Real& FKNEE, const Real& GSH, const Real& TFLUX, const Real& SCALE);

}  // namespace kesta
