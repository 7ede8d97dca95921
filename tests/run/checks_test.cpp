// Argument checks and page-node lookups: the records each failed check writes,
// the routine name it stops under, and the lookups through the node maps.
#include <gtest/gtest.h>

#include <functional>

#include "run/checks.hpp"
#include "run/inputpos.hpp"
#include "run/stops.hpp"
#include "run/storage.hpp"
#include "support/testsupport.hpp"

namespace kesta {
namespace {

using Outcome = test::StopOutcome;

Outcome run(const std::function<void()>& f) { return test::capture_stop(f); }

// The check's own records come first; the abnormal-termination report names the
// routine and shows the last data line only for the readers' checks (kind 1).
void expect_stop(const Outcome& o, const std::string& records, const char* name) {
    EXPECT_TRUE(o.stopped);
    EXPECT_EQ(o.out.substr(0, records.size()), records) << o.out;
    EXPECT_NE(o.out.find(std::string("ERROR: Abnormal termination of KESTA by ") + Text12(name).str()),
              std::string::npos)
        << o.out;
    const bool reader = std::string_view(name) == "CHECKSSN" || std::string_view(name) == "SSNUM" ||
                        std::string_view(name) == "NODENUM";
    EXPECT_EQ(o.out.find("Following is the last read data line:") != std::string::npos, reader) << o.out;
}

// Two subsystems: 4 and 12 nodes, 3 and 7 branches; branch 2 of subsystem 1 is a
// switch. The tables are built again before every call, since a stop may free them.
class Checks : public ::testing::Test {
protected:
    void SetUp() override { fill(); }
    Outcome run(const std::function<void()>& f) {
        fill();
        return kesta::run(f);
    }
    virtual void fill() {
        NSUBSYS = 2;
        ASSERT_TRUE(NBUS.allocate(2));
        ASSERT_TRUE(NBRANCH.allocate(2));
        ASSERT_TRUE(SWITCH.allocate(10, 2));
        ASSERT_TRUE(IEF.allocate(10, 2));
        ASSERT_TRUE(IET.allocate(10, 2));
        NBUS(1) = 4;
        NBUS(2) = 12;
        NBRANCH(1) = 3;
        NBRANCH(2) = 7;
        SWITCH(2, 1) = true;
        IEF(3, 1) = 3;
        IET(3, 1) = -12345;
    }
};

TEST_F(Checks, FailedChecksWriteTheirRecords) {
    const struct {
        const char* what;
        std::function<void()> call;
        const char* records;
    } cases[] = {
        {"negative ss", [] { CHKSUBSYS(Text12("MYMODEL"), -2); }, "Negative Subsystem Number: -2\n"},
        {"zero ss", [] { CHKSUBSYS(Text12("MYMODEL"), 0); }, " Zero Subsystem Number\n"},
        {"ss too big", [] { CHKSUBSYS(Text12("MYMODEL"), 3); }, "Current SS# (  3 ) is greater than max SS#   2\n"},
        {"ss 1000", [] { CHKSUBSYS(Text12("MYMODEL"), 1000); }, "Current SS# (*** ) is greater than max SS#   2\n"},
        {"negative node", [] { CHKNODE(Text12("MYMODEL"), -3, 1); }, "Negative Node Number:   -3\n"},
        {"zero node", [] { CHKNODE(Text12("MYMODEL"), 0, 2); }, " Zero Node Number\n"},
        {"node too big", [] { CHKNODE(Text12("MYMODEL"), 13, 2); }, "Current Node# (   13 ) > max Node#   12 in SS  2\n"},
        {"node, bad ss first", [] { CHKNODE(Text12("MYMODEL"), -3, 0); }, " Zero Subsystem Number\n"},
        {"zero branch", [] { CHKBRANCH(Text12("MYMODEL"), 0, 1); }, " Zero Branch Number\n"},
        {"negative branch", [] { CHKBRANCH(Text12("MYMODEL"), -1, 2); }, "Negative Branch #   -1 in SS  2\n"},
        {"branch too big", [] { CHKBRANCH(Text12("MYMODEL"), 4, 1); }, "Current Branch# (    4 ) > max Br#    3 in SS  1\n"},
        {"branch, bad ss first", [] { CHKBRANCH(Text12("MYMODEL"), 0, 0); }, " Zero Subsystem Number\n"},
        {"branch, ss too big", [] { CHKBRANCH(Text12("MYMODEL"), 1, 5); },
         "Current SS# (  5 ) is greater than max SS#   2\n"},
        {"no switch", [] { CHKSWITCH(Text12("MYMODEL"), 3, 1); },
         "Branch#    3 does not have a switch attribute.\nFROM and TO Nodes:     3 *****\n"},
        {"switch, bad ss first", [] { CHKSWITCH(Text12("MYMODEL"), 2, -1); }, "Negative Subsystem Number: -1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expect_stop(run(c.call), c.records, "MYMODEL");
    }
}

TEST_F(Checks, ValidNumbersPassSilently) {
    const Outcome o = run([] {
        CHKSUBSYS(Text12("M"), 1);
        CHKSUBSYS(Text12("M"), 2);
        CHKNODE(Text12("M"), 1, 1);
        CHKNODE(Text12("M"), 12, 2);
        CHKBRANCH(Text12("M"), 3, 1);
        CHKBRANCH(Text12("M"), 7, 2);
        CHKSWITCH(Text12("M"), 2, 1);
        CHECKSSN(1);
        CHECKSSN(2);
    });
    EXPECT_FALSE(o.stopped);
    EXPECT_EQ(o.out, "");
}

TEST_F(Checks, SubsystemCheckOfTheReaders) {
    const struct {
        Int ss;
        const char* records;
    } cases[] = {
        {3, " Subsystem #            3 is > max. subsystems to be used\n"
            " Check for missmatches in mapfile and datafiles\n"},
        {0, " Zero subsystem # encountered\n Check for missmatch between map file and datafile\n"},
        {-4, " Negative subsystem # encountered\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ss);
        expect_stop(run([&] { CHECKSSN(c.ss); }), c.records, "CHECKSSN");
    }
}

// Two pages as the node-map reader leaves them: page 1 "OLD" in subsystem 2
// with nodes 5 6 7 at base 2; page 2 "NEW" with 3 nodes at base 7, in
// subsystems 1 2 0, the page being read (NNODE = 10).
class PageLookups : public Checks {
protected:
    void fill() override {
        Checks::fill();
        ASSERT_TRUE(PAGENODE.allocate(20));
        ASSERT_TRUE(PAGENDSS.allocate(20));
        const Int table[] = {2, 0, 5, 6, 7, 0, 0, 9, 10, 11};
        for (Int k = 1; k <= 10; ++k) PAGENODE(k) = table[k - 1];
        PAGENDSS(1) = 1;
        PAGENDSS(2) = 2;
        PAGENDSS(3) = 0;
        PAGENDSS(4) = 2;  // left by an earlier, longer page
        MAPSNAPNAME = "case.map";
    }
    void old_page() {
        MAPNUMBERING = "OLD";
        NNODE = 5;
    }
    void new_page() {
        MAPNUMBERING = "NEW";
        NNODE = 10;
    }
};

TEST_F(PageLookups, LookupsThroughTheNodeMaps) {
    old_page();
    EXPECT_EQ(NODENUM(2, 3), 7);
    EXPECT_EQ(NODENUM(2, 0), 0);
    EXPECT_EQ(SSNUM(2, 1), 2);
    EXPECT_EQ(SSNUM(2, 3), 2);
    EXPECT_EQ(NODENUM(0, 7), 7);  // no page: identity
    new_page();
    EXPECT_EQ(NODENUM(7, 1), 9);
    EXPECT_EQ(NODENUM(7, 3), 11);
    EXPECT_EQ(SSNUM(7, 1), 1);
    EXPECT_EQ(SSNUM(7, 2), 2);
    EXPECT_EQ(NSUBSYS, 2);
}

TEST_F(PageLookups, WithoutAMapFileEverythingIsSubsystemOne) {
    MAPSNAPNAME = "";
    NSUBSYS = 5;
    MAPNUMBERING = "NEW";
    NNODE = 0;
    EXPECT_EQ(SSNUM(0, 999), 1);
    EXPECT_EQ(SSNUM(-3, -3), 1);
    EXPECT_EQ(NSUBSYS, 1);
}

TEST_F(PageLookups, BadPageNodesStop) {
    new_page();
    // A node of the "NEW" page without a subsystem.
    expect_stop(run([] { SSNUM(7, 3); }),
                " Zero subsystem # encountered\n Check for missmatch between map file and datafile\n", "CHECKSSN");
    expect_stop(run([] { NODENUM(7, -1); }), " Negative node number encountered\n", "NODENUM");
    // Nodes beyond the page would read the next page's entries or stale ones.
    expect_stop(run([] { SSNUM(7, 4); }),
                " Page node           4 is above the node count of its page:           3\n", "SSNUM");
    expect_stop(run([] { NODENUM(7, 4); }),
                " Page node           4 is above the node count of its page:           3\n", "NODENUM");
    expect_stop(run([] { SSNUM(7, 0); }), " Page node           0 has no subsystem\n", "SSNUM");
    expect_stop(run([] { SSNUM(0, 1); }), " Page node           1 is read outside a page (no MAP: node map)\n",
                "SSNUM");
    old_page();
    expect_stop(run([] { NODENUM(2, 4); }),
                " Page node           4 is above the node count of its page:           3\n", "NODENUM");
    // An "OLD" page in a subsystem the case does not have.
    expect_stop(run([] {
                    PAGENODE(1) = 3;
                    SSNUM(2, 1);
                }),
                " Subsystem #            3 is > max. subsystems to be used\n"
                " Check for missmatches in mapfile and datafiles\n",
                "CHECKSSN");
}

}  // namespace
}  // namespace kesta
