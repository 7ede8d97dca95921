// Footprints: how a model takes its blocks of the storage families.
//
// A model keeps its state by position, so every call must take the same blocks in
// every step, in both passes, whether or not it uses every slot this time. It
// declares its counts once and takes every block with one call:
//
//   constexpr Footprint kFootprint{.STORF = 3, .RTCF = 2};
//   const Blocks b = take_blocks(kFootprint);
//   STORF(b.STORF + 0) = ...;   // the block is STORF(b.STORF) .. STORF(b.STORF + 2)
//
// Two start rules: STOR and the module signals STOL..STOC count the slots already
// used (their pointers are 0 before a pass), so a block starts one past the
// pointer; the state, constant and transfer families point at the first free slot
// (1 before a pass), so a block starts at the pointer. Either way the pointer then
// moves on by the count.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#include "run/scalars.hpp"
#include "run/storage.hpp"
#include "run/types.hpp"

namespace kesta {

// Takes a block of n slots at the running pointer p: returns its start and
// advances p by n, the same on every call of a model.
inline Int take_block(Int& p, Int n) {
    const Int start = p;
    p += n;
    return start;
}

// Where a block goes whose end would reach the top of the Int range: no table
// holds it (a dimension is an Int), so it is placed here, with room above for the
// indices of any fixed block taken after it.
inline constexpr Int kPointerTop = std::numeric_limits<Int>::max() - (Int{1} << 24);

// Out of line, so that the common take stays small enough to inline everywhere.
template <class T>
[[gnu::cold, gnu::noinline]] Int place_at_top(Int& p, std::int64_t end, Family<T>& f) {
    f.note_reach(end);
    p = kPointerTop;
    return kPointerTop;
}

// take_block for a storage family: a block whose end reaches the top of the Int
// range (past it, no start after it could be formed) goes to kPointerTop, the
// pointer with it, and the family keeps the end the block asked for, so the
// storage check after the pass reports it and stops the run (a pointer that
// wrapped round would pass that check).
template <class T>
inline Int take_block(Int& p, Int n, Family<T>& f) {
    const std::int64_t end = std::int64_t{p} + n;
    if (end >= std::numeric_limits<Int>::max()) [[unlikely]] return place_at_top(p, end, f);
    const Int start = p;
    p = static_cast<Int>(end);
    return start;
}

// A count of slots formed from run-time data, held within the Int range: a count
// held at its top is still one no table holds.
inline Int slot_count(std::int64_t n) {
    return static_cast<Int>(std::min<std::int64_t>(std::max<std::int64_t>(n, 0), std::numeric_limits<Int>::max()));
}

// True when every index of a block of n slots at start can be formed as an Int.
// A model whose block cannot be indexed leaves it alone: the block was never
// placed, and the storage check stops the run after the pass.
inline bool indexable(Int start, std::int64_t n) {
    return std::int64_t{start} + n - 1 <= std::numeric_limits<Int>::max();
}

// Slots a model takes in each family, per call.
struct Footprint {
    Int STOR = 0, STORL = 0, STORI = 0, STORF = 0, STORC = 0, RTCL = 0, RTCI = 0, RTCF = 0, RTCC = 0, STOL = 0,
        STOI = 0, STOF = 0, STOC = 0, STXFRL = 0, STXFRI = 0, STXFRF = 0, STXFRC = 0;
    friend bool operator==(const Footprint&, const Footprint&) = default;
};

// The first index of each block taken, in its family.
struct Blocks {
    Int STOR = 0, STORL = 0, STORI = 0, STORF = 0, STORC = 0, RTCL = 0, RTCI = 0, RTCF = 0, RTCC = 0, STOL = 0,
        STOI = 0, STOF = 0, STOC = 0, STXFRL = 0, STXFRI = 0, STXFRF = 0, STXFRC = 0;
    friend bool operator==(const Blocks&, const Blocks&) = default;
};

// Takes every block of the footprint and advances every pointer by its count.
inline Blocks take_blocks(const Footprint& fp) {
    Blocks b;
    b.STOR = take_block(NEXC, fp.STOR, STOR) + 1;
    b.STORL = take_block(NSTORL, fp.STORL, STORL);
    b.STORI = take_block(NSTORI, fp.STORI, STORI);
    b.STORF = take_block(NSTORF, fp.STORF, STORF);
    b.STORC = take_block(NSTORC, fp.STORC, STORC);
    b.RTCL = take_block(NRTCL, fp.RTCL, RTCL);
    b.RTCI = take_block(NRTCI, fp.RTCI, RTCI);
    b.RTCF = take_block(NRTCF, fp.RTCF, RTCF);
    b.RTCC = take_block(NRTCC, fp.RTCC, RTCC);
    b.STOL = take_block(NSTOL, fp.STOL, STOL) + 1;
    b.STOI = take_block(NSTOI, fp.STOI, STOI) + 1;
    b.STOF = take_block(NSTOF, fp.STOF, STOF) + 1;
    b.STOC = take_block(NSTOC, fp.STOC, STOC) + 1;
    b.STXFRL = take_block(NSTXFRL, fp.STXFRL, STXFRL);
    b.STXFRI = take_block(NSTXFRI, fp.STXFRI, STXFRI);
    b.STXFRF = take_block(NSTXFRF, fp.STXFRF, STXFRF);
    b.STXFRC = take_block(NSTXFRC, fp.STXFRC, STXFRC);
    return b;
}

// The n words of family f from start as one run of memory, for a model's inner
// loops. When the block does not lie inside the family it records the overrun, as
// an access outside does (the storage check after the pass stops the run), and
// gives nullptr: the model then leaves its words alone.
template <class T>
T* block_words(Family<T>& f, Int start, Int n) {
    if (start >= 1 && n >= 0 && start - 1 + static_cast<std::int64_t>(n) <= f.size()) {
        return f.all().data() + (start - 1);
    }
    (void)f(start < 1 ? start : start + static_cast<std::int64_t>(n) - 1);
    return nullptr;
}

}  // namespace kesta
