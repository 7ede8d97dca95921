// Conductance-matrix addition (KESTA_ADD_GM).
//
// Equation: port currents i = Y v, Y symmetric, given as its packed lower triangle
// (Y(i,j), j <= i, at i(i-1)/2 + j). GM keeps conductances by branch, so Y is
// taken apart into the conductance between ports i and j, A(i,j) = -Y(i,j), and
// the conductance from port i to ground, A(i,i) = the sum of row i of Y. Each is
// added once through the network's conductance service: between two nodes into
// both off-diagonal entries; with one end grounded, or from a port to ground, into
// the node's diagonal; between two ports on one node, or two grounded ports,
// nothing (that conductance carries no current).
//
// Storage: none; no work arrays. Time zero only: GM is in its branch form then and
// the first factorisation covers the whole matrix.
#include "models/elements/addgm.hpp"

#include <cstdint>
#include <string>
#include <utility>

#include "network/network.hpp"
#include "run/checks.hpp"
#include "run/messages.hpp"

namespace kesta {

namespace {

// Y(i, j) of the packed lower triangle, either order of i and j.
Real packed(const Real* gpack, Int i, Int j) {
    if (j > i) std::swap(i, j);
    return gpack[std::int64_t{i} * (i - 1) / 2 + j - 1];
}

}  // namespace

void KESTA_ADD_GM(const Int& NPACK, const Int& N, const Int& SS, const Int* NODES, const Real* GPACK) {
    add_packed_gm(NPACK, N, SS, NODES, GPACK, "dimension mismatch");
}

void add_packed_gm(const Int& NPACK, const Int& N, const Int& SS, const Int* NODES, const Real* GPACK,
                   std::string_view mismatch) {
    if (!TIMEZERO) return;
    // In 8 bytes: a port count past 65535 would wrap in 4 and could match NPACK.
    const std::int64_t expected = std::int64_t{N} * (N + 1) / 2;
    if (expected != NPACK) {
        COMPWARN(COMPINST, COMPMOD, 1, mismatch);
        COMPMSG(COMPINST, COMPMOD, 2, 1,
                "Packed conductance matrix of " + std::to_string(NPACK) + " values for " + std::to_string(N) +
                    " ports: N(N+1)/2 = " + std::to_string(expected) + " expected");
        ABORTRUN(Text12("KESTA_ADD_GM"), 0);
    }
    // The ports' nodes come from the case's data: one outside the subsystem would
    // land outside its matrix. A port on ground (0) is allowed.
    CHKSUBSYS(Text12("KESTA_ADD_GM"), SS);
    check_nodes("KESTA_ADD_GM", SS, std::span<const Int>(NODES, static_cast<std::size_t>(N)));
    for (Int i = 1; i <= N; ++i) {
        // The couplings first, in the order the packed triangle is walked, then the
        // diagonal: the sum's last bits depend on its order.
        Real couplings = 0.0;
        for (Int j = 1; j <= N; ++j)
            if (j != i) couplings += packed(GPACK, i, j);
        add_conductance(SS, NODES[i - 1], 0, packed(GPACK, i, i) + couplings);
        for (Int j = 1; j < i; ++j) add_conductance(SS, NODES[i - 1], NODES[j - 1], -packed(GPACK, i, j));
    }
}

}  // namespace kesta
