// The generated modules run on the sample of samples/station through the case
// table, in process: their walk pointers and storage blocks after every pass, the
// channels against the sources' circuits worked out apart from the engine, the
// transformer set up from the case's winding data, and the stops of the walk.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "case/modules.hpp"
#include "case/stationcase.hpp"
#include "models/models.hpp"
#include "network/network.hpp"
#include "network/stepplan.hpp"
#include "input/casedata.hpp"
#include "run/blocks.hpp"
#include "run/driver/case_table.hpp"
#include "run/run.hpp"
#include "run/storage_model.hpp"
#include "support/modelcase.hpp"

namespace kesta::test {
namespace {

constexpr Int kChannels = 18;
constexpr Int kSteps = 200;  // the runs here stop at 10 ms

// The four routines of the case, and what the test does before and after each.
enum class Routine { DynBegin, OutBegin, Dyn, Out };
using Hook = std::function<void(Routine, bool after)>;
Hook HOOK;

template <Routine R>
void wrapped(void (*f)()) {
    if (HOOK) HOOK(R, false);
    f();
    if (HOOK) HOOK(R, true);
}
void dyn_begin() { wrapped<Routine::DynBegin>(thecase::DYN_BEGIN); }
void out_begin() { wrapped<Routine::OutBegin>(thecase::OUT_BEGIN); }
void station_dyn() { wrapped<Routine::Dyn>(thecase::STATION_DYN); }
void station_out() { wrapped<Routine::Out>(thecase::STATION_OUT); }

// A stand-alone data start of the sample (its map file as case.map, stopped at
// kSteps, with further PARAMETERS: lines) with the hook around the case's routines.
ModelRun run_station(const StationSample& s, Hook hook, const std::string& parameters = "") {
    s.write("case.map", replaced_once(s.text("station.map"), " FINISH_TIME = 0.2\n",
                                      " FINISH_TIME = " + std::to_string(kSteps * kStationDelt) + "\n" + parameters));
    RESTORE_START();
    install_model_services();
    register_case({dyn_begin, out_begin, station_dyn, station_out});
    HOOK = std::move(hook);
    const ModelRun r = simulate_map_in(s.run());
    HOOK = nullptr;
    return r;
}

// The sample, as edited, stops with `text` under `routine`.
void expect_station_stops(const StationSample& s, const std::string& text, const std::string& routine) {
    const ModelRun r = run_station(s, {});
    ASSERT_TRUE(r.stopped) << r.out;
    EXPECT_NE(r.out.find(text), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ERROR: Abnormal termination of KESTA by " + routine), std::string::npos) << r.out;
}

// Every step's channels, OCN(1..18) after the output pass.
std::vector<std::array<Real, kChannels>> channels_of(const StationSample& s) {
    std::vector<std::array<Real, kChannels>> out;
    const ModelRun r = run_station(s, [&](Routine w, bool after) {
        if (w != Routine::Out || !after) return;
        out.emplace_back();
        for (Int c = 1; c <= kChannels; ++c) out.back()[c - 1] = OCN(c);
    });
    EXPECT_FALSE(r.stopped) << r.out;
    return out;
}

TEST(CaseModules, WalkPointersAndBlocksAreTheSameAfterEveryPass) {
    const StationSample s;
    std::vector<std::array<Int, 4>> rows_before;
    Int passes = 0;
    auto pages = [] {
        std::vector<std::array<Int, 4>> v;
        for (Int r = 1; r <= 3; ++r) v.push_back({PAGEPTR(r, 1), PAGEPTR(r, 2), PAGEPTR(r, 3), PAGEPTR(r, 4)});
        return v;
    };
    const ModelRun r = run_station(
        s,
        [&](Routine w, bool after) {
            if (!after) {
                if (w == Routine::DynBegin)
                    for (Int i = 1; i <= 3; ++i)
                        for (Int j = 1; j <= 4; ++j) PAGEPTR(i, j) = -7;
                rows_before = pages();
                return;
            }
            ++passes;
            SCOPED_TRACE(testing::Message() << "step " << NSTEP << " routine " << static_cast<int>(w));
            // The module walk: nodes 2 + 24 + 8, page subsystems 4 + 1, three modules
            // (the output pass and the begin walks count theirs too), one transformer.
            EXPECT_EQ(NNODE, 34);
            EXPECT_EQ(NSUBS, 5);
            EXPECT_EQ(NTRF, 1);
            EXPECT_EQ(NINST, 4);
            if (w == Routine::Dyn || w == Routine::Out) {
                EXPECT_EQ(NTXFR, 3);
                EXPECT_EQ(NOCNPTR, 18);
                EXPECT_EQ(NSTOF, 18);
                // R-L-C (6 ports): RTCF 42 + 1000, STORF 12 + 1000; each source STORI 18,
                // STORL 3, STORF 24; the source constants RTCF 4 + 4.
                EXPECT_EQ(NRTCF, 1051);
                EXPECT_EQ(NSTORF, 1061);
                EXPECT_EQ(NSTORI, 37);
                EXPECT_EQ(NSTORL, 7);
            } else {
                EXPECT_EQ(NRTCF, 1051);  // the begin walk steps over the R-L-C block
            }
            if (w != Routine::DynBegin) {
                for (Int k = 0; k < 2; ++k) {
                    const Int b = 1043 + 4 * k;
                    EXPECT_EQ(RTCF(b), kVm);
                    EXPECT_EQ(RTCF(b + 1), kOmega);
                    EXPECT_EQ(RTCF(b + 2), 0.0);
                    EXPECT_EQ(RTCF(b + 3), kTramp);
                }
            }
            // Only the dynamics walk writes PAGEPTR: each module's row holds the signal
            // pointers as they were when its dynamics routine began.
            if (w == Routine::Dyn) {
                const std::vector<std::array<Int, 4>> want{{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 18, 0}};
                EXPECT_EQ(pages(), want);
            } else {
                EXPECT_EQ(pages(), rows_before);
            }
        },
        " PRINT_DIMENSIONS = YES\n");
    ASSERT_FALSE(r.stopped) << r.out;
    EXPECT_EQ(passes, 2 + 2 * (kSteps + 1));

    // The amounts the first step used, as the dimension report gives them.
    for (const auto& [key, used] : {std::pair{"STORF", 1060}, {"RTCF", 1050}, {"STORI", 36}, {"STORL", 6}}) {
        const std::string head = " " + std::string(key) + std::string(22 - std::string(key).size(), ' ') + "=";
        const std::size_t at = r.out.find("\n" + head);
        ASSERT_NE(at, std::string::npos) << key << "\n" << r.out;
        EXPECT_EQ(std::stoi(r.out.substr(at + 1 + head.size(), 8)), used) << key;
    }
}

TEST(CaseModules, ChannelsFollowTheSourcesCircuitsAtEveryStep) {
    const StationSample s;
    const auto ch = channels_of(s);
    ASSERT_EQ(ch.size(), std::size_t(kSteps + 1));

    // Phase a of source B: e = ramp Vm sin(wt) behind 1 ohm into 10 ohm + 20 mH, so
    // the loop is R = 11, L = 0.02 and the trapezoidal rule on e = R i + L di/dt,
    // from rest, gives i(k) = ((e(k) + e(k-1))/2 + (L/dt - R/2) i(k-1)) / (L/dt + R/2).
    const double R = 11.0, L = 0.02, a = L / kStationDelt;
    double i = 0.0, e_prev = 0.0;
    for (Int k = 0; k <= kSteps; ++k) {
        SCOPED_TRACE(testing::Message() << "step " << k);
        const auto& c = ch[static_cast<std::size_t>(k)];
        const double t = k * kStationDelt, e = ramp(t) * kVm * std::sin(kOmega * t);
        i = ((e + e_prev) / 2.0 + (a - R / 2.0) * i) / (a + R / 2.0);
        e_prev = e;
        // The DC sources with no load, and the spare channels.
        EXPECT_NEAR(c[5], 5.0, 1e-12);
        EXPECT_NEAR(c[9], -3.0, 1e-12);
        EXPECT_EQ(c[1], 0.0);
        EXPECT_EQ(c[2], 0.0);
        // Phases b and c behind 1 ohm into 10 and 20 ohm.
        EXPECT_NEAR(c[7], 10.0 / 11.0 * ramp(t) * kVm * std::sin(kOmega * t - kThird), 1e-12 * kVm);
        EXPECT_NEAR(c[11], 20.0 / 21.0 * ramp(t) * kVm * std::sin(kOmega * t + kThird), 1e-12 * kVm);
        EXPECT_NEAR(c[15], c[7] / 10.0, 1e-12 * kVm);
        EXPECT_NEAR(c[13], c[11] / 20.0, 1e-12 * kVm);
        // Phase a: its load current and the voltage behind the 1 ohm.
        EXPECT_NEAR(c[17], i, 1e-10);
        EXPECT_NEAR(c[3], e - i, 1e-10);
    }
}

// The common step of a subsystem, taken whole, against the general passes: every
// value of the network after every step, bit for bit, with each option that the
// common step depends on turned off in turn.
TEST(CaseModules, TheCommonStepGivesTheGeneralPassesValuesBitForBit) {
    const std::vector<FArray<Real, 2>*> per_subsystem = {&VNODE, &CBR,  &CCBR, &CCBRD, &CCL,   &CCLD,   &CCC,
                                                         &CCCD,  &V12L, &V20L, &CCNODE, &CCNODED, &CLINE, &CLINED,
                                                         &EBR,   &EBRD, &GEQD, &CNORTOND, &GNORTOND};
    auto state = [&] {
        std::vector<Real> v;
        for (FArray<Real, 2>* a : per_subsystem) v.insert(v.end(), a->all().begin(), a->all().end());
        for (FArray<Real, 2>* a : {&TRWCUR, &TRWCURTOT, &TRWHIST1, &TRWHIST2})
            v.insert(v.end(), a->all().begin(), a->all().end());
        for (FArray<Real, 1>* a : {&VSOL, &RHS, &CBRSOL}) v.insert(v.end(), a->all().begin(), a->all().end());
        for (FArray<Int, 2>* a : {&CHATVN, &CHATCB})
            for (Int x : a->all()) v.push_back(x);
        v.push_back(TSUB);
        return v;
    };
    auto steps = [&](const StationSample& s, bool whole, const std::string& parameters) {
        whole_steps = whole;
        std::vector<std::vector<Real>> out;
        const ModelRun r = run_station(
            s, [&](Routine w, bool after) { if (w == Routine::Out && after) out.push_back(state()); }, parameters);
        whole_steps = true;
        EXPECT_FALSE(r.stopped) << r.out;
        return out;
    };
    for (const char* parameters : {"", " REMOVE_CHATTER = NO\n", " DETECT_CHATTER = NO\n", " INTERPOLATE = NO\n",
                                   " EXTRAPOLATE = NO\n"}) {
        SCOPED_TRACE(parameters);
        const StationSample s;
        const auto general = steps(s, false, parameters), whole = steps(s, true, parameters);
        ASSERT_EQ(whole.size(), std::size_t(kSteps + 1));
        ASSERT_EQ(general.size(), whole.size());
        for (std::size_t k = 0; k < whole.size(); ++k)
            ASSERT_EQ(std::memcmp(whole[k].data(), general[k].data(), whole[k].size() * sizeof(Real)), 0)
                << "step " << k;
    }
}

TEST(CaseModules, SignalsMirrorTheirChannels) {
    const StationSample s;
    // Channel c goes to signal s (0: none); signals 9 and 14 stay 0.
    constexpr std::array<Int, kChannels> kSignal{13, 0, 0, 10, 16, 7, 15, 8, 17, 6, 18, 5, 11, 3, 12, 2, 4, 1};
    Int checked = 0;
    const ModelRun r = run_station(s, [&](Routine w, bool after) {
        if (!after || (w != Routine::Out && w != Routine::Dyn)) return;
        for (Int c = 1; c <= kChannels; ++c)
            if (kSignal[c - 1] > 0) {
                EXPECT_EQ(STOF(kSignal[c - 1]), OCN(c)) << "channel " << c;
            }
        EXPECT_EQ(STOF(9), 0.0);
        EXPECT_EQ(STOF(14), 0.0);
        ++checked;
    });
    ASSERT_FALSE(r.stopped) << r.out;
    EXPECT_EQ(checked, 2 * (kSteps + 1));
}

TEST(CaseModules, ReversedDcSourceBranchesNegateTheirChannelsOnly) {
    const StationSample s;
    const auto plain = channels_of(s);
    s.edit("Main.dta", " 0 1 RE 1.0 5.0\n", " 1 0 RE 1.0 5.0\n");
    s.edit("Main.dta", " 0 2 RE 1.0 -3.0\n", " 2 0 RE 1.0 -3.0\n");
    const auto reversed = channels_of(s);
    ASSERT_EQ(reversed.size(), plain.size());
    for (std::size_t k = 0; k < plain.size(); ++k)
        for (std::size_t c = 0; c < kChannels; ++c) {
            const bool dc = c == 5 || c == 9;
            EXPECT_EQ(reversed[k][c], dc ? -plain[k][c] : plain[k][c]) << "step " << k << " channel " << c + 1;
        }
}

// The inverse of a symmetric 3 x 3 matrix by its cofactors.
std::array<std::array<double, 3>, 3> inverse3(const std::array<std::array<double, 3>, 3>& m) {
    std::array<std::array<double, 3>, 3> c{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            c[j][i] = m[i1][j1] * m[i2][j2] - m[i1][j2] * m[i2][j1];
        }
    const double det = m[0][0] * c[0][0] + m[0][1] * c[1][0] + m[0][2] * c[2][0];
    for (auto& row : c)
        for (double& x : row) x /= det;
    return c;
}

TEST(CaseModules, TransformerTakesTheCaseWindingDataInPlaceOfThePlaceholder) {
    const StationSample s;
    // Winding inductances (H) as the begin routine writes them, and the placeholder
    // rows of the TRANSFORMERS: section (350.7 H self, 350.8 H mutual).
    const std::array<std::array<double, 3>, 3> L{{{0.01, 0.005, 0.001}, {0.005, 0.02, 0.006}, {0.001, 0.006, 0.03}}};
    std::array<std::array<double, 3>, 3> Lp{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) Lp[i][j] = i == j ? 350.7 : 350.8;
    auto admittance = [](auto m) {  // (2L/DELT)^-1
        for (auto& row : m)
            for (double& x : row) x *= 2.0 / kStationDelt;
        return inverse3(m);
    };
    const auto Y = admittance(L), Yp = admittance(Lp);
    // Tolerances relative to the largest entry (the placeholder is not definite).
    double y_scale = 0.0, yp_scale = 0.0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            y_scale = std::max(y_scale, std::abs(Y[i][j]));
            yp_scale = std::max(yp_scale, std::abs(Yp[i][j]));
        }

    static constexpr Int kSs = 4, kNodes = 17;
    std::vector<double> before(kNodes * kNodes), after(kNodes * kNodes);
    std::array<std::array<Int, 2>, 3> ends{};
    auto gm_into = [](std::vector<double>& m) {
        GmView g;
        GETGM(kSs, g);
        for (Int i = 1; i <= kNodes; ++i)
            for (Int j = 1; j <= kNodes; ++j) m[(i - 1) * kNodes + j - 1] = g(i, j);
    };
    double worst_before = 0.0, worst_after = 0.0;
    const ModelRun r = run_station(s, [&](Routine w, bool done) {
        if (w != Routine::DynBegin) return;
        if (!done) {
            gm_into(before);
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    worst_before = std::max(worst_before, std::abs(TRWMAT2(i + 1, j + 1, 1) - Yp[i][j]) / yp_scale);
            return;
        }
        gm_into(after);
        EXPECT_EQ(TRNWDG(1), 3);
        EXPECT_EQ(TRSS(1), kSs);
        for (int k = 0; k < 3; ++k) ends[k] = {TRNODEP(k + 1, 1), TRNODEN(k + 1, 1)};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                worst_after = std::max(worst_after, std::abs(TRWMAT2(i + 1, j + 1, 1) - Y[i][j]) / y_scale);
    });
    ASSERT_FALSE(r.stopped) << r.out;
    EXPECT_LT(worst_before, 1e-12);
    EXPECT_LT(worst_after, 1e-12);
    // The windings of Network's page nodes (1, 2), (3, 4), (5, 6), as subsystem 4 numbers them.
    const std::array<std::array<Int, 2>, 3> want{{{13, 14}, {16, 11}, {17, 12}}};
    EXPECT_EQ(ends, want);

    // GM changes by the nodal admittance of Y - Yp in the branch form: off the
    // diagonal minus the nodal entry, on it the nodal row sum.
    std::vector<double> dy(kNodes * kNodes, 0.0);
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 3; ++j)
            for (int a = 0; a < 2; ++a)
                for (int b = 0; b < 2; ++b)
                    dy[(ends[k][a] - 1) * kNodes + ends[j][b] - 1] += (a == b ? 1 : -1) * (Y[k][j] - Yp[k][j]);
    for (Int i = 0; i < kNodes; ++i)
        for (Int j = 0; j < kNodes; ++j) {
            double want_change = -dy[i * kNodes + j];
            if (i == j) {
                want_change = 0.0;
                for (Int m = 0; m < kNodes; ++m) want_change += dy[i * kNodes + m];
            }
            EXPECT_NEAR(after[i * kNodes + j] - before[i * kNodes + j], want_change, 1e-12 * (y_scale + yp_scale))
                << "GM(" << i + 1 << ", " << j + 1 << ")";
        }
}

TEST(CaseModules, AModelTakingOtherBlocksAfterTimeZeroStopsTheRun) {
    const StationSample s;
    const ModelRun r = run_station(s, [](Routine w, bool after) {
        if (w == Routine::Dyn && after) take_blocks(Footprint{.STORF = TIMEZERO ? 8 : 6});
    });
    ASSERT_TRUE(r.stopped) << r.out;
    EXPECT_NE(r.out.find("ERROR: Storage Pointers have become Corrupt!"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ERROR: Abnormal termination of KESTA by CHKNEXC"), std::string::npos) << r.out;
}

TEST(CaseModules, ConstantsBeyondTheirDimensionAreReportedOnTheFirstStep) {
    const StationSample s;
    // RTCF 40 in DIMENSIONS: gives 1040 slots; the R-L-C block and the source
    // constants reach 1050.
    s.edit("station.map", " RTCF = 1050\n", " RTCF = 40\n");
    const ModelRun r = run_station(s, {});
    ASSERT_TRUE(r.stopped) << r.out;
    EXPECT_NE(r.out.find(" KESTA: RTCF array dimension exceeded\n Required Dimension:        1050\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("ERROR: Abnormal termination of KESTA by CHKSTOR"), std::string::npos) << r.out;
}

// Tables of the modules' own that the map's dimensions size: the page rows
// (NPAGES), the channels (OCNS, with as many descriptions) and the winding matrix
// of the transformer (WINDINGS, with a two-winding transformer in Network.dta).
TEST(CaseModules, DimensionsTooSmallForTheModulesStopWithTheStorageReport) {
    struct Case {
        const char* name;
        std::function<void(const StationSample&)> edit;
        const char* report;
        const char* routine;
    };
    auto eight_channels = [](const StationSample& s) {
        std::string map = replaced_once(s.text("station.map"), " OCNS = 18\n", " OCNS = 8\n");
        std::size_t from = map.find("OCNList:\n") + 9;
        for (int k = 0; k < 8; ++k) from = map.find('\n', from) + 1;
        map.erase(from, map.find("! Station: no nodes.") - from);
        s.write("station.map", map);
    };
    const Case cases[] = {
        {"NPAGES 2", [](const StationSample& s) { s.edit("station.map", " NPAGES = 3\n", " NPAGES = 2\n"); },
         " KESTA: PAGEPTR array dimension exceeded\n Required Dimension:           3\n", "NETWORK_DYN"},
        {"OCNS 8", eight_channels, " KESTA: OCN array dimension exceeded\n Required Dimension:          18\n",
         "MAIN_OUT"},
        {"WINDINGS 2",
         [](const StationSample& s) {
             s.edit("station.map", " WINDINGS = 3\n", " WINDINGS = 2\n");
             s.edit("Network.dta", " 3 0 1\n 1 2\n 3 4\n 5 6\n", " 2 0 1\n 1 2\n 3 4\n");
         },
         " KESTA: TRINMAT array dimension exceeded\n Required Dimension:           3\n", "NETWORK_BGN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StationSample s;
        c.edit(s);
        expect_station_stops(s, c.report, c.routine);
    }
}

// The begin walk gives the source branches their 1 ohm; page files that declare
// fewer branches in the sources' subsystems stop it there, also where the branch
// arrays are too small to hold the branch at all.
TEST(CaseModules, SourceBranchesThePagesDoNotDeclareStopTheBeginWalk) {
    struct Case {
        const char* name;
        std::function<void(const StationSample&)> edit;
        const char* message;
    };
    const Case cases[] = {
        {"no branches in subsystems 3 and 4, BRANCHES 1",
         [](const StationSample& s) {
             s.write("Main.dta", "BRANCHES:\n 0 1 RE 1.0 5.0\n 0 2 RE 1.0 -3.0\nDATADSD:\nDATADSO:\nENDPAGE\n");
             const std::string net = s.text("Network.dta");
             s.write("Network.dta", net.substr(0, net.find("BRANCHES:")) + "DATADSD:\nDATADSO:\nENDPAGE\n");
             s.edit("station.map", " BRANCHES = 24\n", " BRANCHES = 1\n");
         },
         "\nCurrent Branch# (    2 ) > max Br#    0 in SS  4\n"},
        {"Main.dta without its subsystem 3 branches",
         [](const StationSample& s) {
             s.edit("Main.dta", " 3 0 RL 10.0 0.02\n 4 0 R 10.0\n 0 3 RE 1.0 0.0\n 0 4 RE 1.0 0.0\n 0 5 RE 1.0 0.0\n 5 0 R 20.0\n",
                    "");
         },
         "\nCurrent Branch# (    3 ) > max Br#    0 in SS  3\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StationSample s;
        c.edit(s);
        expect_station_stops(s, c.message, "DYN_BEGIN");
    }
}

TEST(CaseModules, AMissingModuleFileOrSectionStopsAtTimeZero) {
    struct Case {
        const char* name;
        std::function<void(const StationSample&)> at_time_zero;  // after the map file is read
        const char* message;
        const char* routine;
    };
    const Case cases[] = {
        {"no Main.dta", [](const StationSample& s) { std::filesystem::remove(s.run() / "Main.dta"); },
         "KESTA: Error while opening file for read: Main.dta", "OPENFILE"},
        {"Main.dta without DATADSO:", [](const StationSample& s) { s.edit("Main.dta", "DATADSO:\n", ""); },
         "ERROR: Could not find section: DATADSO:", "GOTOSECTION"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StationSample s;
        const ModelRun r = run_station(s, [&](Routine w, bool after) {
            if (w == Routine::DynBegin && !after) c.at_time_zero(s);
        });
        ASSERT_TRUE(r.stopped) << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(std::string("ERROR: Abnormal termination of KESTA by ") + c.routine),
                  std::string::npos)
            << r.out;
    }
}

// The SUBS: table of the map gives the modules their subsystems. The reader takes
// entries of 0 and up to the table's count; an entry that names no subsystem, or a
// table shorter than the modules' five entries, stops the first walk that meets it.
// A table that puts the R-L-C component into a subsystem without its port nodes
// stops the component at time zero, whether each subsystem has a matrix of its own
// size or one matrix size serves all.
TEST(CaseModules, PageSubsystemsThatDoNotMatchThePagesStop) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> edits;  // of station.map
        const char* message;
        const char* routine;
    };
    const Case cases[] = {
        {"Main's third entry 0", {{" 5 1 2 3 4 4\n", " 5 1 2 0 4 4\n"}}, " Zero Subsystem Number\n", "DYN_BEGIN"},
        {"Network's entry 5 of 4 subsystems", {{" 5 1 2 3 4 4\n", " 5 1 2 3 4 5\n"}},
         "\nCurrent SS# (  5 ) is greater than max SS#   4\n", "NETWORK_BGN"},
        {"a table of four entries",
         {{" 5 1 2 3 4 4\n", " 4 1 2 3 4\n"}, {" SUBSYSPAGE = 5\n", " SUBSYSPAGE = 4\n"}},
         " Zero Subsystem Number\n", "NETWORK_BGN"},
        {"Main's third and fourth entries swapped, one matrix per subsystem",
         {{" 5 1 2 3 4 4\n", " 5 1 2 4 3 4\n"}, {" FINISH_TIME", " USE_SUBSYSDIM = YES\n FINISH_TIME"}},
         "\nCurrent Node# (    4 ) > max Node#    3 in SS  3\n", "RLCNET"},
        {"the same, one matrix for all", {{" 5 1 2 3 4 4\n", " 5 1 2 4 3 4\n"}},
         "\nCurrent Node# (    4 ) > max Node#    3 in SS  3\n", "RLCNET"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StationSample s;
        for (const auto& [from, to] : c.edits) s.edit("station.map", from, to);
        expect_station_stops(s, c.message, c.routine);
    }
}

}  // namespace
}  // namespace kesta::test
