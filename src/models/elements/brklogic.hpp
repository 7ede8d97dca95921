// Timed breakers and faults, breaker operation logic and the clock gate: integer
// commands (1 close, 0 open) for the breakers, which touch no network themselves.
// See brklogic.cpp.
#pragma once

#include "run/types.hpp"

namespace kesta {

// 1 from T1 to T2 (T1 < T2), or outside T2 to T1 (T2 < T1); MODE 1 repeats it.
void TBREAK(const Real& T1, const Real& T2, const Int& MODE, Int& OUT);
// 1 - TBREAK; equal times give 0 at time zero and stop the run on the next step.
void TFAULT(const Real& T1, const Real& T2, const Int& MODE, Int& OUT);

// While CMD is non-zero OUT1 is 0 and OUT2 falls at the first sign change of I; when
// CMD falls from 1 to 0, OUT1 and OUT2 return to 1 after D1 and D2 seconds.
void BRKLOGIC(const Int& CMD, const Real& D1, const Real& D2, const Real& I, Int& OUT1, Int& OUT2);
// As BRKLOGIC; with MODE non-zero OUT2 falls DOPEN seconds after CMD rose instead.
void BRKLOGICD(const Int& CMD, const Int& MODE, const Real& D1, const Real& D2, const Real& DOPEN, const Real& I,
               Int& OUT1, Int& OUT2);
// Three phases on one command: OUT1..OUT3 of the first kind, OUT4..OUT6 falling at
// the zeros of IA, IB, IC; Dk is the closing delay of OUTk.
void BRKLOGIC3(const Int& CMD, const Real& D1, const Real& D2, const Real& D3, const Real& D4, const Real& D5,
               const Real& D6, const Real& IA, const Real& IB, const Real& IC, Int& OUT1, Int& OUT2, Int& OUT3,
               Int& OUT4, Int& OUT5, Int& OUT6);
void BRKLOGIC3D(const Int& CMD, const Int& MODE, const Real& D1, const Real& D2, const Real& D3, const Real& D4,
                const Real& D5, const Real& D6, const Real& DOPEN, const Real& IA, const Real& IB, const Real& IC,
                Int& OUT1, Int& OUT2, Int& OUT3, Int& OUT4, Int& OUT5, Int& OUT6);

// Discontinued: stops the run.
[[noreturn]] void SWINT5(const Int& I1, const Int& I2, const Int& I3, const Real& X1, const Real& X2, const Int& I4,
                         const Real& X3);

// True when more than INTV (in hhmmss.sss units) has passed on the clock since the
// last true, on every fifth of the run, and on the last step.
Logical CLOCKGATE(const Real& INTV);

}  // namespace kesta
