// The model kit: footprints taken through the passes of a test case, and the model
// fixture's network through the branch reader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "models/contract.hpp"
#include "network/network.hpp"
#include "run/blocks.hpp"
#include "run/messages.hpp"
#include "run/run.hpp"
#include "support/modelcase.hpp"

namespace kesta::test {
namespace {

// Every pointer, in the order of the Footprint's members.
Blocks pointers() {
    return {NEXC,  NSTORL, NSTORI, NSTORF, NSTORC, NRTCL,   NRTCI,   NRTCF,   NRTCC,
            NSTOL, NSTOI,  NSTOF,  NSTOC,  NSTXFRL, NSTXFRI, NSTXFRF, NSTXFRC};
}

// The constant families only: what a begin routine takes for a model.
constexpr Footprint constants_of(const Footprint& f) {
    return {.RTCL = f.RTCL, .RTCI = f.RTCI, .RTCF = f.RTCF, .RTCC = f.RTCC};
}

// Two models in the dynamics pass and one in the output pass. The passes take
// the same transfer storage and the begin routines the same constants, as the
// pointer checks require.
constexpr Footprint kA{.STOR = 3, .STORF = 2, .RTCF = 1, .STOF = 2, .STXFRL = 1};
constexpr Footprint kB{.STORL = 1, .STORI = 4, .STORC = 2, .RTCL = 1, .RTCI = 2, .RTCC = 1, .STOL = 1, .STOI = 1,
                       .STOC = 1, .STXFRF = 2};
constexpr Footprint kC{.STOR = 1, .STORI = 1, .STORF = 3, .RTCF = 2, .STOF = 1, .STXFRL = 1, .STXFRF = 2};

TEST(Footprints, BlocksFollowEachFamilysStartRuleInBothPassesOfEveryStep) {
    // Expected starts, worked out by hand: STOR and STOx one past the slots used
    // (pointers 0 before the pass), the others at the pointer (1 before the pass);
    // the output pass goes on behind the dynamics pass, but for the transfer
    // families, which start again at 1.
    const Blocks wantA{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    const Blocks wantB{4, 1, 1, 3, 1, 1, 1, 2, 1, 1, 1, 3, 1, 2, 1, 1, 1};
    const Blocks wantC{4, 2, 5, 3, 3, 2, 3, 2, 2, 2, 2, 3, 2, 1, 1, 1, 1};
    const Blocks afterDyn{3, 2, 5, 3, 3, 2, 3, 2, 2, 1, 1, 2, 1, 2, 1, 3, 1};
    const Blocks afterOut{4, 2, 6, 6, 3, 2, 3, 4, 2, 1, 1, 3, 1, 2, 1, 3, 1};

    std::vector<Blocks> a, b, c, dyn, out;
    std::vector<Real> readback;
    ModelCase mc({.nodes = 1,
                  .branches = {" 1 0 R 10.0\n"},
                  .dimensions = " STOL = 1\n STOI = 1\n STOF = 3\n STOC = 1\n"});
    mc.begin([] { take_blocks(constants_of(kA)), take_blocks(constants_of(kB)); })
        .out_begin([] { take_blocks(constants_of(kC)); })
        .dynamics([&] {
            const Blocks ba = take_blocks(kA);
            // State by position: written at set-up, found again on every later step.
            if (TIMEZERO) {
                for (Int k = 0; k < kA.STORF; ++k) STORF(ba.STORF + k) = 10.0 + k;
                RTCF(ba.RTCF) = 7.5;
            }
            readback.push_back(STORF(ba.STORF + 1) + RTCF(ba.RTCF));
            a.push_back(ba);
            b.push_back(take_blocks(kB));
            dyn.push_back(pointers());
        })
        .output([&] { c.push_back(take_blocks(kC)); })
        .each_step([&] { out.push_back(pointers()); });
    const ModelRun r = mc.run(4);
    ASSERT_FALSE(r.stopped) << r.out;
    EXPECT_EQ(r.out.find("Corrupt"), std::string::npos) << r.out;
    ASSERT_EQ(a.size(), 5u);
    for (std::size_t s = 0; s < a.size(); ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(a[s], wantA);
        EXPECT_EQ(b[s], wantB);
        EXPECT_EQ(c[s], wantC);
        EXPECT_EQ(dyn[s], afterDyn);
        EXPECT_EQ(out[s], afterOut);
        EXPECT_EQ(readback[s], 18.5);
    }
}

TEST(Footprints, ARunPartReadingOneConstantMoreThanItsSetUpWroteIsReportedByCHKNRTC) {
    // The begin routine stores two constants; the run part reads three back.
    ModelCase mc({.nodes = 1, .branches = {" 1 0 R 10.0\n"}});
    mc.begin([] { take_blocks({.RTCF = 2}); }).dynamics([] { take_blocks({.RTCF = 3}); });
    const ModelRun r = mc.run(3);
    EXPECT_TRUE(r.stopped);
    const std::string report =
        " ***************************************************\n"
        " ERROR: Storage Pointers have become Corrupt!\n"
        " This usually occurs when user-written subroutines\n"
        " incorrectly increment NRTCx pointers\n"
        " when using IF/ELSE/ENDIF logic.\n"
        " It also occurs when using invalid snapshot files!\n"
        " \n"
        " User Pointer values:\n"
        " Values At:    TIME=0            0.00000     Sec.\n"
        "  NRTCL  =        1       1\n"
        "  NRTCI  =        1       1\n"
        "  NRTCF  =        3       4\n"
        "  NRTCC  =        1       1\n"
        " Check user-written models to ensure these pointers\n"
        " are incremented by the same amount each time step.\n"
        "\n"
        " =========================================================\n"
        " ERROR: Abnormal termination of KESTA by CHKNRTC     \n";
    EXPECT_NE(r.out.find(report), std::string::npos) << r.out;
}

// The free-form line " Required Dimension:" and the amount in 12 columns.
std::string required(Int n) {
    char buf[64];
    std::snprintf(buf, sizeof buf, " Required Dimension:%12d", n);
    return buf;
}

// Each family, its dimension index, and an access at index i.
struct FamilyAccess {
    const char* name;
    int nd;
    void (*touch)(Int i);
};
const FamilyAccess kFamilies[] = {
    {"STOR", ND_STOR, [](Int i) { STOR(i) = 1.0; }},
    {"STORL", ND_STORL, [](Int i) { STORL(i) = true; }},
    {"STORI", ND_STORI, [](Int i) { STORI(i) = 1; }},
    {"STORF", ND_STORF, [](Int i) { STORF(i) = 1.0; }},
    {"STORC", ND_STORC, [](Int i) { STORC(i) = Complex(1.0, 0.0); }},
    {"RTCL", ND_RTCL, [](Int i) { RTCL(i) = true; }},
    {"RTCI", ND_RTCI, [](Int i) { RTCI(i) = 1; }},
    {"RTCF", ND_RTCF, [](Int i) { (void)Real(RTCF(i)); }},  // a read is recorded too
    {"RTCC", ND_RTCC, [](Int i) { RTCC(i) = Complex(0.0, 1.0); }},
    {"STOL", ND_STOL, [](Int i) { STOL(i) = true; }},
    {"STOI", ND_STOI, [](Int i) { STOI(i) = 1; }},
    {"STOF", ND_STOF, [](Int i) { STOF(i) = 1.0; }},
    {"STOC", ND_STOC, [](Int i) { STOC(i) = Complex(1.0, 1.0); }},
    {"STXFRL", ND_STXFRL, [](Int i) { STXFRL(i) = true; }},
    {"STXFRI", ND_STXFRI, [](Int i) { STXFRI(i) = 1; }},
    {"STXFRF", ND_STXFRF, [](Int i) { STXFRF(i) = 1.0; }},
    {"STXFRC", ND_STXFRC, [](Int i) { STXFRC(i) = Complex(1.0, 0.0); }},
};

TEST(FamilyOverrun, AnAccessOnePastTheDimensionIsReportedByCHKSTORWithTheFamilysName) {
    for (const FamilyAccess& f : kFamilies) {
        SCOPED_TRACE(f.name);
        // At the last slot nothing is reported; one past it stops the run in that
        // step, a later step than the first, where the amounts are compared.
        for (const Int past : {0, 1}) {
            Int passes = 0, dim = 0;
            ModelCase mc({.nodes = 1, .branches = {" 1 0 R 10.0\n"}});
            mc.dynamics([&] {
                ++passes;
                dim = ND(f.nd);
                if (NSTEP == 2) f.touch(dim + past);
            });
            const ModelRun r = mc.run(4);
            EXPECT_EQ(r.stopped, past == 1) << r.out;
            if (past == 0) continue;
            EXPECT_EQ(passes, 3);
            const std::string report = std::string(" KESTA: ") + f.name + " array dimension exceeded\n" +
                                       required(dim + 1) +
                                       "\n The storage is set by VORIK by adding up\n"
                                       " the storage requirements as specified by\n"
                                       " the #STORAGE: syntax in each component.\n"
                                       " =========================================================\n"
                                       " ERROR: Abnormal termination of KESTA by CHKSTOR     \n";
            EXPECT_NE(r.out.find(report), std::string::npos) << r.out;
        }
    }
}

TEST(FamilyOverrun, APointerBeyondTheDimensionAndAnAccessBeyondItAreOneReport) {
    // STORF: the pointers reach 5, an access index 7; the report gives the higher.
    ModelCase mc({.nodes = 1, .branches = {" 1 0 R 10.0\n"}, .dimensions = " STORF = 0\n"});
    Int dim = 0;
    mc.dynamics([&] {
        dim = ND(ND_STORF);
        const Blocks b = take_blocks({.STORF = dim + 5});
        STORF(b.STORF + dim + 6) = 1.0;
    });
    const ModelRun r = mc.run(1);
    EXPECT_TRUE(r.stopped);
    EXPECT_NE(r.out.find(" KESTA: STORF array dimension exceeded\n" + required(dim + 7) + "\n The storage"),
              std::string::npos)
        << r.out;
}

TEST(FamilyOverrun, ABlockEndingAtTheTopOfTheIntRangeGoesToTheTopAndIsReported) {
    // No slot or one, a block that would end at or past the top of the Int range
    // (STOR from its pointer 0 ends exactly there), then a fixed block, in both start
    // rules: the long block and the pointer go to the top, the fixed block follows
    // there the same way in both passes, and the storage check gives the top of the
    // range as the dimension required.
    const Int most = std::numeric_limits<Int>::max();
    for (const Int first : {0, 1}) {
        SCOPED_TRACE(first);
        ModelCase mc({.nodes = 1, .branches = {" 1 0 R 10.0\n"}});
        std::vector<Blocks> seen;
        auto pass = [&] {
            take_blocks({.STOR = first, .STORF = first});
            seen.push_back(take_blocks({.STOR = most, .STORF = most}));
            seen.push_back(take_blocks({.STOR = 3, .STORF = 3}));
        };
        mc.dynamics(pass).output(pass);
        const ModelRun r = mc.run(2);
        EXPECT_TRUE(r.stopped);
        ASSERT_EQ(seen.size(), 4u);
        for (const Blocks& b : seen) {
            EXPECT_EQ(b.STOR, kPointerTop + 1);
            EXPECT_EQ(b.STORF, kPointerTop);
        }
        for (const char* f : {"STOR", "STORF"})
            EXPECT_NE(r.out.find(std::string(" KESTA: ") + f + " array dimension exceeded\n" + required(most)),
                      std::string::npos)
                << r.out;
        EXPECT_EQ(r.out.find("Corrupt"), std::string::npos) << r.out;
    }
}

TEST(ModelCaseKit, BranchesGoThroughTheBranchReaderAndTheRunLoop) {
    // 100 V behind 10 ohm charging 10 uF, DELT 50 us: the trapezoidal companion
    // gives v_k = 100 (1 - 0.8 * 0.6^k) exactly (RC / (DELT/2) = 4).
    std::vector<Real> v;
    Int steps = 0;
    ModelCase mc({.nodes = 1,
                  .branches = {" 0 1 RE 10.0 100.0\n 1 0 C 10.0\n"},
                  .parameters = " INTERPOLATE = NO\n REMOVE_CHATTER = NO\n"});
    mc.dynamics([&] { ++steps; }).each_step([&] { v.push_back(VNODE(1, 1)); });
    const ModelRun r = mc.run(10);
    ASSERT_FALSE(r.stopped) << r.out;
    EXPECT_EQ(steps, 11);
    ASSERT_EQ(v.size(), 11u);
    for (std::size_t k = 0; k < v.size(); ++k) EXPECT_NEAR(v[k], 100 * (1 - 0.8 * std::pow(0.6, k)), 1e-12) << k;
}

TEST(ModelCaseKit, TwoSubsystemsEachWithTheirPage) {
    std::vector<Real> v1, v2;
    ModelCase mc({.nodes = 2,
                  .subsystems = 2,
                  .branches = {" 0 1 RE 1.0 10.0\n 1 2 R 1.0\n 2 0 R 2.0\n", " 0 2 RE 3.0 6.0\n 2 0 R 3.0\n 1 0 R 1.0\n"}});
    mc.each_step([&] {
        v1.push_back(VNODE(2, 1));
        v2.push_back(VNODE(2, 2));
    });
    const ModelRun r = mc.run(2);
    ASSERT_FALSE(r.stopped) << r.out;
    ASSERT_EQ(v1.size(), 3u);
    for (std::size_t k = 0; k < v1.size(); ++k) {
        EXPECT_NEAR(v1[k], 10.0 * 2 / 4, 1e-12);  // divider 1 + 1 + 2 ohm
        EXPECT_NEAR(v2[k], 3.0, 1e-12);           // divider 3 + 3 ohm
    }
}

TEST(ModelCaseKit, ACaseWithoutANetworkRunsItsRoutines) {
    Int dyn = 0, out = 0;
    ModelCase mc({.subsystems = 0});
    mc.dynamics([&] { ++dyn; }).output([&] { ++out; });
    const ModelRun r = mc.run(3);
    ASSERT_FALSE(r.stopped) << r.out;
    EXPECT_EQ(dyn, 4);
    EXPECT_EQ(out, 4);
}

TEST(ModelContract, AModelErrorCarriesTheComponentsIdentityAndStopsUnderItsName) {
    ModelCase mc({.nodes = 1, .branches = {" 1 0 R 1.0\n"}});
    Int passes = 0;
    mc.dynamics([&] {
        ++passes;
        SETCOMPID(4, 9);
        if (NSTEP == 2) model_error("MYMODEL", {"Bad value of R", "in branch 1"});
        model_warning({"R is small"});
    });
    const ModelRun r = mc.run(5);
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(passes, 3);
    EXPECT_NE(r.out.find(" ***WARN*** R is small[           4:           9]\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" ***INFO*** Bad value of R[           4:           9]\n"
                         " ***INFO*** in branch 1\n"
                         " =========================================================\n"
                         " ERROR: Abnormal termination of KESTA by MYMODEL     \n"),
              std::string::npos)
        << r.out;
}

TEST(ModelContract, NortonNodeTakesTheModelsCurrentAndConductanceAfreshEachStep) {
    // 2 A into node 1 through a Norton conductance of 0.1 S, beside 10 ohm to
    // ground: v = 2 / (0.1 + 0.1) = 10 V on every step, the injection not piling up.
    std::vector<Real> v;
    ModelCase mc({.nodes = 1, .branches = {" 1 0 R 10.0\n"}});
    mc.dynamics([] {
          if (set_up_phase()) norton_node(1, 1);
          norton_current(1, 1, 2.0);
          norton_conductance(1, 1, 0.1);
          norton_current(0, 1, 5.0);  // ground takes nothing
      }).each_step([&] { v.push_back(VNODE(1, 1)); });
    const ModelRun r = mc.run(5);
    ASSERT_FALSE(r.stopped) << r.out;
    ASSERT_EQ(v.size(), 6u);
    for (std::size_t k = 0; k < v.size(); ++k) EXPECT_NEAR(v[k], 10.0, 1e-12) << k;
}

TEST(ModelContract, CharacterArgumentsTakeTheirLengthAndLoseTheirPadding) {
    struct Case {
        const char* text;
        int len;
        std::string_view want;
    };
    const Case cases[] = {
        {"..\\RLC_DATA.TXT", 15, "..\\RLC_DATA.TXT"},
        {"abc     ", 8, "abc"},
        {"abcdef", 3, "abc"},
        {"ab\0cd", 5, "ab"},
        {"    ", 4, ""},
        {nullptr, 0, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(char_arg(c.text, c.len), c.want) << c.len;
}

TEST(ModelContract, SubsystemColumnReachesTheCheckedSlotsAndFaultsOutsideAsTheArrayDoes) {
    FArray<Real, 2> a("VNODE");
    ASSERT_TRUE(a.allocate(3, 2));
    for (Int ss = 1; ss <= 2; ++ss) {
        const SubsystemColumn<Real> c(a, ss);
        for (Int i = 1; i <= 3; ++i) EXPECT_EQ(&c[i], &a(i, ss)) << i << " " << ss;
    }
    struct Outside {
        Int i, ss;
        const char* message;
    };
    for (const Outside o : {Outside{0, 1, "index out of range: VNODE\\(0,1\\)"},
                            Outside{4, 2, "index out of range: VNODE\\(4,2\\)"},
                            Outside{1, 0, "index out of range: VNODE\\(1,0\\)"},
                            Outside{2, 3, "index out of range: VNODE\\(2,3\\)"}}) {
        const SubsystemColumn<Real> c(a, o.ss);
        EXPECT_DEATH(c[o.i] = 1.0, o.message);
    }
}

}  // namespace
}  // namespace kesta::test
