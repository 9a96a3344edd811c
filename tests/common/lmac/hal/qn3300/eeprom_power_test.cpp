/*
 * Exercises the power arithmetic on hand-made tables, with no chip or fixture involved: target
 * powers, CTL band edges, the search for calibration piers and the PDADC curve built from them.
 * Frequencies are stored as one-byte bins, which on 2.4 GHz means the frequency less 2300, and
 * 0xff ends a list.
 */
#include <gtest/gtest.h>

#include <vector>

#include "src/common/lmac/hal/qn3300/eeprom_power.h"

namespace zel::test {
namespace {

TEST(Qn3300Power, TargetPowerInterpolation)
{
    // Three 2.4 GHz records: 2412, 2437 and 2462 MHz.
    const std::vector<uint8_t> table = {112, 40, 30, 137, 30, 20, 162, 20, 10};
    struct Case {
        uint16_t mhz;
        uint8_t first, second;
    };
    // Channels outside the table take the nearest record. Between records the result is linear and
    // truncated: 2450 lies 13 of 25 MHz past 2437, so 30 - 5.2 = 24.8 becomes 24.
    const Case cases[] = {
        {2400, 40, 30}, {2412, 40, 30}, {2437, 30, 20}, {2422, 36, 26}, {2450, 24, 14}, {2484, 20, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mhz);
        uint8_t out[2] = {};
        ASSERT_TRUE(qn3300TargetPowers(table, 3, 2, c.mhz, true, out));
        EXPECT_EQ(out[0], c.first);
        EXPECT_EQ(out[1], c.second);
    }
}

TEST(Qn3300Power, TargetPowerWalkStaysInsideItsRecords)
{
    // Filled with 9 so that the zero expected below must have been written by the call.
    uint8_t out[2] = {9, 9};
    // No record at all: no powers, and the caller hears of it.
    EXPECT_FALSE(qn3300TargetPowers(std::vector<uint8_t>{0xff, 1, 2}, 3, 2, 2437, true, out));
    EXPECT_EQ(out[0], 0);
    // A table without an end marker is read only up to its count.
    const std::vector<uint8_t> table = {112, 40, 30, 137, 30, 20, 200, 0, 0};
    // A count of 2 hides the third record at 2500 MHz. Had it been used, 2480 would interpolate
    // towards 0 and give 9 instead of 30.
    ASSERT_TRUE(qn3300TargetPowers(table, 2, 2, 2480, true, out));
    EXPECT_EQ(out[0], 30);
}

TEST(Qn3300Power, BandEdge)
{
    // Edges at 2412 (flagged, 30), 2437 (unflagged, 20), 2462 (flagged, 25).
    const std::vector<uint8_t> edges = {112, 0x40 | 30, 137, 20, 162, 0x40 | 25, 0xff, 0};
    struct Case {
        uint16_t mhz;
        uint8_t power;
    };
    // A flagged edge also covers the channels up to the next edge, so 2420 takes 30 from 2412.
    // 2437 is unflagged and limits just its own channel, so 2450 gets 63, meaning no limit; so do
    // channels before the first edge or past the last.
    const Case cases[] = {{2412, 30}, {2420, 30}, {2437, 20}, {2450, 63}, {2462, 25}, {2470, 63}, {2400, 63}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mhz);
        EXPECT_EQ(qn3300CtlEdgePower(edges, 4, c.mhz, true), c.power);
    }
    // Only the format's count of edges is read, marker or not.
    const std::vector<uint8_t> unmarked = {112, 30, 137, 20, 162, 25, 172, 0x40 | 10, 180, 5};
    // The fifth edge is exactly at 2480 with a power of 5, so 63 shows that it was not read.
    EXPECT_EQ(qn3300CtlEdgePower(unmarked, 4, 2480, true), 63);
}

TEST(Qn3300Power, PierSearch)
{
    const std::vector<uint8_t> list = {10, 20, 30};
    struct Case {
        uint8_t target;
        unsigned left, right;
        bool exact;
    };
    // A target outside the list is pinned to the nearest end and counts as exact, with left and
    // right equal, so there is nothing to interpolate.
    const Case cases[] = {{5, 0, 0, true}, {10, 0, 0, true}, {15, 0, 1, false},
                          {20, 1, 1, true}, {25, 1, 2, false}, {40, 2, 2, true}};
    for (const Case& c : cases) {
        const Qn3300PierPair p = qn3300PierSearch(c.target, list);
        EXPECT_EQ(p.left, c.left) << int{c.target};
        EXPECT_EQ(p.right, c.right) << int{c.target};
        EXPECT_EQ(p.exact, c.exact) << int{c.target};
    }
}

std::vector<uint8_t> pierRecords()
{
    std::vector<uint8_t> data;
    for (int pier = 0; pier < 3; ++pier) {
        // One record holds five powers for each of two gains, in half dB, then five detector
        // readings for each. The piers are identical, so interpolating between them leaves the
        // numbers unchanged.
        const std::vector<uint8_t> record = {20, 30, 40, 50, 60, 40, 50, 60, 70, 80,
                                             10, 40, 70, 100, 130, 10, 35, 60, 85, 110};
        data.insert(data.end(), record.begin(), record.end());
    }
    return data;
}

TEST(Qn3300Power, PdadcCurveRisesAndFillsTheTable)
{
    const std::vector<uint8_t> bins = {112, 137, 172};
    const std::vector<uint8_t> data = pierRecords();
    Qn3300PdadcInput in{.synthCenter = 2422, .is2GHz = true, .pierBins = bins, .pierData = data,
                        .pierRecordSize = 20, .recordGains = 2, .intercepts = 5, .gainsInUse = 2,
                        .overlap = 5, .boundaryCap = 58, .fillUnusedWithCap = true,
                        .macVersion = 0xc0, .macRevision = 1};
    Qn3300PdadcCurve curve{};
    ASSERT_TRUE(qn3300PdadcBuild(in, curve));
    EXPECT_EQ(curve.minCalPower, 10);
    // The boundary is midway between the first gain's highest power and the second's lowest,
    // converted from half dB to dB: (60 + 40) / 4 = 25. The last used gain ends at its own
    // maximum, 80 / 2 = 40, and the unused ones take the cap of 58.
    EXPECT_EQ(curve.boundaries[0], (60 + 40) / 4);
    EXPECT_EQ(curve.boundaries[1], 40);
    EXPECT_EQ(curve.boundaries[2], 58);
    EXPECT_EQ(curve.boundaries[3], 58);
    // The first gain's stretch rises; the second starts over from its own detector.
    for (unsigned i = 1; i < 20; ++i)
        EXPECT_LE(curve.values[i - 1], curve.values[i]) << i;
    EXPECT_EQ(curve.values[127], curve.values[126]);

    // No usable pier: no curve, and the caller hears of it.
    const std::vector<uint8_t> none = {0xff, 0xff, 0xff};
    in.pierBins = none;
    EXPECT_FALSE(qn3300PdadcBuild(in, curve));
    EXPECT_EQ(curve.values[0], 0);
}

} // namespace
} // namespace zel::test
