// The phase-domain line (FRE-PHASE): its data block, read alike by the pre-scan
// and the set-up, and the set-up's constants.
#pragma once

#include "models/lines/bergeron.hpp"
#include "models/lines/entries.hpp"
#include "run/types.hpp"

namespace kesta::lines {

// A delay group's travel time tau (seconds) in time steps.
Real group_steps(Real tau);

// One list-directed read of one value: from the next record (blank records passed
// over), the rest of the record ignored.
template <class T>
T read_value(EntryReader& rd) {
    T v{};
    rd.list([&](ListRead& in) { in >> v; });
    return v;
}
// n text records, each read as its first word and not used.
void skip_words(EntryReader& rd, Int n);

// Reads the FRE-PHASE data block after the option records, every value on its own
// record and no line reader between them, handing each value to the sink:
//   Int conductors(Int n)           the file's conductor count; returns the count to read
//   Int yc_poles(Int i, Int n)      column i of Yc has n poles; returns n
//   void yc_pole(Int i, Int j, Complex q), yc_residue(Int k, Int i, Int j, Complex r)
//   void d(Int k, Int i, Real x)    constant matrix of Yc
//   Int groups(Int ng), void delay(Int g, Real tau), Int h_poles(Int g, Int n)
//   void h_pole(Int g, Int j, Complex q), Int h_pole_count(Int g) as h_poles returned
//   void h_element(Int g, Int c, Int r), then h_residue(Int g, Int j, Complex r) per pole
template <class Sink>
void read_frephase_block(EntryReader& rd, Sink& s) {
    auto complex_value = [&] {
        const Real re = read_value<Real>(rd);
        return Complex(re, read_value<Real>(rd));
    };
    skip_words(rd, 2);
    const Int n = s.conductors(read_value<Int>(rd));
    skip_words(rd, 1);
    for (Int i = 1; i <= n; ++i) {
        const Int np = s.yc_poles(i, read_value<Int>(rd));
        for (Int j = 1; j <= np; ++j) {
            s.yc_pole(i, j, complex_value());
            for (Int k = 1; k <= n; ++k) s.yc_residue(k, i, j, complex_value());
        }
    }
    for (Int i = 1; i <= n; ++i)
        for (Int k = 1; k <= n; ++k) s.d(k, i, read_value<Real>(rd));
    skip_words(rd, 2);
    const Int ng = s.groups(read_value<Int>(rd));
    skip_words(rd, 1);
    for (Int g = 1; g <= ng; ++g) s.delay(g, read_value<Real>(rd));
    skip_words(rd, 1);
    for (Int g = 1; g <= ng; ++g) {
        const Int np = s.h_poles(g, read_value<Int>(rd));
        for (Int j = 1; j <= np; ++j) s.h_pole(g, j, complex_value());
    }
    skip_words(rd, 1);
    for (Int g = 1; g <= ng; ++g) {
        const Int np = s.h_pole_count(g);
        for (Int c = 1; c <= n; ++c)
            for (Int r = 1; r <= n; ++r) {
                s.h_element(g, c, r);
                for (Int j = 1; j <= np; ++j) s.h_residue(g, j, complex_value());
            }
    }
}

// Reads the data block of phase-domain line ctx.b (the family index) and fills its
// constants; TLWGMAT receives its terminal conductance matrix.
void frephase_setup(EntryReader& rd, const EntryContext& ctx, Counts& c);

}  // namespace kesta::lines
