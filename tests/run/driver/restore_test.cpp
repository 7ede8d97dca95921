// RESTORE_START brings every layer back to its process-start state.
#include <gtest/gtest.h>

#include "input/casedata.hpp"
#include "input/linereader.hpp"
#include "input/units.hpp"
#include "link/link.hpp"
#include "link/settings.hpp"
#include "network/gmstore.hpp"
#include "run/run.hpp"
#include "support/testsupport.hpp"

namespace kesta::test {
namespace {

TEST(RestoreStart, EveryLayerBackToProcessStart) {
    TempDir dir;
    // Input: a unit open on the stack, a section, case data.
    DATAFNAME = dir.write("a.dta", "x\n").string();
    OPENFILE();
    SECTION = "BRANCHES:";
    TITLE = "case";
    IIISNP = 10;
    NSUBS = 3;
    KOBSREAD = KOBCREAD = 2;
    // Network: the matrix store.
    NDUSE(ND_SUBSYS) = 1;
    Int st = 0;
    ALLOCSSDIM(1, st);
    SSDIM(1) = 2;
    ALLOCGM(1, SSDIM, st);
    ASSERT_EQ(st, 0);
    ASSERT_TRUE(GMSTORE_READY());
    // Link: start-up settings.
    MAPFNAME = "case.map";
    SNAPFNAME = "other.snp";
    MONBUSROW = 4;
    MONGRPROW = 5;

    RESTORE_START();
    EXPECT_EQ(CURUNIT, REST_UNIT);
    EXPECT_FALSE(unit_open_for_read(REST_UNIT + 1));
    EXPECT_EQ(SECTION.trimmed(), "");
    EXPECT_EQ(TITLE.trimmed(), "**Untitled**");
    EXPECT_EQ(IIISNP + NSUBS + KOBSREAD + KOBCREAD, 0);
    EXPECT_FALSE(GMSTORE_READY());
    EXPECT_FALSE(SSDIM.allocated());
    EXPECT_EQ(MAPFNAME.trimmed(), "");
    EXPECT_EQ(SNAPFNAME.trimmed(), "snap.snp");
    EXPECT_EQ(MONBUSROW, 0);
    EXPECT_EQ(MONGRPROW, 1);
    EXPECT_FALSE(TheExchange);
}

}  // namespace
}  // namespace kesta::test
