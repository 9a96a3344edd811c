// The call-down wrappers through a recording operations table: what each one asks
// of the device, and what it makes of the answer.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "common/lmac/device/glue/calldown.h"
#include "common/lmac/device/glue/dev_ops.h"
#include "common/lmac/device/glue/glue.h"
#include "common/lmac/hal/tx_queue.h"
#include "ndis/adapter.h"
#include "wlan/channel/channel.h"

namespace zel {
namespace {

// What the fake operations saw.
struct Seen {
    std::vector<uint32_t> capabilities;
    std::vector<uint32_t> ciphers;
    std::vector<uint32_t> infoIds;
    std::vector<int> resetSteps;
    int resetFailsAt = -1;
    uint32_t tunable = 0xffff;
    int16_t powerLimit = 0;
    uint32_t rxFilterCalls = 0;
    NDIS_STATUS countryStatus = NDIS_STATUS_SUCCESS;
    std::array<uint8_t, 12> country{};
};
Seen seen;

ZelDevOps recordingOps()
{
    ZelDevOps ops{};
    ops.zel_has_capability = [](ZelDevice*, uint32_t id) -> uint32_t {
        seen.capabilities.push_back(id);
        return 1;
    };
    ops.zel_has_cipher = [](ZelDevice*, HalCipher id) -> uint32_t {
        seen.ciphers.push_back(static_cast<uint32_t>(id));
        return id == HalCipher::AesCcm ? 1 : 0;
    };
    ops.zel_get_device_info = [](ZelDevice*, uint32_t id) -> uint32_t {
        seen.infoIds.push_back(id);
        return 0x0c;
    };
    ops.zel_reset_start = [](ZelDevice*, uint32_t flags) -> int {
        seen.resetSteps.push_back(100 + static_cast<int>(flags));
        return seen.resetFailsAt == 0 ? 1 : 0;
    };
    ops.zel_reset = [](ZelDevice*) -> NDIS_STATUS {
        seen.resetSteps.push_back(200);
        return seen.resetFailsAt == 1 ? NDIS_STATUS_FAILURE : NDIS_STATUS_SUCCESS;
    };
    ops.zel_reset_end = [](ZelDevice*, uint32_t flags) -> int {
        seen.resetSteps.push_back(300 + static_cast<int>(flags));
        return 0;
    };
    ops.zel_tx_tunable_set = [](ZelDevice*, uint32_t value) -> uint32_t {
        seen.tunable = value;
        return 0;
    };
    ops.zel_txpowlimit_set2 = [](ZelDevice*, int16_t limit, uint32_t) -> uint32_t {
        seen.powerLimit = limit;
        return 0;
    };
    ops.zel_set_rxfilter = [](ZelDevice*) { ++seen.rxFilterCalls; };
    ops.zel_set_country = [](ZelDevice*, const char*, uint16_t) -> NDIS_STATUS { return seen.countryStatus; };
    ops.zel_get_current_country = [](ZelDevice*, uint8_t* record) -> NDIS_STATUS {
        std::memcpy(record, seen.country.data(), seen.country.size());
        return NDIS_STATUS_SUCCESS;
    };
    return ops;
}

class Wrappers : public ::testing::Test {
protected:
    void SetUp() override
    {
        seen = Seen{};
        ops = recordingOps();
        adapter = std::make_unique<WLAN_DEV_INFO>();
        glue.adapter = adapter.get();
        glue.ops = &ops;
        glue.device = reinterpret_cast<ZelDevice*>(&deviceStandIn);
    }
    ZelDevOps ops{};
    std::unique_ptr<WLAN_DEV_INFO> adapter;
    DevGlueHandle glue{};
    int deviceStandIn = 0;
};

TEST_F(Wrappers, CapabilityQueriesMapOntoDeviceCapabilities)
{
    for (uint32_t id = 0; id < 17; ++id)
        devHasCapability(&glue, id);
    EXPECT_EQ(seen.capabilities, (std::vector<uint32_t>{2, 1, 0, 3, 3, 11, 12, 13, 17, 14, 15, 20, 21}));
    EXPECT_EQ(devHasCapability(&glue, 5), 0u);
    EXPECT_EQ(devHasCapability(&glue, 9), 0u);
}

TEST_F(Wrappers, CiphersTheDeviceIsAskedAbout)
{
    EXPECT_EQ(devHasCipher(&glue, CipherId::AesCcmp), 1u);
    EXPECT_EQ(devHasCipher(&glue, CipherId::Tkip), 0u);
    EXPECT_EQ(devHasCipher(&glue, CipherId::Ckip), 0u);
    EXPECT_EQ(seen.ciphers, (std::vector<uint32_t>{2, 4, 3}));
    seen.ciphers.clear();
    EXPECT_EQ(devHasCipher(&glue, CipherId::TkipSoftware), 0u);
    EXPECT_EQ(devHasCipher(&glue, static_cast<CipherId>(5)), 1u);
    EXPECT_EQ(devHasCipher(&glue, CipherId::Wep), 1u);
    EXPECT_TRUE(seen.ciphers.empty());

    EXPECT_EQ(devCipherHwMicSupported(&glue, CipherId::Tkip), 1u);
    EXPECT_TRUE(seen.capabilities.empty());
    adapter->activeConfig.WmmEnabled = 1;
    devCipherHwMicSupported(&glue, CipherId::Tkip);
    EXPECT_EQ(seen.capabilities, std::vector<uint32_t>{10});
    EXPECT_EQ(devCipherHwMicSupported(&glue, CipherId::Ckip), 0u);
}

TEST_F(Wrappers, DeviceInfoBeyondTheFiveIdsAnswersWithoutACall)
{
    EXPECT_EQ(devGetDeviceInfo(&glue, 0), 0x0cu);
    EXPECT_EQ(devGetDeviceInfo(&glue, 5), 0u);
    EXPECT_EQ(seen.infoIds, std::vector<uint32_t>{0});
}

TEST_F(Wrappers, ResetRunsItsThreePhasesAndStopsAtTheFirstFailure)
{
    EXPECT_EQ(devReset(&glue, 1), 0);
    EXPECT_EQ(seen.resetSteps, (std::vector<int>{101, 200, 301}));
    seen.resetSteps.clear();
    seen.resetFailsAt = 1;
    EXPECT_EQ(devReset(&glue, 0), -1);
    EXPECT_EQ(seen.resetSteps, (std::vector<int>{100, 200}));
}

TEST_F(Wrappers, ProtectionValueFollowsModeAndType)
{
    struct Case {
        uint8_t mode;
        uint32_t type, value;
    };
    const Case cases[] = {{1, 0, 2}, {1, 1, 1}, {1, 7, 0}, {0, 0, 0}, {0, 1, 0}};
    for (const Case& c : cases) {
        devTxTunableSet(&glue, c.mode, c.type);
        EXPECT_EQ(seen.tunable, c.value) << int(c.mode) << "/" << c.type;
    }
}

TEST_F(Wrappers, PowerLimitIsCappedByTheLimitOfTheChannelsBand)
{
    // txPowerLimit holds the 5 GHz limit, txPowerLimit2 the 2.4 GHz one; without a
    // station channel the 5 GHz limit applies.
    adapter->activeConfig.txPowerLimit = 40;
    adapter->activeConfig.txPowerLimit2 = 20;
    devTxPowerLimitSet(&glue, 60, 0);
    EXPECT_EQ(seen.powerLimit, 40);
    devTxPowerLimitSet(&glue, 30, 0);
    EXPECT_EQ(seen.powerLimit, 30);

    WLAN_CHANNEL channel{};
    channel.frequency = 2437;
    channel.flags = chan::Mode11g;
    adapter->activeConfig.pCurChannel = &channel;
    devTxPowerLimitSet(&glue, 30, 0);
    EXPECT_EQ(seen.powerLimit, 20);
    channel.frequency = 5180;
    channel.flags = chan::Mode11a;
    devTxPowerLimitSet(&glue, 60, 0);
    EXPECT_EQ(seen.powerLimit, 40);
    adapter->activeConfig.pCurChannel = nullptr;
}

TEST_F(Wrappers, ReceiveFilterRequestsSetTheirBitAndReapplyTheFilter)
{
    devRxFilterFlag8Set(&glue);
    devRxFilterFlag2Set(&glue);
    EXPECT_EQ(adapter->devState.rxFilterRequest, 0x3u);
    devRxFilterFlag8Clear(&glue);
    EXPECT_EQ(adapter->devState.rxFilterRequest, 0x2u);
    devRxFilterFlag2Clear(&glue);
    EXPECT_EQ(adapter->devState.rxFilterRequest, 0u);
    EXPECT_EQ(seen.rxFilterCalls, 4u);
}

TEST_F(Wrappers, RefusedCountryKeepsItsLowHalfAndStaysNonZero)
{
    const struct {
        NDIS_STATUS status;
        uint16_t expect;
    } cases[] = {{NDIS_STATUS_SUCCESS, 0}, {ndisStatus(0xC0010000), 1}, {ndisStatus(0xC000009A), 0x9A},
                 {ndisStatus(0xC0010015), 0x15}};
    for (const auto& c : cases) {
        seen.countryStatus = c.status;
        EXPECT_EQ(devSetCountry(&glue, "US", 0), c.expect) << std::hex << static_cast<uint32_t>(c.status);
    }
}

TEST_F(Wrappers, CountryIsSetNeedsTheWorldRoamingByteAndAnEepromCode)
{
    // The record: current code, EEPROM code, the domain pair (u16 each, host
    // order), the world-roaming byte and the ISO name.
    const struct {
        uint16_t current;
        uint16_t eeprom;
        uint8_t worldRoaming;
        char iso0;
        uint32_t expect;
    } cases[] = {{0, 0x60, 1, 0, 1}, {840, 0x60, 1, 'U', 1}, {840, 0x60, 0, 'U', 0},
                 {840, 0, 1, 'U', 0},  {840, 0x10, 0, 'U', 0}};
    for (const auto& c : cases) {
        seen.country = {};
        std::memcpy(&seen.country[0], &c.current, 2);
        std::memcpy(&seen.country[2], &c.eeprom, 2);
        seen.country[8] = c.worldRoaming;
        seen.country[9] = static_cast<uint8_t>(c.iso0);
        EXPECT_EQ(devCountryIsSet(&glue), c.expect) << c.current << "/" << c.eeprom << "/" << int(c.worldRoaming);
    }
}

TEST(CallDown, RssiTriggerIndicatesOnEqualityAndOnCrossing)
{
    EXPECT_TRUE(glueRssiTriggerCrossed(-70, -60, -70));
    EXPECT_TRUE(glueRssiTriggerCrossed(-70, -70, -70));
    EXPECT_TRUE(glueRssiTriggerCrossed(-70, -60, -75));
    EXPECT_TRUE(glueRssiTriggerCrossed(-70, -80, -65));
    EXPECT_FALSE(glueRssiTriggerCrossed(-70, -60, -65));
    EXPECT_FALSE(glueRssiTriggerCrossed(-70, -80, -75));
    EXPECT_EQ(glueBeaconDbm(30 * 128 + 64, 0), 31 - 96);
    EXPECT_EQ(glueBeaconDbm(30 * 128, -90), 30 - 90);
}

TEST(CallDown, NodeRatesListTheMcsIndicesOfAnHtChannelOnly)
{
    RATE_SET legacy{};
    legacy.count = 2;
    legacy.rates[0] = 0x82;
    legacy.rates[1] = 0x0c;
    McsSet mcs{};
    for (uint32_t i = 0; i < 16; ++i)
        mcs.add(i);
    mcs.add(32);
    DevNodeHandle handle{};
    glueNodeRatesFill(handle, legacy, mcs, true);
    EXPECT_EQ(handle.legacyCount, 2);
    EXPECT_EQ(handle.legacyRates[1], 0x0c);
    ASSERT_EQ(handle.htCount, 17);
    EXPECT_EQ(handle.htRates[15], 15);
    EXPECT_EQ(handle.htRates[16], 32);
    glueNodeRatesFill(handle, legacy, mcs, false);
    EXPECT_EQ(handle.htCount, 0);
}

TEST(CallDown, QueueBlockTightensTheHtBestEffortQueue)
{
    const DevTxqParams params{.aifs = 3, .cwMinExp = 4, .cwMaxExp = 10, .burstTime = 0};
    HalTxQueueInfo block{};
    glueTxqBlockBuild(params, GlueTxqContext{}, block);
    EXPECT_EQ(block.aifs, 3u);
    EXPECT_EQ(block.cwMin, 15u);
    EXPECT_EQ(block.cwMax, 1023u);

    GlueTxqContext unknownPeer{.htBestEffortQueue = true, .hasBss = true, .workingFenix = 0x10};
    glueTxqBlockBuild(params, unknownPeer, block);
    EXPECT_EQ(block.cwMin, 7u);
    EXPECT_EQ(block.cwMax, 15u);
    EXPECT_EQ(block.aifs, 2u);
}

} // namespace
} // namespace zel
