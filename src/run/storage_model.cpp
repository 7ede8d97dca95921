// Working dimensions, allocation, reset and freeing, all generated from the rows
// of storage.def, so the lists of the four cannot drift apart.
#include "run/storage_model.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <new>
#include <tuple>
#include <vector>

#include "run/link_port.hpp"
#include "run/messages.hpp"
#include "run/records.hpp"
#include "run/run.hpp"
#include "run/storage_rows.hpp"
#include "run/upcalls.hpp"

namespace kesta {

namespace {

// The extents are evaluated here, at the moment of allocation, so ND must hold its final values
// first. std::apply spreads the row's array into separate arguments, which gives allocate one
// extent for each rank.
template <class A, class Ext>
bool allocate_row(A& a, Ext&& extents) {
    return std::apply([&](auto... e) { return a.allocate(e...); }, extents());
}

// The type of a row's reset rule picks the overload at compile time. An array that is not
// allocated has size 0, so filling it touches nothing.
template <class A>
void apply_reset(A&, reset_rule::Keep) {}
template <class A>
void apply_reset(A& a, reset_rule::Zero) {
    a.fill(std::remove_cvref_t<decltype(a.all()[0])>{});
}
template <class A>
void apply_reset(A& a, reset_rule::ZeroRun1) {
    // Contents from run 1 carry over into later runs, so NRUN must be current before the reset.
    if (NRUN == 1) apply_reset(a, reset_rule::ZERO);
}
template <class A, class V>
void apply_reset(A& a, reset_rule::Set<V> s) {
    using T = std::remove_cvref_t<decltype(a.all()[0])>;
    // The value is converted to the element type, so one rule can serve arrays of different types.
    a.fill(T(s.value));
}

// The dimensions that DYNALLOC leaves to MONALLOC.
bool is_monitor_dim(int k) { return k == 50 || (k >= 65 && k <= 68); }

// DYNALLOC and DEALLOCALL both walk this list, so a group missing from it is neither allocated nor
// freed by them. PAGE_SNAP is absent because it goes with PAGE, and MON because MONALLOC and
// MONFREE handle it.
constexpr Group kAllocOrder[] = {Group::MAIN,   Group::SPARSE, Group::SWITCH, Group::CHATTER, Group::IDEAL,
                                 Group::SOLVEC, Group::TRSAT,  Group::BRANCH, Group::PAGE,    Group::FAMILY,
                                 Group::WORK,   Group::TX,     Group::RTC};

}  // namespace

namespace {

// Meant for operands that are not negative: any overflow, whatever its sign, gives the largest
// 64-bit value.
std::int64_t saturating_mul(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    return __builtin_mul_overflow(a, b, &r) ? std::numeric_limits<std::int64_t>::max() : r;
}
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<std::int64_t>::max() : r;
}

// Bytes of every table of DYNALLOC's groups (or of the monitor lists) for the
// dimensions now in ND, in table order.
template <class F>
void for_each_request(F&& f, bool monitor = false) {
    for_each_row([&](auto& a, Group g, auto, auto&& ext) {
        // PAGE_SNAP rows are counted in neither list.
        if ((g == Group::MON) != monitor || g == Group::PAGE_SNAP) return;
        using T = std::remove_cvref_t<decltype(a.all()[0])>;
        std::int64_t n = static_cast<std::int64_t>(sizeof(T));
        // A negative extent counts as 0, which keeps the product from going negative. An 8-byte
        // element with extents 3 and 4 goes 8, 24, 96.
        for (std::int64_t e : ext()) n = saturating_mul(n, std::max<std::int64_t>(e, 0));
        f(a.name(), n);
    });
}

}  // namespace

std::int64_t storage_bytes() {
    std::int64_t sum = 0;
    for_each_request([&](const char*, std::int64_t bytes) { sum = saturating_add(sum, bytes); });
    return sum;
}

// Takes the sizes once, then changes one dimension at a time by 1 and sees which tables change
// size. This costs a further pass over the rows for each positive dimension, which storage_bytes
// avoids.
std::vector<TableRequest> storage_request() {
    std::vector<TableRequest> out;
    for_each_request([&](const char* name, std::int64_t bytes) { out.push_back({name, bytes, 0}); });
    // The dimensions a table grows with: those whose increase changes its size.
    for (int k = 1; k <= NDIMS; ++k) {
        const Int saved = ND(k);
        if (saved <= 0) continue;
        // The largest Int cannot be raised without overflow, so it is lowered by 1 instead; either
        // change reveals the dependence.
        ND(k) = saved < std::numeric_limits<Int>::max() ? saved + 1 : saved - 1;
        // Matching by position works because each pass visits the same rows in the same order.
        std::size_t i = 0;
        for_each_request([&](const char*, std::int64_t bytes) {
            TableRequest& t = out[i++];
            // With 8-byte elements, ND(3) = 10 and ND(5) = 40, a table has 3200 bytes. Raising
            // ND(3) gives 3520 and sets dim to 3; raising ND(5) gives 3280, and since 40 > 10 dim
            // becomes 5. On a tie the lower index stays.
            if (bytes != t.bytes && (t.dim == 0 || saved > ND(t.dim))) t.dim = k;
        });
        // Must be put back before the next k, since later comparisons read ND(t.dim) as the true
        // value.
        ND(k) = saved;
    }
    return out;
}

namespace {
// The order must match that of counts in set_monitor_dims, which pairs the two by position.
constexpr int kMonitorDims[] = {ND_MONBUS, ND_MONBRG, ND_MONLEN1, ND_MONLEN2, ND_MONLEN3};
void set_monitor_dims(Int nbus, Int ngroup, Int len1, Int len2, Int len3) {
    const Int counts[] = {nbus, ngroup, len1, len2, len3};
    for (int i = 0; i < 5; ++i) ND(kMonitorDims[i]) = std::max<Int>(1, counts[i]);
}
}  // namespace

// Sizes come from ND, so the counts are put there for the measurement and the old values restored.
// Each dim stays 0, which request_report prints as "fixed sizes".
std::vector<TableRequest> monitor_request(Int nbus, Int ngroup, Int len1, Int len2, Int len3) {
    Int saved[5];
    for (int i = 0; i < 5; ++i) saved[i] = ND(kMonitorDims[i]);
    set_monitor_dims(nbus, ngroup, len1, len2, len3);
    std::vector<TableRequest> out;
    for_each_request([&](const char* name, std::int64_t bytes) { out.push_back({name, bytes, 0}); }, true);
    for (int i = 0; i < 5; ++i) ND(kMonitorDims[i]) = saved[i];
    return out;
}

std::int64_t request_bytes(std::span<const TableRequest> tables) {
    std::int64_t sum = 0;
    for (const TableRequest& t : tables) sum = saturating_add(sum, t.bytes);
    return sum;
}

std::int64_t memory_budget() {
    const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
    // When the system does not tell its memory, the budget is the largest 64-bit value, and only
    // an address-space limit can lower it.
    std::int64_t budget = pages > 0 && page > 0 ? saturating_mul(pages, page) : std::numeric_limits<std::int64_t>::max();
    rlimit lim{};
    if (::getrlimit(RLIMIT_AS, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY &&
        lim.rlim_cur < static_cast<rlim_t>(budget))
        budget = static_cast<std::int64_t>(lim.rlim_cur);
    return budget;
}

std::string request_report(std::span<const TableRequest> tables, std::string (*dim_name)(int)) {
    struct Share {
        int dim;
        std::int64_t each;
        int count = 0;
        std::int64_t total = 0;
    };
    // Keyed by dimension and size, so equal tables are weighed together: three tables of 800 bytes
    // total 2400 and rank above a single one of 2000.
    std::map<std::pair<int, std::int64_t>, Share> shares;
    for (const TableRequest& t : tables) {
        Share& s = shares.try_emplace({t.dim, t.bytes}, Share{t.dim, t.bytes}).first->second;
        ++s.count;
        s.total = saturating_add(s.total, t.bytes);
    }
    std::vector<Share> order;
    for (const auto& [key, s] : shares) order.push_back(s);
    // The map's key order survives between equal totals, so the report is the same each time.
    std::stable_sort(order.begin(), order.end(), [](const Share& a, const Share& b) { return a.total > b.total; });
    std::string line = std::to_string(request_bytes(tables)) + " bytes asked, " + std::to_string(memory_budget()) +
                       " available; largest:";
    const std::size_t shown = std::min<std::size_t>(order.size(), 3);
    for (std::size_t i = 0; i < shown; ++i) {
        const Share& s = order[i];
        line += (i ? "; " : " ") + (s.dim > 0 ? dim_name(s.dim) : std::string("fixed sizes")) + ": " +
                std::to_string(s.count) + (s.count == 1 ? " table of " : " tables of ") + std::to_string(s.each) +
                " bytes";
    }
    return line;
}

// Gives 10 for 0 and for 9, 20 for 10, and 30 for 25.
std::int64_t channel_extent(std::int64_t n) { return 10 * (std::max<std::int64_t>(1, n) / 10) + 10; }

bool alloc_group(Group g) {
    const bool snapshot = STARTMODE == std::string_view("SNAP");
    bool ok = true;
    for_each_row([&](auto& a, Group rg, auto, auto&& ext) {
        // After the first failure the remaining rows are passed over, and arrays already allocated
        // stay.
        if (!ok) return;
        // DX_ARRAY: created here on a snapshot start only, and never a second time
        // when the start-up settings already gave it its values.
        const bool mine = rg == g || (g == Group::PAGE && rg == Group::PAGE_SNAP && snapshot && !a.allocated());
        if (mine) ok = allocate_row(a, ext);
    });
    if (ok && g == Group::WORK) INTRPBR.fill(Logical(false));
    return ok;
}

// Works in three stages: derive ND, compare the total with the budget, then allocate group by
// group. The order matters because both the total and the extents are read from ND.
void DYNALLOC(Int& status) {
    status = 0;
    for (int k = 1; k <= NDIMS; ++k) {
        if (is_monitor_dim(k)) continue;
        std::int64_t nd = std::max<Int>(1, NDUSE(k));
        if (k == 9) nd = std::max<Int>(10, NDUSE(k));
        if (k == 13) nd = channel_extent(NDUSE(k));
        // Rounding up can pass the Int range: NDUSE(13) = 2147483647 becomes 2147483650. ND
        // entries of lower index have already been changed by then.
        if (nd > std::numeric_limits<Int>::max()) {
            status = 1;
            return;
        }
        ND(k) = static_cast<Int>(nd);
    }
    // Checked as a whole first: tables are zeroed as they are allocated, so a
    // request the machine cannot hold would otherwise end in the system's kill.
    if (storage_bytes() > memory_budget()) {
        status = DYNALLOC_OVER_BUDGET;
        return;
    }
    for (Group g : kAllocOrder) {
        if (!alloc_group(g)) {
            status = 1;
            return;
        }
    }
}

// The NMON counts keep the values as given, while ND holds at least 1: with nbus 0, NMONBUS is 0
// but its dimension is 1.
void MONALLOC(const Int& nbus, const Int& ngroup, const Int& len1, const Int& len2, const Int& len3) {
    NMONBUS = nbus;
    NMONBRG = ngroup;
    NMONLEN1 = len1;
    NMONLEN2 = len2;
    NMONLEN3 = len3;
    set_monitor_dims(nbus, ngroup, len1, len2, len3);
    if (!alloc_group(Group::MON)) throw std::bad_alloc();
}

void MONFREE() { free_group(Group::MON); }

void RESETSTATE() {
    NMOCN = 0;
    PRINT_DIMENSIONS = false;
    PRINT_PARAMETERS = false;
    ECHO_DATA = false;
    for (Int* c : {&NTLMODAL, &NTLPHASE, &NTLMFDTD, &TLINECNT, &NTRAVWAVES, &NTRANSFORMS, &NTRANSPOLES,
                   &NSURGEPOLES, &NATTPOLES, &NTLMODES, &NTLPCOND, &NTLPYRES, &NTLPHK0, &NTLPHRES, &NTLFCOND})
        *c = 0;
    // Arrays are filled in place, so storage_epoch does not change and views into them remain
    // good.
    for_each_row([](auto& a, Group, auto rule, auto&&) { apply_reset(a, rule); });
}

// storage_epoch advances for each array of the group, even one that was not allocated, so views
// kept elsewhere then count as stale.
void free_group(Group g) {
    for_each_row([&](auto& a, Group rg, auto, auto&&) {
        if (rg == g || (g == Group::PAGE && rg == Group::PAGE_SNAP)) a.free();
    });
}

// The monitor lists are not touched, nor is ND.
void DEALLOCALL() {
    for (Group g : kAllocOrder) free_group(g);
}

namespace {
// Grows a 1-based list to n entries, keeping its entries and giving new ones v.
template <class T>
void grow_keeping(FArray<T, 1>& a, std::int64_t n, const T& v) {
    if (a.allocated() && a.size() >= n) return;
    // The copy comes first because allocate releases the old block. Growing from 2 entries to 5
    // puts the old ones back in 1 and 2 and v in 3 to 5.
    const std::vector<T> old(a.all().begin(), a.all().end());
    if (!a.allocate(n)) throw std::bad_alloc();
    auto s = a.all();
    std::copy(old.begin(), old.end(), s.begin());
    std::fill(s.begin() + static_cast<std::ptrdiff_t>(old.size()), s.end(), v);
}
}  // namespace

void OCNREALLOC(const Int& n) {
    const std::int64_t m = std::max<Int>(n, 0);
    // Unlike the two lists below, OCN loses its old values here, even when the count is unchanged.
    if (!OCN.allocate(m)) throw std::bad_alloc();
    // The snapshot reader describes channels 1..c of the new count: the description
    // and selection lists must have room for them.
    grow_keeping(OCNNAME, m, Text200("OCN"));
    grow_keeping(MOCNS, m, Int{0});
}

void ndalloc(std::string_view name) {
    (FreeRecord() << "ERROR(ndalloc): Ran out of memory while allocating common block /" << name << "/").write();
    (FreeRecord() << "Quit some applications or increase swap space").write();
    (FreeRecord() << "*********************************************").write();
    // Control then returns to the caller; the process is not stopped here.
    DEALLOCALL();
}

namespace {
// A static inside the function is built on first use, so files can register during start-up in
// whatever order their globals are initialised.
std::vector<void (*)()>& restore_hooks() {
    static std::vector<void (*)()> hooks;
    return hooks;
}
}  // namespace

// Duplicates are not filtered: a function registered twice runs twice. Hooks stay registered after
// a restore.
bool on_restore_start(void (*restore)()) {
    restore_hooks().push_back(restore);
    return true;
}

void RESTORE_START() {
    DEALLOCALL();
    MONFREE();
    // Must come before UPCALLS is cleared below, or the routine that frees the network matrix
    // store would be lost.
    if (UPCALLS.FREEGM) UPCALLS.FREEGM();
    NDUSE.fill(0);
    ND.fill(0);
#define KESTA_SCALAR(type, name, init) name = type{init};
#include "run/scalars.def"
#undef KESTA_SCALAR
    restore_utility_state();
    // Services installed earlier are gone after this and have to be installed again before use.
    UPCALLS = Upcalls{};
    LINKPORT = LinkPort{};
    // Run last and in order of registration, so that what a hook sets is not overwritten by the
    // steps above.
    for (auto* restore : restore_hooks()) restore();
}

}  // namespace kesta
