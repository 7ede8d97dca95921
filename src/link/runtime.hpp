// The front end while a run goes on: the dispatcher of its run-time requests,
// the values of variable address words, and the reports the run loop sends.
#pragma once

#include <string_view>

#include "run/types.hpp"

namespace kesta {

// Handles every request waiting on the link; while granted is 0 or less it waits
// for requests until one grants steps. endcode: 0, 1 after RQ_QUIT (or when the
// link fails), 2 after RQ_CONTINUE, whose int is left for the caller.
void GET_MESSAGES(Int& granted, Int& endcode);

// ---- Variable address words --------------------------------------------------
// The count of values that can be sent from an address on: the count asked,
// lowered to what the addressed array holds from its index on (at most 65536);
// 0 or less stays. VT_NOVALUE keeps its count.
Int VARCOUNT(const Int& word, const Int& count);
// Puts the item of the k-th value from an address on (k = 0 the address itself;
// both indices step for types 9 to 11). An index outside its array, or a
// subsystem outside 1..NSUBSYS, gives the item of its type with value 0; a type
// above 11 gives one real 0.0; VT_NOVALUE gives none.
void PUTVARVALUE(const Int& word, const Int& k);

// ---- Reports -----------------------------------------------------------------
void SEND_MONVALS();   // RP_MONVALUES: the value of every watched address, in list order
void SEND_PERCENT(const Int& first);  // RP_STATUS when first is 0; RP_PERCENT every 1 %
void SEND_MONITOR();   // RP_BUSVOLTS, then RP_GROUPFLOWS, of the monitors announced
void SEND_TXARRAY();   // RP_TXARRAY: flag 0 in the last run, the TX amount, TX
void RESET_BUTTON();   // the push buttons of the step just run get their values back
void CLR_MONLIST();    // no variable watched

// User text messages of user-written components: sent only when connected and not
// quiet; the text goes as the caller's whole field. id -1 in the forms without one.
void UMSG_REAL(const Int& a, const Real& x, std::string_view text);
void UMSG_REAL_ID(const Int& id, const Int& a, const Real& x, std::string_view text);
void UMSG_TEXTR(const Int& a, const Real& x, std::string_view text);  // x as a "%.4g" text
void UMSG_TEXTR_ID(const Int& id, const Int& a, const Real& x, std::string_view text);
void UMSG_INTS(const Int& a, const Int& b, std::string_view text);
void UMSG_INTS_ID(const Int& id, const Int& a, const Int& b, std::string_view text);

}  // namespace kesta
