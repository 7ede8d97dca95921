// Run-time accessors of branch currents for models (those of node voltages are inline in solution.hpp).
#include "network/col.hpp"
#include "network/network.hpp"
#include "run/messages.hpp"
#include "run/records.hpp"

namespace kesta {

// The current is the history term plus GEQ times the sum of source and node voltages: h = 0.2, e =
// 0, v = 10 and GEQ = 0.05 give 0.7.
Real BRCURR(const Int& ss, const Int& br, const Real& FRAC0, const Logical& ATSTART, const Logical& RESOLVE) {
    // Not a local: the value set here stays changed after the return.
    NSTORIREC = THISBR(br, ss);
    const Logical is101 = is_src101(br, ss);
    const Logical usefrac(true);
    const Real e = SOURCE(br, ss) ? EBRVAL(br, ss, RESOLVE, is101, usefrac, Logical(false), ATSTART, FRAC0) : 0.0;
    const Real v = GVDIFF(IEF(br, ss), IET(br, ss));
    const Real h = CCBRVAL(br, ss, RESOLVE, usefrac, ATSTART, FRAC0);
    return h + (e + v) * GEQ(br, ss);
}

Real CDC(const Int& a_in, const Int& b, const Int& ss) {
    // Equal node numbers mean node 0 at the other end, so CDC(5, 5) looks for a branch between 0
    // and 5.
    const Int a = a_in == b ? 0 : a_in;
    const Int nbr = NBRANCH(ss);
    Col<Int> ief = col_of(IEF, ss, nbr), iet = col_of(IET, ss, nbr);
    if (TIMEZERO) {
        Int found = 0;
        for (Int i = 1; i <= nbr; ++i)
            if ((ief[i] == a && iet[i] == b) || (ief[i] == b && iet[i] == a)) ++found;
        // Parallel branches only bring this message; the run goes on with the first match.
        if (found > 1) {
            FreeRecord r1, r2, r3, r4, r5;
            r1 << "Inappropriate use of obsolete function CDC";
            r2 << "to measure current across parallel branches";
            r3 << "between nodes: " << a << b;
            r4 << "Use CBR array to measure current through a branch";
            r5 << "See KESTA Help on Writing Your Own Model";
            for (const FreeRecord* r : {&r1, &r2, &r3, &r4, &r5}) r->write();
        }
    }
    // The lowest-numbered match wins. CBR keeps its sign for a branch stored from b to a and is
    // negated otherwise: with a = 3, b = 7, a 3-to-7 branch at 0.4 returns -0.4.
    for (Int i = 1; i <= nbr; ++i) {
        if (ief[i] == b && iet[i] == a) return CBR(i, ss);
        if (ief[i] == a && iet[i] == b) return -CBR(i, ss);
    }
    FreeRecord r;
    r << "No branch between nodes" << a << b;
    r.write();
    ABORTRUN(Text12("CDC"), 0);
}

}  // namespace kesta
