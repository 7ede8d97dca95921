// Chief header of run control: the run-control data area, the storage families,
// the dimensions and the storage pointers.
#pragma once

#include "run/checks.hpp"
#include "run/dims.hpp"
#include "run/inputpos.hpp"
#include "run/runctl.hpp"
#include "run/storage.hpp"
#include "run/types.hpp"

namespace kesta {

// Run-control values. TIME is NSTEP x DELT, never accumulated.
inline Real TIME = 0.0;
inline Real DELT = 0.0;
inline Real FINTIM = 0.0;
inline Real PRINT = 0.0;
inline Real TSUB = 0.0;  // time of the point of the step being solved
inline Logical TIMEZERO;
inline Logical FIRSTSTEP;
inline Logical LASTSTEP;
inline Int NSTEP = 0;
inline Int NSTEPS = 0;
inline Int NSTEPEND = 0;
inline Int NRUN = 0;
inline Int NRUNS = 0;
inline FText<4> STARTMODE("DATA");  // "DATA" or "SNAP"
inline Int MSROLE = 0;              // role in a master and slave set: 2 is a slave

// Engine state.
inline Logical FECONNECT;  // running under the front end

// Component identity printed with every component message.
inline Int COMPINST = 0;
inline Int COMPMOD = 0;

// Output channels.
inline Int NOCN = 0;

// Storage pointers. NEXC runs over STOR; the others over their family.
inline Int NEXC = 0;
inline Int NVAR = 0;
inline Int NSTORL = 0, NSTORI = 0, NSTORF = 0, NSTORC = 0;
inline Int NSTOL = 0, NSTOI = 0, NSTOF = 0, NSTOC = 0;
inline Int NRTCL = 0, NRTCI = 0, NRTCF = 0, NRTCC = 0;
inline Int NSTXFRL = 0, NSTXFRI = 0, NSTXFRF = 0, NSTXFRC = 0;

// Takes a block of n slots at the running pointer p: returns its start and
// advances p by n, the same on every call of a model.
inline Int take_block(Int& p, Int n) {
    const Int start = p;
    p += n;
    return start;
}

}  // namespace kesta
