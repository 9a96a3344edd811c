// The scan state machine: requests, the per-channel step and its dwell, the
// Probe Responses heard, completion.

#include <gtest/gtest.h>

#include "tests/wlan/scan/scan_rig.h"
#include "wlan/cserv/cserv_info.h"
#include "wlan/elements/info_element.h"
#include "wlan/mlme/join.h"
#include "wlan/mlme/mlme.h"
#include "wlan/scan/scan.h"
#include "wlan/scan/scan_list.h"

namespace zel::test {
namespace {

constexpr uint32_t activeDwell = 50;
constexpr uint32_t activeTimer = 105;
constexpr uint32_t passiveDwell = 105;
constexpr uint32_t passiveTimer = 105;

class Scan : public ::testing::Test, public ScanRig {
protected:
    Status request(SCAN_CHAN_ORDER* o, const SSID_LIST* ssids = nullptr, uint32_t type = 0)
    {
        return wlanScanRequest(adapter(), scanAnyBss, nullptr, ssids, type, o, activeDwell, activeTimer,
                               passiveDwell, passiveTimer, false);
    }
    void respond(const uint8_t* bssid, const Bytes& ies, int8_t rssi = 40)
    {
        AirFrame frame(probeResponseSubtype, bssid, 100, 0x0001, ies, rssi);
        wlanRecvProbeResponse(adapter(), &frame.desc);
    }
    SCAN_LIST& list() { return *adapter().scanList; }
    const Bytes rates = element(1, {0x82, 0x84, 0x8B, 0x96, 0x0C, 0x12});
    const uint8_t ap[6] = {0x02, 0, 0, 0, 0, 1};
};

TEST_F(Scan, AnActiveChannelIsProbedForEachSsidThenForAnyAndAPassiveOneIsNot)
{
    SSID_LIST ssids{};
    wlanSsidListAdd(ssids, reinterpret_cast<const uint8_t*>("home"), 4);
    wlanSsidListAdd(ssids, reinterpret_cast<const uint8_t*>("work"), 4);
    ASSERT_EQ(request(order({1, 3}), &ssids), Status::Done);
    EXPECT_EQ(scanLog.tuned, (std::vector<uint16_t>{2437}));
    EXPECT_EQ(scanLog.probes, (std::vector<std::string>{"home", "work", ""}));
    EXPECT_EQ(scanLog.timers, (std::vector<uint32_t>{activeTimer}));
    EXPECT_TRUE(own().operation & mlmeop::Scanning);

    world.nowMs += activeTimer;
    EXPECT_EQ(wlanScanStep(adapter(), 0), 0);
    EXPECT_EQ(scanLog.tuned.back(), 5260);
    EXPECT_EQ(scanLog.probes.size(), 3u);
    EXPECT_EQ(scanLog.timers.back(), passiveTimer);

    world.nowMs += passiveTimer;
    wlanScanStep(adapter(), 0);
    EXPECT_EQ(scanLog.confirms, 1u);
    EXPECT_EQ(scanLog.tuned.back(), 2412);  // home
    EXPECT_EQ(own().operation, 0u);
}

TEST_F(Scan, ARequestWhileAScanRunsIsBusyAndChangesNothing)
{
    ASSERT_EQ(request(order({0, 1})), Status::Done);
    SCAN_CHAN_ORDER* second = order({2});
    EXPECT_EQ(request(second), Status::Busy);
    EXPECT_EQ(list().order->count, 2);
    EXPECT_EQ(scanLog.tuned.size(), 1u);
    wlanScanChanListFree(second);
    // A fresh scan without channels is refused, and nothing is left behind.
    wlanScanAbort(adapter());
    list().restart = 1;
    SCAN_CHAN_ORDER* none = nullptr;
    EXPECT_EQ(request(none), Status::WrongState);
}

TEST_F(Scan, ARequestAfterAnAbortStartsAfreshOnItsOwnChannelsAndDwells)
{
    ASSERT_EQ(request(order({0, 1, 2})), Status::Done);
    world.nowMs += activeTimer;
    wlanScanStep(adapter(), 0);
    ASSERT_EQ(scanLog.tuned.back(), 2437);
    wlanScanAbort(adapter());
    EXPECT_EQ(scanLog.tuned.back(), 2412);  // home

    SCAN_CHAN_ORDER* next = order({0, 2});
    ASSERT_EQ(wlanScanRequest(adapter(), scanAnyBss, nullptr, nullptr, 0, next, 20, 30, 40, 40, false), Status::Done);
    EXPECT_EQ(next, nullptr);
    EXPECT_EQ(list().order->count, 2);
    EXPECT_EQ(list().channelIndex, 0u);
    EXPECT_EQ(scanLog.tuned.back(), 2412);
    EXPECT_EQ(scanLog.timers.back(), 30u);
}

TEST_F(Scan, AnOrderOfNoScanChannelsCompletesAtOnce)
{
    channels[0].flags.set(ChanFlag::NoScan);
    channels[1].flags.set(ChanFlag::NoScan);
    ASSERT_EQ(request(order({0, 1})), Status::Done);
    EXPECT_EQ(scanLog.confirms, 1u);
    EXPECT_TRUE(scanLog.timers.empty());
    EXPECT_EQ(own().operation, 0u);
}

TEST_F(Scan, AResponseEndsTheChannelOnceTheShortDwellIsAlmostOver)
{
    ASSERT_EQ(request(order({0, 1})), Status::Done);
    world.nowMs += activeDwell - 20;
    respond(ap, join({ssid("a"), rates}));
    EXPECT_EQ(scanLog.timers.back(), 20u);  // the rest of the dwell
    EXPECT_EQ(scanLog.tuned.size(), 1u);
    world.nowMs += 10;  // 10 ms left: the channel is done
    respond(ap, join({ssid("a"), rates}));
    EXPECT_EQ(scanLog.tuned.back(), 2437);
}

TEST_F(Scan, AStepLateAfterTheDwellMovesOnInsteadOfWaitingForDays)
{
    ASSERT_EQ(request(order({0, 1})), Status::Done);
    world.nowMs += activeTimer + 5;  // the timer ran late, past the whole dwell
    EXPECT_EQ(wlanScanStep(adapter(), 0), 0);
    EXPECT_EQ(scanLog.tuned.back(), 2437);
    EXPECT_EQ(scanLog.timers.back(), activeTimer);
}

TEST_F(Scan, AFullListTakesResponsesOfListedBssesOnly)
{
    ASSERT_EQ(request(order({0})), Status::Done);
    respond(ap, join({ssid("a"), rates}), 20);
    ASSERT_EQ(list().count, 1);
    list().entries[0].lastHeardMs = 0;
    for (uint32_t i = 1; i < scanListCapacity; ++i) {
        list().entries[i] = list().entries[0];
        list().entries[i].savedIes = nullptr;
        list().entries[i].savedIesLength = 0;
        list().entries[i].bssid[4] = static_cast<uint8_t>(i >> 8);
        list().entries[i].bssid[5] = static_cast<uint8_t>(i);
    }
    list().count = scanListCapacity;
    world.nowMs += 1;
    respond(ap, join({ssid("a"), rates}), 55);
    EXPECT_EQ(list().entries[0].rssi, 55);
    EXPECT_EQ(list().entries[0].lastHeardMs, world.nowMs);
    const uint8_t stranger[6] = {0x02, 0, 0, 0, 0x20, 0};
    respond(stranger, join({ssid("a"), rates}));
    EXPECT_EQ(list().count, scanListCapacity);
}

TEST_F(Scan, AnSsidListElementGivesOneEntryPerSsid)
{
    ASSERT_EQ(request(order({0})), Status::Done);
    const Bytes entries = {3,   0, 0, 0, 0, 0, 1, 'x', 0, 0, 0, 0, 0, 2, 'y', 'y',
                           0,   0, 0, 0, 0, 3, 'z', 'z', 'z'};
    Bytes body = {0x01};  // the SSID-list byte
    body.insert(body.end(), entries.begin(), entries.end());
    respond(ap, join({ssid("a"), rates, vendor(wifiOui, 5, body)}));
    EXPECT_EQ(list().count, 4);  // the frame's own SSID and three more
    for (uint32_t i = 0; i < list().count; ++i)
        EXPECT_EQ(0, std::memcmp(list().entries[i].bssid, ap, 6));

    // Length 7 with a count of 1: no room for the entry's head.
    const uint8_t other[6] = {0x02, 0, 0, 0, 0, 2};
    respond(other, join({ssid("b"), rates, vendor(wifiOui, 5, {0x01, 1, 0})}));
    EXPECT_EQ(list().count, 5);
}

TEST_F(Scan, CompletionConfirmsTheListThenEmptiesIt)
{
    ASSERT_EQ(request(order({0})), Status::Done);
    respond(ap, join({ssid("a"), rates}));
    world.nowMs += activeTimer;
    wlanScanStep(adapter(), 0);
    EXPECT_EQ(scanLog.confirms, 1u);
    EXPECT_EQ(scanLog.confirmedCount, 1u);
    EXPECT_EQ(scanLog.confirmedAborted, 0u);
    EXPECT_EQ(list().count, 0);

    ASSERT_EQ(request(order({0, 1})), Status::Done);
    wlanScanAbort(adapter());
    EXPECT_EQ(scanLog.confirms, 2u);
    EXPECT_EQ(scanLog.confirmedAborted, 1u);
}

TEST_F(Scan, TheOrderPutsTwoPointFourGigahertzFirstAndLeavesExcludedChannelsOut)
{
    WLAN_CHANNEL mixed[4] = {{.frequency = 5180, .flags = chan::Mode11a},
                             {.frequency = 2412, .flags = chan::Mode11g},
                             {.frequency = 5200, .flags = chan::Mode11a | ChanFlag::Excluded},
                             {.frequency = 2437, .flags = chan::Mode11g, .seen = 1}};
    WLAN_CHANNEL_LIST channelList{.count = 4, .channels = mixed, .capacity = 4};
    SCAN_CHAN_ORDER* o = nullptr;
    ASSERT_EQ(wlanInitScanList(adapter(), &channelList, o, false), Status::Done);
    ASSERT_EQ(o->count, 3);
    EXPECT_EQ(o->channels[0], &mixed[1]);
    EXPECT_EQ(o->channels[1], &mixed[3]);
    EXPECT_EQ(o->channels[2], &mixed[0]);
    wlanScanChanListFree(o);
    ASSERT_EQ(wlanInitScanList(adapter(), &channelList, o, true), Status::Done);
    EXPECT_EQ(o->count, 1);
    wlanScanChanListFree(o);
    EXPECT_EQ(wlanInitScanList(adapter(), nullptr, o, false), Status::Failed);
}

} // namespace
} // namespace zel::test

namespace zel::test {
namespace {

TEST_F(Scan, TheBackgroundOrderVisitsKnownBssesFirstAndEachChannelOnce)
{
    auto cserv = std::make_unique<CSERV_INFO>();
    adapter().cserv = cserv.get();
    SCAN_LIST& known = cserv->scanList;
    const struct {
        int channel;
        uint32_t trace;
        uint32_t ccx;
    } entries[] = {{0, 5, 0}, {2, 9, 0}, {3, 1, ccxKnownBss}, {2, 2, 0}};
    for (const auto& e : entries) {
        BSSDESCR& d = known.entries[known.count++];
        d.channel = &channels[e.channel];
        d.selectionTrace = e.trace;
        d.ccxMark = e.ccx;
    }
    EXPECT_EQ(wlanScanMode(adapter()), &channels[3]);
    const SCAN_CHAN_ORDER* o = cserv->bkChannelOrder;
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(o->count, 4);
    EXPECT_EQ(o->channels[0], &channels[3]);  // the CCX mark outranks any trace
    EXPECT_EQ(o->channels[1], &channels[2]);
    EXPECT_EQ(o->channels[2], &channels[0]);
    EXPECT_EQ(o->channels[3], &channels[1]);  // the rest in plain order
    wlanScanChanListFree(cserv->bkChannelOrder);
    adapter().cserv = nullptr;
}

} // namespace
} // namespace zel::test

namespace zel::test {
namespace {

TEST_F(Scan, APassiveChannelIsProbedOnlyOnceABeaconShowsABssAndItsDwellGrowsOnce)
{
    SSID_LIST ssids{};
    wlanSsidListAdd(ssids, reinterpret_cast<const uint8_t*>("home"), 4);
    ASSERT_EQ(request(order({3}), &ssids), Status::Done);
    EXPECT_TRUE(scanLog.probes.empty());
    EXPECT_EQ(list().currentDwell, passiveDwell);

    const Bytes ies = join({ssid("home"), rates, element(5, {0, 1, 0, 0})});
    for (int beacon = 0; beacon < 3; ++beacon) {
        AirFrame frame(beaconSubtype, ap, 100, 0x0001, ies);
        wlanRecvBeacon(adapter(), &frame.desc);
    }
    EXPECT_EQ(scanLog.probes, (std::vector<std::string>{"home", "home", "home"}));
    EXPECT_EQ(list().currentDwell, passiveDwell + passiveTimer);
    EXPECT_EQ(list().count, 1);
    EXPECT_EQ(channels[3].seen, 1);
    // A beacon without its TIM, or with an interval out of range, is not heard.
    for (const auto& [interval, body] : {std::pair{uint16_t{100}, join({ssid("x"), rates})},
                                         std::pair{uint16_t{19}, ies}}) {
        AirFrame frame(beaconSubtype, ap, interval, 0x0001, body);
        frame.bytes[21] = 0x77;  // another BSSID
        frame.desc.data = frame.bytes.data();
        wlanRecvBeacon(adapter(), &frame.desc);
    }
    EXPECT_EQ(list().count, 1);
}

} // namespace
} // namespace zel::test
