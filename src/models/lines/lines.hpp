// Chief header of the transmission lines and cables. The line table TLINETAB, the
// family arrays and TLIFMAT, TLENDCUR live in the storage table (run/storage.def);
// their counts in the scalar table (run/scalars.def).
//
// Lines are numbered twice: by row of TLINETAB in reading order, and by index in
// their family (modal: Bergeron and frequency-dependent modal lines). The
// conductors of a family are numbered on over its lines; a modal line's conductors
// are also its modes.
#pragma once

#include <string_view>

#include "run/types.hpp"

namespace kesta {

// Reads one TLINES: or GLOBAL_TLINES: section (page node-map position, subsystem
// offset, send and receive signal offsets; zeros for GLOBAL_TLINES:).
void DSLINT(Int& pagebase, Int& pagessbase, Int& pagecscs, Int& pagecscr);
// Maps two page-local subsystem numbers of a TLINES: section to global ones.
void DSLINTSSN(const Int& pagessbase, Int& ss1, Int& ss2);
// The line pre-scan of one section: raises the line dimension keys.
void DSLINTDIM();

// Advances every line by one step: control signals of ordinary lines, history
// currents into CLINE, negated history currents in TLENDCUR.
void TLINE_STEP();
// The control-signal copy of the ordinary lines alone.
void TLINE_CSCOPY();
// Completes TLENDCUR with TLIFMAT times the end voltages of the step just solved.
void TLINE_ENDI();

// KOB lines, whose two ends lie in two cases running side by side.
// Sends the front end the case's KOB ends (KOB_LINELIST).
void SEND_KOBLIST();
// Reads the rest of a KOB_PORTS message: the ends' hosts and ports (run 1 only).
void REC_KOB_PORT();
// First step of every run: opens the connections (run 1), hands the client ends
// their interface matrices (time zero) and checks the cases agree on their start.
void KOB_INIT();
// Appends a text (up to its NUL) to the outgoing front-end message.
void SEND_FESTR(std::string_view text);
// The line step's two halves of the exchange: far-end voltages in (before the
// lines are advanced), far-end currents out (after).
void KOB_VOLTS_IN();
void KOB_CURRENTS_OUT();
// Closes the connections at once: an abnormal stop.
void KOB_CLOSE();

// Residues and constant term of GAIN prod(1 + s/z)/prod(1 + s/p) (FLAG 1; other
// flags take GAIN as the monic gain of prod(s + z)/prod(s + p)): zeros in
// TLZERO(1..NZ), poles in TLPOLE(1..NP), NZ <= NP; the residues of
// K0 + sum r/(s + p) into TLRESID(1..NP). GAIN returns as the monic gain.
void ZPK_TO_RES(const Int& NZ, const Int& NP, Real& GAIN, Real& K0, const Int& FLAG);

// Where block (I, J) of an N x N matrix of fitted functions starts in packed arrays
// whose blocks (i, j), i outer and j inner, hold TLTERMCNT(BASE + (i - 1) N + j)
// terms each: BASE plus the terms of the blocks before it (of all N x N blocks when
// (I, J) is not one of them).
Int TLBLKOFF(const Int& N, const Int& BASE, const Int& J, const Int& I);

}  // namespace kesta
