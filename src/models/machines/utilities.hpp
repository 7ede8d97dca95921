// Machine utilities: saturation curves (normalised, checked, looked up), typical
// machine data, and the axis inductance inverse and current derivatives of a
// machine with up to three windings per axis.
//
// The routines on the classic storage work on the caller's block as the classic
// rule numbers it, P(k) = STOR(NEXC + k); those on the constants on R(k) =
// RTCF(NRTCF + k), both pointers as they stand at the call.
//
// A curve holds up to ten points (x, y) as consecutive pairs. At offset OFF point 1
// is (P(OFF - 2), P(OFF - 1)), point j is (P(OFF + 2j - 4), P(OFF + 2j - 3)); a
// negative x ends it early. The y of point 1 doubles as the normalisation mark: 1
// once the curve is normalised.
#pragma once

#include "run/types.hpp"

namespace kesta {

// Ratio form: unless the mark is already 1 (within 0.001), y := y/(x c) and
// x := e x from point 2 on, c the y/x slope of point 2 and e a scale of the curve's
// offset (63: c/P(28) sqrt 2; 83: c/(P(27) + P(29)); otherwise 1). Then a curve
// that turns back (x falling or y rising) is reported by catalogue message 264.
void SATNORM(const Int& OFF);
// Excess form of the curve at offset 63: y := (y/x - e)/(c - e), e = P(27), so that
// point 2 gets y = 1; nothing when that y is already 1 (within 0.001).
void SATNORMX();
// The two forms on a curve passed as arrays X(10), Y(10) (point j = (X(j), Y(j))),
// the scale from BASE. SATNORMP reports a curve that turns back as a warning.
void SATNORMP(const Real& BASE, Real* X, Real* Y);
void SATNORMXP(const Real& BASE, Real* X, Real* Y);

// YOUT: the curve's value at XIN, linear inside the curve and continued
// geometrically beyond its last two points; SOUT: the incremental value of the
// segment used, (yb xb - ya xa)/(xb - xa). A curve of fewer than two points gives
// the y of point 1 for both.
void SATLOOK(const Real& XIN, Real& YOUT, Real& SOUT, const Int& OFF);
void SATLOOK_RTC(const Real& XIN, Real& YOUT, Real& SOUT, const Int& OFF);
// As SATLOOK_RTC, testing points 2 to 9 only: from point 9's x on it continues the
// segment of points 9 and 10 (8 and 9 when point 10 is the end marker).
void SATLOOK_RTC2(const Real& XIN, Real& YOUT, Real& SOUT, const Int& OFF);

// Typical data of one of three machine classes, chosen by -P(24) (up to 10, up to
// 500, above), into P(4) .. P(100): the class's constants and its two curves.
void MOTORTYP();

// The inverse of the symmetric inductance matrix of an axis whose data start at
// OFF: NW = 2 (stator and one rotor winding) or 3 (stator and two). Its six distinct
// elements (1,1), (1,2), (1,3), (2,2), (2,3), (3,3) go to P(OFF + 13) .. P(OFF + 18);
// any other NW leaves them as they are.
void WINDINV(const Int& OFF, const Int& NW);
// The axis current derivatives DD = A^-1 ed and DQ = B^-1 eq of a stator and two
// rotor windings per axis (currents ID, IQ), the inverses at OFFD + 13 and
// OFFQ + 13 as WINDINV leaves them; OFFD and OFFQ then move on by 13.
void WINDDERIV(const Real* ID, Real* DD, const Real* IQ, Real* DQ, Int& OFFD, Int& OFFQ);

}  // namespace kesta
