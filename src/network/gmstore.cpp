// The network matrix store in its two layouts.
#include "network/gmstore.hpp"

#include <limits>
#include <memory>
#include <new>

#include "run/inputpos.hpp"
#include "run/messages.hpp"
#include "run/records.hpp"
#include "run/run.hpp"
#include "run/upcalls.hpp"
#include "run/storage_model.hpp"

namespace kesta {

namespace {

// One subsystem's four matrices in the per-subsystem layout.
struct GmRecord {
    FArray<Real, 2> tri{"GMTRI"};
    FArray<Real, 2> gm{"GM"};
    FArray<Bool1, 2> sp{"GMSP"};
    FArray<Bool1, 2> trisp{"GMTRISP"};
    Int size = 0;

    // The size is recorded before the allocations, so after a failure it does not prove the
    // matrices exist. The callers answer a failure by releasing the whole store.
    bool create(Int e) {
        size = e;
        return tri.allocate(e, e) && gm.allocate(e, e) && sp.allocate(e, e) && trisp.allocate(e, e);
    }
    void free() {
        tri.free();
        gm.free();
        sp.free();
        trisp.free();
        size = 0;
    }
};

// The layout tells which group of members is in use: the four three-dimensional arrays with ld, or
// the records with nrec. The pattern marks and the form serve both.
struct Store {
    GmLayout layout = GmLayout::None;
    // Global layout.
    FArray<Real, 3> tri{"GMTRI"};
    FArray<Real, 3> gm{"GM"};
    FArray<Bool1, 3> sp{"GMSP"};
    FArray<Bool1, 3> trisp{"GMTRISP"};
    Int ld = 0;
    // Per-subsystem layout.
    std::unique_ptr<GmRecord[]> rec;
    Int nrec = 0;
    // Pattern changes since the last list rebuild, per subsystem.
    FArray<Logical, 1> spchg{"GMSPCHG"};
    bool failed = false;  // the last creation ran out of memory
    GmForm form = GmForm::Branch;
};

// The store is constructed on first use, so it can be reached during static initialisation of any
// file.
Store& store() {
    static Store s;
    return s;
}

void free_gm_upcall() {
    Int status = 0;
    FREEGM(status);
}

void release(Store& s);

// Process start: no matrix store, and no SSDIM.
const bool restorable = on_restore_start(&free_gm_upcall);

[[noreturn]] void no_store(Int k) {
    // A failed creation also leaves the layout at None, so this flag is what separates running out
    // of memory from a conductance that came before the store was created.
    if (store().failed) {
        compmsg_lines(0, 0, 2,
                      {"The network matrix store could not be allocated;",
                       "no conductance matrix exists for subsystem " + std::to_string(k)});
        ABORTRUN(Text12("GETGM"), 0);
    }
    compmsg_lines(0, 0, 2,
                  {"The network matrix store does not exist yet: SUBSYSDIM: must come",
                   "before any conductance is added to subsystem " + std::to_string(k)});
    ABORTRUN(Text12("GETGM"), 0);
}

// Locates subsystem k's four matrices; stops when the store does not exist.
struct Slot {
    Real* tri;
    Real* gm;
    Bool1* sp;
    Bool1* trisp;
    // The column stride and the number of nodes are equal in both layouts: ND(1) in the global
    // one, the record's own size in the other.
    Int ld;
    Int n;
};

// The one place where the layout matters for access: the view functions and the clearing all take
// their pointers from here. The pointers go stale when the store is released or ALLOCGM replaces a
// record of another size.
Slot slot(Int k) {
    Store& s = store();
    switch (s.layout) {
    case GmLayout::Global:
        return Slot{s.tri.col(k).data(), s.gm.col(k).data(), s.sp.col(k).data(), s.trisp.col(k).data(), s.ld, s.ld};
    case GmLayout::PerSubsystem: {
        // The records are a plain array without a range check of its own, so k is tested before it
        // is used as an index.
        if (k < 1 || k > s.nrec) {
            const std::int64_t idx = k, ext = s.nrec;
            program_fault("subsystem out of range", "GMREC", &idx, 1, &ext, 1);
        }
        GmRecord& r = s.rec[k - 1];
        return Slot{r.tri.all().data(), r.gm.all().data(), r.sp.all().data(), r.trisp.all().data(), r.size, r.size};
    }
    case GmLayout::None:
        break;
    }
    no_store(k);
}

// Reports a failed creation and leaves no partial store behind.
void memory_error(Store& s, Int& status) {
    FreeRecord r;
    r << "Errors in memory allocation";
    r.write();
    status = 1;
    release(s);
    // This must follow the release, which resets the flag.
    s.failed = true;
}

// Puts the store back in its starting state, so the next ALLOCGM chooses the layout afresh. The
// mark count is reset with the mark array it counts. SSDIM is left to FREEGM.
void release(Store& s) {
    s.rec.reset();
    s.nrec = 0;
    s.tri.free();
    s.gm.free();
    s.sp.free();
    s.trisp.free();
    s.ld = 0;
    s.spchg.free();
    gm_pattern_marks = 0;
    s.layout = GmLayout::None;
    s.failed = false;
    s.form = GmForm::Branch;
}

// Clears one subsystem's matrices and marks the diagonal of its pattern.
void clear_slot(const Slot& q, Int ndiag) {
    // The count is formed in 64 bits: 50000 nodes give 2.5e9 entries, more than a 32-bit integer
    // holds.
    const std::int64_t nn = static_cast<std::int64_t>(q.ld) * q.n;
    std::fill_n(q.tri, nn, 0.0);
    std::fill_n(q.gm, nn, 0.0);
    std::fill_n(q.sp, nn, Bool1{0});
    std::fill_n(q.trisp, nn, Bool1{0});
    // A plain view is used rather than SpView, so the initial diagonal is not reported as a
    // pattern change.
    MatView<Bool1> sp(q.sp, q.ld, q.n);
    for (Int i = 1; i <= std::min(ndiag, q.n); ++i) sp.at(i, i) = BOOL1_TRUE;
}

}  // namespace

GmLayout GMLAYOUT() { return store().layout; }
bool GMSTORE_READY() { return store().layout != GmLayout::None; }
GmForm GMFORM() { return store().form; }
// Records the form only; the entries of GM are not converted, so the caller must already have
// brought them into that form.
void set_gm_form(GmForm form) { store().form = form; }

void note_pattern_change(Int ss) {
    Store& s = store();
    // A subsystem already marked is passed over, which keeps gm_pattern_marks equal to the number
    // of marked subsystems however many positions are added.
    if (ss < 1 || ss > s.spchg.extent(1) || s.spchg(ss)) return;
    s.spchg(ss) = true;
    ++gm_pattern_marks;
}
bool pattern_marked(Int ss) {
    Store& s = store();
    return ss >= 1 && ss <= s.spchg.extent(1) && s.spchg(ss);
}
void clear_pattern_change(Int ss) {
    Store& s = store();
    // Only a mark that is set lowers the count, so clearing twice cannot drive it below 0.
    if (ss < 1 || ss > s.spchg.extent(1) || !s.spchg(ss)) return;
    s.spchg(ss) = false;
    --gm_pattern_marks;
}

void GETGM(const Int& K, GmView& VIEW) {
    const Slot q = slot(K);
    VIEW = GmView(q.gm, q.ld, q.n);
}
void GETGMTRI(const Int& K, GmView& VIEW) {
    read_gmtri(K, VIEW);
    if (K >= 1 && K <= FACTPACKED.extent(1)) FACTPACKED(K) = false;
}
void read_gmtri(const Int& K, GmView& VIEW) {
    const Slot q = slot(K);
    VIEW = GmView(q.tri, q.ld, q.n);
}
void GETGMSP(const Int& K, SpView& VIEW) {
    const Slot q = slot(K);
    // The subsystem number travels with the view so that a position newly marked through it is
    // reported for K.
    VIEW = SpView(q.sp, q.ld, q.n, K);
}
void GETGMTRISP(const Int& K, TriSpView& VIEW) {
    const Slot q = slot(K);
    VIEW = TriSpView(q.trisp, q.ld, q.n);
}

void ALLOCSSDIM(const Int& N, Int& STATUS) {
    STATUS = SSDIM.allocate(std::max<Int>(N, 0)) ? 0 : 1;
}

namespace {
// A subsystem beyond the end of the size table, or with a negative size, counts as having no nodes
// and gets empty matrices.
Int subsystem_size(const FArray<Int, 1>& sizes, Int k) { return k <= sizes.extent(1) ? std::max<Int>(sizes(k), 0) : 0; }
}  // namespace

std::vector<TableRequest> gm_request(const Int& N, const FArray<Int, 1>& SIZES) {
    // Before creation the layout follows USE_SUBSYSDIM; afterwards the layout already taken
    // decides, even if that switch has changed since.
    const bool per_subsystem = store().layout == GmLayout::None ? bool(USE_SUBSYSDIM)
                                                                : store().layout == GmLayout::PerSubsystem;
    // The four matrices of n x n entries, copies times over.
    const auto four = [](std::vector<TableRequest>& out, std::int64_t n, std::int64_t copies, int dim) {
        // Sizes that overflow are held at the largest 64-bit value instead of wrapping to a small
        // number that would pass the budget test. Otherwise a Real entry takes 8 bytes and a
        // pattern entry 1: n = 100 with 3 copies gives 240000 for each Real matrix and 30000 for
        // each pattern.
        constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
        std::int64_t cells = 0;
        if (__builtin_mul_overflow(n, n, &cells) || __builtin_mul_overflow(cells, copies, &cells)) cells = most;
        const std::int64_t reals = cells > most / 8 ? most : cells * 8;
        out.push_back({"GMTRI", reals, dim});
        out.push_back({"GM", reals, dim});
        out.push_back({"GMSP", cells, dim});
        out.push_back({"GMTRISP", cells, dim});
    };
    std::vector<TableRequest> out;
    if (per_subsystem) {
        for (Int k = 1; k <= std::max<Int>(N, 0); ++k) four(out, subsystem_size(SIZES, k), 1, ND_NODES);
    } else {
        four(out, ND(ND_NODES), ND(ND_SUBSYS), ND(ND_NODES) >= ND(ND_SUBSYS) ? ND_NODES : ND_SUBSYS);
    }
    return out;
}

void ALLOCGM(const Int& N, const FArray<Int, 1>& SIZES, Int& STATUS) {
    Store& s = store();
    STATUS = 0;
    const Int nss = std::max<Int>(N, 0);
    auto size_of = [&](Int k) { return subsystem_size(SIZES, k); };

    // Matrices are zeroed as they are created: a store beyond what the process
    // may take is refused here rather than ended by the system's kill.
    if (s.layout != GmLayout::Global) {
        const std::vector<TableRequest> need = gm_request(N, SIZES);
        std::int64_t total = storage_bytes();
        // An overflowing sum is refused in the same way as one above the budget.
        if (__builtin_add_overflow(total, request_bytes(need), &total) || total > memory_budget()) {
            memory_error(s, STATUS);
            return;
        }
    }

    if (s.layout == GmLayout::None) {
        UPCALLS.FREEGM = free_gm_upcall;
        // The marks must cover both layouts: ND(2) slices in the global one, nss records in the
        // other.
        if (!s.spchg.allocate(std::max<Int>(ND(2), nss))) {
            memory_error(s, STATUS);
            return;
        }
        if (USE_SUBSYSDIM) {
            // The non-throwing form returns null when memory runs out, so the failure takes the
            // same STATUS path as the others.
            s.rec.reset(new (std::nothrow) GmRecord[static_cast<std::size_t>(nss)]);
            if (!s.rec && nss > 0) {
                memory_error(s, STATUS);
                return;
            }
            s.nrec = nss;
            s.layout = GmLayout::PerSubsystem;
            for (Int k = 1; k <= nss; ++k) {
                if (!s.rec[k - 1].create(size_of(k))) {
                    memory_error(s, STATUS);
                    return;
                }
            }
        } else {
            const Int n1 = ND(1), n2 = ND(2);
            s.ld = n1;
            s.layout = GmLayout::Global;
            if (!(s.tri.allocate(n1, n1, n2) && s.gm.allocate(n1, n1, n2) && s.sp.allocate(n1, n1, n2) &&
                  s.trisp.allocate(n1, n1, n2))) {
                memory_error(s, STATUS);
                return;
            }
        }
    } else if (s.layout == GmLayout::PerSubsystem) {
        // A later run whose SUBSYSDIM: sizes differ gets records of the new sizes.
        for (Int k = 1; k <= std::min(nss, s.nrec); ++k) {
            GmRecord& r = s.rec[k - 1];
            // A record whose size is unchanged keeps its memory and is only cleared below; views
            // of a replaced one are no longer valid.
            if (r.size != size_of(k)) {
                r.free();
                if (!r.create(size_of(k))) {
                    memory_error(s, STATUS);
                    return;
                }
            }
        }
    }
    // Marks, count and form are reset together because the matrices cleared below hold no
    // conductance yet and start again in the Branch form.
    s.spchg.fill(Logical(false));
    gm_pattern_marks = 0;
    s.form = GmForm::Branch;
    if (FACTPACKED.allocated()) FACTPACKED.fill(Logical(false));  // the factors are cleared too

    if (s.layout == GmLayout::PerSubsystem) {
        for (Int k = 1; k <= std::min(nss, s.nrec); ++k) clear_slot(slot(k), size_of(k));
    } else if (s.ld > 0) {
        // Every slice is cleared, including those beyond the N subsystems asked for, and each gets
        // its full ND(1) diagonal marked.
        for (Int k = 1; k <= s.tri.extent(3); ++k) clear_slot(slot(k), s.ld);
    }
}

void FREEGM(Int& STATUS) {
    Store& s = store();
    SSDIM.free();
    STATUS = 0;
    // The release also forgets an earlier allocation failure, so a later access reports a store
    // that does not exist yet.
    release(s);
}

}  // namespace kesta
