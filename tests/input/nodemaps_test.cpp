// Node maps of the pages in both numberings, page-node lookups and SUBSYSDIM:.
#include <string>
#include <vector>

#include "input_fixture.hpp"
#include "network/gmstore.hpp"
#include "run/checks.hpp"

namespace kesta::test {
namespace {

// Drives NODELKUP, KESTA_NODE and READSSDIM with small map files and checks the shared tables they
// fill. page() writes a file, RDCMNT takes its MAP: line, and NODELKUP stores the records behind
// the blocks already there and returns the bases that KESTA_NODE needs to turn a page's local node
// into a network node. NNODE and NSUBS grow from page to page, so the order of the page() calls in
// a test decides the bases it expects. Storage has to be allocated again after a stop before the
// next read.
class NodeMaps : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        // NODES 8, SUBSYS 3, SUBSYSPAGE 5, NNODES 30, CSCS 4, CSCR 2.
        allocate({{1, 8}, {2, 3}, {7, 5}, {21, 30}, {14, 4}, {20, 2}});
        MAPSNAPNAME = "case.map";
        NNODE = NSUBS = 0;
    }
    // (Again after a stop, which frees the storage.)
    static void allocate(std::initializer_list<std::pair<int, Int>> amounts) {
        InputTest::allocate(amounts);
        Int status = 0;
        // Takes its size from ND(2), the SUBSYS amount of 3, so it has to follow the base class
        // call.
        ALLOCSSDIM(ND(2), status);
    }
    struct Context {
        // 0 is a valid result for these, so -1 shows a value that NODELKUP left unset.
        Int base = -1, ssbase = -1, cscs = -1, cscr = -1;
    };
    // Reads one page's node map from the records that follow its MAP: line.
    Context page(const std::string& records) {
        CURUNIT = REST_UNIT;
        open("page" + std::to_string(++pages_) + ".map", "MAP: p.dta\n" + records + "NEXT:\n");
        // NODELKUP starts at the record after the MAP: line, so the header must be taken first.
        RDCMNT();
        Context c;
        NODELKUP(c.base, c.ssbase, c.cscs, c.cscr);
        return c;
    }
    // Allocates first because an earlier stop in the same test freed the tables. NNODE goes back
    // to 0 so that the block starts at the front, but NSUBS is not reset here, which the test of
    // the page subsystem count relies on.
    std::string page_fails(const std::string& records) {
        allocate({});
        NNODE = 0;
        return stops([&] { page(records); });
    }
    // Numbers the files, so that pages read in one test do not share a name.
    int pages_ = 0;
};

TEST_F(NodeMaps, OldAndNewNumberingsFillThePageTables) {
    // Subsystem 2 with 3 nodes: 5, 6 and 7. The block is two leading entries plus the nodes, so
    // base is 2 and NNODE ends at 2 + 3 = 5. The second record gives cscs 1 and cscr 2.
    Context c = page(" 2 3 5 6 7\n 1 2\n");
    EXPECT_EQ(MAPNUMBERING, "OLD");
    EXPECT_EQ(c.base, 2);
    EXPECT_EQ(c.ssbase, 0);
    EXPECT_EQ(c.cscs, 1);
    EXPECT_EQ(c.cscr, 2);
    const Int first[] = {2, 0, 5, 6, 7};
    for (Int k = 1; k <= 5; ++k) EXPECT_EQ(PAGENODE(k), first[k - 1]) << k;
    EXPECT_EQ(NNODE, 5);
    EXPECT_EQ(NSUBS, 0);
    Int local = -1;
    // Local node 3 is entry base + 3 = 5 of PAGENODE, which holds 7. The lookup also raises NBUS
    // of the page's subsystem 2 to that node.
    KESTA_NODE(c.base, 3, local);
    EXPECT_EQ(local, 7);
    EXPECT_EQ(NBUS(2), 7);
    // Node 0 maps to 0 on any page and must not count towards a subsystem, hence the check of the
    // other two NBUS entries.
    KESTA_NODE(c.base, 0, local);
    EXPECT_EQ(local, 0);
    EXPECT_EQ(NBUS(1) + NBUS(3), 0);

    // No nodes: the next block starts two entries further on.
    c = page(" 0 0\n 0 0\n");
    // A leading 0 alone does not make a page "NEW"; with no nodes it stays "OLD".
    EXPECT_EQ(MAPNUMBERING, "OLD");
    EXPECT_EQ(c.base, 7);
    EXPECT_EQ(NNODE, 7);

    // "NEW": a subsystem per node; X = 0 takes M page subsystems.
    c = page(" 0 4 1 2 3 4\n 0 2 1 3 1 3\n 4 0\n");
    // Base is 7 + 2 = 9 and NNODE 9 + 4 = 13. In the second record X is 0 and M is 2, followed by
    // one subsystem for each of the four nodes.
    EXPECT_EQ(MAPNUMBERING, "NEW");
    EXPECT_EQ(c.base, 9);
    EXPECT_EQ(c.ssbase, 0);
    EXPECT_EQ(c.cscs, 4);
    EXPECT_EQ(NNODE, 13);
    EXPECT_EQ(NSUBS, 2);
    const Int nodess[] = {1, 3, 1, 3};
    for (Int k = 1; k <= 4; ++k) EXPECT_EQ(PAGENDSS(k), nodess[k - 1]) << k;
    // Node 4 belongs to subsystem 3 by the list above, so NBUS(3) rises and not the entry of a
    // page-wide subsystem.
    KESTA_NODE(c.base, 4, local);
    EXPECT_EQ(local, 4);
    EXPECT_EQ(NBUS(3), 4);

    // X = 4 takes four page subsystems whatever M is.
    c = page(" 0 2 1 2\n 4 1 2 2\n 0 0\n");
    // The page before took 2, so this one starts at 2 and NSUBS becomes 2 + 4 = 6.
    EXPECT_EQ(c.ssbase, 2);
    EXPECT_EQ(NSUBS, 6);
}

TEST_F(NodeMaps, BadNodeMapsStop) {
    struct Case {
        const char* records;
        const char* line;
    };
    // Limits come from SetUp: 3 subsystems, nodes up to 8, CSCS 4 and CSCR 2. The map with nodes 9
    // and -2 appears three times because both nodes are reported before the closing line of the
    // section. In the subsystem count row, three different subsystems stand against a stated 2.
    // The last row has its first index just at the limit of 4, so only the 3 is refused.
    const Case cases[] = {
        {" 4 1 1\n 0 0\n", " Out of range subsystem #           4"},
        {" 1 -1\n 0 0\n", " Negative number of nodes:           -1"},
        {" 1 3 1 9 -2\n 0 0\n", " Invalid node number:            9"},
        {" 1 3 1 9 -2\n 0 0\n", " Invalid node number:           -2"},
        {" 1 3 1 9 -2\n 0 0\n", " Errors occurred in PAGES section of map file"},
        {" 1 2 1\n", " Error reading map file"},
        {" 0 3 1 2 3\n 0 2 1 2 3\n 0 0\n", " Incorrect subsystem count in map file           2"},
        {" 0 2 1 2\n 0 4 1 2\n 0 0\n", " Out of range # of subsystems in map file           4"},
        {" 0 2 1 2\n 0 1 1 5\n 0 0\n", " Out of range subsystem # in map file           5"},
        {" 1 1 1\n 5 0\n", " Out of range CSC begin index           5"},
        {" 1 1 1\n 4 3\n", " Out of range CSC begin index           3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.records);
        const std::string out = page_fails(c.records);
        EXPECT_TRUE(has_line(out, c.line)) << out;
    }
    // The block must fit the NNODES table: 2 + 29 entries do not.
    std::string nodes = " 1 29";
    // Every node is the valid number 1, so nothing but the size of the block can stop the read.
    for (int k = 0; k < 29; ++k) nodes += " 1";
    std::string out = page_fails(nodes + "\n 0 0\n");
    EXPECT_TRUE(has_line(out, " Page node map of           29 nodes does not fit the NNODES dimension           30")) << out;
    // A map line with no records before the next header.
    CURUNIT = REST_UNIT;
    allocate({});
    open("bare.map", "MAP: p.dta\nSUBS:\n");
    RDCMNT();
    out = stops([] {
        Int a, b, c, d;
        NODELKUP(a, b, c, d);
    });
    EXPECT_TRUE(has_line(out, " Unexpected end of node mapping")) << out;
}

TEST_F(NodeMaps, PageSubsystemCountBeyondTheIntegerRangeStops) {
    // After a page that took one page subsystem, one that would take 2^31 - 1 more.
    page(" 0 1 1\n 1 1 1\n 0 0\n");
    // The next read only goes past the range if this 1 is already counted: 1 + 2147483647 is 2^31.
    ASSERT_EQ(NSUBS, 1);
    const std::string out = page_fails(" 0 1 1\n 2147483647 1 1\n 0 0\n");
    EXPECT_TRUE(has_line(out, " Out of range # of page subsystems in map file  2147483647")) << out;
}

TEST_F(NodeMaps, LookupsStopOnNodesOutsideTheirPage) {
    const Context c = page(" 1 2 3 4\n 0 0\n");
    Int local = 0;
    // The page has two nodes, so local node 3 is one too many.
    std::string out = stops([&] { KESTA_NODE(c.base, 3, local); });
    EXPECT_NE(out.find("is above the node count of its page"), std::string::npos) << out;
    allocate({});
    out = stops([&] { KESTA_NODE(c.base, -1, local); });
    EXPECT_TRUE(has_line(out, " Negative node number encountered")) << out;
    allocate({});
    // With base 0 the number is taken as a network node itself, as the 9=>9 in the message shows,
    // and is checked against NODES.
    out = stops([&] { KESTA_NODE(0, 9, local); });
    EXPECT_TRUE(has_line(out, " Branch node            9=>           9is >            8")) << out;
}

TEST_F(NodeMaps, SubsystemDimensions) {
    CURUNIT = REST_UNIT;
    open("ssdim.map", "SUBSYSDIM:\n 3 4 0 8\nNEXT:\n");
    RDCMNT();
    // Leaves the following header unread, so another RDCMNT is needed to reach NEXT:.
    READSSDIM();
    RDCMNT();
    EXPECT_EQ(SSDIM(1), 4);
    EXPECT_EQ(SSDIM(2), 0);
    EXPECT_EQ(SSDIM(3), 8);
    EXPECT_EQ(SECTION.trimmed(), "NEXT:");

    struct Case {
        const char* text;
        const char* line;
    };
    // A count of 0 is valid and has no message, marked by nullptr. Size 9 is refused while the 8
    // above passed, and the bad sizes are listed before the closing line of the section.
    const Case cases[] = {
        {"SUBSYSDIM:\n 0\nNEXT:\n", nullptr},
        {"SUBSYSDIM:\n 4 1 1 1 1\n", " Invalid number of subsystems specified:            4"},
        {"SUBSYSDIM:\n 2 9 -1\n", " Subsystem dimension size is out of range:            9"},
        {"SUBSYSDIM:\n 2 9 -1\n", " Errors occurred in SUBSYSDIM section of map file"},
        {"SUBSYSDIM:\nNEXT:\n", " Unexpected end of subsystem mapping"},
        {"SUBSYSDIM:\n 2 1 x\n", " Error reading SUBSYSDIM information in map file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CURUNIT = REST_UNIT;
        allocate({});
        open("ssdim.map", c.text);
        RDCMNT();
        if (!c.line) {
            quiet([] { READSSDIM(); });
            continue;
        }
        const std::string out = stops([] { READSSDIM(); });
        EXPECT_TRUE(has_line(out, c.line)) << out;
    }
}

}  // namespace
}  // namespace kesta::test
