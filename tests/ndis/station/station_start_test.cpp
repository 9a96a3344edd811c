// The station start: the HAL view of the hardware, the station's tables, its
// own node and BSS, the static keys, connection services and the radio.

#include <algorithm>

#include "ndis/config/stored_keys.h"
#include "tests/ndis/station/station_fixture.h"
#include "wlan/cserv/cserv_info.h"
#include "wlan/elements/info_element.h"
#include "wlan/mlme/sme_callbacks.h"
#include "wlan/rates/bss_context.h"

namespace zel::test {
namespace {

constexpr uint32_t outOfResources = 0xC0001389;
constexpr uint32_t hardwareFailure = 0xC000138A;

using StationStart = StationTest;

TEST_F(StationStart, LeavesAReadyStationWithItsContexts)
{
    start();
    EXPECT_EQ(os->ready, 1);
    EXPECT_EQ(os->sendResourcesIndicated, 1);
    EXPECT_EQ(os->oidPrivacyFlag, 1);
    EXPECT_EQ(adapter->defragSlots, 3);

    const BSS_CONTEXT& base = *adapter->vportBaseBss;
    EXPECT_EQ(base.adapter, adapter);
    EXPECT_EQ(base.slot, testSlot);
    EXPECT_EQ(base.mainContext, 1u);
    EXPECT_EQ(base.smeRegistered, 1u);
    ASSERT_TRUE(adapter->smeCallbacks);
    EXPECT_EQ(adapter->smeCallbacks->version, 0u);
    EXPECT_NE(adapter->smeCallbacks->joinConfirm, nullptr);
    EXPECT_EQ(adapter->smeCallbacks->authIndication, nullptr);

    const CSERV_INFO& cs = *adapter->cserv;
    EXPECT_EQ(cs.connectMode, CservConnectMode::Profile);
    EXPECT_EQ(cs.requestLimit, 6u);
    EXPECT_EQ(cs.sleepTicks, 30u);  // 3 s in 100 ms ticks
    EXPECT_EQ(cs.scanBudget, 70u);
    EXPECT_EQ(cs.scanList.restart, 1);
    EXPECT_EQ(cs.dwellTable[2].multiplier, 10u);
    EXPECT_EQ(cs.linkWatchLeft, 5u);
    EXPECT_EQ(cs.budgetArm, 1);
    EXPECT_EQ(adapter->roamLevel, 3u);

    // The own node and BSS of an infrastructure station.
    EXPECT_EQ(active().capInfo & 0x3, 0x1);
    EXPECT_TRUE(adapter->pOwnSib->flags.none(NodeFlag::Associated));
    EXPECT_EQ(adapter->pOwnSib->operation, 0u);
    const BSSDESCR& own = *adapter->pOwnBss;
    EXPECT_EQ(own.channel, active().pCurChannel);
    EXPECT_EQ(own.dtimPeriod, 1);
    EXPECT_EQ(std::vector<uint8_t>(own.ibssParams, own.ibssParams + 4), (std::vector<uint8_t>{6, 2, 0x02, 0x01}));

    const auto& n = neighbours;
    EXPECT_TRUE(n.errors.empty());
    EXPECT_FALSE(n.called("devRadioDisable"));
}

TEST_F(StationStart, VotesTheRadioAwakeAroundTheStartAndStartsTheTimers)
{
    ASSERT_EQ(initializeHal(*adapter), NDIS_STATUS_SUCCESS);
    neighbours.calls.clear();
    ASSERT_EQ(startStation(*adapter), NDIS_STATUS_SUCCESS);
    const auto& n = neighbours;
    EXPECT_LT(n.position("powerInitialization"), n.position("powerSet 0 2"));
    EXPECT_LT(n.position("powerSet 0 2"), n.position("startNdisTimers"));
    EXPECT_LT(n.position("startNdisTimers"), n.position("powerSet 0 3"));
}

TEST_F(StationStart, StationAddressIsTheDevicesUnlessOneIsConfigured)
{
    start();
    EXPECT_EQ(std::vector<uint8_t>(active().macAddr, active().macAddr + 6),
              std::vector<uint8_t>(neighbours.deviceMac, neighbours.deviceMac + 6));
    EXPECT_EQ(0, std::memcmp(adapter->config.macAddr, neighbours.deviceMac, 6));
    EXPECT_TRUE(neighbours.macSet.empty());

    zelShutdownDriver(*adapter, ShutdownEvent::Config);
    const uint8_t configured[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    std::memcpy(active().macAddr, configured, 6);
    ASSERT_EQ(restartDriver(*adapter), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(neighbours.macSet, std::vector<uint8_t>(configured, configured + 6));
    EXPECT_EQ(0, std::memcmp(adapter->config.macAddr, configured, 6));
    EXPECT_EQ(0, std::memcmp(adapter->pOwnSib->mac, configured, 6));
}

TEST_F(StationStart, ChainSelectionsLeftAtZeroTakeTheDevicesMasks)
{
    neighbours.configParams = {{1, 0x5}, {2, 0x3}};
    adapter->config.txChainSelect = active().txChainSelect = 0;
    adapter->config.txChainSelectLegacy = active().txChainSelectLegacy = 1;
    start();
    EXPECT_EQ(active().txChainSelect, 0x5);
    EXPECT_EQ(adapter->config.txChainSelect, 0x5);
    EXPECT_EQ(active().txChainSelectLegacy, 1);
    EXPECT_EQ(active().rxChainSelect, 0x3);
}

TEST_F(StationStart, ParsedUserChannelListSkipsTheModeFitting)
{
    neighbours.clistResult = Status::Done;
    active().wirelessModes = WlanMode::KelvoG;
    start();
    EXPECT_EQ(active().clistParsed, 1);
    EXPECT_FALSE(neighbours.called("wlanChanListBuild"));
    EXPECT_EQ(active().wirelessModes, WlanMode::KelvoG);
    EXPECT_EQ(active().pCurChannel->frequency, 2412);
    EXPECT_EQ(adapter->config.pHomeChannel, active().pCurChannel);
}

struct ModeCase {
    WlanModes modes;
    WlanModes netBand;
    WlanModes hardware;
    WlanModes fittedModes;
    WlanModes fittedBand;
};

TEST_F(StationStart, WirelessModesAreFittedToTheHardware)
{
    using enum WlanMode;
    const ModeCase cases[] = {
        {B | G, B | G, B | G, B | G, B | G},
        {G, G, B, B, B},                   // no 11g: 11b instead
        {KelvoG, G, B | G, G, G},          // no double rate: plain 11g
        {KelvoG, KelvoG, A, A, A},         // nothing left: what the hardware does
        {G, B | G, B | G, B | G, B | G},   // the band joins the modes
    };
    for (const ModeCase& c : cases) {
        neighbours.hwModes = c.hardware;
        active().wirelessModes = c.modes;
        active().NetBand = c.netBand;
        ASSERT_EQ(initializeHal(*adapter), NDIS_STATUS_SUCCESS);
        EXPECT_EQ(active().wirelessModes, c.fittedModes) << c.modes.bits() << " on " << c.hardware.bits();
        EXPECT_EQ(active().NetBand, c.fittedBand) << c.modes.bits() << " on " << c.hardware.bits();
        EXPECT_EQ(neighbours.chanListModes, c.fittedModes);
    }
}

TEST_F(StationStart, AdHocBandOutsideTheModesStartsWithTheRadioOff)
{
    for (WLAN_CONFIG* c : {&adapter->config, &active()}) {
        c->bssType = 2;
        c->AdhocBand = 2;  // Kelvo A, which 11b/g hardware cannot do
    }
    start();
    EXPECT_EQ(os->ready, 1);
    EXPECT_EQ(active().adhocBandUnsupported, 1);
    EXPECT_EQ(active().radioEnable, 0);
    EXPECT_EQ(active().fenix, 0u);
    EXPECT_EQ(active().capInfo & 0x3, 0x2);
}

TEST_F(StationStart, StaticKeysGoToTheirOwnEntriesAndSlots)
{
    const uint8_t key1[5] = {1, 2, 3, 4, 5};
    std::memcpy(active().key1.key, key1, sizeof key1);
    active().key1.keyLength = 5;
    active().uniqKey.keyLength = 13;
    active().uniqKey.cipher = CipherId::AesCcmp;
    active().uniqKey.key[0] = 0x77;
    active().defaultKeyInUse = 4;
    start();

    ASSERT_EQ(neighbours.keysAdded.size(), 2u);
    const KeyAdd& first = neighbours.keysAdded[0];
    EXPECT_EQ(first.index, 1);
    EXPECT_EQ(first.cipher, CipherId::Wep);
    EXPECT_EQ(first.bits, 40);
    EXPECT_EQ(first.plain, std::vector<uint8_t>(key1, key1 + 5));
    const KeyAdd& unique = neighbours.keysAdded[1];
    EXPECT_EQ(unique.index, 4);
    EXPECT_EQ(unique.cipher, CipherId::AesCcmp);
    EXPECT_EQ(unique.bits, 104);
    EXPECT_EQ(unique.plain[0], 0x77);
    EXPECT_EQ(neighbours.keySlotsSet, (std::vector<uint16_t>{1, 4}));
    EXPECT_EQ(adapter->keyTable.maskInUse, 1);
    // No node keeps a slot of the key table that went before.
    for (uint32_t i = 0; i < adapter->sibPoolCount; ++i)
        EXPECT_EQ(adapter->pSibBlock->pool[i].keySlots[0], keySlotNone);
}

TEST_F(StationStart, UniqueKeyWaitsForItsIndexToBeInUse)
{
    active().uniqKey.keyLength = 16;
    active().defaultKeyInUse = 0;
    start();
    EXPECT_TRUE(neighbours.keysAdded.empty());
}

TEST_F(StationStart, OwnNodeCarriesTheMakerElements)
{
    adapter->config.fenix = active().fenix = 0x82;  // bits 1 and 7
    active().htEnableWepTkipAgg = 1;
    neighbours.capabilities = {{14, 1}};
    neighbours.configParams = {{26, 0x44}};
    start();
    const SIB& own = *adapter->pOwnSib;
    const uint8_t caps[11] = {221, 9, makerOui[0], makerOui[1], makerOui[2], 1, 1, 0, 0x11, 0, 0};
    const uint8_t type4[12] = {221, 10, makerOui[0], makerOui[1], makerOui[2], 4, 1, 0, 2, 0, 0x44, 0};
    EXPECT_EQ(0, std::memcmp(own.makerCapIe, caps, sizeof caps));
    EXPECT_EQ(0, std::memcmp(own.makerType4Ie, type4, sizeof type4));
}

TEST_F(StationStart, MissingOwnNodeFailsTheStartWithItsEntry)
{
    ASSERT_EQ(initializeHal(*adapter), NDIS_STATUS_SUCCESS);
    neighbours.sibAddResult = Status::Failed;
    EXPECT_EQ(startStation(*adapter), NDIS_STATUS_RESOURCES);
    EXPECT_EQ(os->ready, 0);
    ASSERT_EQ(neighbours.errors.size(), 1u);
    EXPECT_EQ(neighbours.errors[0].code, outOfResources);
    EXPECT_EQ(neighbours.errors[0].location, 59u);
    EXPECT_FALSE(neighbours.called("startNdisTimers"));
}

struct StartFailure {
    const char* name;
    std::function<void(WLAN_DEV_INFO&)> arrange;
    uint32_t code;
    uint32_t location;
    NDIS_STATUS returned;
};

TEST_F(StationStart, EachFailingStepWritesItsEntry)
{
    const StartFailure cases[] = {
        {"context", [](WLAN_DEV_INFO&) { neighbours.failAllocation = 1; }, outOfResources, 10, NDIS_STATUS_RESOURCES},
        {"node table", [](WLAN_DEV_INFO&) { neighbours.failAllocation = 2; }, outOfResources, 10,
         NDIS_STATUS_RESOURCES},
        {"cipher", [](WLAN_DEV_INFO& a) {
             neighbours.blowfishResult = NDIS_STATUS_RESOURCES;
             std::memcpy(a.pOsDevInfo->cardCfgId.storage, "card", 4);
             a.pOsDevInfo->cardCfgId.counted = {4, 4, a.pOsDevInfo->cardCfgId.storage};
         },
         static_cast<uint32_t>(NDIS_STATUS_RESOURCES), 22, NDIS_STATUS_RESOURCES},
        {"sleep log", [](WLAN_DEV_INFO& a) {
             a.activeConfig.SleepLogEnable = 1;
             a.activeConfig.RollingAvgPeriod = 10;
             a.activeConfig.SleepSampleTime = 10;
             neighbours.failAllocation = 3;
         },
         outOfResources, 57, NDIS_STATUS_RESOURCES},
        {"nodes", [](WLAN_DEV_INFO&) { neighbours.sibTableResult = Status::Failed; }, outOfResources, 56, NDIS_STATUS_RESOURCES},
        {"keys", [](WLAN_DEV_INFO&) { neighbours.keyTableResult = Status::NoMemory; },
         static_cast<uint32_t>(NDIS_STATUS_RESOURCES), 61, NDIS_STATUS_RESOURCES},
        {"leap", [](WLAN_DEV_INFO& a) {
             a.activeConfig.leapEnabled = 1;
             a.activeConfig.leapCredsFromOid = 1;
             neighbours.leapHashResult = -1;
         },
         static_cast<uint32_t>(NDIS_STATUS_RESOURCES), 61, NDIS_STATUS_RESOURCES},
        {"power", [](WLAN_DEV_INFO&) { neighbours.powerResult = Status::DeviceRefused; }, 22, 64, NDIS_STATUS_FAILURE},
    };
    for (const StartFailure& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(initializeHal(*adapter), NDIS_STATUS_SUCCESS);
        neighbours.errors.clear();
        c.arrange(*adapter);
        EXPECT_EQ(startStation(*adapter), c.returned);
        EXPECT_EQ(os->ready, 0);
        ASSERT_EQ(neighbours.errors.size(), 1u);
        EXPECT_EQ(neighbours.errors[0], (ErrorLogEntry{c.code, c.location, testHandle,
                                                       static_cast<uint32_t>(reinterpret_cast<uintptr_t>(adapter))}));
        // What the failed start built goes with the station.
        freeStationResources(*adapter, false);
        neighbours = Neighbours{.live = neighbours.live};
        os->cardCfgId = {};
        active().SleepLogEnable = 0;
        active().leapEnabled = 0;
    }
}

TEST_F(StationStart, HalFailuresWriteLocation45)
{
    neighbours.hwModes = {};
    EXPECT_EQ(initializeHal(*adapter), NDIS_STATUS_FAILURE);
    neighbours.hwModes = WlanMode::B;
    neighbours.bssAttachResult = 5;
    EXPECT_EQ(initializeHal(*adapter), NDIS_STATUS_FAILURE);
    neighbours.bssAttachResult = 0;
    neighbours.chanListResult = Status::NoMemory;
    freeStationResources(*adapter, false);
    EXPECT_EQ(initializeHal(*adapter), NDIS_STATUS_FAILURE);
    ASSERT_EQ(neighbours.errors.size(), 3u);
    for (const ErrorLogEntry& e : neighbours.errors) {
        EXPECT_EQ(e.code, hardwareFailure);
        EXPECT_EQ(e.location, 45u);
    }
}

TEST_F(StationStart, FreeingTheStationReleasesTheScanListsAndTheirBuffers)
{
    start();
    auto withBuffers = [](SCAN_LIST& list) {
        list.count = 2;
        for (int i = 0; i < 2; ++i) {
            list.entries[i].savedIesLength = 40;
            list.entries[i].savedIes = static_cast<uint8_t*>(osMemAlloc(40));
        }
        list.order = static_cast<SCAN_CHAN_ORDER*>(osMemAlloc(scanChanOrderBytes(3)));
        list.order->capacity = 3;
    };
    auto* main = static_cast<SCAN_LIST*>(osMemAlloc(sizeof(SCAN_LIST)));
    std::memset(static_cast<void*>(main), 0, sizeof(SCAN_LIST));
    auto* background = static_cast<SCAN_LIST*>(osMemAlloc(sizeof(SCAN_LIST)));
    std::memset(static_cast<void*>(background), 0, sizeof(SCAN_LIST));
    withBuffers(*main);
    withBuffers(*background);
    background->mainList = main;
    adapter->scanList = background;
    withBuffers(adapter->cserv->scanList);
    adapter->cserv->bkChannelOrder = static_cast<SCAN_CHAN_ORDER*>(osMemAlloc(scanChanOrderBytes(2)));
    adapter->cserv->bkChannelOrder->capacity = 2;

    freeStationResources(*adapter, false);
    EXPECT_EQ(adapter->scanList, nullptr);
    EXPECT_EQ(adapter->cserv, nullptr);
    EXPECT_FALSE(adapter->smeCallbacks);
    EXPECT_EQ(os->ready, 0);
    // The fixture's end finds nothing left behind.
}

} // namespace
} // namespace zel::test

namespace zel::test {
namespace {

TEST_F(StationTest, CallbackTablesOfAnUnknownVersionOrWithoutMemoryAreRefused)
{
    STA_SME_CALLBACKS table{};
    table.version = 2;
    EXPECT_EQ(wlanSmeCallbacksRegister(*adapter, &table), Status::BadArgument);
    EXPECT_EQ(wlanSmeCallbacksRegister(*adapter, nullptr), Status::BadArgument);
    table.version = 1;
    neighbours.failAllocation = 1;
    EXPECT_EQ(wlanSmeCallbacksRegister(*adapter, &table), Status::NoMemoryForCopy);
    EXPECT_FALSE(adapter->smeCallbacks);
    EXPECT_EQ(wlanSmeCallbacksRegister(*adapter, &table), Status::Done);
    ASSERT_TRUE(adapter->smeCallbacks);
    EXPECT_EQ(adapter->smeCallbacks->version, 1u);
    wlanSmeCallbacksFree(*adapter);
    EXPECT_FALSE(adapter->smeCallbacks);
}

} // namespace
} // namespace zel::test
