// The numbered device parameters and the beacon signal's hand-over, on a device
// whose HAL is a double.

#include <gtest/gtest.h>

#include <cstring>

#include "common/lmac/device/stats.h"
#include "tests/common/lmac/device/core/fake_hal.h"

namespace zel {
namespace {

class DeviceParams : public FakeHalTest {
protected:
    void SetUp() override
    {
        FakeHalTest::SetUp();
        HalMethodTable& m = hal().state.methods;
        m.setTimeoutLo = [](HalState*, uint32_t us) -> uint32_t { return ackTimeout = us, 1; };
        m.getTimeoutLo = [](HalState*) -> uint32_t { return ackTimeout; };
        hal().state.ext.setTxPowerRegs = [](HalState*, int32_t signal) { powerSignals.push_back(signal); };
        ackTimeout = 0;
        powerSignals.clear();
    }

    uint32_t get(uint32_t id)
    {
        uint32_t value = 0xdeadbeef;
        EXPECT_EQ(zel_get_config_param(&device(), id, &value), NDIS_STATUS_SUCCESS) << "id " << id;
        return value;
    }
    NDIS_STATUS set(uint32_t id, uint32_t value) { return zel_set_config_param(&device(), id, &value); }

    static inline uint32_t ackTimeout = 0;
    static inline std::vector<int32_t> powerSignals;
};

TEST_F(DeviceParams, StoredParametersReadBackAtTheirWidth)
{
    struct Case {
        uint32_t id;
        uint32_t written;
        uint32_t read;
    };
    const Case cases[] = {
        {devparam::TxChainMask, 0x107, 0x07},       {devparam::RxChainMaskLegacy, 0x3, 0x3},
        {devparam::AggrWordSecond, 0x12345678, 0x12345678},
        {devparam::JoinWordFirst, 11, 11},          {devparam::JoinWordLast, 13, 13},
        {devparam::TxPowerLimit, 0x1'0040, 0x40},   {devparam::LinkPowerBits, 0x2, 0x2},
        {devparam::DebugMask, 0xffff'0000, 0xffff'0000},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(set(c.id, c.written), NDIS_STATUS_SUCCESS) << "id " << c.id;
        EXPECT_EQ(get(c.id), c.read) << "id " << c.id;
    }
}

TEST_F(DeviceParams, AggregationReportsTheTransmitFlagOnly)
{
    set(devparam::Aggregation, 1);
    EXPECT_TRUE(device().flags.all(DevFlag::TxAggregation | DevFlag::RxAggregation));
    set(devparam::RxAggregation, 0);
    EXPECT_TRUE(device().flags.none(DevFlag::RxAggregation));
    EXPECT_EQ(get(devparam::Aggregation), 1u);
    set(devparam::Aggregation, 0);
    EXPECT_EQ(get(devparam::Aggregation), 0u);
}

TEST_F(DeviceParams, TheAckTimeoutIsTheHals)
{
    set(devparam::AckTimeout, 64);
    EXPECT_EQ(ackTimeout, 64u);
    ackTimeout = 48;
    EXPECT_EQ(get(devparam::AckTimeout), 48u);
}

TEST_F(DeviceParams, UnknownIdsChangeNothing)
{
    const ZelDevConfig before = device().config;
    const auto flags = device().flags;
    for (uint32_t id : {0u, 22u, 23u, 24u, 28u, 0xffffffffu})
        EXPECT_EQ(set(id, 0xff), static_cast<NDIS_STATUS>(-1)) << "id " << id;
    EXPECT_EQ(std::memcmp(&before, &device().config, sizeof before), 0);
    EXPECT_EQ(flags, device().flags);
    uint32_t value = 7;
    EXPECT_EQ(zel_get_config_param(&device(), devparam::TxPathByte, &value), static_cast<NDIS_STATUS>(-1));
    EXPECT_EQ(value, 7u);
}

TEST_F(DeviceParams, BeaconSignalRoundsToTheNearestDb)
{
    device().flags.set(DevFlag::TimClearedRxAbort);
    for (int32_t scaled : {0x1c0, 0x1bf, 295})
        zel_set_bcn_rssi(&device(), scaled);
    // 3.5 dB rounds up, just under it down; "no value" passes through as itself.
    EXPECT_EQ(powerSignals, (std::vector<int32_t>{4, 3, 295}));
    EXPECT_EQ(device().calibration.nodeStats.words[0], 295u);
    EXPECT_TRUE(device().flags.none(DevFlag::TimClearedRxAbort));
}

TEST_F(DeviceParams, RecordsAreRefusedWhenMissing)
{
    EXPECT_EQ(zel_target_stats_get(&device(), nullptr), zelDevInvalidData);
    EXPECT_EQ(zel_get_mib_cycle_counts(&device(), nullptr), zelDevInvalidData);
    EXPECT_EQ(zel_txq_stats_get(&device(), devModeStatsRecords), nullptr);
    EXPECT_NE(zel_txq_stats_get(&device(), devModeStatsRecords - 1), nullptr);
}

} // namespace
} // namespace zel
