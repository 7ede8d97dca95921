/*
 * Checks the screen output of TEXTPLOT and PROGRESS: each test sets the global run variables,
 * captures what is printed and compares it with expected text. The fixture gives TEXTPLOT one
 * channel and limits of -1 to 1, and row() cuts the plotted characters out of the last captured
 * line. TEXTPLOT prints its header only once per process, so the two tests that compare the header
 * need a process in which it has not plotted before. The PROGRESS tests step NSTEP themselves and
 * give each simulated run a new NRUN, because the reporting threshold is kept between calls.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "input/input.hpp"
#include "output/output.hpp"
#include "run/run.hpp"
#include "support/testsupport.hpp"

using namespace kesta;
using kesta::test::captured;
using kesta::test::lines_of;

namespace {

// The values set here are globals that outlive a test, so SetUp assigns them again before each
// one. A test that changes another global leaves it changed.
class TextPlot : public ::testing::Test {
protected:
    void SetUp() override {
        // Room for 20 channels, more than the 12 used below. OCN must be allocated before a test
        // writes to it.
        ASSERT_TRUE(OCN.allocate(20));
        TITLE = "Sine test";
        SCREEN_PMIN = -1.0;
        SCREEN_PMAX = 1.0;
        DELT = 0.05;
        NOCN = 1;
    }
    // The 51 plot characters of the line drawn for the present values.
    static std::string row() {
        // Only the last line is used, so the result is the same whether or not this call also
        // printed the header.
        const std::vector<std::string> l = lines_of(captured([] { TEXTPLOT(); }));
        EXPECT_FALSE(l.empty());
        const std::string last = l.empty() ? std::string() : l.back();
        EXPECT_EQ(last.size(), 64u) << last;
        // A line is 11 characters of time, an 'I', 51 plot positions and a closing 'I': 64 in
        // total, with the borders at indexes 11 and 63. A malformed line comes back as text that
        // makes the caller's comparison fail with the line visible.
        if (last.size() != 64u || last[11] != 'I' || last[63] != 'I') return "bad line: " + last;
        return last.substr(12, 51);
    }
    // Columns count from 1, so 0 is free to mean that the mark was not drawn.
    static int column_of(char mark, const std::string& r) {
        const std::size_t p = r.find(mark);
        return p == std::string::npos ? 0 : static_cast<int>(p) + 1;
    }
};

}  // namespace

// One cycle of a sine, plotted every 0.05 s, against the screen as drawn.
TEST_F(TextPlot, SineOverOneCycle) {
    const std::string screen = captured([] {
        for (Int step = 0; step <= 20; ++step) {
            NSTEP = step;
            TIME = step * DELT;
            OCN(1) = std::sin(2.0 * M_PI * TIME);
            TEXTPLOT();
        }
    });
    // A value v lands at index (v + 1) / 2 * 50, rounded. At 0.05 s the sine is 0.309, which gives
    // 32.7 and so 33 blanks before the mark.
    const std::string expected =
        "Sine test                                                               \n"
        "\n"
        "           -1.00                                             1.00    \n"
        "           I---------------------------------------------------I\n"
        "   0.000000I                         1                         I\n"
        "   0.050000I                                 1                 I\n"
        "   0.100000I                                        1          I\n"
        "   0.150000I                                             1     I\n"
        "   0.200000I                                                 1 I\n"
        "   0.250000I                                                  1I\n"
        "   0.300000I                                                 1 I\n"
        "   0.350000I                                             1     I\n"
        "   0.400000I                                        1          I\n"
        "   0.450000I                                 1                 I\n"
        "   0.500000I                         1                         I\n"
        "   0.550000I                 1                                 I\n"
        "   0.600000I          1                                        I\n"
        "   0.650000I     1                                             I\n"
        "   0.700000I 1                                                 I\n"
        "   0.750000I1                                                  I\n"
        "   0.800000I 1                                                 I\n"
        "   0.850000I     1                                             I\n"
        "   0.900000I          1                                        I\n"
        "   0.950000I                 1                                 I\n"
        "   1.000000I                         1                         I\n";
    EXPECT_EQ(screen, expected);
}

TEST_F(TextPlot, Columns) {
    struct Case {
        Real pmin, pmax, v;
        int column;
    };
    const Real nan = std::numeric_limits<Real>::quiet_NaN();
    // With limits -2 and 2, 0.0 gives index 25, column 26. The rounding edge lies between -1.96
    // (0.5, up to column 2) and -1.97 (0.375, column 1). Values outside the limits stick to the
    // nearer edge and NaN goes to column 1. Equal limits must not divide by zero: only a value
    // above them goes to column 51.
    const Case cases[] = {
        {-2, 2, -2.0, 1},   {-2, 2, 2.0, 51},    {-2, 2, 0.0, 26},   {-2, 2, -100.0, 1},
        {-2, 2, 1e300, 51}, {-2, 2, -1.96, 2},   {-2, 2, -1.97, 1},  {-2, 2, nan, 1},
        {1, 1, 1.0, 1},     {1, 1, 2.0, 51},     {1, 1, 0.0, 1},     {2, -2, 2.0, 1},
    };
    (void)row();  // the header
    for (const Case& c : cases) {
        SCREEN_PMIN = c.pmin;
        SCREEN_PMAX = c.pmax;
        OCN(1) = c.v;
        EXPECT_EQ(column_of('1', row()), c.column) << c.pmin << " " << c.pmax << " " << c.v;
    }
}

TEST_F(TextPlot, ChannelsPlotted) {
    (void)row();
    NOCN = 0;
    EXPECT_EQ(row(), std::string(51, ' '));

    // Twelve channels: only the first ten are drawn, channel 10 as '0'; a later
    // channel overwrites an earlier one in the same column.
    NOCN = 12;
    // Limits 0 and 50 make one unit one column, so a value v is drawn in column v + 1: channel 7
    // at 28 in column 29, channel 10 at 40 in column 41.
    SCREEN_PMIN = 0.0;
    SCREEN_PMAX = 50.0;
    for (Int j = 1; j <= 12; ++j) OCN(j) = 4.0 * j;
    // Puts channels 3 and 7 in the same column; the later 7 must win and no '3' may remain.
    OCN(3) = OCN(7);
    const std::string r = row();
    EXPECT_EQ(r.find('3'), std::string::npos);
    EXPECT_EQ(column_of('7', r), 29);
    EXPECT_EQ(column_of('0', r), 41);
    EXPECT_EQ(r.find_first_not_of(" 12456789 0"), std::string::npos) << r;
    EXPECT_EQ(std::string(r.begin() + 44, r.end()), std::string(7, ' '));  // 48 and 52 not drawn

    FECONNECT = true;
    EXPECT_EQ(captured([] { TEXTPLOT(); }), "");
}

// Steps below a microsecond: the header says so and the time is in microseconds.
// The header comes once per process.
TEST_F(TextPlot, MicrosecondHeaderOnce) {
    DELT = 1e-7;
    TIME = 2.5e-6;
    OCN(1) = 0.0;
    const std::vector<std::string> first = lines_of(captured([] { TEXTPLOT(); }));
    // Seven header lines and one plot line. The second call below must give the plot line alone.
    ASSERT_EQ(first.size(), 8u);
    EXPECT_EQ(first[2], " ****  TIME IS PLOTTED IN MICROSECONDS ****");
    EXPECT_EQ(first[7].substr(0, 12), "   2.500000I");
    EXPECT_EQ(lines_of(captured([] { TEXTPLOT(); })).size(), 1u);
}

namespace {

// The progress lines of a data start of nsteps steps printed every nprint steps:
// (step, line) pairs.
std::vector<std::pair<Int, std::string>> progress_of(Int nsteps, Int nprint, Int iiisnp = 0) {
    std::vector<std::pair<Int, std::string>> got;
    NSTEPS = nsteps;
    IIISNP = iiisnp;
    // A snapshot start begins one step after the snapshot. With iiisnp 1000 and nsteps 1999 the
    // loop covers steps 1001 to 3000.
    const Int first = iiisnp > 0 ? iiisnp + 1 : 0;
    for (NSTEP = first; NSTEP <= first + nsteps; ++NSTEP) {
        // Print steps are counted from the snapshot, not from step 0.
        if ((NSTEP - iiisnp) % nprint != 0) continue;
        const std::string out = captured([] { PROGRESS(false); });
        if (!out.empty()) got.emplace_back(NSTEP, out);
    }
    return got;
}

std::string pct(int p) {
    // The number is right-aligned in three places. It may have at most three digits, because 3 -
    // n.size() is unsigned and would wrap round.
    std::string n = std::to_string(p);
    return " => This run is " + std::string(3 - n.size(), ' ') + n + "% complete.\n";
}

}  // namespace

TEST(Progress, ReportsAboutEveryTenth) {
    NRUN = 1;
    std::vector<std::pair<Int, std::string>> every;
    for (int k = 1; k <= 10; ++k) every.emplace_back(100 * k, pct(10 * k));
    EXPECT_EQ(progress_of(1000, 1), every);

    // Printed every 300 steps: the threshold falls behind, so the last print step reports too.
    NRUN = 2;
    // Step 1000 is not a multiple of 300, so this run never prints 100%.
    EXPECT_EQ(progress_of(1000, 300),
              (std::vector<std::pair<Int, std::string>>{{300, pct(30)}, {600, pct(60)}, {900, pct(90)}}));

    // A tenth of four steps rounds to 0: every print step reports.
    NRUN = 3;
    EXPECT_EQ(progress_of(4, 1), (std::vector<std::pair<Int, std::string>>{
                                     {0, pct(0)}, {1, pct(25)}, {2, pct(50)}, {3, pct(75)}, {4, pct(100)}}));

    // A snapshot start counts from the snapshot's step.
    NRUN = 4;
    const auto snap = progress_of(1999, 1, 1000);
    ASSERT_EQ(snap.size(), 10u);
    // Step 1200 is 200 steps past the snapshot, about a tenth of 1999.
    EXPECT_EQ(snap.front(), std::make_pair(Int{1200}, pct(10)));
    EXPECT_EQ(snap.back(), std::make_pair(Int{3000}, pct(100)));

    // No steps to go: complete at once.
    NRUN = 5;
    EXPECT_EQ(progress_of(0, 1), (std::vector<std::pair<Int, std::string>>{{0, pct(100)}}));
}

TEST(Progress, NewRunRestartsAndConnectedIsSilent) {
    NRUN = 1;
    // Run only to move the threshold to the end of a run. If the new NRUN did not reset it, step
    // 500 of the next run would print nothing.
    progress_of(1000, 1);
    NRUN = 2;
    EXPECT_EQ(progress_of(1000, 500),
              (std::vector<std::pair<Int, std::string>>{{500, pct(50)}, {1000, pct(100)}}));
    NRUN = 3;
    NSTEPS = 10;
    NSTEP = 10;
    EXPECT_EQ(captured([] { PROGRESS(true); }), "");
}
