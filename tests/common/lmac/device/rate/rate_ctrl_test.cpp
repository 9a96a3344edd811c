// The rate-control objects, the choice of table by family, mode and channel, the
// fixed rates and the queries.

#include <gtest/gtest.h>

#include <cstring>

#include "common/lmac/device/glue/upcall.h"
#include "common/lmac/hal/regdomain/channel.h"
#include "ndis/adapter.h"
#include "tests/common/lmac/device/rate/rate_rig.h"

namespace zel::test {
namespace {

using RateCtrl = RateRig;

TEST_F(RateCtrl, AttachChoosesTheTablesByTheHalFamily)
{
    struct Case {
        uint32_t magic;
        RcFamily family;
        bool legacyModes[rcModeCount];
        bool htModes[rcModeCount];
    };
    const Case cases[] = {
        {halMagicQn2200, RcFamily::Legacy, {1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1}, {}},
        {halMagicQn3300, RcFamily::Ht, {}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}},
        {0x12345678, RcFamily::None, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.magic);
        hal().state.magic = c.magic;
        RateCtrlDevice* rate = zel_rate_attach(&device());
        ASSERT_NE(rate, nullptr);
        EXPECT_EQ(rate->family, c.family);
        EXPECT_EQ(rate->fixedRow, rcNoFixedRow);
        EXPECT_EQ(rate->highestTrigLevel, rigHighestTrigLevel);
        for (unsigned mode = 0; mode < rcModeCount; ++mode) {
            EXPECT_EQ(rate->legacy[mode] != nullptr, c.legacyModes[mode]) << "mode " << mode;
            EXPECT_EQ(rate->ht[mode] != nullptr, c.htModes[mode]) << "mode " << mode;
        }
        zel_rate_detach(rate);
    }
}

TEST_F(RateCtrl, FailedAllocationsGiveNull)
{
    zelsim::failNth(zelsim::Fault::Allocation, 1);
    EXPECT_EQ(zel_rate_attach(&device()), nullptr);
    attach(halMagicQn3300, DevMode::A);
    zelsim::failNth(zelsim::Fault::Allocation, 1);
    EXPECT_EQ(zel_rate_create_vap(&device(), &vap()), nullptr);
    zelsim::failNth(zelsim::Fault::Allocation, 1);
    EXPECT_EQ(zel_rate_node_alloc(&device(), vap().rateCtrl, &node()), nullptr);
    zel_rate_detach(nullptr);
    zel_rate_free_vap(&device(), nullptr);
    zel_rate_node_free(&device(), nullptr);
}

TEST_F(RateCtrl, SetupFollowsTheModeAndTheChannelWidth)
{
    struct Case {
        uint32_t magic;
        DevMode mode;
        uint32_t channelFlags;
        uint32_t rows;            // of the vap's table; 0 none
        uint32_t firstKbps;
    };
    const Case cases[] = {
        {halMagicQn3300, DevMode::A, 0, 8, 6000},
        {halMagicQn3300, DevMode::A, halchan::HalfRate, 8, 3000},
        {halMagicQn3300, DevMode::A, halchan::QuarterRate, 8, 1500},
        {halMagicQn3300, DevMode::A, halchan::HalfRate | halchan::QuarterRate, 8, 3000},
        {halMagicQn3300, DevMode::A, 0, 8, 6000},   // back to full rate
        {halMagicQn3300, DevMode::B, 0, 4, 1000},
        {halMagicQn3300, DevMode::G, 0, 12, 1000},
        {halMagicQn3300, DevMode::DoubleRate2GHz, 0, 8, 6000},
        {halMagicQn3300, DevMode::NaHt40Minus, 0, 42, 6000},
        {halMagicQn3300, DevMode::NgHt20, 0, 46, 1000},
        {halMagicQn3300, DevMode::ExtendedRange, 0, 0, 0},
    };
    attach(halMagicQn3300, DevMode::A);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << devModeIndex(c.mode) << " flags " << c.channelFlags);
        setMode(c.mode, c.channelFlags);
        const Rc11nTable* table = vap().rateCtrl->htTable;
        ASSERT_EQ(table != nullptr, c.rows != 0);
        if (table != nullptr) {
            EXPECT_EQ(table->rowCount, c.rows);
            EXPECT_EQ(table->rows[0].kbps, c.firstKbps);
        }
        EXPECT_EQ(vap().rateCtrl->legacyTable, nullptr);
    }
}

TEST_F(RateCtrl, LegacyFamilyTablesPerMode)
{
    attach(halMagicQn2200, DevMode::G);
    struct Case {
        DevMode mode;
        uint32_t channelFlags;
        uint32_t rows;
        uint8_t doubleRows;
    };
    const Case cases[] = {
        {DevMode::A, 0, 16, 8},  {DevMode::A, halchan::HalfRate, 8, 0}, {DevMode::A, halchan::QuarterRate, 8, 0},
        {DevMode::B, 0, 4, 0},   {DevMode::G, 0, 19, 7},                {DevMode::DoubleRate5GHz, 0, 16, 8},
        {DevMode::ExtendedRange, 0, 13, 0}, {DevMode::NaHt20, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(devModeIndex(c.mode));
        setMode(c.mode, c.channelFlags);
        const RcLegacyTable* table = vap().rateCtrl->legacyTable;
        ASSERT_EQ(table != nullptr, c.rows != 0);
        if (table != nullptr) {
            EXPECT_EQ(table->rowCount, c.rows);
            EXPECT_EQ(table->doubleRowCount, c.doubleRows);
        }
    }
}

TEST(RateTables, LegacyCodeMapsTakeTheFirstRowOfEitherPreamble)
{
    const RcLegacyTable& g = *rcLegacyTables().byMode[devModeIndex(DevMode::G)];
    EXPECT_EQ(g.codeMap[0x1a], 1);
    EXPECT_EQ(g.codeMap[0x1e], 1);    // short preamble
    EXPECT_EQ(g.codeMap[0x0b], 4);    // the OFDM row, not the double-rate one after it
    EXPECT_EQ(g.codeMap[0x1f], rcCodeNone);
    const RcLegacyTable& xr = *rcLegacyTables().byMode[devModeIndex(DevMode::ExtendedRange)];
    EXPECT_EQ(xr.codeMap[0x03], 0);
    EXPECT_EQ(xr.codeMap[0x0c], 12);
}

TEST_F(RateCtrl, FixedRateComesFromTheVapsRateWord)
{
    attach(halMagicQn2200, DevMode::A);
    device().radio.rateCodeMap[0x0c] = 7;
    vap().config[0] = 0x0000000c;
    zel_rate_setup(&device(), &vap(), 0);
    EXPECT_EQ(device().rateCtrl->fixedRow, 7);
    // A code the device's map does not know leaves the vap without a fixed rate.
    vap().config[0] = 0x0000001f;
    device().radio.rateCodeMap[0x1f] = rcCodeNone;
    zel_rate_setup(&device(), &vap(), 0);
    EXPECT_EQ(device().rateCtrl->fixedRow, rcNoFixedRow);
    vap().config[0] = vapConfigRateDefault;
    device().rateCtrl->fixedRow = 3;
    zel_rate_setup(&device(), &vap(), 0);
    EXPECT_EQ(device().rateCtrl->fixedRow, rcNoFixedRow);
}

unsigned bssUpdates;
SIB* refreshedNode;
uint32_t refreshNewFlag;

TEST_F(RateCtrl, UpAndPowerSaveChangesAskTheStationForRates)
{
    DevUpcallTable upcalls{};
    upcalls.bssNodeUpdate = [](DevGlueHandle*, uint32_t) { ++bssUpdates; };
    upcalls.nodeRateInfo = [](DevGlueHandle*, SIB* node, uint32_t newNode) {
        refreshedNode = node;
        refreshNewFlag = newNode;
    };
    device().upcalls = &upcalls;
    bssUpdates = 0;
    attach(halMagicQn3300, DevMode::NaHt20);
    EXPECT_EQ(bssUpdates, 0u);
    zel_rate_setup(&device(), &vap(), 1);
    EXPECT_EQ(bssUpdates, 1u);

    SIB* station = reinterpret_cast<SIB*>(&upcalls);
    node().station = station;
    zel_rate_sm_pwrsave(&device(), &node(), 1);
    EXPECT_EQ(refreshedNode, station);
    EXPECT_EQ(refreshNewFlag, 1u);
}

TEST_F(RateCtrl, FixedRateSeriesOnTheHtFamily)
{
    attach(halMagicQn3300, DevMode::NaHt20);
    const uint8_t mcs[] = {0, 1, 2, 3, 4, 5, 6, 7};
    const auto mcsSet = rates(mcs);
    const uint8_t legacy[] = {12};
    const auto legacySet = rates(legacy);
    associate(rccap::Ht | rccap::ShortGi | (1u << nodecap::RxStbcShift), legacySet.data(), mcsSet.data());
    auto& map = device().radio.rateCodeMap;
    map[0x87] = 15;
    map[0x83] = 11;
    map[0x0c] = 7;
    map[0x0b] = 0;
    // Codes 0x87, 0x83, 0x0c; the last byte 0x77 stands for MCS 7 (0x87).
    vap().config[0] = 0x770c8387;
    vap().config[1] = 0x01020304;
    zel_rate_series series[rcSeriesMax] = {};
    uint32_t probe = 9;
    zel_rate_findrate(&device(), &node(), 0, 1500, 10, rcfind::ProbeAllowed, 0, series, &probe, 0);
    EXPECT_EQ(probe, 0u);
    const uint8_t rows[] = {15, 11, 7, 15};
    const uint8_t tries[] = {4, 3, 2, 1};
    for (unsigned i = 0; i < rcSeriesMax; ++i)
        EXPECT_EQ(series[i].rateIndex, rows[i]) << i;
    for (unsigned i = 0; i < rcSeriesMax; ++i)
        EXPECT_EQ(series[i].tries, tries[i]) << i;
    // MCS codes carry the node's width and guard interval; no STBC without the
    // hardware's STBC flag.
    EXPECT_EQ(series[0].flags, rcseries::ShortGi);
    EXPECT_EQ(series[2].flags, 0);
    // The 4 ms length of the row the flags select (HT20 short guard interval).
    EXPECT_EQ(series[0].maxAggrLength, 32180u);
    EXPECT_EQ(series[1].maxAggrLength, 12868u);
    EXPECT_EQ(series[2].maxAggrLength, 0u);

    // With a fixed rate the completions teach nothing.
    const RateCtrlNode before = state();
    zel_rate_tx_complete(&device(), &node(), RateTxStatus{.status = rctx::ExcessiveRetries}, series, 0, 1, 0);
    EXPECT_EQ(std::memcmp(&before, &state(), sizeof(before)), 0);
}

TEST_F(RateCtrl, PerQueryByFamily)
{
    hal().state.magic = 0x11111111;
    device().rateCtrl = zel_rate_attach(&device());
    EXPECT_EQ(zel_rate_get_per(&device(), nullptr, 54000), 100);
    zel_rate_detach(device().rateCtrl);

    auto os = std::make_unique<OS_DEV_INFO>();
    os->htcClient.targetTxBytes[1] = 17;
    device().os = os.get();
    attach(halMagicQn3300, DevMode::A);
    EXPECT_EQ(zel_rate_get_per(&device(), &node(), 54000), 17);
    device().os = nullptr;
}

TEST_F(RateCtrl, RowByDot11RateIgnoresTheBasicBit)
{
    attach(halMagicQn3300, DevMode::G);
    EXPECT_EQ(zel_rate_index_by_dot11rate(&device(), &node(), 0x80 | 22), 3);
    EXPECT_EQ(zel_rate_index_by_dot11rate(&device(), &node(), 108), 11);
    EXPECT_EQ(zel_rate_index_by_dot11rate(&device(), &node(), 0x80 | 108), 11);
    EXPECT_EQ(zel_rate_index_by_dot11rate(&device(), &node(), 7), 0);
}

} // namespace
} // namespace zel::test
