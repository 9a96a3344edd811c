// The scan lists: insert and refresh, the rules that keep better knowledge,
// aging, removal, copies and the merge of a background list.

#include <gtest/gtest.h>

#include <memory>

#include "tests/wlan/scan/scan_double.h"
#include "wlan/channel/channel.h"
#include "wlan/elements/info_element.h"
#include "wlan/scan/bss_descr.h"
#include "wlan/scan/scan_list.h"
#include "wlan/scan/scan_table.h"

namespace zel::test {
namespace {

class ScanList : public ::testing::Test {
protected:
    void SetUp() override
    {
        rig->adapter.activeConfig.pCurChannel = &channel;
        rig->adapter.activeConfig.beaconInterval = 100;
        rig->adapter.scanList = list.get();
    }
    void TearDown() override
    {
        wlanScanListReleaseBuffers(*list);
        EXPECT_EQ(world.liveAllocations, 0);
    }

    // What the receive path does with a frame: a descriptor, inserted, its
    // elements saved.
    void hear(const AirFrame& frame, bool probeResponse, bool keepRssi = false)
    {
        INFO_ELEMENT_SET set{};
        ieWalk(rig->adapter, set, frame.ies(), frame.iesLength());
        BssDescrPtr d = wlanBssDescrFromFrame(rig->adapter, frame.desc, set, probeResponse, false);
        ASSERT_TRUE(d);
        wlanScanListUpdate(rig->adapter, *d, *list, keepRssi);
        wlanScanListSaveIes(rig->adapter, *d, *list, frame.ies(), frame.iesLength());
    }
    static std::array<uint8_t, 6> mac(uint8_t last) { return {0x02, 0, 0, 0, 0, last}; }
    BSSDESCR* find(uint8_t last) { return wlanScanListFindBssFlags(*list, mac(last).data(), nullptr, chan::Mode11g); }

    std::unique_ptr<TablesAdapter> rig = std::make_unique<TablesAdapter>();
    std::unique_ptr<SCAN_LIST> list = std::make_unique<SCAN_LIST>();
    WLAN_CHANNEL channel{.frequency = 2437, .flags = chan::Mode11g};
    const Bytes rates = element(1, {0x82, 0x84, 0x8B, 0x96, 0x0C, 0x12, 0x18, 0x24});
};

TEST_F(ScanList, AFrameOfAListedBssRefreshesItsEntryAndKeepsWhatConnectionServicesMarked)
{
    const uint8_t ap[6] = {0x02, 0, 0, 0, 0, 1};
    hear(AirFrame(beaconSubtype, ap, 100, 0x0001, join({ssid("home"), rates}), 30), false);
    ASSERT_EQ(list->count, 1);
    list->entries[0].status = 0x10;
    list->entries[0].penalty = 1;
    world.nowMs += 500;
    hear(AirFrame(beaconSubtype, ap, 100, 0x0001, join({ssid("home"), rates}), 45), false);
    ASSERT_EQ(list->count, 1);
    EXPECT_EQ(list->entries[0].rssi, 45);
    EXPECT_EQ(list->entries[0].lastHeardMs, world.nowMs);
    EXPECT_EQ(list->entries[0].status, 0x10);
    EXPECT_EQ(list->entries[0].penalty, 1);
    // Heard on another channel, the entry keeps the signal of its own.
    hear(AirFrame(beaconSubtype, ap, 100, 0x0001, join({ssid("home"), rates}), 10), false, true);
    EXPECT_EQ(list->entries[0].rssi, 45);
}

TEST_F(ScanList, AFullListStillRefreshesTheBssItHolds)
{
    for (uint32_t i = 0; i < scanListCapacity; ++i) {
        BSSDESCR& e = list->entries[i];
        e.bssid[0] = 0x02;
        e.bssid[4] = static_cast<uint8_t>(i >> 8);
        e.bssid[5] = static_cast<uint8_t>(i);
        e.flags = chan::Mode11g;
        e.channel = &channel;
        e.ssid = {0, 1, {'x'}};
    }
    list->count = scanListCapacity;
    EXPECT_TRUE(wlanScanListIsFull(*list));
    const uint8_t listed[6] = {0x02, 0, 0, 0, 0x01, 0x2C};  // entry 300
    const uint8_t unknown[6] = {0x02, 0, 0, 0, 0x10, 0x00};
    world.nowMs = 9000;
    hear(AirFrame(probeResponseSubtype, listed, 100, 0x0001, join({ssid("x"), rates}), 33), true);
    hear(AirFrame(probeResponseSubtype, unknown, 100, 0x0001, join({ssid("x"), rates}), 33), true);
    EXPECT_EQ(list->count, scanListCapacity);
    EXPECT_EQ(list->entries[300].rssi, 33);
    EXPECT_EQ(list->entries[300].lastHeardMs, 9000u);
    EXPECT_NE(list->entries[300].savedIes, nullptr);
    EXPECT_EQ(wlanScanListFindBssFlags(*list, unknown, nullptr, chan::Mode11g), nullptr);
}

TEST_F(ScanList, AHiddenBssKeepsTheNameAndSecurityItAnsweredAProbeWith)
{
    wlanSsidListAdd(list->ssids, reinterpret_cast<const uint8_t*>("home"), 4);
    const uint8_t ap[6] = {0x02, 0, 0, 0, 0, 7};
    const Bytes rsn = element(48, {1, 0, 0x00, 0x0F, 0xAC, 4, 1, 0, 0x00, 0x0F, 0xAC, 4, 1, 0, 0x00, 0x0F, 0xAC, 2});
    hear(AirFrame(probeResponseSubtype, ap, 100, 0x0011, join({ssid("home"), rates, rsn})), true);
    const uint32_t savedLength = list->entries[0].savedIesLength;
    hear(AirFrame(beaconSubtype, ap, 100, 0x0001, join({element(0, {}), rates})), false);
    ASSERT_EQ(list->count, 1);
    const BSSDESCR& e = list->entries[0];
    EXPECT_EQ(e.ssid.length, 4);
    EXPECT_EQ(e.rsn[0], 48);
    EXPECT_TRUE(e.capability & 0x10);
    EXPECT_EQ(e.fromProbeResponse, 1);
    // The elements saved are the beacon's own, found by the name kept.
    EXPECT_NE(e.savedIesLength, savedLength);
}

TEST_F(ScanList, ABeaconWithoutThePasswordIdKeepsAPushButtonLearntLately)
{
    const uint8_t ap[6] = {0x02, 0, 0, 0, 0, 9};
    const Bytes pushButton = vendor(wifiOui, 4, {0x10, 0x4A, 0x00, 0x01, 0x10, 0x10, 0x12, 0x00, 0x02, 0x00, 0x04});
    const Bytes bare = vendor(wifiOui, 4, {0x10, 0x4A, 0x00, 0x01, 0x10});
    world.nowMs = 1'000'000;
    hear(AirFrame(probeResponseSubtype, ap, 100, 0x0001, join({ssid("w"), rates, pushButton})), true);
    ASSERT_EQ(list->entries[0].pushButton, 1);
    world.nowMs += 120'000;
    hear(AirFrame(beaconSubtype, ap, 100, 0x0001, join({ssid("w"), rates, bare})), false);
    EXPECT_EQ(list->entries[0].pushButton, 1);
    EXPECT_EQ(list->entries[0].wpsKept, 1);
    EXPECT_EQ(list->entries[0].wps[1], pushButton[1]);
    world.nowMs += 2'000;
    hear(AirFrame(beaconSubtype, ap, 100, 0x0001, join({ssid("w"), rates, bare})), false);
    EXPECT_EQ(list->entries[0].pushButton, 0);
    EXPECT_EQ(list->entries[0].wpsKept, 0);
}

TEST_F(ScanList, AgingKeepsTheCurrentBssAndItsPartner)
{
    for (uint8_t i = 1; i <= 3; ++i)
        hear(AirFrame(beaconSubtype, mac(i).data(), 100, 0x0001, join({ssid("a"), rates})), false);
    // Entries 1 and 2 are a Qz pair.
    for (BSSDESCR* e : {find(1), find(2)}) {
        e->qzPair = 1;
        std::memcpy(e->qzBaseBssid, mac(1).data(), 6);
        std::memcpy(e->qzBssid, mac(2).data(), 6);
    }
    find(2)->qzMark = 1;
    world.nowMs += 1;
    wlanScanListAge(*list, 0, mac(2).data(), world.nowMs);
    EXPECT_EQ(list->count, 2);
    EXPECT_NE(find(1), nullptr);
    EXPECT_NE(find(2), nullptr);
    EXPECT_EQ(find(3), nullptr);

    world.nowMs += 10'000;
    wlanScanListAge(*list, 10, nullptr, world.nowMs);
    EXPECT_EQ(list->count, 2);
    world.nowMs += 1;
    wlanScanListAge(*list, 10, nullptr, world.nowMs);
    EXPECT_EQ(list->count, 0);
}

TEST_F(ScanList, RemovalTakesTheQzPartnerToo)
{
    for (uint8_t i = 1; i <= 3; ++i)
        hear(AirFrame(beaconSubtype, mac(i).data(), 100, 0x0001, join({ssid("a"), rates})), false);
    find(1)->qzPair = 1;
    std::memcpy(find(1)->qzBssid, mac(3).data(), 6);
    wlanScanListRemove(*list, mac(1).data());
    EXPECT_EQ(list->count, 1);
    EXPECT_NE(find(2), nullptr);
}

TEST_F(ScanList, ACopyOwnsItsElementsAndAMergeBringsABackgroundListHome)
{
    hear(AirFrame(beaconSubtype, mac(1).data(), 100, 0x0001, join({ssid("a"), rates})), false);
    auto copy = std::make_unique<SCAN_LIST>();
    wlanScanListCopy(*list, *copy, 0);
    ASSERT_EQ(copy->count, 1);
    EXPECT_NE(copy->entries[0].savedIes, list->entries[0].savedIes);
    wlanScanListReleaseBuffers(*copy);

    auto* background = static_cast<SCAN_LIST*>(osMemAlloc(sizeof(SCAN_LIST)));
    std::memset(static_cast<void*>(background), 0, sizeof(SCAN_LIST));
    background->mainList = list.get();
    rig->adapter.scanList = background;
    hear(AirFrame(beaconSubtype, mac(2).data(), 100, 0x0001, join({ssid("b"), rates})), false);
    hear(AirFrame(beaconSubtype, mac(1).data(), 100, 0x0001, join({ssid("a"), rates}), 60), false);
    EXPECT_FALSE(wlanBkScanMerge(rig->adapter, true));
    EXPECT_EQ(rig->adapter.scanList, list.get());
    EXPECT_EQ(list->count, 2);
    EXPECT_EQ(find(1)->rssi, 60);
    EXPECT_NE(find(2)->savedIes, nullptr);
    EXPECT_EQ(list->restart, 1);
    EXPECT_TRUE(wlanBkScanMerge(rig->adapter, false));
}

// The scan confirm hands the entries of the scan's list to connection services'
// list: each list keeps its own copy of the elements, also when the BSS was
// listed already, and nothing is lost or freed twice.
TEST_F(ScanList, AnEntryOfAnotherListRefreshesAListedBssAndBothKeepTheirElements)
{
    hear(AirFrame(beaconSubtype, mac(1).data(), 100, 0x0001, join({ssid("a"), rates})), false);
    auto listed = std::make_unique<SCAN_LIST>();
    for (int round = 0; round < 2; ++round) {
        BSSDESCR& entry = list->entries[0];
        wlanScanListUpdate(rig->adapter, entry, *listed, false);
        wlanScanListSaveIes(rig->adapter, entry, *listed, entry.savedIes, entry.savedIesLength);
        ASSERT_EQ(listed->count, 1);
        ASSERT_NE(entry.savedIes, nullptr);
        ASSERT_NE(listed->entries[0].savedIes, nullptr);
        EXPECT_NE(listed->entries[0].savedIes, entry.savedIes);
        EXPECT_EQ(listed->entries[0].savedIesLength, entry.savedIesLength);
    }
    wlanScanListReleaseBuffers(*listed);
}

} // namespace
} // namespace zel::test
