#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run/run.hpp"
#include "run/storage_rows.hpp"
#include "run/upcalls.hpp"
#include "support/testsupport.hpp"

using namespace kesta;
using kesta::test::allocate_case;

namespace {

// A small case: every dimension a few entries, so that every extent is distinct
// from its neighbours' and the whole table allocates in a moment.
void small_case() {
    NDUSE.fill(0);
    for (int k = 1; k <= NDIMS; ++k) NDUSE(k) = 2 + k % 3;
    for (int k : {18, 39, 40}) NDUSE(k) = 0;  // no DIMENSIONS: key fills these
}

// Allocates a case that needs the given amounts and nothing else.
void allocate_small() {
    small_case();
    Int status = -1;
    DYNALLOC(status);
    ASSERT_EQ(status, 0);
}

template <class T>
T marker() {
    if constexpr (std::is_same_v<T, Real>) return 7.5;
    else if constexpr (std::is_same_v<T, Int>) return 7;
    else if constexpr (std::is_same_v<T, Logical>) return Logical::from_raw(5);  // true, but not -1
    else if constexpr (std::is_same_v<T, Complex>) return Complex(7, -7);
    else return T("MARK");
}

template <class A>
using elem_t = std::remove_cvref_t<decltype(std::declval<A&>().all()[0])>;

// What every element of an array now holds, relative to the marker.
template <class A>
std::string contents(const A& a) {
    using T = elem_t<A>;
    bool all_marker = true, all_zero = true, all_same = true;
    for (const T& v : a.all()) {
        if constexpr (std::is_same_v<T, Logical>) {
            all_marker &= v.v == 5;
            all_zero &= v.v == 0;
            all_same &= v.v == a.all()[0].v;
        } else {
            all_marker &= v == marker<T>();
            all_zero &= v == T{};
            all_same &= v == a.all()[0];
        }
    }
    if (all_marker) return "kept";
    if (all_zero) return "zero";
    if (!all_same) return "mixed";
    std::ostringstream s;
    const T& v = a.all()[0];
    if constexpr (std::is_same_v<T, Logical>) s << v.v;
    else if constexpr (std::is_same_v<T, Text200> || std::is_same_v<T, Text72>) s << '"' << v.view() << '"';
    else s << v;
    return s.str();
}

// The arrays the reset sets to zero in every run, as the reset's lists give them.
std::set<std::string> reset_to_zero() {
    std::set<std::string> z = {
        "TRWCUR", "TRWCURTOT", "TRWHIST1", "TRWHIST2", "TRSATTYP", "TRSATINJ", "TRSATINJD", "TLINETAB",
        "TLIFMAT", "TLFSS1", "TLFSS2", "TLFNCOND", "TLFNODE1", "TLFNODE2", "TLFINFLEN", "TLFNPOLE", "TLFNSEG",
        "TLFDX", "ISH", "ILH", "HISTVOLT", "CURARRAY", "HISTCUR1", "HISTCUR2", "HISTCUR3", "HISTPSI", "Alpha",
        "Ai", "Zeta1", "Zeta2", "Xhi1", "Xhi2", "ZPINV", "Zm", "Yp", "YPINV", "Ym", "Yh", "TLPHA", "TLPYA",
        "TLPYS1", "TLPYS2", "TLPHS1", "TLPHS2", "TLPYRES", "TLPHRES", "TLPG", "TLPX1OLD", "TLPX2OLD",
        "TLPHK0", "TLPFRAC", "TLPIHIS1", "TLPIHIS2", "TLPPROP1", "TLPPROP2", "TLPDELAY", "TLPRDPOS", "TLPNHP",
        "TLPNYP", "TLPWAVE1", "TLPWAVE2", "TLPBUFPTR", "TLPNG", "TLPMAXD", "NBUS", "NNORTON", "NBRANCH",
        "NSWITCH", "NTRAFO", "IDEALSS", "IDLLIST3", "IDLLIST4", "VNODE", "CCNODE", "CCNODED", "CLINE", "CLINED",
        "GNORTON", "GNORTOND", "CNORTON", "CNORTOND", "ISNORTON", "GMDIAG", "GNORTCHG", "CBR", "CCBR", "CCBRD",
        "PAGESUBS", "PAGENODE", "STOR", "STORL", "STORI", "STORF", "STORC", "STOL", "STOI", "STOF", "STOC", "RTCL",
        "RTCI", "RTCF", "RTCC", "STXFRL", "STXFRI", "STXFRF", "STXFRC", "CX", "CXMAP", "TX", "CSC_SEND",
        "CSC_RECV", "OCN", "SOLUTION"};
    for (const char* name : {"TLFRMAT", "TLFLMAT", "TLFGMAT", "TLFCMAT", "TLFC1MAT", "TLFSUM1", "TLFSUM2", "TLFDIFF",
                             "TLFHIST", "TLFRHS", "TLFPSI", "TLFCONV", "TLFSHUNT",
                             "TLFVNEW", "TLFEXPA", "TLFINVA"})
        z.insert(name);
    for (const char* name : {"TRWTURNS", "TRWLEAK", "TRLIMBAREA", "TRLIMBLEN", "TRYOKEAREA", "TRYOKELEN",
                             "TROUTAREA", "TROUTLEN", "TRZEROPERM", "TRMU", "TRSATON", "TRBHH", "TRBHB",
                             "TRCOREPAR", "TRNBRANCH", "TRCORETYPE", "TRWVOLT", "TRWVOLTD", "TRBRFLUX",
                             "TRBRFLUXD", "TRBRSEG", "TRSATRAMP", "TRSATACT"})
        z.insert(name);
    return z;
}

// Fills every allocated array of the table with the marker, runs the reset and
// tells, per array, what it then holds.
std::map<std::string, std::string> reset_outcome() {
    for_each_row([](auto& a, Group, auto, auto&&) { a.fill(marker<elem_t<decltype(a)>>()); });
    RESETSTATE();
    std::map<std::string, std::string> out;
    for_each_row([&](auto& a, Group g, auto, auto&&) {
        if (a.allocated()) out[a.name()] = contents(a);
    });
    return out;
}

}  // namespace

TEST(WorkingDimensions, RulesOnATableOfAmounts) {
    struct Case {
        int k;
        Int use, nd;
    } cases[] = {
        {13, 0, 10}, {13, 9, 10}, {13, 10, 20}, {13, 15, 20}, {13, 20, 30}, {13, -4, 10},
        {9, 3, 10},  {9, 5, 10},  {9, 12, 12},  {9, 0, 10},
        {1, 0, 1},   {1, -7, 1},  {1, 10, 10},  {19, 46, 46}, {18, 0, 1},   {39, 0, 1}, {40, 0, 1},
    };
    for (const Case& c : cases) {
        NDUSE.fill(0);
        NDUSE(c.k) = c.use;
        Int status = -1;
        DYNALLOC(status);
        ASSERT_EQ(status, 0);
        EXPECT_EQ(ND(c.k), c.nd) << "ND" << c.k << " from " << c.use;
        DEALLOCALL();
    }
    // No key at all: every dimension 1 but ND9 and ND13; the monitor dimensions are
    // not DYNALLOC's and stay as they were.
    NDUSE.fill(0);
    ND(50) = 0;
    ND(66) = 4;
    Int status = -1;
    DYNALLOC(status);
    ASSERT_EQ(status, 0);
    for (int k = 1; k <= NDIMS; ++k) {
        if (k == 50 || (k >= 65 && k <= 68)) continue;
        EXPECT_EQ(ND(k), k == 9 || k == 13 ? 10 : 1) << "ND" << k;
    }
    EXPECT_EQ(ND(50), 0);
    EXPECT_EQ(ND(66), 4);
}

TEST(Dynalloc, ExtentsFollowTheWorkingDimensions) {
    allocate_case({{1, 10}, {2, 3}, {19, 46}, {13, 12}, {69, 2}, {70, 1}, {5, 3}, {43, 6}, {3, 4}, {55, 2},
                   {56, 3}, {57, 5}, {53, 7}});
    EXPECT_EQ(FRNODE.extent(1), 46);
    EXPECT_EQ(FRNODE.extent(2), 3);
    EXPECT_EQ(VNODE.col(3).size(), 10u);
    EXPECT_EQ(OCN.size(), 20);
    EXPECT_EQ(OCNNAME.size(), 20);
    EXPECT_EQ(MOCNS.size(), 20);
    EXPECT_EQ(KOBHOST.size(), 3);
    EXPECT_EQ(KOBCNODE.extent(1), 6);
    EXPECT_EQ(KOBSVOLT.extent(1), 6);
    EXPECT_EQ(TLENODE1.size(), 6);
    EXPECT_EQ(TRINMAT.extent(1), 8);
    EXPECT_EQ(TRINMAT.extent(2), 4);
    EXPECT_EQ(TRBRFLUX.extent(1), 23);
    EXPECT_EQ(TRBHH.extent(1), 10);
    EXPECT_EQ(HISTPSI.size(), 2 * 5 * 3 * 7);
    EXPECT_EQ(Ai.size(), 2 * 2 * 3 * 7);
    EXPECT_EQ(STORF.size(), 1);
    // Every array of the groups DYNALLOC owns is allocated, the monitor lists and
    // DX_ARRAY (a data start) are not.
    for_each_row([](auto& a, Group g, auto, auto&&) {
        const bool expect = g != Group::MON && g != Group::PAGE_SNAP;
        EXPECT_EQ(a.allocated(), expect) << a.name();
    });
    for (const Logical& b : INTRPBR.all()) EXPECT_EQ(b.v, 0);
}

TEST(Dynalloc, DxArrayOnASnapshotStartOnlyAndNeverTwice) {
    small_case();
    STARTMODE = "SNAP";
    Int status = -1;
    DYNALLOC(status);
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(DX_ARRAY.allocated());
    EXPECT_EQ(DX_ARRAY.size(), 1);  // ND18 has no key: always 1
    DEALLOCALL();
    EXPECT_FALSE(DX_ARRAY.allocated());

    // The start-up settings gave it 7 values: a snapshot start keeps them.
    ASSERT_TRUE(DX_ARRAY.allocate(7));
    DX_ARRAY(7) = 3.25;
    DYNALLOC(status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(DX_ARRAY.size(), 7);
    EXPECT_EQ(DX_ARRAY(7), 3.25);
}

TEST(Dynalloc, ASizeThatCannotBeHadGivesAStatusAndNoShortArray) {
    // TLENDCUR (ND5 x 2 x ND58 reals) does not fit a 64-bit byte count: the whole
    // request is refused before anything is allocated.
    small_case();
    NDUSE(5) = 1 << 30;
    NDUSE(58) = 1 << 30;
    Int status = 0;
    DYNALLOC(status);
    EXPECT_EQ(status, DYNALLOC_OVER_BUDGET);
    EXPECT_EQ(ND(ND_MAXMODES), 1 << 30);  // the working dimensions are derived for the report
    EXPECT_FALSE(CNORTON.allocated());
    EXPECT_FALSE(TLENDCUR.allocated());
    EXPECT_FALSE(CBR.allocated());

    // A channel count whose working dimension does not fit 32 bits.
    NDUSE.fill(0);
    NDUSE(13) = INT_MAX;
    status = 0;
    DYNALLOC(status);
    EXPECT_NE(status, 0);
    EXPECT_FALSE(OCN.allocated());
}

// The request that DYNALLOC checks is what it then allocates, table by table,
// counted here from the allocated arrays themselves.
TEST(Dynalloc, RequestIsWhatGetsAllocated) {
    small_case();
    NDUSE(ND_BRANCHES) = 50;  // branches well above every other dimension
    Int status = -1;
    DYNALLOC(status);
    ASSERT_EQ(status, 0);
    std::int64_t allocated = 0;
    for_each_row([&](auto& a, Group g, auto, auto&&) {
        if (g == Group::MON) return;
        allocated += a.size() * static_cast<std::int64_t>(sizeof(elem_t<decltype(a)>));
    });
    const std::vector<TableRequest> req = storage_request();
    EXPECT_EQ(request_bytes(req), allocated);
    EXPECT_EQ(storage_bytes(), allocated);
    std::map<std::string, int> dim;
    for (const TableRequest& t : req) dim[t.name] = t.dim;
    EXPECT_EQ(dim["CBR"], ND_BRANCHES);  // branches x subsystems: the branches drive it
    EXPECT_EQ(dim["NBUS"], ND_SUBSYS);
    EXPECT_EQ(dim["PAGEPTR"], ND_NPAGES);  // pages x 4: the fixed 4 is no dimension
    EXPECT_GT(memory_budget(), allocated);
}

TEST(Dynalloc, ReportNamesTheLargestSharesByDimension) {
    const TableRequest req[] = {{"A", 800, 15}, {"B", 800, 15}, {"C", 400, 15}, {"D", 1000, 1},
                                {"E", 100, 2},  {"F", 24, 0}};
    const std::string line = request_report(req, [](int k) { return "K" + std::to_string(k); });
    EXPECT_EQ(line, "3124 bytes asked, " + std::to_string(memory_budget()) +
                        " available; largest: K15: 2 tables of 800 bytes; K1: 1 table of 1000 bytes; "
                        "K15: 1 table of 400 bytes");
    const TableRequest huge[] = {{"A", INT64_MAX, 1}, {"B", 5, 1}};
    EXPECT_EQ(request_bytes(huge), INT64_MAX);  // saturates, never wraps
}

TEST(ResetState, TouchesExactlyItsLists) {
    allocate_small();
    const std::set<std::string> zero = reset_to_zero();
    const std::map<std::string, std::string> set_to = {
        {"CHATTER_LEVEL", "0.001"},    {"SHORT_CIRCUIT", "1e+08"}, {"INTERPOLATE", "-1"},
        {"EXTRAPOLATE", "-1"},        {"REMOVE_CHATTER", "-1"},    {"DETECT_CHATTER", "-1"},
        {"OCNNAME", "\"OCN" + std::string(197, ' ') + "\""},
    };
    for (Int run : {2, 1}) {
        NRUN = run;
        const auto out = reset_outcome();
        ASSERT_GT(out.size(), 300u);
        for (const auto& [name, got] : out) {
            std::string want = "kept";
            if (zero.count(name) || (name == "VAR" && run == 1)) want = "zero";
            if (set_to.count(name)) want = set_to.at(name);
            EXPECT_EQ(got, want) << name << " in run " << run;
        }
    }
}

TEST(ResetState, SecondRunOfAMultipleRun) {
    allocate_case({{2, 3}, {13, 12}, {11, 4}});
    NRUN = 1;
    RESETSTATE();
    // Run 1 leaves its traces.
    VAR(1) = 42.0;
    VAR(4) = -1.0;
    OCN(20) = 5.0;
    OCNNAME(20) = "Ia";
    MOCNS(3) = 9;
    CON(1) = 2.0;
    INTERPOLATE(3) = false;
    SHORT_CIRCUIT(2) = 5.0;
    MXINV(2) = 7;
    NMOCN = 3;
    PRINT_DIMENSIONS = true;
    PRINT_PARAMETERS = true;
    ECHO_DATA = true;
    TLINECNT = 4;
    NTLPHK0 = 2;
    NTLMODES = 6;

    NRUN = 2;
    RESETSTATE();
    EXPECT_EQ(VAR(1), 42.0);  // carried into the next run
    EXPECT_EQ(VAR(4), -1.0);
    EXPECT_EQ(OCN(20), 0.0);
    for (Int i = 1; i <= 20; ++i) EXPECT_EQ(OCNNAME(i).view(), "OCN" + std::string(197, ' ')) << i;
    EXPECT_EQ(MOCNS(3), 9);  // kept; with NMOCN 0 nothing counts as selected
    EXPECT_EQ(NMOCN, 0);
    EXPECT_EQ(CON(1), 2.0);
    EXPECT_EQ(MXINV(2), 7);
    for (Int s = 1; s <= 3; ++s) {
        EXPECT_EQ(INTERPOLATE(s).v, -1);
        EXPECT_EQ(SHORT_CIRCUIT(s), 1.0e8);
        EXPECT_EQ(CHATTER_LEVEL(s), 0.001);
        EXPECT_EQ(SOLUTION(s), 0);
    }
    EXPECT_FALSE(PRINT_DIMENSIONS);
    EXPECT_FALSE(PRINT_PARAMETERS);
    EXPECT_FALSE(ECHO_DATA);
    EXPECT_EQ(TLINECNT, 0);
    EXPECT_EQ(NTLPHK0, 0);
    EXPECT_EQ(NTLMODES, 0);
}

TEST(Freeing, TwiceAndBeforeAnyAllocationDoNothing) {
    DEALLOCALL();  // nothing allocated yet
    MONFREE();
    allocate_small();
    ASSERT_TRUE(DX_ARRAY.allocate(3));  // from the start-up settings of a data start
    MONALLOC(1, 1, 1, 1, 1);
    DEALLOCALL();
    for_each_row([](auto& a, Group g, auto, auto&&) { EXPECT_EQ(a.allocated(), g == Group::MON) << a.name(); });
    DEALLOCALL();
    EXPECT_FALSE(VNODE.allocated());
    MONFREE();
    MONFREE();
    EXPECT_FALSE(MONBUSV.allocated());
    // A second allocation after the freeing gives the arrays back whole.
    allocate_small();
    EXPECT_TRUE(STORC.allocated());
}

TEST(Freeing, OneGroupAtATime) {
    allocate_small();
    FREEBRANCH();
    EXPECT_FALSE(CBR.allocated());
    EXPECT_FALSE(NSWITCH.allocated());
    EXPECT_TRUE(IORV.allocated());
    FREESTOR();
    EXPECT_FALSE(STXFRC.allocated());
    EXPECT_TRUE(RTCC.allocated());
    FREERTC();
    EXPECT_FALSE(TRUMECWDG.allocated());
    EXPECT_TRUE(TX.allocated());
    DEALLOCALL();
    EXPECT_FALSE(TX.allocated());
}

TEST(Freeing, OutOfMemoryReportThenEverythingFreed) {
    allocate_small();
    test::StdoutCapture cap;
    cap.start();
    ndalloc("STORAGE");
    const std::string out = cap.stop();
    EXPECT_EQ(out,
              " ERROR(ndalloc): Ran out of memory while allocating common block /STORAGE/\n"
              " Quit some applications or increase swap space\n"
              " *********************************************\n");
    EXPECT_FALSE(OCN.allocated());
    EXPECT_FALSE(TRUMECWDG.allocated());
}

TEST(OcnRealloc, GrowsTheChannelListsTogether) {
    allocate_case({{13, 5}});
    NRUN = 1;
    RESETSTATE();
    OCN(3) = 9.0;
    OCNNAME(2) = "Vbus";
    MOCNS(4) = 2;

    OCNREALLOC(30);  // the map update gives 25 channels where the snapshot gave 5
    EXPECT_EQ(ND(13), 10);
    ASSERT_EQ(OCN.size(), 30);
    for (Real v : OCN.all()) EXPECT_EQ(v, 0.0);
    ASSERT_EQ(OCNNAME.size(), 30);
    ASSERT_EQ(MOCNS.size(), 30);
    EXPECT_EQ(OCNNAME(2).trimmed(), "Vbus");
    EXPECT_EQ(MOCNS(4), 2);
    for (Int i = 11; i <= 30; ++i) {
        EXPECT_EQ(OCNNAME(i).view(), "OCN" + std::string(197, ' ')) << i;
        EXPECT_EQ(MOCNS(i), 0) << i;
    }
    // What the snapshot reader then writes has room.
    for (Int i = 1; i <= 25; ++i) OCNNAME(i) = "OCN";

    for (Int n : {0, -5}) {
        OCNREALLOC(n);
        EXPECT_TRUE(OCN.allocated() || OCN.size() == 0);
        EXPECT_EQ(OCN.size(), 0) << n;
        EXPECT_EQ(OCNNAME.size(), 30) << n;  // the description lists never shrink
    }
    DEALLOCALL();
    OCNREALLOC(12);  // not allocated: it only allocates
    EXPECT_EQ(OCN.size(), 12);
    EXPECT_EQ(OCNNAME.size(), 12);
    EXPECT_EQ(OCNNAME(12).trimmed(), "OCN");
}

TEST(Family, OverflowByOneIsRecordedAndTouchesNoNeighbour) {
    allocate_small();
    NRUN = 1;
    RESETSTATE();
    const Int n = static_cast<Int>(STORF.size());
    STORF(n) = 1.5;
    STORI(1) = 3;
    STORC(1) = Complex(2, 2);
    STORF(n + 1) = 99.0;  // one past the end
    EXPECT_EQ(STORF.overflow(), n + 1);
    EXPECT_EQ(STORF(n), 1.5);
    EXPECT_EQ(STORI(1), 3);
    EXPECT_EQ(STORC(1), Complex(2, 2));
    EXPECT_EQ(STORI.overflow(), 0);
    EXPECT_EQ(STORF(n + 1), 0.0);  // the spare slot holds nothing for the next reader
    STORF(0) = 1.0;
    EXPECT_EQ(STORF.overflow(), n + 1);
}

TEST(Monitor, ListsSizedFromTheAnnouncedCounts) {
    MONALLOC(0, 0, 0, 0, 0);
    EXPECT_EQ(NMONBUS, 0);
    EXPECT_EQ(NMONBRG, 0);
    for (int k : {50, 65, 66, 67, 68}) EXPECT_EQ(ND(k), 1) << k;
    EXPECT_EQ(MONBUS.size(), 2);
    EXPECT_EQ(MONGRPL2.size(), 1 * 3 * 1 * 2);

    MONALLOC(2, 1, 4, 1, 0);  // a second announcement replaces the lists
    EXPECT_EQ(MONBUS.extent(1), 2);
    EXPECT_EQ(MONBUS.extent(2), 2);
    EXPECT_EQ(MONBUSND.extent(2), 3);
    EXPECT_EQ(MONBUSV.size(), 2);
    EXPECT_EQ(MONGRPL1.extent(1), 1);
    EXPECT_EQ(MONGRPL1.extent(2), 3);
    EXPECT_EQ(MONGRPL1.extent(3), 4);
    EXPECT_EQ(MONGRPL2.size(), 1 * 3 * 1 * 2);
    EXPECT_EQ(MONGRPL3.size(), 1 * 3 * 1 * 2);
    EXPECT_EQ(MONGRPV.extent(2), 3);
    EXPECT_EQ(NMONLEN3, 0);
    for (Real v : MONGRPV.all()) EXPECT_EQ(v, 0.0);

    MONALLOC(-3, 2, 1, 1, 1);  // a negative count is stored as it is
    EXPECT_EQ(NMONBUS, -3);
    EXPECT_EQ(ND(50), 1);
    MONFREE();
    EXPECT_EQ(ND(65), 2);  // dimensions and counts stay
    EXPECT_EQ(NMONBRG, 2);
    EXPECT_FALSE(MONGRPL3.allocated());

    // A request is measured with the counts asked about and leaves the dimensions in force.
    const std::vector<TableRequest> req = monitor_request(1000, 1, 5, 0, 1);
    ASSERT_EQ(req.size(), 8u);
    EXPECT_STREQ(req[0].name, "MONBUSV");
    EXPECT_EQ(req[0].bytes, 1000 * std::int64_t{sizeof(Real)});
    EXPECT_STREQ(req[4].name, "MONGRPL1");
    EXPECT_EQ(req[4].bytes, 1 * 3 * 5 * std::int64_t{sizeof(Int)});
    EXPECT_EQ(req[5].bytes, 1 * 3 * 1 * 2 * std::int64_t{sizeof(Int)});  // a count of 0 takes one entry
    for (int k : {50, 66, 67, 68}) EXPECT_EQ(ND(k), 1) << k;
    EXPECT_EQ(ND(65), 2);
}

namespace {
int freegm_calls = 0;
int hook_calls = 0;
void restore_hook() { ++hook_calls; }
const bool hooked = on_restore_start(&restore_hook);
}  // namespace

TEST(RestoreStart, EverythingBackToProcessStart) {
    hook_calls = 0;  // the test main restores before every test
    allocate_small();
    MONALLOC(2, 2, 2, 2, 2);
    UPCALLS.FREEGM = [] { ++freegm_calls; };
    NRUN = 3;
    STARTMODE = "SNAP";
    TIME = 1.5;
    FECONNECT = true;
    NSTORF = 12;
    ECHO_DATA = true;
    NMONBUS = 2;
    Int seed = 1;
    GAUSSDEV(seed, 10.0);  // leaves a saved deviate
    STORF(STORF.size() + 1) = 1.0;
    CURLINE = "last line";
    STARTFILE = "case.map";

    RESTORE_START();
    EXPECT_TRUE(hooked);
    EXPECT_EQ(hook_calls, 1);
    EXPECT_EQ(freegm_calls, 1);
    EXPECT_EQ(CURLINE.trimmed(), "");
    EXPECT_EQ(STARTFILE.trimmed(), "datafile");
    EXPECT_EQ(UPCALLS.FREEGM, nullptr);
    for_each_row([](auto& a, Group, auto, auto&&) { EXPECT_FALSE(a.allocated()) << a.name(); });
    EXPECT_EQ(STORF.overflow(), 0);
    for (int k = 1; k <= NDIMS; ++k) {
        EXPECT_EQ(ND(k), 0);
        EXPECT_EQ(NDUSE(k), 0);
    }
    EXPECT_EQ(NRUN, 0);
    EXPECT_EQ(STARTMODE.view(), "DATA");
    EXPECT_EQ(TIME, 0.0);
    EXPECT_FALSE(FECONNECT);
    EXPECT_EQ(NSTORF, 0);
    EXPECT_FALSE(ECHO_DATA);
    EXPECT_EQ(NMONBUS, 0);
    // No saved deviate: the next draw takes a new pair.
    seed = 1;
    GAUSSDEV(seed, 10.0);
    EXPECT_NE(seed, 1);
}

// Every row of the scalar table, whatever it holds, comes back to its value at
// process start (taken here byte for byte before anything is changed).
TEST(RestoreStart, EveryScalarOfTheTableBackToItsStartValue) {
    struct Saved {
        const char* name;
        void* where;
        std::string bytes;
    };
    std::vector<Saved> saved;
#define KESTA_SCALAR(type, name, init) \
    saved.push_back({#name, &name, std::string(reinterpret_cast<const char*>(&name), sizeof name)});
#include "run/scalars.def"
#undef KESTA_SCALAR
    for (Saved& s : saved) std::memset(s.where, 0x5A, s.bytes.size());
    RESTORE_START();
    for (const Saved& s : saved) EXPECT_EQ(std::memcmp(s.where, s.bytes.data(), s.bytes.size()), 0) << s.name;
}
