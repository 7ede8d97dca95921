// The records of models that the network reads: words written at their word
// numbers, as a model's set-up writes them, read back through the layouts.
#include <gtest/gtest.h>

#include "netfixture.hpp"

namespace kesta {
namespace {

using test::Net;

TEST(Records, SourceAndPowerElectronicSwitchRecordsInStori) {
    Net net(1, 2);
    // A source record at 5: type 101, logical block 3, real block 4, subsystem 1, branch 2.
    const Int words[] = {101, 3, 4, 0, 1, 2};
    for (Int k = 0; k < 6; ++k) STORI(5 + k) = words[k];
    const SrcEntry src = SRCENTRY(5);
    EXPECT_EQ(src.type(), 101);
    EXPECT_EQ(src.logical_block(), 3);
    EXPECT_EQ(src.real_block(), 4);
    EXPECT_EQ(src.subsystem(), 1);
    EXPECT_EQ(src.branch(), 2);
    EXPECT_TRUE(src101(5));
    STORI(5) = 0;  // a DC source
    EXPECT_FALSE(src101(5));
    EXPECT_EQ(device_type(0), 0);  // no record
    EXPECT_FALSE(src101(-1));      // a current-segment record

    // A thyristor at 5: its STORF block at 20 (levels in words 1 and 2), its STOR
    // block at 30 (turn-on and turn-off times in words 10 and 11).
    STORF.allocate(30);
    STORI(5) = 11;
    STORI(7) = 20;
    STORI(12) = 30;
    STORF(21) = 0.5;
    STORF(22) = 0.7;
    STOR(40) = 1e-6;
    STOR(41) = 2e-6;
    const PeSwitchRec pe = PESWREC(5);
    EXPECT_TRUE(PeSwitchRec::is_pe(pe.type()));
    EXPECT_EQ(pe.off_current(), 0.5);
    EXPECT_EQ(pe.on_voltage(), 0.7);
    EXPECT_EQ(pe.turned_on(), 1e-6);
    EXPECT_EQ(pe.turned_off(), 2e-6);
    for (Int type : {9, 20}) EXPECT_FALSE(PeSwitchRec::is_pe(type)) << type;
}

TEST(Records, ArresterTableAndEnergyAccount) {
    Net net(1, 2);
    // Three segments at P = 10: conductances, source magnitudes, four breakpoints.
    const Int P = 10, n = 3;
    const Real g[] = {1e-6, 0.5, 2.0}, e[] = {0.0, 10.0, 50.0}, bp[] = {0, 100, 200, 1e9};
    for (Int k = 0; k < n; ++k) {
        STOR(P + 1 + k) = g[k];
        STOR(P + n + 1 + k) = e[k];
    }
    for (Int k = 0; k <= n; ++k) STOR(P + 2 * n + 1 + k) = bp[k];
    GOFF(1, 1) = P;
    EOFF(1, 1) = n;
    const ArresterTable t = ARRESTER_TABLE(1, 1);
    EXPECT_EQ(t.n, n);
    for (Int k = 0; k < n; ++k) {
        EXPECT_EQ(t.conductance(k), g[k]) << k;
        EXPECT_EQ(t.source(k), e[k]) << k;
    }
    for (Int k = 0; k <= n; ++k) EXPECT_EQ(t.breakpoint(k), bp[k]) << k;

    // Owner record at 5, its energy block at 30, the energy slot at 40.
    STORI(6) = 30;
    STOR(31) = 40;
    STOR(32) = 1e-3;  // last update
    STOR(33) = 1;     // accounting
    STOR(38) = 2.0;   // last current
    STOR(39) = 3.0;   // last voltage
    STOR(40) = 7.5;   // energy
    const ArresterEnergy w = ARRESTER_ENERGY(5);
    EXPECT_EQ(w.updated(), 1e-3);
    EXPECT_EQ(w.accounting(), 1.0);
    EXPECT_EQ(w.last_current(), 2.0);
    EXPECT_EQ(w.last_voltage(), 3.0);
    EXPECT_EQ(w.energy(), 7.5);
    const ArresterEnergy placed = place_arrester_energy(7, 44, 48);
    EXPECT_EQ(STORI(8), 44);
    EXPECT_EQ(STOR(45), 48.0);
    EXPECT_EQ(&placed.energy(), &STOR(48));
}

TEST(Records, CurrentSegmentDeviceInRtciAndRtcf) {
    Net net(1, 2);
    RTCI.allocate(10);
    RTCF.allocate(10);
    // Record at 1 for branch 1: table at RTCF(1), two segments, present segment 1,
    // direction -1, partner branch 2; breakpoints 0, 10, 1e9, the inductance of
    // segment 1 at p + m + 2 and the last change at p + 3m + 1.
    THISBR(1, 1) = -1;
    const Int rec[] = {1, 2, 1, -1, 2};
    for (Int k = 0; k < 5; ++k) RTCI(1 + k) = rec[k];
    const Real table[] = {0, 10, 1e9, 0, 0.25, 0, 0, -100};
    for (Int k = 0; k < 8; ++k) RTCF(1 + k) = table[k];
    const SegmentDevice d = SEGMENT_DEVICE(1, 1);
    EXPECT_EQ(d.table(), 1);
    EXPECT_EQ(d.segments(), 2);
    EXPECT_EQ(d.segment(), 1);
    EXPECT_EQ(d.direction(), -1);
    EXPECT_EQ(d.partner(), 2);
    for (Int k = 0; k <= 2; ++k) EXPECT_EQ(d.breakpoint(k), table[k]) << k;
    EXPECT_EQ(d.inductance(1), 0.25);
    EXPECT_EQ(d.last_change(), -100.0);
    place_segment_device(1, 1, 3);
    EXPECT_EQ(THISBR(1, 1), -3);
}

}  // namespace
}  // namespace kesta
