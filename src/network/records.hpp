// The records of models that the network reads, by position in the storage
// families. A model writes its record at set-up through these layouts, and the
// switching, interpolation and solution code read it through the same, so a
// layout is written down once. Each view holds the record's first index and gives
// one reference per field; offsets count from the first word (word k at + k - 1).
//
// THISBR(b, ss) names the owner of a branch: > 0 the index of its record in STORI,
// whose first word is the device type; < 0 the negated index of a current-segment
// record in RTCI (request code 15); 0 none.
#pragma once

#include "run/convert.hpp"
#include "run/storage.hpp"
#include "run/types.hpp"

namespace kesta {

// The device type of the STORI record at index `record` (0 for no record).
inline Int device_type(Int record) { return record >= 1 ? STORI(record) : 0; }
// Makes the STORI record at index `record` the owner of branch b of ss.
inline void own_branch(Int b, Int ss, Int record) { THISBR(b, ss) = record; }

// A built-in single-phase source (SRCENTRY), six words in STORI. The network reads
// the type and leaves the rest to SRC_EVAL.
struct SrcEntry {
    static constexpr Int TYPE = 0, LOGICALS = 1, REALS = 2, COMPLEXES = 3, SUBSYSTEM = 4, BRANCH = 5, WORDS = 6;
    static constexpr Int AC = 101, DC = 0;  // device types
    Int at;
    Int& type() const { return STORI(at + TYPE); }
    Int& logical_block() const { return STORI(at + LOGICALS); }  // position of its logical block
    Int& real_block() const { return STORI(at + REALS); }        // position of its real block
    Int& complex_block() const { return STORI(at + COMPLEXES); }  // NSTORC at set-up (it takes none)
    Int& subsystem() const { return STORI(at + SUBSYSTEM); }
    Int& branch() const { return STORI(at + BRANCH); }
};
inline SrcEntry SRCENTRY(Int at) { return {at}; }
// True when the record is a built-in AC source, re-evaluated at the solution point.
inline bool src101(Int record) { return device_type(record) == SrcEntry::AC; }

// A power-electronic switch (PESWREC), eight words in STORI: device type 10 + kind
// (0 diode, 1 thyristor, 2 GTO, 3 IGBT, 4 MOSFET, 5 transistor, 6 to 9 unknown), the
// positions of its blocks in STORL (word 2) and STORF (word 3), its subsystem and
// branch, the command of its last call (+1 on, -1 off, other none), and the base d
// of its block STOR(d + 1 .. d + 25) (word 8).
struct PeSwitchRec {
    static constexpr Int TYPE = 0, LOGICALS = 1, REALS = 2, SUBSYSTEM = 4, BRANCH = 5, COMMAND = 6, STOR_BLOCK = 7,
                         WORDS = 8;
    static constexpr Int OFF_CURRENT = 1, ON_VOLTAGE = 2;  // in its STORF block
    static constexpr Int TURNED_ON = 10, TURNED_OFF = 11;  // in its STOR block
    static constexpr Int FIRST_TYPE = 10, LAST_TYPE = 19, DIODE = 10;
    static bool is_pe(Int type) { return type >= FIRST_TYPE && type <= LAST_TYPE; }
    // The type of a device of kind k: the switching pass knows only 10 to 19, so
    // any kind outside 0 to 9 is the unknown device 19.
    static Int type_of(Int kind) { return kind >= 0 && kind <= 9 ? FIRST_TYPE + kind : LAST_TYPE; }
    Int at;
    Int& type() const { return STORI(at + TYPE); }
    Int& logical_block() const { return STORI(at + LOGICALS); }
    Int& real_block() const { return STORI(at + REALS); }
    Int& subsystem() const { return STORI(at + SUBSYSTEM); }
    Int& branch() const { return STORI(at + BRANCH); }
    Int& command() const { return STORI(at + COMMAND); }
    Int& stor_block() const { return STORI(at + STOR_BLOCK); }
    // A conducting switch turns off when its current falls below this (request -13).
    Real& off_current() const { return STORF(real_block() + OFF_CURRENT); }
    // A blocked diode conducts again when its voltage rises above this (request 3).
    Real& on_voltage() const { return STORF(real_block() + ON_VOLTAGE); }
    // Times of the latest turn-on and turn-off, written by SWITCHBR.
    Real& turned_on() const { return STOR(stor_block() + TURNED_ON); }
    Real& turned_off() const { return STOR(stor_block() + TURNED_OFF); }
};
inline PeSwitchRec PESWREC(Int at) { return {at}; }

// A surge arrester's segment table in STOR (request code 5). Its switch branch
// carries the table in place of ON and OFF values: GOFF the position p, EOFF the
// segment count n (whole numbers in real words), SWLEVEL the present segment
// (signed like the branch voltage), EON the direction of the pending change.
struct ArresterTable {
    Int p, n;
    // Segment k = 0..n-1: its conductance and the magnitude of its source voltage.
    Real& conductance(Int k) const { return STOR(p + 1 + k); }
    Real& source(Int k) const { return STOR(p + n + 1 + k); }
    // Voltage breakpoints k = 0..n: segment k covers magnitudes from breakpoint(k)
    // up to, not including, breakpoint(k + 1).
    Real& breakpoint(Int k) const { return STOR(p + 2 * n + 1 + k); }
};
inline ArresterTable ARRESTER_TABLE(Int b, Int ss) { return {nint(GOFF(b, ss)), nint(EOFF(b, ss))}; }
// Gives branch b of ss the table of n segments at p.
inline ArresterTable place_arrester_table(Int b, Int ss, Int p, Int n) {
    GOFF(b, ss) = p;
    EOFF(b, ss) = n;
    return {p, n};
}

// A surge arrester's energy account: word 2 of its owner record gives the position
// q of a block in STOR, whose first word holds the index z of its energy slot.
struct ArresterEnergy {
    static constexpr Int BLOCK = 1;                              // in the owner record
    static constexpr Int SLOT = 1, UPDATED = 2, ACCOUNTING = 3;  // in the block at q
    Int q, z;
    Real& updated() const { return STOR(q + UPDATED); }        // time of the last update
    Real& accounting() const { return STOR(q + ACCOUNTING); }  // 1 while energy is accounted
    Real& last_current() const { return STOR(z - 2); }
    Real& last_voltage() const { return STOR(z - 1); }
    Real& energy() const { return STOR(z); }
};
inline ArresterEnergy ARRESTER_ENERGY(Int record) {
    const Int q = STORI(record + ArresterEnergy::BLOCK);
    return {q, nint(STOR(q + ArresterEnergy::SLOT))};
}
// Gives the owner record its energy block at q with the energy slot at z.
inline ArresterEnergy place_arrester_energy(Int record, Int q, Int z) {
    STORI(record + ArresterEnergy::BLOCK) = q;
    STOR(q + ArresterEnergy::SLOT) = z;
    return {q, z};
}

// A current-segment device (request code 15): THISBR of its branch holds the
// negated index of its record in RTCI; its table of m segments lies in RTCF.
struct SegmentDevice {
    static constexpr Int TABLE = 0, SEGMENTS = 1, SEGMENT = 2, DIRECTION = 3, PARTNER = 4, WORDS = 5;
    Int at;
    Int& table() const { return RTCI(at + TABLE); }  // position p of its table in RTCF
    Int& segments() const { return RTCI(at + SEGMENTS); }
    Int& segment() const { return RTCI(at + SEGMENT); }      // present segment, signed
    Int& direction() const { return RTCI(at + DIRECTION); }  // of the pending change (+1, -1, 0)
    Int& partner() const { return RTCI(at + PARTNER); }      // branch whose current adds to its own
    // Current breakpoints k = 0..m: segment k covers magnitudes from breakpoint(k)
    // up to, not including, breakpoint(k + 1).
    Real& breakpoint(Int k) const { return RTCF(table() + k); }
    // Inductance of segment k = 1..m-1: the branch takes DELT/(2L) less its partner's.
    Real& inductance(Int k) const { return RTCF(table() + segments() + 1 + k); }
    // NSTEP plus the fraction of the step at the last segment change.
    Real& last_change() const { return RTCF(table() + 3 * segments() + 1); }
};
inline SegmentDevice SEGMENT_DEVICE(Int b, Int ss) { return {-THISBR(b, ss)}; }
// Makes the RTCI record at index `at` the current-segment device of branch b of ss.
inline SegmentDevice place_segment_device(Int b, Int ss, Int at) {
    THISBR(b, ss) = -at;
    return {at};
}

// Entries of the magnetic-circuit vectors TRBRFLUX and TRBRFLUXD per transformer.
inline constexpr Int TRBRFLUX_LEN = 23;

}  // namespace kesta
