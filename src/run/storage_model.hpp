// The storage model: working dimensions, allocation, reset and freeing of the
// storage arrays of storage.def, and the front-end monitor lists.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "run/types.hpp"

namespace kesta {

// The allocation groups of storage.def.
enum class Group { MAIN, SPARSE, SWITCH, CHATTER, IDEAL, SOLVEC, TRSAT, BRANCH, PAGE, PAGE_SNAP, FAMILY, WORK, TX, RTC, MON };

// Extent of the output-channel arrays for n channels: the next multiple of 10
// strictly above max(1, n).
std::int64_t channel_extent(std::int64_t n);

// One table of an allocation request: its bytes, and the working dimension that
// drives its size (of the dimensions it grows with, the largest; 0 for none).
struct TableRequest {
    const char* name;
    std::int64_t bytes;
    int dim;
};
// The tables DYNALLOC allocates, for the working dimensions now in ND.
std::vector<TableRequest> storage_request();
// request_bytes(storage_request()), without finding each table's dimension.
std::int64_t storage_bytes();
// The monitor lists MONALLOC would allocate for these counts (ND is left as it is).
std::vector<TableRequest> monitor_request(Int nbus, Int ngroup, Int len1, Int len2, Int len3);
// The sum of a request's bytes (saturating at the largest 64-bit count).
std::int64_t request_bytes(std::span<const TableRequest> tables);
// The memory this process may take: the machine's physical memory, or the
// address-space limit when that is lower.
std::int64_t memory_budget();
// One line for a refused request: the bytes asked and its largest shares, each
// the tables of one size driven by one dimension, named by dim_name(k).
std::string request_report(std::span<const TableRequest> tables, std::string (*dim_name)(int));

// DYNALLOC's status when the request exceeds memory_budget(); nothing is allocated.
inline constexpr Int DYNALLOC_OVER_BUDGET = 2;

// Derives ND from NDUSE (all but the monitor dimensions) and allocates every array
// of the groups MAIN to RTC. status 0 on success; non-zero when a working dimension
// or an array size does not fit, when the whole request exceeds memory_budget()
// (DYNALLOC_OVER_BUDGET, checked before anything is allocated) or the memory cannot
// be had (what was allocated before stays allocated).
void DYNALLOC(Int& status);

// The group allocators, in DYNALLOC's order; false when an array of the group
// could not be allocated.
bool alloc_group(Group g);
inline bool ALLOCMAIN() { return alloc_group(Group::MAIN); }
inline bool ALLOCSWITCH() { return alloc_group(Group::SWITCH); }
inline bool ALLOCIDEAL() { return alloc_group(Group::IDEAL); }
inline bool ALLOCTRSAT() { return alloc_group(Group::TRSAT); }
inline bool ALLOCBRANCH() { return alloc_group(Group::BRANCH); }
inline bool ALLOCPAGE() { return alloc_group(Group::PAGE); }  // DX_ARRAY only on a snapshot start
inline bool ALLOCWORK() { return alloc_group(Group::WORK); }

// Sizes and allocates the monitor lists from the counts of the start-up settings;
// a second call replaces them. Stops the process (std::bad_alloc) when out of memory.
void MONALLOC(const Int& nbus, const Int& ngroup, const Int& len1, const Int& len2, const Int& len3);
// Frees the monitor lists that are allocated; counts and dimensions stay.
void MONFREE();

// Brings the engine's state to its initial values before a case is loaded
// (every run, after DIMENSIONS: and before PARAMETERS:).
void RESETSTATE();

// Freeing: each routine frees the allocated arrays of its group; safe to repeat.
void free_group(Group g);
inline void FREEMAIN() { free_group(Group::MAIN); }
inline void FREESPARSE() { free_group(Group::SPARSE); }
inline void FREESWITCH() { free_group(Group::SWITCH); }
inline void FREECHAT() { free_group(Group::CHATTER); }
inline void FREEIDEAL() { free_group(Group::IDEAL); }
inline void FREESOLV() { free_group(Group::SOLVEC); }
inline void FREETRSAT() { free_group(Group::TRSAT); }
inline void FREEBRANCH() { free_group(Group::BRANCH); }
inline void FREEPAGE() { free_group(Group::PAGE); }  // with DX_ARRAY, whoever allocated it
inline void FREESTOR() { free_group(Group::FAMILY); }
inline void FREEWORK() { free_group(Group::WORK); }
inline void FREETX() { free_group(Group::TX); }
inline void FREERTC() { free_group(Group::RTC); }
void DEALLOCALL();

// Gives OCN max(n, 0) elements, all 0.0. OCNNAME and MOCNS grow with it (never
// shrink), keeping their entries; new descriptions are "OCN", new selections 0.
// Stops the process (std::bad_alloc) when out of memory.
void OCNREALLOC(const Int& n);

// The out-of-memory report for the named data block, then the freeing of DEALLOCALL.
void ndalloc(std::string_view name);

// Restores every storage array (freed) and every scalar of the foundation to its
// value at process start, so that a test or a host can begin afresh.
void RESTORE_START();
// State of the foundation kept outside the two tables (a writer's file-local flag)
// joins RESTORE_START by registering the function that brings it back, once, at
// namespace scope: `const bool restorable = on_restore_start(&my_restore);`.
bool on_restore_start(void (*restore)());

}  // namespace kesta
