/*
 * Writes access points into the scan list by hand and checks which one cservSelectBss picks by
 * signal, SSID, privacy, channel load, hysteresis, preference, penalty and bad-AP status. A
 * successful selection moves the winner to index 0, so the tests read the index for success and
 * the last BSSID octet at the head for who won. Since entries change places, later steps address
 * them by their slot after the previous selection. The remaining tests cover what follows a
 * selection: lost beacons, requests refused at once, and the power vote of a background channel.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/dot11.h"
#include "ndis/adapter.h"
#include "ndis/os/os_memory.h"
#include "tests/system/system_bench.h"
#include "wlan/channel/channel.h"
#include "wlan/channel/channel_list.h"
#include "wlan/cserv/cserv.h"
#include "wlan/cserv/cserv_info.h"
#include "wlan/cserv/cserv_state.h"
#include "wlan/node/sib.h"
#include "wlan/power/power.h"
#include "wlan/scan/bss_descr.h"
#include "wlan/scan/scan_table.h"

namespace {

using systest::Host;

// Connection services of an adapter that came up on the bench, with a scan list
// the case writes. The poll is kept from scanning, so the list stays as written.
class Selection : public systest::SystemTest {
protected:
    void SetUp() override
    {
        SystemTest::SetUp();
        adapter_ = &bringUp();
        ASSERT_EQ(adapter_->status, NDIS_STATUS_SUCCESS);
        run([](zel::WLAN_DEV_INFO& a) {
            a.mediaStreamMode = 1;
            // Any scan under way ends before the list is emptied, so that it cannot add entries
            // behind the test's back.
            zel::cservScanAbort(a);
            a.cserv->scanList.count = 0;
            a.activeConfig.apStaTxPowerDelta = 6;
            a.activeConfig.ssidList = {};
            zel::wlanSsidListAdd(a.activeConfig.ssidList, reinterpret_cast<const uint8_t*>("home"), 4);
            a.cserv->connectSsids = a.activeConfig.ssidList;
        });
    }

    void TearDown() override
    {
        run([](zel::WLAN_DEV_INFO& a) {
            // The hand-made association and entries go before the halt, so the adapter does not
            // shut down with a link that was never set up over the air.
            a.pOwnSib->flags = {};
            a.cserv->scanList.count = 0;
        });
        host.halt(*adapter_);
        SystemTest::TearDown();
    }

    template <typename Body>
    void run(Body body)
    {
        ASSERT_TRUE(zelsim::runOnNdisThread([&] { body(ctx()); }));
    }

    zel::WLAN_DEV_INFO& ctx() { return *static_cast<zel::WLAN_DEV_INFO*>(adapter_->context()); }
    zel::SCAN_LIST& list() { return ctx().cserv->scanList; }

    // An 11g access point of the SSID "home" on the station's first channel.
    zel::BSSDESCR& add(uint8_t id, int32_t rssi)
    {
        // The reference returned names a slot, not an access point: once a selection reorders the
        // list, it may show another entry.
        zel::BSSDESCR& e = list().entries[list().count++];
        std::memset(static_cast<void*>(&e), 0, sizeof(e));
        const uint8_t bssid[6] = {0x02, 0, 0, 0, 0, id};
        std::memcpy(e.bssid, bssid, 6);
        e.ssid = {0, 4, {'h', 'o', 'm', 'e'}};
        e.type = zel::BssType::Infrastructure;
        e.channel = zel::wlanCurrentChannel(ctx());
        e.flags = zel::chan::Mode11g;
        e.rateTableIndex = static_cast<uint32_t>(zel::RateTableIndex::G);
        e.beaconInterval = 100;
        e.rateSet = {8, {0x82, 0x84, 0x8B, 0x96, 0x0C, 0x12, 0x18, 0x24}};
        e.rssi = rssi;
        return e;
    }

    int16_t select(const uint8_t* bssid = nullptr)
    {
        // A body that did not run reads as no selection.
        int16_t i = zel::cservNoSelection;
        run([&](zel::WLAN_DEV_INFO& a) {
            i = zel::cservSelectBss(a, &list(), 1, &a.activeConfig.ssidList, bssid, nullptr);
        });
        return i;
    }

    uint8_t headId() { return list().entries[0].bssid[5]; }

    // The station associated with the entry.
    void associateWith(const zel::BSSDESCR& e)
    {
        run([&](zel::WLAN_DEV_INFO& a) {
            // The station's own BSS is a copy, so later edits to the list entry do not reach it.
            // Tests that need both to agree must change both.
            std::memcpy(static_cast<void*>(a.pOwnBss), &e, sizeof(e));
            a.pOwnBss->savedIes = nullptr;
            a.pOwnSib->flags = zel::NodeFlag::Authenticated | zel::NodeFlag::Associated | zel::NodeFlag::Joined;
        });
    }

    Host::Adapter* adapter_ = nullptr;
};

// Entries 3 and 4 have the stronger signals, but one carries another SSID and the other asks for
// privacy. That leaves 30 against 20, and entry 2 wins.
TEST_F(Selection, TheStrongestCandidateMovesToTheHead)
{
    add(1, 20);
    add(2, 30);
    add(3, 40).ssid = {0, 5, {'o', 't', 'h', 'e', 'r'}};
    add(4, 50).capability = static_cast<uint16_t>(zel::dot11::Capability::Privacy);
    EXPECT_EQ(select(), 0);
    EXPECT_EQ(headId(), 2);
    EXPECT_GE(list().entries[0].selectionTrace, 256u);
}

TEST_F(Selection, EqualScoresGoToTheLessLoadedChannel)
{
    add(1, 40);
    add(2, 40);
    EXPECT_EQ(select(), 0);
    EXPECT_EQ(headId(), 1) << "without load elements the earlier entry wins";

    const uint8_t load[7] = {11, 5, 0, 0, 90, 0, 0};
    std::memcpy(list().entries[0].qbssLoad, load, sizeof(load));
    // Entry 1 kept the head, so entry 2 is still in slot 1. The two elements differ in byte 4
    // alone, 90 against 20, and the lower load wins.
    list().entries[1].qbssLoad[0] = 11;
    list().entries[1].qbssLoad[1] = 5;
    list().entries[1].qbssLoad[4] = 20;
    EXPECT_EQ(select(), 0);
    EXPECT_EQ(headId(), 2);
}

TEST_F(Selection, TheCurrentBssKeepsItsPlaceWithinTheHysteresis)
{
    // At 30 dB the current BSS is scored at 30 + 6 - 6 dB, a rival at 35 dB at
    // 35 - 6 - 6 dB.
    associateWith(add(1, 30));
    add(2, 35);
    EXPECT_EQ(select(), 0);
    EXPECT_EQ(headId(), 1);

    // The rival now scores 45 - 6 - 6 = 33 against the current BSS's 30; at 35 it had 23 and lost.
    list().entries[1].rssi = 45;
    EXPECT_EQ(select(), 0);
    EXPECT_EQ(headId(), 2);

    // A current BSS missing from the list fails the selection rather than choose
    // without hysteresis.
    list().count = 1;
    // The current BSS lost the head above, so cutting the list to one entry already drops it. The
    // new last octet makes the remaining entry one the station has not met.
    list().entries[0].bssid[5] = 9;
    EXPECT_EQ(select(), zel::cservNoSelection);
}

TEST_F(Selection, PreferenceAndPenaltyWeighTheScore)
{
    add(1, 60);
    // The signal of 5 would lose to 60 by itself; the preference decides.
    add(2, 5).preference = 17;
    EXPECT_EQ(select(), 0);
    EXPECT_EQ(headId(), 2) << "a preferred AP outscores any signal";

    list().count = 0;
    const uint32_t now = zel::osGetSystemUpTime();
    zel::BSSDESCR& penalised = add(1, 30);
    penalised.penalty = 1;
    // A quarter of 30 is 7.5, well below the rival's 20, so the stronger signal loses while the
    // penalty is this fresh.
    penalised.penaltyTime = now - 2000;
    add(2, 20);
    EXPECT_EQ(select(), 0);
    EXPECT_EQ(headId(), 2) << "2 s after its penalty an entry scores under a quarter";

    // The penalised entry moved to slot 1 when it lost, and the reference taken above now shows
    // the winner. An age of exactly the penalty period already counts as over: the entry wins on
    // its full 30 and its penalty is cleared.
    list().entries[1].penaltyTime = now - zel::cservPenaltyPeriodMs;
    EXPECT_EQ(select(), 0);
    EXPECT_EQ(headId(), 1);
    EXPECT_EQ(list().entries[0].penalty, 0);
}

// A selection that finds nothing still has an effect: it clears the bad mark of an entry that is
// not barred, so the same call succeeds the next time. An entry barred until a later time keeps
// its mark.
TEST_F(Selection, ABadEntryIsRetriedOnceNothingElseQualifies)
{
    zel::BSSDESCR& bad = add(1, 40);
    bad.status = zel::apstate::BadAp;
    zel::BSSDESCR& barred = add(2, 40);
    barred.status = zel::apstate::BadAp;
    barred.barredUntil = zel::osGetSystemUpTime() + 5000;

    EXPECT_EQ(select(), zel::cservNoSelection);
    EXPECT_EQ(list().entries[0].status, 0) << "not barred: cleared for the next selection";
    EXPECT_EQ(list().entries[1].status, zel::apstate::BadAp);
    EXPECT_EQ(select(), 0);
    EXPECT_EQ(headId(), 1);

    // By BSSID: a bad entry is refused once and cleared, then chosen.
    list().entries[0].status = zel::apstate::BadAp;
    const uint8_t bssid[6] = {0x02, 0, 0, 0, 0, 1};
    EXPECT_EQ(select(bssid), zel::cservNoSelection);
    EXPECT_EQ(select(bssid), 0);
}

TEST_F(Selection, AnOrdinaryLinkIsLostAtTheSecondMissWithoutABeacon)
{
    associateWith(add(1, 30));
    // Each call reports one round of missed beacons; the test moves beaconCount itself to say
    // whether any arrived in between.
    const auto miss = [&] { run([](zel::WLAN_DEV_INFO& a) { zel::cservBmissNotify(a); }); };
    miss();
    EXPECT_EQ(ctx().bmissCount, 1) << "the first miss only probes";
    EXPECT_EQ(list().count, 1u);

    ctx().pOwnSib->beaconCount += 3;
    miss();
    EXPECT_EQ(ctx().bmissCount, 1) << "beacons came in between: the count starts again";

    // beaconCount has not moved since the last miss, so this is the second in a row and the link
    // is given up: the counter returns to 0 and the entry goes.
    miss();
    EXPECT_EQ(ctx().bmissCount, 0);
    EXPECT_EQ(list().count, 0u) << "the lost BSS leaves the list";
}

TEST_F(Selection, ARequestTheMlmeRefusesAtOnceLeavesNothingOutstanding)
{
    associateWith(add(1, 30));
    run([](zel::WLAN_DEV_INFO& a) {
        // The MLME refuses to join a BSS that wants privacy the station does not invoke.
        constexpr auto privacy = static_cast<uint16_t>(zel::dot11::Capability::Privacy);
        a.activeConfig.privacyInvoked = 0;
        a.pOwnBss->capability |= privacy;
        // The own BSS is a copy of this entry, so the privacy bit has to be set in both places for
        // the refusal to hold whichever one a request reads.
        a.cserv->scanList.entries[0].capability |= privacy;
        a.pOwnSib->flags = zel::NodeFlag::Joined;
        EXPECT_NE(zel::cservAuthRequest(a), zel::Status::Accepted);
        // A refused request must not leave its operation marked as pending, as no completion will
        // come to clear it.
        EXPECT_EQ(a.cserv->operation, 0u);
        EXPECT_NE(zel::cservRejoin(a), zel::Status::Accepted);
        EXPECT_EQ(a.cserv->operation, 0u);
        a.pOwnSib->flags = {};
        // The join is tried without an association and towards a BSSID other than the station's
        // own, which still ends in 1.
        a.cserv->scanList.entries[0].bssid[5] = 7;
        EXPECT_NE(zel::cservJoinBss(a, a.cserv->scanList.entries[0]), zel::Status::Accepted);
        EXPECT_EQ(a.cserv->operation, 0u);
    });
}

TEST_F(Selection, ABackgroundChannelGivesBackTheVoteItTook)
{
    run([](zel::WLAN_DEV_INFO& a) {
        a.activeConfig.bkScanEnable = 1;
        // The count is compared with its value before the call, not with zero, since bring-up may
        // already hold votes at this level.
        const uint32_t held = a.power.levels[0].count;
        // Not associated: the station only stays awake for the channel. With no
        // channel to scan the vote goes back at once.
        EXPECT_EQ(zel::cservBkScanChannel(a, nullptr, 0), zel::Status::Done);
        EXPECT_EQ(a.power.levels[0].count, held);
        EXPECT_EQ(a.cserv->bkPowerChanged, 0);

        // The expectations above do not stop the body when they fail, so the vote count and the
        // scan flag are put right here before the adapter is halted.
        a.power.levels[0].count = held;
        a.cserv->bkActive = 0;
    });
}

} // namespace
