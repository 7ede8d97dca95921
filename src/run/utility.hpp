// Small shared services: random numbers, the clock and build stamp, text helpers.
#pragma once

#include <ctime>

#include "run/types.hpp"

namespace kesta {

// ---- Random numbers: the minimal standard generator (Park and Miller) --------

inline constexpr Int RAND_MODULUS = 2147483647;  // 2^31 - 1

// An odd seed from the current date and time (the year is not used).
void CLOCKSEED(Int& seed);
// The seed of month mo, day d, hour h, minute mi, second s and millisecond ms.
Int clockseed_of(Int mo, Int d, Int h, Int mi, Int s, Int ms);

// Next uniform value, in (0, 1) for a seed from 1 to 2^31 - 2; the seed advances.
Real UNIFORM(Int& seed);
// Next Gaussian value truncated at width (clamped to 1..10) standard deviations,
// scaled to [-1, 1]. A seed that the generator cannot move (0 or 2^31 - 1) is
// replaced from the clock.
Real GAUSSDEV(Int& seed, const Real& width);
// Mode 0 uniform, mode 1 Gaussian value between low and high; another mode writes
// no value. A seed of 0 is first set from the clock.
void RANDVAL(Int& seed, const Int& mode, const Real& low, const Real& high, const Real& width, Real& value);
// As RANDVAL with a private seed set from the clock on the first call.
void RANDVAL2(const Int& mode, const Real& low, const Real& high, const Real& width, Real& value);

// ---- Clock and build stamp --------------------------------------------------

// "Build# " and the build's date as eight digits, blank-padded to length.
void MakeBuildStamp(char* text, int length);
// The build's date and time as calendar time.
std::time_t BuildTime();
// The calendar time of a date text "Mmm dd yyyy" and a time text "hh:mm:ss"; an
// unknown month counts as January and is warned about on the error stream.
std::time_t build_time_of(const char* date, const char* time);
void LocalDateTime(Int& year, Int& month, Int& day, Int& hour, Int& minute, Int& second);
// The local time of day as the 10-character text hhmmss.sss.
FText<10> TimeOfDay();
// Makes TimeOfDay read `clock` in place of the system clock (a test's steady
// clock); nullptr, and the process start, bring the system clock back.
void replace_day_clock(FText<10> (*clock)());
// The processor time this process has used so far.
void ProcessorTime(Int& hours, Int& minutes, Int& seconds, Int& milliseconds);

// ---- Text helpers --------------------------------------------------------------

// The integer in decimal, left-adjusted and blank-padded.
Text72 ITOCHAR(const Int& i);
Text72 BLANK72();
Logical NOTBLANK72(const Text72& text);
// The value rounded to about 8 significant digits.
Real ROUNDSIG(const Real& x);
// Position of the last non-blank among the first count characters; 0 if none.
int TrimmedLength(const char* text, int count);

// Forgets the saved Gaussian deviate and RANDVAL2's seed, and brings back the
// system clock of TimeOfDay (process-start state).
void restore_utility_state();

}  // namespace kesta
