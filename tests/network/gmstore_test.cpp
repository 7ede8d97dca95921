// The matrix store: both layouts through the same accessors, clearing, lifetime.
#include <gtest/gtest.h>

#include "network/network.hpp"
#include "run/stops.hpp"
#include "run/upcalls.hpp"

namespace kesta {
namespace {

// Sets the dimensions, the layout flag and the sizes, then creates the store; SSDIM must be filled
// before ALLOCGM, which is handed it. A failed ASSERT here leaves only this helper, and the
// calling test goes on.
void make_store(bool per_subsystem, std::initializer_list<Int> sizes, Int nodes = 6) {
    ND(1) = nodes;
    ND(2) = static_cast<Int>(sizes.size());
    USE_SUBSYSDIM = per_subsystem;
    // Starts nonzero so that a call that never sets the status fails the check.
    Int st = -1;
    ALLOCSSDIM(ND(2), st);
    ASSERT_EQ(st, 0);
    Int k = 1;
    for (Int s : sizes) SSDIM(k++) = s;
    ALLOCGM(ND(2), SSDIM, st);
    ASSERT_EQ(st, 0);
}

// Every matrix all zero, every pattern false except the diagonal.
void expect_cleared(Int k) {
    // All four views are walked over the extent of the real matrix, so a subsystem of size 0
    // passes without a single comparison.
    GmView gm, tri;
    SpView sp;
    TriSpView trisp;
    GETGM(k, gm);
    GETGMTRI(k, tri);
    GETGMSP(k, sp);
    GETGMTRISP(k, trisp);
    for (Int j = 1; j <= gm.extent(); ++j)
        for (Int i = 1; i <= gm.extent(); ++i) {
            EXPECT_EQ(gm(i, j), 0.0);
            EXPECT_EQ(tri(i, j), 0.0);
            EXPECT_EQ(static_cast<bool>(sp(i, j)), i == j) << i << "," << j;
            EXPECT_EQ(trisp(i, j), 0);
        }
}

TEST(MatrixStore, GlobalLayoutSlicesByNodeDimension) {
    make_store(false, {2, 5});
    EXPECT_EQ(GMLAYOUT(), GmLayout::Global);
    GmView a, b;
    GETGM(1, a);
    GETGM(2, b);
    // Leading dimension ND1 whatever the subsystem's own size.
    EXPECT_EQ(a.extent(), 6);
    EXPECT_EQ(b.ld(), 6);
    // Pointer differences count elements: subsystem 2 starts one full 6 x 6 block after subsystem
    // 1, although subsystem 1 has size 2.
    EXPECT_EQ(&b(1, 1) - &a(1, 1), 36);
    // Storage is by columns: row 2 adds 1 and column 3 skips two columns of 6, 13 elements in all.
    EXPECT_EQ(&a(2, 3) - &a(1, 1), 1 + 6 * 2);
    expect_cleared(1);
    expect_cleared(2);
}

TEST(MatrixStore, PerSubsystemLayoutHasOwnSizes) {
    make_store(true, {3, 0, 5});
    EXPECT_EQ(GMLAYOUT(), GmLayout::PerSubsystem);
    // The empty subsystem sits in the middle, so subsystem 3 shows that a size of 0 does not
    // disturb the one after it.
    const Int want[] = {3, 0, 5};
    for (Int k = 1; k <= 3; ++k) {
        GmView gm;
        SpView sp;
        GETGM(k, gm);
        GETGMSP(k, sp);
        EXPECT_EQ(gm.extent(), want[k - 1]);
        EXPECT_EQ(gm.ld(), want[k - 1]);
        EXPECT_EQ(sp.extent(), want[k - 1]);
        expect_cleared(k);
    }
    GmView empty;
    GETGM(2, empty);
    EXPECT_TRUE(empty.empty());
}

TEST(MatrixStore, LaterRunReclearsWithoutCreatingAgain) {
    for (bool per : {false, true}) {
        make_store(per, {3, 4});
        GmView gm;
        GETGM(2, gm);
        Real* before = &gm(1, 1);
        // An off-diagonal value and pattern entry are set so that the second ALLOCGM has something
        // to clear.
        gm(2, 1) = 5.0;
        SpView sp;
        GETGMSP(2, sp);
        sp(2, 1) = true;
        Int st = -1;
        USE_SUBSYSDIM = !per;  // the layout stays the one the store was created with
        ALLOCGM(ND(2), SSDIM, st);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(GMLAYOUT(), per ? GmLayout::PerSubsystem : GmLayout::Global);
        GETGM(2, gm);
        EXPECT_EQ(&gm(1, 1), before);
        expect_cleared(2);
        // Without this release the second pass would keep the first pass's layout, since ALLOCGM
        // does not change that of an existing store.
        FREEGM(st);
    }
}

TEST(MatrixStore, LaterRunWithOtherSizesGetsRecordsOfThoseSizes) {
    make_store(true, {3, 4});
    // Subsystem 2 grows from 4 to 7, beyond the 6 of ND(1), so the extent checked below can only
    // come from SSDIM.
    SSDIM(2) = 7;
    Int st = -1;
    ALLOCGM(ND(2), SSDIM, st);
    EXPECT_EQ(st, 0);
    GmView gm;
    GETGM(2, gm);
    EXPECT_EQ(gm.extent(), 7);
    expect_cleared(2);
}

TEST(MatrixStore, ViewIndexIsChecked) {
    make_store(true, {3});
    GmView gm;
    GETGM(1, gm);
    // Row 4 is one past the extent of 3. The statement runs in a child process, and either text in
    // its error output satisfies the match.
    EXPECT_DEATH(gm(4, 1) = 1.0, "GMREC|matrix view");
}

TEST(MatrixStore, AccessBeforeCreationStops) {
    Int k = 1;
    GmView gm;
    EXPECT_FALSE(GMSTORE_READY());
    EXPECT_THROW(GETGM(k, gm), StandaloneStop);
}

TEST(MatrixStore, FreeIsRepeatableAndInstalledForTheAbortPath) {
    make_store(false, {2});
    ASSERT_NE(UPCALLS.FREEGM, nullptr);
    UPCALLS.FREEGM();
    EXPECT_FALSE(GMSTORE_READY());
    EXPECT_FALSE(SSDIM.allocated());
    Int st = -1;
    // A second release, with nothing left to free, still reports status 0.
    FREEGM(st);
    EXPECT_EQ(st, 0);
    GmView gm;
    EXPECT_THROW(GETGM(1, gm), StandaloneStop);
}

TEST(MatrixStore, NewPatternPositionIsRecorded) {
    make_store(false, {3});
    SpView sp;
    GETGMSP(1, sp);
    EXPECT_FALSE(GMSP_CHANGED(1));
    sp(2, 2) = true;  // the diagonal is always in the pattern
    EXPECT_FALSE(GMSP_CHANGED(1));
    sp(1, 3) = true;
    EXPECT_TRUE(GMSP_CHANGED(1));
    // Clearing the mark leaves the pattern itself alone: (1,3) stays true, so setting it again is
    // no new position.
    clear_pattern_change(1);
    sp(1, 3) = true;
    EXPECT_FALSE(GMSP_CHANGED(1));
}

// The marks are kept per subsystem: clearing one, twice or after a second mark,
// leaves the other's, and a new store starts with none.
TEST(MatrixStore, PatternMarksOfTwoSubsystemsAreKeptApart) {
    make_store(true, {3, 3});
    SpView a, b;
    GETGMSP(1, a);
    GETGMSP(2, b);
    a(1, 2) = true;
    a(1, 3) = true;
    b(2, 3) = true;
    clear_pattern_change(1);
    clear_pattern_change(1);
    EXPECT_FALSE(GMSP_CHANGED(1));
    EXPECT_TRUE(GMSP_CHANGED(2));
    // A position not yet in the pattern marks subsystem 1 again after its clear. This mark is left
    // standing, so the check after the next make_store shows that it was dropped.
    a(2, 3) = true;
    clear_pattern_change(2);
    EXPECT_TRUE(GMSP_CHANGED(1));
    EXPECT_FALSE(GMSP_CHANGED(2));
    make_store(true, {3, 3});
    EXPECT_FALSE(GMSP_CHANGED(1));
    GETGMSP(2, b);
    b(1, 3) = true;
    EXPECT_FALSE(GMSP_CHANGED(1));
    EXPECT_TRUE(GMSP_CHANGED(2));
}

}  // namespace
}  // namespace kesta
