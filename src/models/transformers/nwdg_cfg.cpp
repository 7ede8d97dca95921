// N_WDG_TF_CFG: an N-winding transformer whose winding data come from a
// configuration file, installed for up to three transformers of the table (the
// phases of a bank). Called once at time zero.
//   TYPE 1: the pair leakages (pu on MVA) of an ideal transformer, in the file's
//     order (1,2), (1,3), ..., (1,NW), (2,3), ...; Gamma from TF_LEAKMAT, MODE 1.
//     Losses per winding in pu: R(j) = loss(j) V(j)^2 / MVA.
//   TYPE 2: the inductance matrix (H) by rows of its lower triangle, MODE 2;
//     resistances per winding in ohm.
// File: comment lines, then the matrix one value per line (a line's first value
// only), comment lines, an integer flag, and when it is not 0 one loss per line.
// The discretisation and the signs are TRANSFORMER's. Storage: no storage-family
// words; TRINMAT.
#include <algorithm>
#include <string>
#include <vector>

#include "input/linereader.hpp"
#include "input/units.hpp"
#include "models/transformers/transformers.hpp"
#include "models/transformers/windings.hpp"
#include "run/messages.hpp"
#include "run/records.hpp"
#include "run/run.hpp"

namespace kesta {

namespace {

[[noreturn]] void read_error(std::string_view fname) {
    compmsg_lines(COMPINST, COMPMOD, 2, {"Unexpected error in reading file ", fname});
    ABORTRUN(Text12("N_WDG_TF_CFG"), 0);
}

// The first value of the unit's next line; a failed read or the file's end stops.
template <class T>
T read_one(std::string_view fname) {
    UnitSource src(CURUNIT);
    ListRead rd(src);
    T v{};
    rd >> v;
    if (!rd.ok()) read_error(fname);
    return v;
}

// The line reader, kept to the file on `unit`: an ENDPAGE line would close it and
// an INCLUDE open another, and the values would then come from a file it did not
// open, the caller's own data file among them.
void skip_comments(Int unit, std::string_view fname) {
    RDCMNT();
    if (CURUNIT != unit) read_error(fname);
}

}  // namespace

void N_WDG_TF_CFG(const Int& NTRF1, const Int& NTRF2, const Int& NTRF3, const Int& TYPE, const Int& NW,
                  const Real& F, const Real& MVA, std::span<const Real> V, std::string_view FNAME) {
    SetupChecks c("N_WDG_TF_CFG");
    c.require(TYPE == 1 || TYPE == 2, "Unexpected transformer type");
    c.require(NW >= 2, "Number of windings should be more than 1");
    c.require(NW <= static_cast<Int>(V.size()), "Fewer rated voltages than the " + std::to_string(NW) +
                                                    " windings");
    if (TYPE == 1) {
        c.require(MVA >= 1e-6, "Unrealistically low rated MVA specified");
        Real vmin = V.empty() ? 0.0 : V[0];
        for (Int k = 1; k <= NW && k <= static_cast<Int>(V.size()); ++k) vmin = std::min(vmin, V[k - 1]);
        c.require(vmin >= 1e-6, "Unrealistically low rated voltage specified in the input vector");
        c.require(F >= 1e-6, "Unrealistically low rated frequency specified");
    }
    c.windings(NTRF1, NW);
    if (NTRF2 != 0) c.windings(NTRF2, NW);
    if (NTRF3 != 0) c.windings(NTRF3, NW);
    c.finish();

    const Text72 keep_file = DATAFNAME, keep_section = SECTION;
    const std::string_view name = FNAME.substr(0, 72);
    DATAFNAME = Text72(std::string(name));
    OPENFILE();
    const Int unit = CURUNIT;
    const std::size_t n = static_cast<std::size_t>(NW);
    std::vector<Real> x(n * (n - 1) / 2), l(n * n), loss(n, 0.0);
    skip_comments(unit, FNAME);
    if (TYPE == 1) {
        for (Int i = 1; i < NW; ++i)
            for (Int j = i + 1; j <= NW; ++j)
                x[static_cast<std::size_t>((j - 1) * (j - 2) / 2 + i - 1)] = read_one<Real>(FNAME);
    } else {
        for (Int i = 1; i <= NW; ++i)
            for (Int j = 1; j <= i; ++j)
                l[static_cast<std::size_t>((j - 1) + NW * (i - 1))] = l[static_cast<std::size_t>((i - 1) + NW * (j - 1))] =
                    read_one<Real>(FNAME);
    }
    skip_comments(unit, FNAME);
    if (read_one<Int>(FNAME) != 0)
        for (std::size_t k = 0; k < n; ++k) loss[k] = read_one<Real>(FNAME);
    CLOSEFILE();
    DATAFNAME = keep_file;
    SECTION = keep_section;

    for (Int j = 1; j <= static_cast<Int>(TRINMAT.extent(2)); ++j)
        for (Int i = 1; i <= static_cast<Int>(TRINMAT.extent(1)); ++i) TRINMAT(i, j) = 0.0;
    if (TYPE == 1) TF_LEAKMAT(NW, F, MVA, x, V.first(n), l, Text12("N_WDG_TF_CFG"));
    for (Int j = 1; j <= NW; ++j) {
        for (Int i = 1; i <= j; ++i) TRINMAT(2 * i, j) = l[static_cast<std::size_t>((i - 1) + NW * (j - 1))];
        const Real lj = loss[static_cast<std::size_t>(j - 1)];
        const Real vj = V[static_cast<std::size_t>(j - 1)];
        TRINMAT(2 * j - 1, j) = TYPE == 1 ? lj * (vj * vj) / MVA : lj;
    }
    TRANSFORMER(NTRF1, TYPE);
    if (NTRF2 != 0) TRANSFORMER(NTRF2, TYPE);
    if (NTRF3 != 0) TRANSFORMER(NTRF3, TYPE);
}

}  // namespace kesta
