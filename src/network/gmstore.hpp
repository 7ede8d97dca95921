// The network matrix store: per subsystem the conductance matrix GM, its pattern
// GMSP, the factored copy GMTRI and its pattern with fill-in GMTRISP.
//
// Two layouts: global (each matrix one ND1 x ND1 x ND2 array, subsystem k is
// slice k) and per subsystem (one record of four SSDIM(k) x SSDIM(k) matrices per
// subsystem). The layout is fixed when the store is created and every view is
// taken from that record, so code outside this file never sees the difference.
// Matrices are column-major and 1-based: (i, j) lies at i + L(j-1), L the
// view's leading dimension.
#pragma once

#include <cstdint>
#include <vector>

#include "run/storage_model.hpp"
#include "run/types.hpp"

namespace kesta {

// One-byte logical of the pattern matrices: 0 false, all bits set true.
using Bool1 = std::uint8_t;
inline constexpr Bool1 BOOL1_TRUE = 0xFF;

// A view of one subsystem's square matrix. Checked element access through
// operator(); at() is the unchecked form for loops whose range was checked once
// against extent().
template <class T>
class MatView {
public:
    MatView() = default;
    MatView(T* p, Int ld, Int n) : p_(p), ld_(ld), n_(n) {}
    Int extent() const { return n_; }
    Int ld() const { return ld_; }
    bool empty() const { return n_ == 0; }
    T& operator()(Int i, Int j) const {
        if (i < 1 || i > n_ || j < 1 || j > n_) fault(i, j);
        return at(i, j);
    }
    T& at(Int i, Int j) const { return p_[(i - 1) + static_cast<std::int64_t>(ld_) * (j - 1)]; }

private:
    [[noreturn]] void fault(Int i, Int j) const {
        const std::int64_t idx[2] = {i, j}, ext[2] = {n_, n_};
        program_fault("index out of range", "matrix view", idx, 2, ext, 2);
    }
    T* p_ = nullptr;
    Int ld_ = 0;
    Int n_ = 0;
};

using GmView = MatView<Real>;
using TriSpView = MatView<Bool1>;

// Records that a position entered the pattern of subsystem ss (see GMSP_CHANGED).
void note_pattern_change(Int ss);

// The pattern view of GMSP. Writes go through a small reference so that a position
// marked after the first factorisation makes the next one rebuild its lists.
class SpView {
public:
    class Ref {
    public:
        Ref(Bool1* b, Int ss) : b_(b), ss_(ss) {}
        operator bool() const { return *b_ != 0; }
        Ref& operator=(bool v) {
            if (v && *b_ == 0) note_pattern_change(ss_);
            *b_ = v ? BOOL1_TRUE : 0;
            return *this;
        }
        Ref& operator=(Logical v) { return *this = static_cast<bool>(v); }
        Ref& operator=(const Ref& o) { return *this = static_cast<bool>(o); }

    private:
        Bool1* b_;
        Int ss_;
    };
    SpView() = default;
    SpView(Bool1* p, Int ld, Int n, Int ss) : m_(p, ld, n), ss_(ss) {}
    Int extent() const { return m_.extent(); }
    bool empty() const { return m_.empty(); }
    Ref operator()(Int i, Int j) const { return Ref(&m_(i, j), ss_); }
    bool test(Int i, Int j) const { return m_.at(i, j) != 0; }  // unchecked read
    const MatView<Bool1>& raw() const { return m_; }

private:
    MatView<Bool1> m_;
    Int ss_ = 0;
};

enum class GmLayout { None, Global, PerSubsystem };

// The layout the store was created with (None before ALLOCGM).
GmLayout GMLAYOUT();
// True once ALLOCGM has created the store; a stamp before that is a data error.
bool GMSTORE_READY();

// The form GM is in. Branch: a conductance between two nodes stands as a positive
// value in both off-diagonal entries and one to ground on the diagonal (the readers
// and the models' time-zero pass). Completed: the run loop has replaced each
// diagonal by its column sum at time zero, so a diagonal holds the node's total
// conductance. Creating or clearing the store sets Branch; whoever completes the
// diagonals (or restores a completed matrix) sets Completed.
enum class GmForm { Branch, Completed };
GmForm GMFORM();
void set_gm_form(GmForm form);

// Per-subsystem node dimensions of the SUBSYSDIM: section (ALLOCSSDIM allocates it).
inline FArray<Int, 1> SSDIM{"SSDIM"};

// Views of subsystem K's matrices (K = 1..ND2). A view stays valid until FREEGM.
void GETGM(const Int& K, GmView& VIEW);
// A caller of GETGMTRI may write the factors: the substitution's packed copy of
// them is taken again before its next use.
void GETGMTRI(const Int& K, GmView& VIEW);
// The factors for reading only (the substitution's own access).
void read_gmtri(const Int& K, GmView& VIEW);
void GETGMSP(const Int& K, SpView& VIEW);
void GETGMTRISP(const Int& K, TriSpView& VIEW);

void ALLOCSSDIM(const Int& N, Int& STATUS);
// The tables of the store that ALLOCGM(N, SIZES) would create, in the layout it
// would take (both layouts are bounded by the nodes dimension).
std::vector<TableRequest> gm_request(const Int& N, const FArray<Int, 1>& SIZES);
// Creates the store on its first call (layout from USE_SUBSYSDIM) and clears it.
// A store that, beside the storage arrays, would exceed memory_budget() is not
// created: STATUS 1, as for memory that cannot be had.
void ALLOCGM(const Int& N, const FArray<Int, 1>& SIZES, Int& STATUS);
// Frees SSDIM and the store; safe to repeat.
void FREEGM(Int& STATUS);

// Subsystems with a position marked in GMSP since the last factorisation rebuilt
// their lists, counted by the store; the factorisation clears the mark. On the
// common step the count is 0, so the test needs no look-up.
inline Int gm_pattern_marks = 0;
bool pattern_marked(Int ss);
inline bool GMSP_CHANGED(Int ss) { return gm_pattern_marks > 0 && pattern_marked(ss); }
void clear_pattern_change(Int ss);

}  // namespace kesta
