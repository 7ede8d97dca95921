// Logic gates and timers at step resolution: two gates on integer signals, an
// on-delay, a retriggerable monostable, a delayed pulse with a minimum width, a
// turn-on and turn-off delay, and a ramping timer with a threshold. Logic signals
// are on when positive. See logic.cpp.
#pragma once

#include "run/blocks.hpp"
#include "run/types.hpp"

namespace kesta {

// 1 when A and B are both on (> 0) or both exactly 0.
Int EQUIV(const Int& A, const Int& B);
// max(A B, C D): (A and B) or (C and D) for inputs 0 and 1.
Int ANDOR(const Int& A, const Int& B, const Int& C, const Int& D);
// 1 once IN has been on for T seconds (the time-zero step counting as one step).
Int ONDELAY(const Int& IN, const Real& T);

// The STOR offset of MONOSTAB's state in the blocks it returns.
inline constexpr Int kMonostabState = 0;  // MONOSTAB: STOR(b.STOR + kMonostabState)

// 1 for WIDTH seconds from each step with TRIG on (restarted while it stays on);
// the state (1.0 or 0.0) is left at STOR(b.STOR + kMonostabState).
Blocks MONOSTAB(const Int& TRIG, const Real& WIDTH);
// Armed while A <= B: YON from DELAY after arming, for at least WIDTH and as long
// as A <= B holds after; YOFF otherwise.
Real PULSEDLY(const Real& DELAY, const Real& WIDTH, const Real& A, const Real& B, const Real& YOFF,
              const Real& YON);
// States 0 off, 1 turning on (TON), 2 on, 3 turning off (TOFF); INIT 1 or 0 sets
// the state at time zero. OUT 1 in the on states. Returns the state.
Int ONOFFDLY(const Int& ON, const Int& OFF, const Real& TON, const Real& TOFF, const Int& INIT, Int& OUT);
// A level between -8 and 11 rising 16/RA a second with A and falling 16/RB with B;
// 1 while it is at 8 or above. INIT > 0 starts it at the top.
Int HYSTIMER(const Int& A, const Int& B, const Real& RA, const Real& RB, const Int& INIT);

}  // namespace kesta
