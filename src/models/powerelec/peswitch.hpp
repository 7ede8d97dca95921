// Power-electronic switch: one valve (diode, thyristor, GTO, IGBT, MOSFET,
// transistor) as a switch branch of the network, with its switch core, the safety
// turn-off report and the discontinued thyristor routine. See peswitch.cpp.
#pragma once

#include "run/types.hpp"

namespace kesta {

// Device data of the twelve-argument form. KIND 0 diode, 1 thyristor, 2 GTO,
// 3 IGBT, 4 MOSFET, 5 transistor; GATE 1 on, 2 blocked, other no on-command; the
// gate event lies TFIRE seconds before the step's end. A blocked diode (GATE 2,
// KIND <= 0) gets KIND 2. BOFLAG non-zero: a forward break-down is not destructive.
// VFBD, VRBD break-down voltages, VF forward drop (V), TREC recovery time (us).
void PESWITCH(const Int& SS, const Int& BR, const Real& RON, const Real& ROFF, const Int& GATE, const Real& TFIRE,
              Int& KIND, const Int& BOFLAG, const Real& VFBD, const Real& VRBD, const Real& VF, const Real& TREC);
// The ten-argument form: one break-down voltage VBD both ways, BOFLAG false.
void PESWITCH(const Int& SS, const Int& BR, const Real& RON, const Real& ROFF, const Int& GATE, const Real& TFIRE,
              Int& KIND, const Real& VBD, const Real& VF, const Real& TREC);
// The four-argument form: the device data from PESWITCH_RTC at the same pointers.
void PESWITCH(const Int& SS, const Int& BR, const Int& GATE, const Real& TFIRE);
// Stores the device data of the four-argument form (1 RTCI, 1 RTCL, 6 RTCF).
void PESWITCH_RTC(const Int& KIND, const Int& BOFLAG, const Real& RON, const Real& ROFF, const Real& VFBD,
                  const Real& VRBD, const Real& VF, const Real& TREC);

// The decisions of one call for the switch whose record is at NSTORIREC; E is the
// instant of a gate event inside the step when EV.
void PESW_CORE(const Real& E, const Logical& EV);
// The report of a turn-off found too late although interpolation was on; at most
// two per switch (COUNT counts them).
void PESW_SAFEOFF(Real& COUNT, const Int& KIND, const Int& BR, const Int& SS);

// The old thyristor routine: stops a case that still calls it.
[[noreturn]] void thyr25_discontinued();
template <class... Args>
    requires(sizeof...(Args) == 12)
[[noreturn]] void THYR25(const Args&...) {
    thyr25_discontinued();
}

}  // namespace kesta
