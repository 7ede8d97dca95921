// The layout of a snapshot file from its storage arrays on, walked in file order
// by the writer and by the reader: one description, so that what is written is
// what is read back. A walker calls, on its IO:
//   blank()                      an empty line
//   label({texts}, direct)       label lines (the reader passes over them; with
//                                direct set only over the labels themselves,
//                                because the data after them may look like a comment)
//   count(v, text), flag(v, text)  a free-form line of one value and its text
//   array(run)                   one array in the form of its element type
//   group<T>()                   several pieces written as one array
//   exps(run), exp_pairs(run), free_logicals(run), names(run)  the other forms
//   check(v, lo, hi, what)       a count or index the reader takes from the file
// Counts read from the file are checked before they size or index anything.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <tuple>

#include "input/casedata.hpp"
#include "network/gmstore.hpp"
#include "network/network.hpp"
#include "run/records.hpp"
#include "run/run.hpp"

namespace kesta::snap {

// n values of an array, stride elements apart.
template <class T>
struct Run {
    // A default Run is empty: p is null and n is 0, so a loop up to n never touches p. The Run
    // owns nothing; it points into the array it was made from, so what a reader stores through it
    // lands in the array itself.
    T* p = nullptr;
    std::int64_t stride = 1;
    std::int64_t n = 0;
    // k counts from 0 here, while the arrays' own indices start at 1, and the stride is counted in
    // elements, not bytes. Nothing is checked at this point; along and first_n check the range
    // when they make the Run.
    T& operator[](std::int64_t k) const { return p[k * stride]; }
};

// n values along index dim of an array, from the element at first...; both ends
// are checked against the extents.
template <class T, int R, class... I>
Run<T> along(FArray<T, R>& a, int dim, std::int64_t n, I... first) {
    static_assert(sizeof...(I) == R);
    // This return comes before a(first...) is evaluated, so a caller with an empty list may pass a
    // start index of 1 without a count test of its own. Transformers with w = 0 rely on it.
    if (n <= 0) return {};
    std::array<std::int64_t, R> last{static_cast<std::int64_t>(first)...};
    T* p = &a(first...);
    // The last element differs from the first in index dim alone. The access below is made just
    // for its index check and the value is dropped: along(TRBRFLUX, 1, 8, 9, t) touches (9, t)
    // above and (16, t) here, which covers everything between them.
    last[static_cast<std::size_t>(dim - 1)] += n - 1;
    std::apply([&](auto... k) { (void)a(k...); }, last);
    // The first index runs fastest in storage, so neighbours along dim lie the product of the
    // lower extents apart: 1 for dim 1, extent(1) for a row of TLINETAB (dim 2), extent(1) *
    // extent(2) for Ai along dim 3.
    std::int64_t stride = 1;
    for (int k = 1; k < dim; ++k) stride *= a.extent(k);
    return {p, stride, n};
}

// Entries 1..n of a family or a one-index array.
template <class T>
Run<T> first_n(Family<T>& f, std::int64_t n) {
    if (n <= 0) return {};
    // The pointer below is that of the whole family and is taken without an element access, so the
    // count has to be compared with the size here.
    if (n > f.size()) {
        const std::int64_t ext = f.size();
        program_fault("count beyond the family", f.name(), &n, 1, &ext, 1);
    }
    return {f.all().data(), 1, n};
}
template <class T>
Run<T> first_n(FArray<T, 1>& a, std::int64_t n) {
    return along(a, 1, n, 1);
}
// Gives a single value the shape of an array, so that it gets a line in the array form of its type
// instead of joining a group.
template <class T>
Run<T> one(T& v) {
    return {&v, 1, 1};
}

// ---- Section 6: the storage arrays -----------------------------------------

template <class IO, class A>
void family(IO& io, const char* label, A& a, Int count) {
    // A family with no entries leaves neither label nor array in the file. The count itself is not
    // read here, so NDUSE must already hold the file's value when a reader gets this far, or it
    // would skip or expect the wrong arrays.
    if (count <= 0) return;
    io.check(count, 0, static_cast<Int>(a.size()), label);
    FreeRecord head;
    head << label << count;
    io.label({std::string_view(head.str()).substr(1)});
    io.array(first_n(a, count));
}

// The order of these calls is the file format. The labels are passed over on reading, not matched
// to an array, so swapping two calls for one walker alone would load values into the wrong array
// without notice. The walker handles dx_array by itself, between STOC and STOR.
template <class IO>
void storage_arrays(IO& io) {
    io.blank();
    family(io, "!STOL:", STOL, NDUSE(23));
    family(io, "!STOI:", STOI, NDUSE(24));
    family(io, "!STOF:", STOF, NDUSE(25));
    family(io, "!STOC:", STOC, NDUSE(26));
    io.dx_array();
    family(io, "!STOR:", STOR, NDUSE(10));
    family(io, "!STORL:", STORL, NDUSE(27));
    family(io, "!STORI:", STORI, NDUSE(28));
    family(io, "!STORF:", STORF, NDUSE(29));
    family(io, "!STORC:", STORC, NDUSE(30));
    family(io, "!RTCL:", RTCL, NDUSE(61));
    family(io, "!RTCI:", RTCI, NDUSE(62));
    family(io, "!RTCF:", RTCF, NDUSE(63));
    family(io, "!RTCC:", RTCC, NDUSE(64));
    family(io, "!STXFRL:", STXFRL, NDUSE(51));
    family(io, "!STXFRI:", STXFRI, NDUSE(52));
    family(io, "!STXFRF:", STXFRF, NDUSE(59));
    family(io, "!STXFRC:", STXFRC, NDUSE(60));
    family(io, "!OCN:", OCN, NDUSE(13));
    io.blank();
}

// ---- Section 7: the node map and the channel list ---------------------------

template <class IO, class A>
void map_array(IO& io, A& a, Int count, const char* what) {
    // Unlike family, this has no label and no early return: a count of zero still reaches io.array
    // with an empty run, so the walkers must agree on what an empty array looks like in the file.
    io.check(count, 0, static_cast<Int>(a.size()), what);
    io.array(first_n(a, count));
}

template <class IO>
void node_map(IO& io) {
    io.label({"! MAP "}, true);
    map_array(io, PAGENODE, NDUSE(21), "NNODES");
    map_array(io, PAGESUBS, NDUSE(7), "SUBSYSPAGE");
    map_array(io, TX, NDUSE(37), "TX");
    map_array(io, TXRX, NDUSE(38), "TXRX");
    map_array(io, CX, NDUSE(16), "CX");
    map_array(io, CXMAP, NDUSE(17), "CXMAP");
    {
        FreeRecord head;
        head << "! MOCNS: " << NMOCN;
        io.label({std::string_view(head.str()).substr(1)}, true);
        // The number of selected channels and their indices form one array in the file. A reader
        // gets NMOCN from the first call, so the check has to stand between it and first_n, which
        // takes its length from NMOCN. The number in the label is text for people.
        auto g = io.template group<Int>();
        g(NMOCN);
        io.check(NMOCN, 0, static_cast<Int>(MOCNS.size()), "NMOCN");
        g(first_n(MOCNS, NMOCN));
        g.done();
    }
    FreeRecord head;
    head << "! OCNNAME: " << NOCN;
    io.check(NOCN, 0, static_cast<Int>(OCNNAME.size()), "OCNS");
    // The writer puts the label even for zero channels, but a reader with NOCN = 0 asks for
    // neither label nor names. NOCN is not read here, so it must be set before this walk.
    if (IO::writing || NOCN > 0) {
        io.label({std::string_view(head.str()).substr(1)}, true);
        io.channel_names(first_n(OCNNAME, NOCN));
    }
    io.blank();
}

// ---- Section 9: the network state of one subsystem ---------------------------

// Entries 1..count of an index list of subsystem j, each index on a line of its
// own and then the values of some arrays at that index.
template <class IO>
void indexed_rows(IO& io, const char* label, Int count, FArray<Int, 2>& list, Int j, Int hi, const char* what,
                  std::initializer_list<FArray<Real, 2>*> arrays) {
    if (count <= 0) return;
    io.label({label});
    for (Int k = 1; k <= count; ++k) {
        // at refers to the list entry itself, so reading the line fills list(k, j). It is checked
        // before it picks a row of the arrays. With list(1, j) = 4 and the Norton arrays, the file
        // has a line with 4 and then CNORTOND(4, j) and GNORTOND(4, j) as one array.
        Int& at = list(k, j);
        io.count(at, "");
        io.check(at, 1, hi, what);
        auto g = io.template group<Real>();
        for (auto* a : arrays) g((*a)(at, j));
        g.done();
    }
}

template <class IO>
void subsystem(IO& io, Int j) {
    GmView gm;
    SpView sp;
    // The views of subsystem j come first because the extent of gm is one of the two limits for
    // the bus count checked below.
    GETGM(j, gm);
    GETGMSP(j, sp);
    io.blank();
    io.label({"!*** SUBSYSTEM: " + fmt_I(j, 3)});
    io.count(NBUS(j), " / Busses");
    io.check(NBUS(j), 0, std::min<Int>(gm.extent(), static_cast<Int>(VNODE.extent(1))), "NBUS");
    // n is copied after the check, not before: io.count changes NBUS(j) in a reader, and the
    // lengths and limits from here on must be those of the file. The same holds for nbr further
    // down.
    const Int n = NBUS(j);
    io.count(NNORTON(j), " / Norton buses");
    io.check(NNORTON(j), 0, n, "NNORTON");
    io.count(NBRANCH(j), " / Branches");
    io.check(NBRANCH(j), 0, static_cast<Int>(CBR.extent(1)), "NBRANCH");
    const Int nbr = NBRANCH(j);
    io.count(NSWITCH(j), " / Switches");
    io.check(NSWITCH(j), 0, nbr, "NSWITCH");
    io.count(NTRAFO(j), " / Transformers");
    io.check(NTRAFO(j), 0, static_cast<Int>(TRNWDG.extent(1)), "NTRAFO");
    io.flag(IDEALSS(j), " / Ideal Subsystem?");
    io.count(MXINV(j), " / Start Node for Triang.");

    indexed_rows(io, "!*** Norton buses", NNORTON(j), NORTONBUS, j, n, "Norton bus", {&CNORTOND, &GNORTOND});

    // With n = 0 no values stand between this label and the next one. Setting direct then holds
    // the reader to this label's own line, so that it does not run on over the labels that follow.
    // The other conditions passed as direct in this file work the same way.
    io.label({"!*** General node data"}, n == 0);
    for (auto* a : {&VNODE, &GMDIAG, &CCNODE, &CCNODED, &CLINE, &CLINED}) io.array(along(*a, 1, n, 1, j));

    io.label({"!*** Sparsity information"}, n == 0);
    const Int lists = static_cast<Int>(FRNODE.extent(1));
    const std::pair<FArray<Int, 2>*, FArray<Int, 2>*> heads[] = {{&FRFIRST, &FRLAST}, {&BSFIRST, &BSLAST}};
    FArray<Int, 2>* nodes[] = {&FRNODE, &BSNODE};
    // Both sparsity lists have the same layout: for bus i, the entries first(i) to last(i) of the
    // node list are its own. The two index arrays are one group in the file, and the node list
    // follows once its length is known from them.
    for (int h = 0; h < 2; ++h) {
        auto g = io.template group<Int>();
        g(along(*heads[h].first, 1, n, 1, j));
        g(along(*heads[h].second, 1, n, 1, j));
        g.done();
        // The length of the node list is not stored separately; it is the end of the last bus's
        // part. With ends 2, 5 and 7 for three buses, m = 7 and seven nodes follow. The test on n
        // avoids index 0 in an empty subsystem.
        const Int m = n > 0 ? (*heads[h].second)(n, j) : 0;
        io.check(m, 0, lists, "sparsity list length");
        // A start may be one beyond the store, which lets an empty part follow a full one. The
        // ends are held to m, so no bus can reach past the nodes that the file carries.
        io.check_values(along(*heads[h].first, 1, n, 1, j), 0, lists + 1, "sparsity list start");
        io.check_values(along(*heads[h].second, 1, n, 1, j), 0, m, "sparsity list end");
        io.array(along(*nodes[h], 1, m, 1, j));
        io.check_values(along(*nodes[h], 1, m, 1, j), 0, n, "sparsity list node");
    }

    io.label({"!*** Sparsity matrix"}, n == 0);
    // The pattern must be in sp before the conductances are walked, since sp.test decides which of
    // them the file holds. A reader with a different pattern would assign values to the wrong
    // positions.
    io.digit_rows(sp, n);
    io.label({"!*** Node conductances [GM]"}, n == 0);
    // Just the positions set in the pattern are in the file, row k by row k, each as an array of
    // one value. A reader leaves the other elements of gm as they were, so they must already have
    // suitable contents.
    for (Int k = 1; k <= n; ++k)
        for (Int i = 1; i <= n; ++i)
            if (sp.test(k, i)) io.array(one(gm.at(k, i)));

    if (nbr > 0) {
        // The section heading is joined to the label of the first array, so that both are passed
        // over in one call. The label text is the array's own name, so renaming an array changes
        // the text of the file.
        bool first = true;
        auto label = [&](const char* name) {
            const std::string l = std::string("!") + name;
            if (first) io.label({"!*** Branch data", l});
            else io.label({l});
            first = false;
        };
        for (auto* a : {&CBR, &CCBR, &CCBRD, &EBR, &EBRD, &GEQ, &GEQD, &RLG, &RCG, &RCL, &RSC, &RSL, &CCL, &CCLD,
                        &CCC, &CCCD, &G2L, &G2C, &V12L, &V20L, &BRANCH_R, &BRANCH_L, &BRANCH_C}) {
            label(a->name());
            io.array(along(*a, 1, nbr, 1, j));
        }
        for (auto* a : {&IEF, &IET, &THISBR, &IORV}) {
            label(a->name());
            io.array(along(*a, 1, nbr, 1, j));
        }
        // These must follow the loop that fills IEF and IET. Zero is accepted as an end besides
        // the buses 1 to n, so code that takes a bus number from here has to allow for it.
        io.check_values(along(IEF, 1, nbr, 1, j), 0, n, "branch node");
        io.check_values(along(IET, 1, nbr, 1, j), 0, n, "branch node");
        for (auto* a : {&RESISTOR, &INDUCTOR, &CAPACITR, &SOURCE, &SWITCH, &IDEALBR, &OPENBR, &DEFRDBR, &FLIPIDLBR}) {
            label(a->name());
            io.array(along(*a, 1, nbr, 1, j));
        }
    }

    indexed_rows(io, "!*** SWITCHING BRANCH DATA", NSWITCH(j), ISWBR, j, nbr, "switch branch",
                 {&SWFRAC, &EON, &EOFF, &GON, &GOFF, &SWLEVEL});
    // A branch listed with the switches is a switch.
    if (!IO::writing)
        for (Int k = 1; k <= NSWITCH(j); ++k) SWITCH(ISWBR(k, j), j) = true;
}

// ---- Section 10: the transformer table ----------------------------------------

template <class IO>
void transformers(IO& io) {
    io.label({"!*** TRANSFORMER DATA"});
    const Int wmax = static_cast<Int>(TRNODEP.extent(1));
    for (Int t = 1; t <= NTRFTOT; ++t) {
        {
            // Winding count and subsystem share one group and are checked right after it, before
            // the count sizes the winding arrays below.
            auto g = io.template group<Int>();
            g(TRNWDG(t));
            g(TRSS(t));
            g.done();
        }
        io.check(TRNWDG(t), -wmax, wmax, "windings");
        io.check(TRSS(t), -NSUBSYS, NSUBSYS, "transformer subsystem");
        // A negative winding count passes the check above and is kept, but sizes nothing:
        // TRNWDG(t) = -2 gives w = 0, so the winding arrays are empty while the core data are
        // still walked. The maximum has to stay, since the sign carries into no length this way.
        const Int w = std::max<Int>(TRNWDG(t), 0);
        io.array(along(TRNODEP, 1, w, 1, t));
        io.array(along(TRNODEN, 1, w, 1, t));
        io.check_values(along(TRNODEP, 1, w, 1, t), 0, static_cast<Int>(VNODE.extent(1)), "winding node");
        io.check_values(along(TRNODEN, 1, w, 1, t), 0, static_cast<Int>(VNODE.extent(1)), "winding node");
        for (auto* a : {&TRWCUR, &TRWHIST2, &TRWHIST1, &TRSATINJ, &TRSATINJD, &TRWVOLT, &TRWVOLTD})
            io.array(along(*a, 1, w, 1, t));
        {
            auto g = io.template group<Real>();
            for (auto* a : {&TRLIMBAREA, &TRLIMBLEN, &TRYOKEAREA, &TRYOKELEN, &TROUTAREA, &TROUTLEN, &TRMU,
                            &TRZEROPERM})
                g((*a)(t));
            g.done();
        }
        io.array(along(TRWTURNS, 1, w, 1, t));
        io.array(along(TRWLEAK, 1, w, 1, t));
        // Entries 1 to 8, 9 to 16 and 17 to 23 are three separate arrays in the file, and the B-H
        // arrays below are split into 1 to 5 and 6 to 10. Merging the pieces would change the
        // format.
        for (auto* a : {&TRBRFLUX, &TRBRFLUXD}) {
            io.array(along(*a, 1, 8, 1, t));
            io.array(along(*a, 1, 8, 9, t));
            io.array(along(*a, 1, 7, 17, t));
        }
        for (auto* a : {&TRBHH, &TRBHB}) {
            io.array(along(*a, 1, 5, 1, t));
            io.array(along(*a, 1, 5, 6, t));
        }
        {
            auto g = io.template group<Int>();
            for (auto* a : {&TRSATON, &TRCOREPAR, &TRNBRANCH, &TRCORETYPE, &TRSATTYP}) g((*a)(t));
            g.done();
        }
        // The saturation walks the magnetic branches of its segment table.
        io.check(TRNBRANCH(t), 0, static_cast<Int>(TRBRSEG.extent(1)), "magnetic branches");
        // and keeps each winding's core and leakage flux in its branch table: two
        // entries a winding.
        if (TRSATTYP(t) == 1)
            io.check(TRNWDG(t), 0, static_cast<Int>(TRBRFLUX.extent(1)) / 2, "windings of a magnetic core");
        // The 23 segment entries are in the file whatever TRNBRANCH(t) is, so its value changes no
        // length here. The winding matrices after it do depend on w: for each i, w values from
        // each of the four, before i moves on.
        io.array(along(TRBRSEG, 1, 23, 1, t));
        for (Int i = 1; i <= w; ++i)
            for (auto* a : {&TRWMAT1, &TRWMAT2, &TRSETMAT2, &TRSETMAT1}) io.array(along(*a, 1, w, 1, i, t));
    }
}

// ---- Sections 11 to 13: the three line families -----------------------------

// The sum of n values, for a store that they share out between them.
template <class T>
Int sum_of(Run<T> r) {
    // The sum is formed in 64 bits and then clamped, so that a total too large for Int stays large
    // and fails the caller's limit instead of wrapping round to a small number. With a 32-bit Int,
    // two entries of 2,000,000,000 give 2,147,483,647.
    std::int64_t s = 0;
    for (std::int64_t k = 0; k < r.n; ++k) s += r[k];
    return static_cast<Int>(
        std::clamp<std::int64_t>(s, std::numeric_limits<Int>::min(), std::numeric_limits<Int>::max()));
}

template <class IO>
void group_counts(IO& io, std::initializer_list<std::pair<Int*, Int>> counts, const char* what) {
    // The counts are passed as pointers, so that a reader can fill them. Their upper limits are
    // worked out by the caller before anything is read, so a limit must not depend on another
    // count of the same group; such checks belong after the call.
    auto g = io.template group<Int>();
    for (auto [v, hi] : counts) g(*v);
    g.done();
    for (auto [v, hi] : counts) io.check(*v, 0, hi, what);
}

template <class IO>
void modal_lines(IO& io) {
    // The number of modal lines is not read here, unlike that of the two other line families. It
    // must be set beforehand, and the caller skips this section when it is zero.
    const Int nl = NTLMODAL;
    io.check(nl, 0, static_cast<Int>(TLMNAME.extent(1)), "TLINES");
    io.label({"!*** TRANSMISSION LINE DATA", "!*** Dimensions:"});
    group_counts(io,
                 {{&NTRAVWAVES, static_cast<Int>(TLWAVE1.extent(1))},
                  {&NTRANSFORMS, static_cast<Int>(TLTI.extent(1))},
                  {&NTRANSPOLES, static_cast<Int>(TLMRCT1.extent(1))},
                  {&NSURGEPOLES, static_cast<Int>(TLZCR.extent(1))},
                  {&NATTPOLES, static_cast<Int>(TLATTA.extent(1))},
                  {&NTLMODES, static_cast<Int>(TLNODE1.extent(1))}},
                 "modal line count");
    io.label({"!*** Basic info:"}, true);
    io.names(first_n(TLMNAME, nl));
    for (auto* a : {&TLSS1, &TLSS2, &TLNCOND, &TLFREDEP}) io.array(first_n(*a, nl));
    // The line step indexes the subsystems' columns, the modes and the transformation
    // terms with these without a check of its own.
    io.check_values(first_n(TLSS1, nl), 1, NSUBSYS, "line subsystem");
    io.check_values(first_n(TLSS2, nl), 1, NSUBSYS, "line subsystem");
    io.check_values(first_n(TLNCOND, nl), 0, std::min<Int>(NTLMODES, static_cast<Int>(TLIFMAT.extent(1))),
                    "modal line conductors");
    {
        // A line with c conductors takes c * c transformation terms, and the lines share one
        // store: with 3 and 2 conductors, 9 + 4 = 13 terms must fit in NTRANSFORMS. The sum is
        // kept in 64 bits and capped before it is narrowed for the check.
        std::int64_t squares = 0;
        for (Int l = 1; l <= nl; ++l) squares += std::int64_t{TLNCOND(l)} * TLNCOND(l);
        io.check(static_cast<Int>(std::min<std::int64_t>(squares, std::numeric_limits<Int>::max())), 0, NTRANSFORMS,
                 "transformation terms");
    }
    io.free_logicals(first_n(TLINFLEN, nl));
    const Int nm = NTLMODES;
    if (nm > 0) {
        io.label({"!*** Modes:"});
        for (auto* a : {&TLDELAY, &TLBUFPTR, &TLNATTP, &TLNODE2, &TLNODE1, &TLNSURP}) io.array(first_n(*a, nm));
        // Each mode's ring slots and poles follow those of the modes before it.
        const Int nodes = static_cast<Int>(VNODE.extent(1));
        io.check_values(first_n(TLNODE1, nm), 1, nodes, "line node");
        io.check_values(first_n(TLNODE2, nm), 1, nodes, "line node");
        // A mode owns as many ring slots as its delay, so delays of 4 and 6 need 10 of the
        // NTRAVWAVES slots. Checking the entries singly is not enough, hence the sum. The ring
        // position can be compared with TLDELAY(m) only after that delay has passed.
        io.check_values(first_n(TLDELAY, nm), 1, NTRAVWAVES, "mode delay");
        io.check(sum_of(first_n(TLDELAY, nm)), 0, NTRAVWAVES, "mode delays");
        for (Int m = 1; m <= nm; ++m) io.check(TLBUFPTR(m), 1, TLDELAY(m), "ring position");
        io.check_values(first_n(TLNATTP, nm), 0, NATTPOLES, "attenuation poles");
        io.check(sum_of(first_n(TLNATTP, nm)), 0, NATTPOLES, "attenuation poles");
        io.check_values(first_n(TLNSURP, nm), 0, NSURGEPOLES, "surge poles");
        io.check(sum_of(first_n(TLNSURP, nm)), 0, NSURGEPOLES, "surge poles");
        // The fifth per-mode integer of the layout: no line model keeps one, so it
        // is written as zeros and read past.
        Int unused = 0;
        auto g = io.template group<Int>();
        for (Int k = 1; k <= nm; ++k) g(unused);
        g.done();
        for (auto* a : {&TLFRAC, &TLGMODE, &TLVPH1, &TLVPH2, &TLIHIS1, &TLIHIS2, &TLLAG1, &TLLAG2, &TLATTK0})
            io.array(first_n(*a, nm));
        for (auto* a : {&TLBWT, &TLAWT}) {
            io.array(along(*a, 1, nm, 1, 1));
            io.array(along(*a, 1, nm, 1, 2));
        }
    }
    // A store without entries has neither label nor arrays in the file. The reader comes to the
    // same decision from the counts it read at the top of this section, which is why they precede
    // everything else.
    auto block = [&](Int count, const char* label, auto arrays) {
        if (count <= 0) return;
        io.label({label});
        for (auto* a : arrays) io.array(first_n(*a, count));
    };
    block(NTRAVWAVES, "!*** Travelling wave buffers:", std::array{&TLWAVE1, &TLWAVE2, &TLVHIS1, &TLVHIS2});
    block(NTRANSFORMS, "!*** Constant transformation terms (TI):", std::array{&TLTI});
    block(NTRANSPOLES, "!*** Recur. conv. data for transforms:",
          std::array{&TLMRCT1, &TLMRCT2, &TLMRCT3, &TLMRCT4, &TLMRCT5, &TLMRCT6, &TLMRCT7});
    block(NATTPOLES, "!*** Recur. conv. data for prop. func.:",
          std::array{&TLATTA, &TLATTB, &TLATTC, &TLATTS1, &TLATTS2});
    block(NSURGEPOLES, "!*** Fre-dep data for surge impedance:", std::array{&TLZCR, &TLZCE, &TLZCS1, &TLZCS2});
    io.label({"!*** Additional bergeron data:"});
    io.array(first_n(TLBFILT, nl));
    // The line is the second index of TLBSMOOTH, so its rows 1 and 2 are walked across the lines,
    // with a stride of extent(1).
    io.array(along(TLBSMOOTH, 2, nl, 1, 1));
    io.array(along(TLBSMOOTH, 2, nl, 2, 1));
}

template <class IO>
void phase_lines(IO& io) {
    // The count is in the file even when it is zero, so this function has to be called for every
    // snapshot; the return for no lines comes after it. The MFDTD section works likewise.
    group_counts(io, {{&NTLPHASE, static_cast<Int>(TLPNAME.extent(1))}}, "TLINES-PH");
    const Int nl = NTLPHASE;
    if (nl <= 0) return;
    const Int cmax = static_cast<Int>(TLPNYP.extent(1)), pmax = static_cast<Int>(TLPHA.extent(1));
    io.label({"!*** PHASE DOMAIN TRANSMISSION LINE DATA", "!*** Basic Information:"}, true);
    io.names(first_n(TLPNAME, nl));
    group_counts(io, {{&NTLPCOND, static_cast<Int>(TLPNODE1.extent(1))}}, "phase-domain conductors");
    // Subsystems of the two ends, conductors, line kind, delay groups, group order.
    for (auto* a : {&TLPSS1, &TLPSS2, &TLPNCOND, &TLPBUFPTR, &TLPNG, &TLPMAXD}) io.array(first_n(*a, nl));
    io.check_values(first_n(TLPNCOND, nl), 0, std::min(cmax, static_cast<Int>(TLIFMAT.extent(1))),
                    "phase-domain conductors of a line");
    // The per-line limit above does not stop the lines from taking more together than the shared
    // conductor store holds, so the sum is checked as well.
    io.check(sum_of(first_n(TLPNCOND, nl)), 0, NTLPCOND, "phase-domain conductors");
    io.check_values(first_n(TLPNG, nl), 0, cmax, "phase-domain delay groups");
    io.check_values(first_n(TLPSS1, nl), 1, NSUBSYS, "line subsystem");
    io.check_values(first_n(TLPSS2, nl), 1, NSUBSYS, "line subsystem");
    const Int wmax = static_cast<Int>(TLPWAVE1.extent(1));
    // A line's ring has one slot more than its longest delay, so that delay must stay one below
    // the extent of the wave store. Ring and read positions are held to TLPMAXD + 1 for the same
    // reason.
    io.check_values(first_n(TLPMAXD, nl), 0, wmax - 1, "phase-domain longest delay");
    for (Int q = 1; q <= nl; ++q) io.check(TLPBUFPTR(q), 0, TLPMAXD(q) + 1, "ring position");
    io.free_logicals(first_n(TLPINFLEN, nl));
    if (NTLPCOND > 0) {
        io.array(first_n(TLPNODE2, NTLPCOND));
        io.array(first_n(TLPNODE1, NTLPCOND));
        io.check_values(first_n(TLPNODE2, NTLPCOND), 1, static_cast<Int>(VNODE.extent(1)), "line node");
        io.check_values(first_n(TLPNODE1, NTLPCOND), 1, static_cast<Int>(VNODE.extent(1)), "line node");
    }
    Int sizes[5] = {0, 0, 0, 0, 0};
    for (Int q = 1; q <= nl; ++q) {
        const Int g = TLPNG(q), c = TLPNCOND(q);
        FreeRecord head;
        head << "!*** Data for Line: " << q;
        io.label({std::string_view(head.str()).substr(1)}, g == 0 && c == 0);
        if (g > 0) {
            io.label({"!*** NG Parameters"});
            io.array(along(TLPRDPOS, 1, g, 1, q));
            // TLPDELAY and TLPFRAC have the line as first index and the group as second, the
            // reverse of TLPRDPOS and TLPNHP, hence the walk along dim 2 from (q, 1).
            io.array(along(TLPDELAY, 2, g, q, 1));
            io.check_values(along(TLPRDPOS, 1, g, 1, q), 1, TLPMAXD(q) + 1, "ring position");
            io.check_values(along(TLPDELAY, 2, g, q, 1), 1, TLPMAXD(q) + 1, "phase-domain delay");
            io.array(along(TLPNHP, 1, g, 1, q));
            io.check_values(along(TLPNHP, 1, g, 1, q), 0, pmax, "phase-domain poles");
            io.array(along(TLPFRAC, 2, g, q, 1));
        }
        if (c > 0) {
            io.label({"!*** MODEPH Parameters"});
            io.array(along(TLPNYP, 1, c, 1, q));
            io.check_values(along(TLPNYP, 1, c, 1, q), 0, pmax, "phase-domain poles");
            for (auto* a : {&TLPIHIS1, &TLPIHIS2, &TLPPROP1, &TLPPROP2}) io.array(along(*a, 1, c, 1, q));
            // The c columns of TLPG for this line are joined into one array of c * c values; one
            // io.array call for each column would break the lines elsewhere.
            auto m = io.template group<Real>();
            for (Int k = 1; k <= c; ++k) m(along(TLPG, 1, c, 1, k, q));
            m.done();
        }
        for (Int i = 1; i <= g; ++i) {
            // A group or mode without poles has no pole arrays in the file, not empty ones.
            const Int r = TLPNHP(i, q);
            if (r > 0)
                for (auto* a : {&TLPHA, &TLPHB, &TLPHC}) io.array(along(*a, 1, r, 1, i, q));
            if (c > 0)
                for (auto* a : {&TLPX1OLD, &TLPX2OLD}) io.array(along(*a, 1, c, 1, i, q));
            // The sizes grow as the pole counts become known. With c = 3, a group of 2 poles adds
            // 2 * 3 * 3 = 18 residues and 2 * 3 = 6 states; a line with TLPMAXD = 9 later adds 10
            // * 3 = 30 wave slots.
            sizes[0] += r * c * c;
            sizes[2] += r * c;
        }
        for (Int k = 1; k <= c; ++k) {
            const Int r = TLPNYP(k, q);
            if (r > 0)
                for (auto* a : {&TLPYA, &TLPYS1, &TLPYS2}) io.array(along(*a, 1, r, 1, k, q));
            sizes[1] += r * c;
        }
        sizes[3] += g * c * c;
        sizes[4] += (TLPMAXD(q) + 1) * c;
    }
    // The sparse stores' sizes: the writer's sums, the reader's counts from the file,
    // which must be the sums, since the step walks the stores line by line.
    const Int sums[5] = {sizes[0], sizes[1], sizes[2], sizes[3], sizes[4]};
    io.label({"!*** Sparse Stored Parameters"});
    group_counts(io,
                 {{&sizes[0], static_cast<Int>(TLPHRES.extent(1))},
                  {&sizes[1], static_cast<Int>(TLPYRES.extent(1))},
                  {&sizes[2], static_cast<Int>(TLPHS1.extent(1))},
                  {&sizes[3], static_cast<Int>(TLPHK0.extent(1))},
                  {&sizes[4], static_cast<Int>(TLPWAVE1.extent(1))}},
                 "phase-domain store size");
    for (int s = 0; s < 5; ++s) io.check(sizes[s], sums[s], sums[s], "phase-domain store size");
    if (sizes[0] > 0) io.array(first_n(TLPHRES, sizes[0]));
    if (sizes[1] > 0) io.array(first_n(TLPYRES, sizes[1]));
    if (sizes[2] > 0) {
        io.array(first_n(TLPHS1, sizes[2]));
        io.array(first_n(TLPHS2, sizes[2]));
    }
    if (sizes[3] > 0) io.array(first_n(TLPHK0, sizes[3]));
    if (sizes[4] > 0) {
        io.array(first_n(TLPWAVE1, sizes[4]));
        io.array(first_n(TLPWAVE2, sizes[4]));
    }
}

template <class IO>
void mfdtd_lines(IO& io) {
    group_counts(io, {{&NTLMFDTD, static_cast<Int>(TLFNAME.extent(1))}}, "TLINES-MFDTD");
    const Int nl = NTLMFDTD;
    if (nl <= 0) return;
    // The arrays below are walked to these declared dimensions, not to the conductors, poles and
    // segments a line really uses. The amount of data therefore follows from ND, and a reader
    // needs the same four values as the writer.
    const Int n54 = ND(54), n55 = ND(55), n56 = ND(56), n57 = ND(57);
    io.label({"!*** MFDTD TRANSMISSION LINE DATA", "!*** Basic Data:"}, true);
    io.names(first_n(TLFNAME, nl));
    group_counts(io, {{&NTLFCOND, n54}}, "MFDTD conductors");
    for (auto* a : {&TLFSS1, &TLFSS2, &TLFNCOND}) io.array(first_n(*a, nl));
    io.check_values(first_n(TLFSS1, nl), 1, NSUBSYS, "line subsystem");
    io.check_values(first_n(TLFSS2, nl), 1, NSUBSYS, "line subsystem");
    io.check_values(first_n(TLFNCOND, nl), 0, std::min(n55, static_cast<Int>(TLIFMAT.extent(1))),
                    "MFDTD conductors of a line");
    io.label({"!Node Numbers (All MFDTD Lines):"});
    // The node pairs of all n54 slots are in the file, one pair to a group, but just the first
    // NTLFCOND are checked as nodes, since the slots behind them belong to no line.
    for (Int m = 1; m <= n54; ++m) {
        auto g = io.template group<Int>();
        g(TLFNODE1(m));
        g(TLFNODE2(m));
        g.done();
    }
    io.check_values(first_n(TLFNODE1, NTLFCOND), 1, static_cast<Int>(VNODE.extent(1)), "line node");
    io.check_values(first_n(TLFNODE2, NTLFCOND), 1, static_cast<Int>(VNODE.extent(1)), "line node");
    io.free_logicals(first_n(TLFINFLEN, nl));
    for (Int w = 1; w <= nl; ++w) {
        FreeRecord head;
        head << "!*** Static Data for Line:" << w;
        io.label({std::string_view(head.str()).substr(1)});
        io.array(one(TLFNPOLE(w)));
        io.array(one(TLFNSEG(w)));
        io.check(TLFNPOLE(w), 0, n56, "MFDTD poles");
        // The limit is one below n57, so the history arrays, with n57 columns, keep at least one
        // column more than the line has segments.
        io.check(TLFNSEG(w), 0, n57 - 1, "MFDTD segments");
        io.exps(one(TLFDX(w)));
        for (auto [label, a] : {std::pair{"!Zeta1:", &Zeta1}, {"!Xhi1:", &Xhi1}, {"!Zp^-1:", &ZPINV}, {"!Zm:", &Zm},
                                {"!Yp:", &Yp}, {"!Yp^-1:", &YPINV}, {"!Ym:", &Ym}, {"!Yh:", &Yh}}) {
            io.label({label}, n55 == 0);
            for (Int m = 1; m <= n55; ++m) io.exps(along(*a, 1, n55, 1, m, w));
        }
        for (auto [label, a] : {std::pair{"!Zeta2:", &Zeta2}, {"!Xhi2:", &Xhi2}}) {
            io.label({label}, true);
            io.exps(along(*a, 1, n56, 1, w));
        }
        io.label({"!Alpha:"}, n56 == 0);
        io.exp_pairs(along(Alpha, 1, n56, 1, w));
        io.label({"!Ai:"}, n55 == 0 || n56 == 0);
        // Ai is written with its third index running fastest, against its storage order, so the
        // stride is extent(1) * extent(2). Exchanging the loops or the index would transpose the
        // data in the file.
        for (Int i = 1; i <= n55; ++i)
            for (Int k = 1; k <= n55; ++k) io.exp_pairs(along(Ai, 3, n56, i, k, 1, w));
        head.clear();
        head << "!*** Dynamic Data for Line:" << w;
        io.label({std::string_view(head.str()).substr(1), "!ISH:"}, true);
        io.exps(along(ISH, 1, n55, 1, w));
        io.label({"!ILH:"}, true);
        io.exps(along(ILH, 1, n55, 1, w));
        for (auto [label, a] : {std::pair{"!History Voltage Array:", &HISTVOLT}, {"!History Current 1 Array:", &HISTCUR1},
                                {"!History Current 2 Array:", &HISTCUR2}, {"!History Current 3 Array:", &HISTCUR3},
                                {"!Current Array:", &CURARRAY}}) {
            io.label({label}, n57 == 0);
            for (Int m = 1; m <= n57; ++m) io.exps(along(*a, 1, n55, 1, m, w));
        }
        io.label({"!History Psi:"}, n55 == 0 || n56 == 0 || n57 == 0);
        for (Int m = 1; m <= n57; ++m)
            for (Int p = 1; p <= n56; ++p) io.exp_pairs(along(HISTPSI, 1, n55, 1, m, p, w));
    }
}

// ---- Sections 14 to 16: the line table, the line signals, the interfaced components

// The rows of the line table as the line step takes them: each row's model, family
// entry and conductors, its KOB kind, and its control-signal ranges. The KOB rows
// must be as many as the KOB ends.
template <class IO>
void line_rows(IO& io) {
    // A row's conductors index both TLIFMAT and KOBCNODE, so the smaller of the two extents is the
    // limit.
    const Int kmax = static_cast<Int>(std::min(TLIFMAT.extent(1), KOBCNODE.extent(1)));
    Int servers = 0, clients = 0;
    for (Int r = 1; r <= TLINECNT; ++r) {
        const Int kind = TLINETAB(r, 1);
        io.check(kind, -1, 3, "line model");
        if (kind >= 0) {
            const bool modal = kind <= 1;
            const Int lines = modal ? NTLMODAL : kind == 2 ? NTLPHASE : NTLMFDTD;
            const Int conductors = modal ? NTLMODES : kind == 2 ? NTLPCOND : NTLFCOND;
            // The entry is checked before it is used to look up the line's conductor count k. The
            // offset then has to leave room for them: of 6 modes in the store, a line with 3 may
            // start at offset 0 to 3.
            io.check(TLINETAB(r, 2), 1, lines, "line entry");
            const Int l = TLINETAB(r, 2);
            const Int k = modal ? TLNCOND(l) : kind == 2 ? TLPNCOND(l) : TLFNCOND(l);
            io.check(TLINETAB(r, 3), 0, conductors - k, "line conductor offset");
        }
        io.check(TLINETAB(r, 4), 0, 2, "KOB kind");
        // A client end's row, and only it, has no line model: the line step takes a
        // row by its KOB kind first, and a row of neither would be passed over.
        if (kind == -1) io.check(TLINETAB(r, 4), 2, 2, "KOB kind of a row without a line model");
        if (TLINETAB(r, 4) == 2) io.check(kind, -1, -1, "line model of a KOB client row");
        servers += TLINETAB(r, 4) == 1;
        clients += TLINETAB(r, 4) == 2;
        io.check(TLINETAB(r, 5), 0, kmax, "line conductors");
        // Columns 6 to 13 are four pairs of start and count. c % 4 == 2 holds for 6 and 10, the
        // send ranges; 8 and 12 are receive ranges. With 10 slots and a start of 8, at most 3 may
        // follow: 8, 9 and 10. A start of 11 passes with a count of zero.
        for (Int c = 6; c <= 12; c += 2) {
            const Int size = static_cast<Int>(c % 4 == 2 ? CSC_SEND.size() : CSC_RECV.size());
            io.check(TLINETAB(r, c), 1, size + 1, "line signal start");
            io.check(TLINETAB(r, c + 1), 0, size + 1 - TLINETAB(r, c), "line signal count");
        }
        // An ordinary line's ends take, as many as they receive, what the other end's
        // send slots hold.
        if (TLINETAB(r, 4) == 0) {
            // The receive count in column 9 is measured from the send start in column 10, and that
            // in column 13 from the one in column 6. Both ranges must end within CSC_SEND,
            // although the loop above compared these counts with CSC_RECV.
            const Int send = static_cast<Int>(CSC_SEND.size());
            io.check(TLINETAB(r, 9), 0, send + 1 - TLINETAB(r, 10), "line signal count");
            io.check(TLINETAB(r, 13), 0, send + 1 - TLINETAB(r, 6), "line signal count");
        }
    }
    io.check(servers, NKOBSERV, NKOBSERV, "KOB server rows");
    io.check(clients, NKOBCLNT, NKOBCLNT, "KOB client rows");
}

template <class IO>
void line_table(IO& io) {
    // NDUSE(58) decides whether the table is in the file at all, but its length is the declared
    // ND(58). Rows beyond TLINECNT are thus carried along too, while line_rows checks the counted
    // ones.
    if (NDUSE(58) <= 0) return;
    const Int rows = ND(58), n5 = ND(5);
    for (Int l = 1; l <= rows; ++l) io.array(along(TLINETAB, 2, 13, l, 1));
    for (Int l = 1; l <= rows; ++l)
        for (Int k = 1; k <= n5; ++k) io.array(along(TLIFMAT, 1, n5, 1, k, l));
    group_counts(io,
                 {{&NKOBSERV, static_cast<Int>(KOBSPORT.extent(1))}, {&NKOBCLNT, static_cast<Int>(KOBCSS.extent(1))}},
                 "KOB line ends");
    // This needs the table and the two KOB counts read just above, and also the line and conductor
    // counts of the three line families, so those sections have to be walked earlier.
    line_rows(io);
    io.names(first_n(TLINENAME, rows));
    // The client ends are the rows of KOB kind 2, in table order.
    Int row = 0;
    for (Int c = 1; c <= NKOBCLNT; ++c) {
        // row is kept from one client to the next, so the search goes on behind the last match.
        // With KOB kinds 0, 2, 1, 2 the first client takes row 2 and the second row 4. If the rows
        // run out, k becomes 0 and no table element beyond them is read.
        while (++row <= rows && TLINETAB(row, 4) != 2) {
        }
        const Int k = row <= rows ? TLINETAB(row, 5) : 0;
        Int n = k;
        auto g = io.template group<Int>();
        g(KOBCSS(c));
        g(n);
        // The conductor count in the file must equal the one in the line table. This stands before
        // the next call because n there sets how many nodes are taken into KOBCNODE.
        io.check(n, k, k, "KOB client conductors");
        g(along(KOBCNODE, 1, n, 1, c));
        g.done();
        io.check(KOBCSS(c), 1, NSUBSYS, "KOB client subsystem");
        io.check_values(along(KOBCNODE, 1, n, 1, c), 1, static_cast<Int>(VNODE.extent(1)), "KOB client node");
    }
}

template <class IO>
void line_signals(IO& io) {
    for (auto [a, k] : {std::pair{&CSC_SEND, 14}, {&CSC_RECV, 20}}) {
        if (NDUSE(k) <= 0) continue;
        io.check(NDUSE(k), 0, static_cast<Int>(a->size()), k == 14 ? "CSCS" : "CSCR");
        io.array(first_n(*a, NDUSE(k)));
    }
}

// The interfaced-component table: its eight integer columns, then its five real ones.
template <class IO>
void interfaced_components(IO& io) {
    group_counts(io, {{&NIFC, static_cast<Int>(IFCTABI.extent(1))}}, "interfaced components");
    if (NIFC <= 0) return;
    io.label({"!*** HARMONIC SOLUTION DATA"});
    // The number of columns comes from the arrays' declared extents and the number of rows from
    // NIFC, so adding a column to either table changes the file format.
    for (Int c = 1; c <= IFCTABI.extent(2); ++c) io.array(along(IFCTABI, 1, NIFC, 1, c));
    for (Int c = 1; c <= IFCTABR.extent(2); ++c) io.array(along(IFCTABR, 1, NIFC, 1, c));
}

// Sections 9 to 16.
template <class IO>
void network(IO& io) {
    // Transformers and modal lines are tested here because their counts are known beforehand; the
    // phase-domain, MFDTD and interfaced-component sections read their own and return by
    // themselves. The line table must stay behind the line families, whose entries its rows refer
    // to.
    for (Int j = 1; j <= NSUBSYS; ++j) subsystem(io, j);
    if (NTRFTOT > 0) transformers(io);
    if (NTLMODAL > 0) modal_lines(io);
    phase_lines(io);
    mfdtd_lines(io);
    line_table(io);
    line_signals(io);
    interfaced_components(io);
}

}  // namespace kesta::snap
