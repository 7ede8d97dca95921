// Working dimensions, allocation, reset and freeing, all generated from the rows
// of storage.def, so the lists of the four cannot drift apart.
#include "run/storage_model.hpp"

#include <array>
#include <limits>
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

template <class A, class Ext>
bool allocate_row(A& a, Ext&& extents) {
    return std::apply([&](auto... e) { return a.allocate(e...); }, extents());
}

template <class A>
void apply_reset(A&, reset_rule::Keep) {}
template <class A>
void apply_reset(A& a, reset_rule::Zero) {
    a.fill(std::remove_cvref_t<decltype(a.all()[0])>{});
}
template <class A>
void apply_reset(A& a, reset_rule::ZeroRun1) {
    if (NRUN == 1) apply_reset(a, reset_rule::ZERO);
}
template <class A, class V>
void apply_reset(A& a, reset_rule::Set<V> s) {
    using T = std::remove_cvref_t<decltype(a.all()[0])>;
    a.fill(T(s.value));
}

// The dimensions that DYNALLOC leaves to MONALLOC.
bool is_monitor_dim(int k) { return k == 50 || (k >= 65 && k <= 68); }

constexpr Group kAllocOrder[] = {Group::MAIN,   Group::SPARSE, Group::SWITCH, Group::CHATTER, Group::IDEAL,
                                 Group::SOLVEC, Group::TRSAT,  Group::BRANCH, Group::PAGE,    Group::FAMILY,
                                 Group::WORK,   Group::TX,     Group::RTC};

}  // namespace

std::int64_t channel_extent(std::int64_t n) { return 10 * (std::max<std::int64_t>(1, n) / 10) + 10; }

bool alloc_group(Group g) {
    const bool snapshot = STARTMODE == std::string_view("SNAP");
    bool ok = true;
    for_each_row([&](auto& a, Group rg, auto, auto&& ext) {
        if (!ok) return;
        // DX_ARRAY: created here on a snapshot start only, and never a second time
        // when the start-up settings already gave it its values.
        const bool mine = rg == g || (g == Group::PAGE && rg == Group::PAGE_SNAP && snapshot && !a.allocated());
        if (mine) ok = allocate_row(a, ext);
    });
    if (ok && g == Group::WORK) INTRPBR.fill(Logical(false));
    return ok;
}

void DYNALLOC(Int& status) {
    status = 0;
    for (int k = 1; k <= NDIMS; ++k) {
        if (is_monitor_dim(k)) continue;
        std::int64_t nd = std::max<Int>(1, NDUSE(k));
        if (k == 9) nd = std::max<Int>(10, NDUSE(k));
        if (k == 13) nd = channel_extent(NDUSE(k));
        if (nd > std::numeric_limits<Int>::max()) {
            status = 1;
            return;
        }
        ND(k) = static_cast<Int>(nd);
    }
    for (Group g : kAllocOrder) {
        if (!alloc_group(g)) {
            status = 1;
            return;
        }
    }
}

void MONALLOC(const Int& nbus, const Int& ngroup, const Int& len1, const Int& len2, const Int& len3) {
    NMONBUS = nbus;
    NMONBRG = ngroup;
    NMONLEN1 = len1;
    NMONLEN2 = len2;
    NMONLEN3 = len3;
    ND(ND_MONBUS) = std::max<Int>(1, nbus);
    ND(ND_MONBRG) = std::max<Int>(1, ngroup);
    ND(ND_MONLEN1) = std::max<Int>(1, len1);
    ND(ND_MONLEN2) = std::max<Int>(1, len2);
    ND(ND_MONLEN3) = std::max<Int>(1, len3);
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
    for_each_row([](auto& a, Group, auto rule, auto&&) { apply_reset(a, rule); });
}

void free_group(Group g) {
    for_each_row([&](auto& a, Group rg, auto, auto&&) {
        if (rg == g || (g == Group::PAGE && rg == Group::PAGE_SNAP)) a.free();
    });
}

void DEALLOCALL() {
    for (Group g : kAllocOrder) free_group(g);
}

namespace {
// Grows a 1-based list to n entries, keeping its entries and giving new ones v.
template <class T>
void grow_keeping(FArray<T, 1>& a, std::int64_t n, const T& v) {
    if (a.allocated() && a.size() >= n) return;
    const std::vector<T> old(a.all().begin(), a.all().end());
    if (!a.allocate(n)) throw std::bad_alloc();
    auto s = a.all();
    std::copy(old.begin(), old.end(), s.begin());
    std::fill(s.begin() + static_cast<std::ptrdiff_t>(old.size()), s.end(), v);
}
}  // namespace

void OCNREALLOC(const Int& n) {
    const std::int64_t m = std::max<Int>(n, 0);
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
    DEALLOCALL();
}

namespace {
std::vector<void (*)()>& restore_hooks() {
    static std::vector<void (*)()> hooks;
    return hooks;
}
}  // namespace

bool on_restore_start(void (*restore)()) {
    restore_hooks().push_back(restore);
    return true;
}

void RESTORE_START() {
    DEALLOCALL();
    MONFREE();
    if (UPCALLS.FREEGM) UPCALLS.FREEGM();
    NDUSE.fill(0);
    ND.fill(0);
#define KESTA_SCALAR(type, name, init) name = type{init};
#include "run/scalars.def"
#undef KESTA_SCALAR
    restore_utility_state();
    UPCALLS = Upcalls{};
    LINKPORT = LinkPort{};
    for (auto* restore : restore_hooks()) restore();
}

}  // namespace kesta
