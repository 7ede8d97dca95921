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

#include "run/scalars.hpp"
#include "run/types.hpp"

namespace kesta {

// Takes a block of n slots at the running pointer p: returns its start and
// advances p by n, the same on every call of a model.
inline Int take_block(Int& p, Int n) {
    const Int start = p;
    p += n;
    return start;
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
    b.STOR = take_block(NEXC, fp.STOR) + 1;
    b.STORL = take_block(NSTORL, fp.STORL);
    b.STORI = take_block(NSTORI, fp.STORI);
    b.STORF = take_block(NSTORF, fp.STORF);
    b.STORC = take_block(NSTORC, fp.STORC);
    b.RTCL = take_block(NRTCL, fp.RTCL);
    b.RTCI = take_block(NRTCI, fp.RTCI);
    b.RTCF = take_block(NRTCF, fp.RTCF);
    b.RTCC = take_block(NRTCC, fp.RTCC);
    b.STOL = take_block(NSTOL, fp.STOL) + 1;
    b.STOI = take_block(NSTOI, fp.STOI) + 1;
    b.STOF = take_block(NSTOF, fp.STOF) + 1;
    b.STOC = take_block(NSTOC, fp.STOC) + 1;
    b.STXFRL = take_block(NSTXFRL, fp.STXFRL);
    b.STXFRI = take_block(NSTXFRI, fp.STXFRI);
    b.STXFRF = take_block(NSTXFRF, fp.STXFRF);
    b.STXFRC = take_block(NSTXFRC, fp.STXFRC);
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
