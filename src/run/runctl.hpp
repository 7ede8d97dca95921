// Run-control values that the run driver and the time-step loop set and the
// engine's other routines read, and the run settings of the start-up (from the
// front end or the console dialog) that the driver and the output read.
#pragma once

#include "run/types.hpp"

namespace kesta {

// Set once at start.
inline Real VERSION = 0.0;        // engine version, 4.6
inline FText<32> BUILDSTAMP;      // "Build# " and the build date
inline Int KBDUNIT = 5;           // console input unit
inline Int MSGUNIT = 6;           // console message unit
inline Real TRAVMIN = 1e99;       // shortest travel time of the case's lines
inline Int NKOBSERV = 0;          // KOB server line ends
inline Int NKOBCLNT = 0;          // KOB client line ends

// Set before or at the start of every run.
inline Logical FIRSTRUN;          // the run is the first of the series
inline Logical LASTRUN;           // the run is the last of the series (taken again every step)
inline Real DELTRUN = 0.0;        // the time step as loaded
inline Int OUTUNIT = 0;           // first unit of the open output files; 0 when none
inline Int NBUTTON = 0;           // push buttons pressed for one step
inline Int NTRFTOT = 0;           // transformers of the case
inline Int NSNAP = 0;             // timed snapshots written in the run
inline Int NRTSNAP = 0;           // snapshots the front end asked for in the run
inline Logical RTSNAP;            // the snapshot being written was asked for at run time

// Running pointers of the generated case code, reset before each pass.
inline Int NINST = 0;             // module instance
inline Int NOCNPTR = 0;           // output channels
inline Int NTXFR = 0;             // transfer signals
inline Int NTRF = 0;              // transformers
inline Int NCX = 0;               // control values
inline Int NSTORIREC = 0;         // STORI index of the current component record
inline Int NIFC = 0;              // rows of the interfaced-component table

// The step mark: cleared at the start of every step; set after the first and the
// last step of a run unless the link is quiet, and by the front end's request.
inline Logical STEPMARK;

// Run settings of the start-up.
inline Logical OUTREQ;            // output files requested
inline Logical PLOTREQ;           // text plot requested (stand-alone)
inline Logical SNAPREQ;           // timed snapshots requested
inline Logical SNAPNEWF;          // each snapshot to a new numbered file
inline Real TSNAP = 1e6;          // time of the next snapshot
inline Real SNAPINTV = 1e6;       // snapshot interval
inline Logical MRUNMODE;          // multiple runs
inline Logical MRUNOPEN;          // an open-ended series
inline Text34 MRUNFNAME("mrun");  // multiple-run output file
inline Logical FEQUIET;           // quiet link: no monitored values
inline Int SNAPALLOW = 0;         // manual snapshots allowed
inline Int NOCNOLD = 0;           // channel count of the snapshot started from
inline Text34 OUTFNAME("out");    // output name; its base names the output files
inline Logical RELABELT;          // a snapshot start writes the output time from zero

}  // namespace kesta
