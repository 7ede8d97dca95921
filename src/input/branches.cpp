// BRANCHES: reader. Each record gives the two page nodes, the type letters and
// up to ten values; the branch gets the next number of its subsystem, its flags,
// values and trapezoidal companion (set_rlc_companion). An ordinary branch is
// stamped into GM in its pre-time-zero form: a two-node branch adds G to both
// off-diagonal entries, a one-node branch to the diagonal. Switches get their
// conductance from the switching services; ideal branches (zero impedance) from
// the ideal-branch elimination.
#include <array>
#include <cmath>
#include <string>

#include "input/linereader.hpp"
#include "input/mapreader.hpp"
#include "input/sections.hpp"
#include "input/unitread.hpp"
#include "network/branchset.hpp"
#include "network/gmstore.hpp"
#include "network/solution.hpp"
#include "run/checks.hpp"
#include "run/records.hpp"
#include "run/run.hpp"

namespace kesta {

namespace {

constexpr std::size_t RECORD_COLUMNS = 255;
constexpr std::size_t MAX_LETTERS = 10;
constexpr int MAX_VALUES = 10;
constexpr Real TINY_IMPEDANCE = 1e-20;   // not above it the branch becomes ideal
constexpr Real SMALL_IMPEDANCE = 1e-10;  // below it the branch draws the warning

const std::string RULE(47, '-');

void line(std::string_view a) { (FreeRecord() << a).write(); }
void branch_line(const char* what, Int e, Int ss) { (FreeRecord() << what << e << " in SS " << ss).write(); }

[[noreturn]] void read_error() {
    line("Error while reading branch data");
    input_stop("RDBRS", 1);
}

// The type letters: the third blank-separated token, cut out of the record so
// the free-form read sees the nodes followed by the values.
std::string take_letters(std::string& rec) {
    std::size_t pos = 0;
    for (int token = 1;; ++token) {
        const std::size_t b = rec.find_first_not_of(' ', pos);
        if (b == std::string::npos) return {};
        const std::size_t e = std::min(rec.find(' ', b), rec.size());
        if (token == 3) {
            if (e - b > MAX_LETTERS) read_error();
            std::string letters = rec.substr(b, e - b);
            rec.replace(b, e - b, e - b, ' ');
            return letters;
        }
        pos = e;
    }
}

// The subsystem of a non-ground page node (0 for ground).
Int node_subsystem(const Int& pagebase, const Int& node) { return node == 0 ? 0 : SSNUM(pagebase, node); }

// The conductance matrix of the branch's subsystem must exist and hold both ends.
void check_matrix(Int e, Int ss, Int f, Int t) {
    if (!GMSTORE_READY()) {
        (FreeRecord() << "Branch " << e << " in SS " << ss
                      << " needs the network matrices, but no SUBSYSDIM: section has created them")
            .write();
        input_stop("RDBRS", 1);
    }
    GmView gm;
    GETGM(ss, gm);
    for (Int n : {f, t}) {
        if (n > gm.extent()) {
            (FreeRecord() << "Node " << n << " of branch " << e << " is above the matrix size of SS " << ss << ":"
                          << gm.extent())
                .write();
            input_stop("RDBRS", 1);
        }
    }
}

void reset_branch(Int e, Int ss) {
    for (FArray<Real, 2>* a : {&CBR, &CCBR, &EBR, &EBRD, &EON, &EOFF, &GEQ, &GEQD, &GON, &GOFF, &G2L, &G2C, &RLG,
                               &RCG, &RCL, &RSC, &RSL, &CCL, &CCLD, &CCC, &CCCD, &V12L, &V20L, &BRANCH_R,
                               &BRANCH_L, &BRANCH_C, &SWLEVEL}) {
        (*a)(e, ss) = 0.0;
    }
    SWFRAC(e, ss) = 1.5;
    IEF(e, ss) = IET(e, ss) = THISBR(e, ss) = IORV(e, ss) = CHATCB(e, ss) = 0;
    for (FArray<Logical, 2>* a :
         {&CHATCBREP, &RESISTOR, &INDUCTOR, &CAPACITR, &SOURCE, &SWITCH, &IDEALBR, &OPENBR, &DEFRDBR, &FLIPIDLBR}) {
        (*a)(e, ss) = false;
    }
}

void make_ideal(Int e, Int ss) {
    IDEALBR(e, ss) = true;
    IDEALSS(ss) = true;
}

void read_branch(const Int& pagebase, std::string rec) {
    if (rec.size() > RECORD_COLUMNS) rec.resize(RECORD_COLUMNS);
    const std::string letters = take_letters(rec);
    Int pf = 0, pt = 0;
    std::array<Real, MAX_VALUES> vals{};
    {
        ListRead rd(rec);
        rd >> pf >> pt;
        if (!rd.ok()) read_error();
        for (Real& v : vals) rd >> v;
        if (rd.status() == ReadStatus::ConvError) read_error();
    }

    Int f = 0, t = 0;
    KESTA_NODE(pagebase, pf, f);
    KESTA_NODE(pagebase, pt, t);
    if (f == t) {
        line("Branch is shorted.");
        input_stop("RDBRS", 1);
    }
    const Int ssf = node_subsystem(pagebase, pf), sst = node_subsystem(pagebase, pt);
    if (ssf != 0 && sst != 0 && ssf != sst) {
        (FreeRecord() << "Branch Nodes are in different SS:" << ssf << ":" << sst).write();
        input_stop("RDBRS", 1);
    }
    const Int ss = std::max(ssf, sst);

    const Int e = ++NBRANCH(ss);
    if (e > ND(ND_BRANCHES)) {
        (FreeRecord() << "Too many branches:" << e << ">" << ND(ND_BRANCHES)).write();
        input_stop("RDBRS", 1);
    }
    reset_branch(e, ss);
    GEQCHG(e) = false;

    // Type letters, each value-taking letter consuming the next value.
    int next = 0;
    auto value = [&] { return next < MAX_VALUES ? vals[static_cast<std::size_t>(next++)] : 0.0; };
    Real r = 0.0, l = 0.0, c_micro = 0.0, e_src = 0.0, i_init = 0.0;
    for (char ch : letters) {
        if (ch == ' ') break;
        if (ch == 'A') {
            make_ideal(e, ss);
            RESISTOR(e, ss) = INDUCTOR(e, ss) = CAPACITR(e, ss) = SOURCE(e, ss) = SWITCH(e, ss) = false;
            break;
        }
        switch (ch) {
            case 'R': RESISTOR(e, ss) = true; r = BRANCH_R(e, ss) = value(); break;
            case 'L': INDUCTOR(e, ss) = true; l = BRANCH_L(e, ss) = value(); break;
            case 'C':
                CAPACITR(e, ss) = true;
                c_micro = value();
                BRANCH_C(e, ss) = c_micro * 1e-6;
                break;
            case 'E': SOURCE(e, ss) = true; e_src = value(); break;
            case 'i': i_init = value(); break;
            case 'v': value(); break;
            case 'S': SWITCH(e, ss) = true; break;
            case 'D': DEFRDBR(e, ss) = true; SWITCH(e, ss) = true; break;
            default:
                (FreeRecord() << "Error: Unknown branch type: " << std::string_view(&ch, 1)).write();
                input_stop("BRPARM", 1);
        }
    }

    IEF(e, ss) = f;
    IET(e, ss) = t;
    const bool two_node = f != 0 && t != 0;
    // Every branch, switches and ideal branches to ground included: the solution
    // reaches both ends in the matrix.
    check_matrix(e, ss, f, t);
    if (two_node) {
        SpView gmsp;
        GETGMSP(ss, gmsp);
        gmsp(t, f) = true;
        gmsp(f, t) = true;
    }

    // Companion parts.
    if (CAPACITR(e, ss) && c_micro == 0.0) {
        (FreeRecord() << "Capacitance of 0 in branch " << e << " in SS " << ss).write();
        input_stop("RDBRS", 1);
    }
    // The element values stay as read, also when the branch ends up ideal.
    const Real as_read[] = {BRANCH_R(e, ss), BRANCH_L(e, ss), BRANCH_C(e, ss)};
    const SeriesCompanion z =
        set_rlc_companion(ss, e, RlcParts{RESISTOR(e, ss), INDUCTOR(e, ss), CAPACITR(e, ss), r, l, c_micro});
    BRANCH_R(e, ss) = as_read[0];
    BRANCH_L(e, ss) = as_read[1];
    BRANCH_C(e, ss) = as_read[2];
    r = z.r;
    const Real s = z.total;

    if (SWITCH(e, ss)) {
        const Int k = ++NSWITCH(ss);
        ISWBR(k, ss) = e;
    } else if (std::abs(s) <= SMALL_IMPEDANCE && !IDEALBR(e, ss)) {
        if (SOURCE(e, ss) && s == 0.0) {
            make_ideal(e, ss);
        } else {
            line(RULE);
            if (RESISTOR(e, ss)) {
                branch_line("Resistor in Branch ", e, ss);
                (FreeRecord() << "is extremely small: " << r).write();
            }
            if (INDUCTOR(e, ss)) {
                branch_line("Inductance in Branch ", e, ss);
                (FreeRecord() << "is extremely small: " << l).write();
            }
            if (CAPACITR(e, ss)) {
                branch_line("Capacitor in Branch ", e, ss);
                (FreeRecord() << "is extremely large: " << c_micro).write();
            }
            line("Very small R or L or very large C values");
            line("can result in numerical instability due to");
            line("computer precision.");
            line("We suggest converting this to an ideal branch!");
            line(RULE);
            if (std::abs(s) <= TINY_IMPEDANCE) {
                make_ideal(e, ss);
                line(RULE);
                branch_line("Branch ", e, ss);
                line("has been converted to an ideal branch");
                line("because RLC values are out of range!");
                line(RULE);
            }
        }
    }

    CBR(e, ss) = i_init;
    EBR(e, ss) = EBRD(e, ss) = EON(e, ss) = EOFF(e, ss) = e_src;
    if (IDEALBR(e, ss)) return;  // the ideal-branch elimination handles it

    const Real g = z.g;
    const Real v = VBRANCH(ss, e);
    V12L(e, ss) = RLG(e, ss) * v;
    V20L(e, ss) = RCG(e, ss) * v;
    for (Real x : {G2L(e, ss), G2C(e, ss), g, RLG(e, ss), RCG(e, ss), RCL(e, ss), RSC(e, ss), RSL(e, ss),
                   V12L(e, ss), V20L(e, ss)}) {
        if (!std::isfinite(x)) {
            (FreeRecord() << "Branch " << e << " in SS " << ss << " has a companion value that is not finite").write();
            input_stop("RDBRS", 1);
        }
    }
    if (SWITCH(e, ss)) return;
    add_conductance(ss, f, t, g);
}

}  // namespace

void RDBRS(const Int& pagebase) {
    for (;;) {
        RDCMNT();
        if (!(SECTION == "BRANCHES:") || !rdcmnt_data_waiting()) {
            if (SECTION == "BRANCHES:") continue;  // a repeated header
            return;
        }
        std::string rec;
        const UnitStatus st = unit_read(CURUNIT, rec);
        if (st == UnitStatus::EndOfFile) {
            line("Unexpected End_Of_File");
            input_stop("RDBRS", 1);
        }
        if (st == UnitStatus::Error) read_error();
        read_branch(pagebase, rec);
    }
}

}  // namespace kesta
