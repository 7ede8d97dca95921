// FrontEndProtocol: the messages between the engine and its front end. Every frame after the
// greeting starts with a 4-byte message code; the same number means different
// things in different families (19 is ST_END from the front end at start-up and
// KOB_LINELIST from the engine), so a receiver decodes by direction and phase.
//
// Texts: the engine sends its fixed fields with trailing blanks removed, except
// the lines of RP_COMPMSG and the texts of the user text messages, which go as
// the caller's whole field. A received text is blank-padded or cut to its field.
#pragma once

#include "run/link_port.hpp"  // the report codes the foundation sends
#include "run/types.hpp"

namespace kesta {

// Start-up settings, front end to engine, until ST_END.
inline constexpr Int ST_DXARRAY = 9;    // int n; n reals
inline constexpr Int ST_DATAFILE = 10;  // text (34): map file of a data start
inline constexpr Int ST_SNAPFILE = 11;  // text (34); int re-label; real new finish time
inline constexpr Int ST_NOOUTPUT = 12;
inline constexpr Int ST_OUTFILE = 13;   // text (34): base name of the output files
inline constexpr Int ST_NOSNAP = 14;
inline constexpr Int ST_SNAPSHOT = 15;  // text (34); real time of the first snapshot; int mode
inline constexpr Int ST_MULTIRUN = 16;  // int runs; text (34): base name of the multiple-run file
inline constexpr Int ST_MONSIZES = 17;  // int buses; int groups; int longest first, second, third list
inline constexpr Int ST_MONBUS = 18;    // int subsystem; int n; n node numbers
inline constexpr Int ST_END = 19;
inline constexpr Int ST_MONGROUP = 20;  // int bus row; per node: c1 ints, c2 pairs, c3 pairs
inline constexpr Int ST_ROLE = 24;      // int role in a master and slave set
inline constexpr Int ST_OPTIONS = 26;   // int quiet; int manual snapshots allowed

// Run-time requests, front end to engine.
inline constexpr Int RQ_QUIT = 0;
inline constexpr Int RQ_STEPS = 1;      // int n
inline constexpr Int RQ_MONADD = 2;     // int VARADDR
inline constexpr Int RQ_MONREMOVE = 3;  // int VARADDR
inline constexpr Int RQ_SETVAR = 4;     // int control index; real value
inline constexpr Int RQ_PLOTSTEP = 5;   // real print step (s)
inline constexpr Int RQ_VALUES = 6;     // int VARADDR; int count
inline constexpr Int RQ_BUTTON = 7;     // int control index; real value
inline constexpr Int RQ_MONITOR = 8;
inline constexpr Int RQ_SNAPSHOT = 15;
inline constexpr Int RQ_TXARRAY = 21;   // pairs of int index and real, ended by an index below 1
inline constexpr Int RQ_CONTINUE = 22;  // int more
inline constexpr Int RQ_LASTRUN = 23;
inline constexpr Int RQ_STATUS = 28;
inline constexpr Int RQ_STOPRUN = 29;
inline constexpr Int RQ_MARKSTEP = 31;

// Reports, engine to front end (RP_TXARRAY 0, RP_CATALOG 5, RP_ABORT 10,
// RP_COMPMSG 14 and RP_NOTICE 18 are the foundation's, from run/link_port.hpp).
inline constexpr Int RP_MONVALUES = 1;    // one item per monitored VARADDR
inline constexpr Int RP_RUNSTART = 2;     // int NOCN; int plot points; int NRUNS; int NRUN; text computer name
inline constexpr Int RP_PERCENT = 3;      // int percent
inline constexpr Int RP_STATUS = 4;       // int NSTEP; real TIME
inline constexpr Int RP_VALUES = 6;       // int VARADDR; int count; values
inline constexpr Int RP_MONADDED = 7;     // int VARADDR
inline constexpr Int RP_MONREMOVED = 8;   // int VARADDR
inline constexpr Int RP_VARSET = 9;       // int control index
inline constexpr Int RP_TEXTREAL = 11;    // int id; int a; real x; text
inline constexpr Int RP_TEXTINTS = 12;    // int id; int a; int b; text
inline constexpr Int RP_TEXTVALUE = 13;   // int id; int a; text x ("%.4g"); text
inline constexpr Int RP_BUSVOLTS = 15;    // one real per monitored bus
inline constexpr Int RP_GROUPFLOWS = 16;  // three reals per monitored branch group
inline constexpr Int RP_SNAPSTART = 17;   // real start time of the accepted snapshot
inline constexpr Int RP_PLOTSTEP = 20;    // real print step in microseconds

// The case-to-case line set-up pair.
inline constexpr Int KOB_LINELIST = 19;  // engine: int servers; int clients; line names
inline constexpr Int KOB_PORTS = 25;     // front end: int total; per end text host (72) and int port

// Both directions, at the very end.
inline constexpr Int LINK_CLOSE = -999;

// The variable address word VARADDR: type in bits 24-30; for types 1 to 8 the
// index in bits 0-23; for types 9 to 11 the first index in bits 0-15 and the
// second in bits 16-23.
inline constexpr Int VT_TIME = 0;
inline constexpr Int VT_STOL = 1;
inline constexpr Int VT_STOI = 2;
inline constexpr Int VT_STOF = 3;
inline constexpr Int VT_NOVALUE = 4;
inline constexpr Int VT_STOF2 = 5;
inline constexpr Int VT_OCN = 6;
inline constexpr Int VT_VAR = 7;
inline constexpr Int VT_CON = 8;
inline constexpr Int VT_VNODE = 9;
inline constexpr Int VT_CBR = 10;
inline constexpr Int VT_CBRNEG = 11;

// The field lengths of received texts.
inline constexpr Int kFileNameField = 34;
inline constexpr Int kHostField = 72;

}  // namespace kesta
