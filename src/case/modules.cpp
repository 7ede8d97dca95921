// The case's generated modules: Station > Main > Network, each with its dynamics
// and output routine, and the two begin walks.
//
// Every routine steps the walk pointers (NINST, NNODE, NSUBS, NBRSS, NTRF, NTXFR)
// by its module's fixed counts, so the begin, dynamics and output walks meet the
// same subsystems, branches and transformer. At time zero each routine opens its
// data file at its section and closes it after its children. Main holds the R-L-C
// component, two three-phase sources and eighteen meters; Network one transformer.
#include "case/modules.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "case/rlcnet.hpp"
#include "input/casedata.hpp"
#include "input/linereader.hpp"
#include "input/units.hpp"
#include "models/elements/rlcbranch.hpp"
#include "models/contract.hpp"
#include "models/elements/vsource.hpp"
#include "models/transformers/transformers.hpp"
#include "network/col.hpp"
#include "network/network.hpp"
#include "network/solution.hpp"
#include "run/blocks.hpp"
#include "run/checks.hpp"
#include "run/driver/case_table.hpp"
#include "run/messages.hpp"
#include "run/records.hpp"
#include "run/run.hpp"
#include "run/storage.hpp"

namespace kesta::thecase {

namespace {

constexpr Int kMainId = 1049084030;
constexpr Int kSignals = 18, kChannels = 18;  // Main's STOF block and output channels
constexpr Int kRlcPorts = 6, kRlcRows = 12;
constexpr char kRlcFile[] = "..\\RLC_DATA.TXT";
constexpr Int kRlcConstants = kRlcPorts * (kRlcPorts + 1) + 1000;  // RLCNET's RTCF block
// The constants of a three-phase source: four RTCF slots that the begin walk writes
// and Main's dynamics routine reads back (the third is not used).
enum : Int { kSrcMag = 0, kSrcOmega = 1, kSrcRamp = 3, kSrcSlots = 4 };
constexpr Real kVmag = 187.79421361337702, kOmega = 376.99111843077515, kRamp = 0.0001;

void open_section(const char* file, const char* section) {
    if (!TIMEZERO) return;
    DATAFNAME = file;
    OPENFILE();
    SECTION = section;
    GOTOSECTION();
}
void close_section() {
    if (TIMEZERO) CLOSEFILE();
}

// A table that the map file's dimensions make too small for the case's modules:
// the storage check's report, under the routine's name.
[[noreturn]] void dimension_exceeded(const char* routine, const char* table, Int need) {
    dimension_report(table, need);
    ABORTRUN(Text12(routine), 0);
}

// The page's row of PAGEPTR: the pointers of the module signals, as the dynamics
// walk reaches the page.
void page_row(const char* routine) {
    NTXFR += 1;
    if (NTXFR > PAGEPTR.extent(1)) dimension_exceeded(routine, "PAGEPTR", NTXFR);
    // The row's last entry is checked; the three before it lie inside with it.
    Int* const last = &PAGEPTR(NTXFR, 4);
    const std::int64_t ld = PAGEPTR.extent(1);
    last[-3 * ld] = NSTOL;
    last[-2 * ld] = NSTOI;
    last[-ld] = NSTOF;
    *last = NSTOC;
}

// Main's subsystems and branch bases, taken at the walk pointers.
struct MainWalk {
    std::array<Int, 4> ss{}, base{};
    Int node = 0;
};
// A page subsystem entry that is missing from the table, 0 or beyond the
// subsystems: the check's own stop.
[[gnu::cold, gnu::noinline]] void bad_page_subsystem(const char* routine, std::size_t at, std::size_t n) {
    const std::span<const Int> subs = PAGESUBS.all();
    for (std::size_t k = at; k < at + n; ++k) CHKSUBSYS(Text12(routine), k < subs.size() ? subs[k] : 0);
}

// Entries NSUBS + 1 .. NSUBS + n of the page's subsystem list. The list comes from
// the map file's SUBS: table, which may hold fewer entries than the case's modules
// walk, or a 0: such an entry stops the walk before anything is indexed by it.
template <std::size_t n>
std::array<Int, n> page_subsystems(const char* routine) {
    const std::span<const Int> subs = PAGESUBS.all();
    const std::size_t at = static_cast<std::size_t>(NSUBS);
    const auto most = static_cast<std::uint32_t>(NSUBSYS);
    std::array<Int, n> ss{};
    bool bad = at + n > subs.size();
    if (!bad)
        for (std::size_t k = 0; k < n; ++k) {
            ss[k] = subs[at + k];
            bad |= static_cast<std::uint32_t>(ss[k]) - 1u >= most;  // 1 .. NSUBSYS
        }
    if (bad) [[unlikely]]
        bad_page_subsystem(routine, at, n);
    return ss;
}

MainWalk main_walk(const char* routine) {
    MainWalk w;
    constexpr std::array<Int, 4> kBranches{1, 1, 6, 14};
    w.ss = page_subsystems<4>(routine);
    NSUBS += 4;
    w.node = NNODE;
    NNODE += 24;
    for (int k = 0; k < 4; ++k) {
        Int& nbr = NBRSS(w.ss[k]);
        w.base[k] = nbr;
        nbr += kBranches[k];
    }
    return w;
}
// Main's 24 page nodes, w.node + 1 .. w.node + 24, checked once as a run.
Col<Int> main_page_nodes(const MainWalk& w) {
    (void)PAGENODE(w.node + 1);  // the first; work_of checks the last
    return work_of(PAGENODE, w.node + 24);
}

// Network's walk steps: its subsystem, with its 10 branches, and its transformer.
Int network_walk(const char* routine) {
    NINST += 1;
    NNODE += 8;
    NTRF += 1;
    const Int ss = page_subsystems<1>(routine)[0];
    NSUBS += 1;
    NBRSS(ss) += 10;
    return ss;
}

void NETWORK_BGN() {
    network_walk("NETWORK_BGN");
    const Int ntrf = NTRF;
    if (TRINMAT.extent(2) < 3) dimension_exceeded("NETWORK_BGN", "TRINMAT", 3);  // three windings
    // Winding matrix (k, j), k <= j: resistive term at row 2k-1, inductive at 2k.
    constexpr std::array<std::array<Real, 3>, 6> kTerms{
        {{1, 1, 0.01}, {1, 2, 0.005}, {2, 2, 0.02}, {1, 3, 0.001}, {2, 3, 0.006}, {3, 3, 0.03}}};
    for (const auto& [k, j, l] : kTerms) {
        TRINMAT(2 * Int(k) - 1, Int(j)) = 0.0;
        TRINMAT(2 * Int(k), Int(j)) = l;
    }
    const Int mode = 2;
    TRANSFORMER(ntrf, mode);
}

void source_branches(Int ss, Int b1) {
    const Logical on(true), off(false);
    const Real r = 1.0, zero = 0.0;
    for (Int k = 0; k < 3; ++k) {
        const Int br = b1 + k;
        // The updater trusts its branch: one the page files do not declare stops here.
        CHKBRANCH(Text12("DYN_BEGIN"), br, ss);
        SET_RLCBR(br, ss, on, off, off, r, zero, zero);
    }
    const Int c = take_block(NRTCF, kSrcSlots);
    RTCF(c + kSrcMag) = kVmag;
    RTCF(c + kSrcOmega) = kOmega;
    RTCF(c + kSrcRamp) = kRamp;
}

void NETWORK_DYN() {
    page_row("NETWORK_DYN");
    network_walk("NETWORK_DYN");
    open_section("Network.dta", "DATADSD:");
    close_section();
}

void NETWORK_OUT() {
    NTXFR += 1;
    network_walk("NETWORK_OUT");
    open_section("Network.dta", "DATADSO:");
    close_section();
}

void three_phase(Int ss, Int b1) {
    const Int c = take_block(NRTCF, kSrcSlots);
    // The constants checked as one block; outside RTCF they read 0, as each read would.
    const Real* const k = block_words(RTCF, c, kSrcSlots);
    const Real vmag = k ? k[kSrcMag] : 0.0, omega = k ? k[kSrcOmega] : 0.0, ramp = k ? k[kSrcRamp] : 0.0;
    const Real angle = 0.0;
    const Logical ac(true);
    const Int br1 = b1, br2 = b1 + 1, br3 = b1 + 2;
    PVSRC3(ss, br1, br2, br3, ramp, ac, vmag, omega, angle);
}

void MAIN_DYN() {
    page_row("MAIN_DYN");
    take_block(NOCNPTR, kChannels);
    const Int inst = NINST;
    NINST += 1;
    const Int p = take_block(NSTOF, kSignals) + 1;  // the signals are STOF(p ..)
    const MainWalk w = main_walk("MAIN_DYN");
    // The signals as the pass found them, put back after the children.
    Real* const sigw = block_words(STOF, p, kSignals);
    std::array<Real, kSignals> sig{};
    if (sigw) std::copy_n(sigw, kSignals, sig.begin());
    std::array<Int, kRlcPorts> ports{};
    const Col<Int> pagenode = main_page_nodes(w);
    for (Int k = 0; k < kRlcPorts; ++k) ports[k] = pagenode[w.node + 8 + k];
    open_section("Main.dta", "DATADSD:");
    NETWORK_DYN();
    SETCOMPID(inst, kMainId);
    RLCNET(kRlcPorts, kRlcFile, kRlcRows, ports.data(), w.ss[3], static_cast<int>(sizeof kRlcFile - 1));
    three_phase(w.ss[3], w.base[3] + 2);
    three_phase(w.ss[2], w.base[2] + 3);
    if (sigw) std::copy_n(sig.begin(), kSignals, sigw);
    close_section();
}

void MAIN_OUT() {
    NTXFR += 1;
    const Int p = PAGEPTR(NTXFR, 3);
    NINST += 1;
    const Int q = take_block(NOCNPTR, kChannels);  // the channels are OCN(q + 1 ..)
    const MainWalk w = main_walk("MAIN_OUT");
    open_section("Main.dta", "DATADSO:");
    // Each subsystem's voltages and currents, read as SSVDIFF(ss, node, 0) and CBR read them.
    const SubsystemColumn<Real> v1(VNODE, w.ss[0]), v2(VNODE, w.ss[1]), v3(VNODE, w.ss[2]), v4(VNODE, w.ss[3]);
    const SubsystemColumn<Real> i3(CBR, w.ss[2]), i4(CBR, w.ss[3]);
    const Int b3 = w.base[2], b4 = w.base[3];
    const Col<Int> pagenode = main_page_nodes(w);
    auto v = [&](Int node, const SubsystemColumn<Real>& vss) {
        const Int a = pagenode[w.node + node];
        return a != 0 ? vss[a] : 0.0;
    };
    NETWORK_OUT();  // amid the measurements, which do not depend on its moment
    // The channels' values, assigned: an initialised array would be cleared first.
    std::array<Real, kChannels> ch;
    ch = {v(24, v4),  0.0,        0.0,        v(5, v3),   v(23, v4),  v(3, v1),   v(21, v4),  v(6, v3),   v(22, v4),
          v(4, v2),   v(20, v4),  v(7, v3),   i4[b4 + 1], i3[b3 + 6], i4[b4 + 6], i3[b3 + 2], i4[b4 + 5], i3[b3 + 1]};
    // (channel, signal) for each channel that also goes to a signal.
    constexpr std::array<std::array<Int, 2>, 16> kSignalOf{{{0, 13}, {3, 10}, {4, 16}, {5, 7}, {6, 15}, {7, 8},
                                                            {8, 17}, {9, 6}, {10, 18}, {11, 5}, {12, 11}, {13, 3},
                                                            {14, 12}, {15, 2}, {16, 4}, {17, 1}}};
    if (q + kChannels > OCN.extent(1)) dimension_exceeded("MAIN_OUT", "OCN", q + kChannels);
    const Col<Real> ocn = work_of(OCN, q + kChannels);
    for (Int c = 0; c < kChannels; ++c) ocn[q + 1 + c] = ch[c];
    if (Real* const sig = block_words(STOF, p + 1, kSignals)) {
#pragma GCC unroll 16
        for (const auto& [c, s] : kSignalOf) sig[s - 1] = ch[c];
        sig[8] = 0.0;
        sig[13] = 0.0;
    }
    close_section();
}

}  // namespace

void DYN_BEGIN() {
    NINST += 1;
    NNODE += 2;
    NINST += 1;
    const MainWalk w = main_walk("DYN_BEGIN");
    NETWORK_BGN();
    take_block(NRTCF, kRlcConstants);
    source_branches(w.ss[3], w.base[3] + 2);
    source_branches(w.ss[2], w.base[2] + 3);
}

void OUT_BEGIN() {
    NINST += 1;
    NNODE += 2;
    NINST += 1;
    main_walk("OUT_BEGIN");
    network_walk("OUT_BEGIN");
}

void STATION_DYN() {
    page_row("STATION_DYN");
    NINST += 1;
    NNODE += 2;
    open_section("Station.dta", "DATADSD:");
    MAIN_DYN();
    close_section();
}

void STATION_OUT() {
    NTXFR += 1;
    NINST += 1;
    NNODE += 2;
    open_section("Station.dta", "DATADSO:");
    MAIN_OUT();
    close_section();
}

void register_generated_case() { register_case({DYN_BEGIN, OUT_BEGIN, STATION_DYN, STATION_OUT}); }

}  // namespace kesta::thecase
