// Winding algebra shared by the section reader and the transformer set-up: the
// in-place inversion, the history and admittance matrices, the stamp of an
// admittance change into GM, the B-H curve clean-up and the core data checks.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "run/types.hpp"

namespace kesta {

// Inverts X(1..n, 1..n) in place by Gauss-Jordan elimination on the diagonal
// (no pivot search). False, with X partly reduced, at a pivot below tiny in
// magnitude.
bool invert_on_diagonal(FArray<Real, 2>& X, Int n, Real tiny);

// TRWKY = A (I + R A)^-1 from A = TRWKZ and R = TRWKR (leading n x n blocks),
// with TRWKP and TRWKC as work: the admittance of windings given by their
// inverse inductances, A = (DELT/2) Gamma. False at a pivot of I + R A below tiny.
bool admittance_of_inverse_form(Int n, Real tiny);

// TRWMAT2(., ., t) = Y and TRWMAT1(., ., t) = I - 2 Y R from the leading n x n
// blocks of y and r; every entry outside that block of both slices is 0.
void store_winding_matrices(Int t, Int n, const FArray<Real, 2>& y, const FArray<Real, 2>& r);

// Adds the nodal admittance change dY (leading n x n block, n = TRNWDG(t)) of
// transformer t's windings into GM of subsystem |TRSS(t)| and marks the mutual
// positions in GMSP, in the form GM is in. Windings without terminals are passed
// over; the nodes lie within the matrix (the reader checks them).
void stamp_winding_admittance(Int t, const FArray<Real, 2>& dy);

// The B-H curve clean-up of transformer t: the points start at the first one of
// positive H and keep a strictly falling slope; TRMU = B1/H1 of the result. No
// point of positive H, or a first point without flux, is no data (TRSATON = 0).
enum class BhOutcome { Clean, PointsRemoved, NoData };
BhOutcome clean_bh_curve(Int t);

// The stop text for a transformer number outside 1..NTRFTOT, for each routine's own stop.
std::string not_in_table(Int ntrf);

// Data checks of a set-up routine, under its 12-character name: each failed check
// is written as it is found (COMPMSG class 2), and finish() stops once when any
// failed; with first_stops the first failure is written (COMPWARN) and stops at once.
class SetupChecks {
public:
    SetupChecks(const char* name, bool first_stops = false) : name_(name), first_(first_stops) {}
    void require(bool ok, std::string_view text);
    void finish() const;
    // The routine's n windings against TRNWDG(NTRF) and the WINDINGS dimension.
    void windings(Int ntrf, Int n);
    // Every value of vs at least 1e-32, one message for the lot.
    void positive(std::initializer_list<Real> vs, std::string_view text);

private:
    Text12 name_;
    bool first_;
    bool failed_ = false;
};

// The magnetic-circuit data of transformer t (core type with its winding and
// branch counts, turns, TRMU, and the areas and lengths its core type uses):
// empty when usable, else the first fault as a message naming the transformer.
std::string core_data_fault(Int t);

}  // namespace kesta
