// Joining, the Beacons of the joined BSS, starting a BSS and leaving, around
// the double of what they call.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ndis/config/config_block.h"
#include "tests/wlan/mlme/join_double.h"
#include "wlan/elements/info_element.h"
#include "wlan/mlme/join.h"
#include "wlan/mlme/join_complete.h"
#include "wlan/mlme/mlme.h"

namespace zel::test {
namespace {

using ::testing::ElementsAre;

constexpr uint16_t ess = static_cast<uint16_t>(dot11::Capability::Ess);
constexpr uint16_t ibss = static_cast<uint16_t>(dot11::Capability::Ibss);
constexpr uint16_t privacy = static_cast<uint16_t>(dot11::Capability::Privacy);

const Bytes ssidHome{0, 4, 'h', 'o', 'm', 'e'};
const Bytes tim{5, 4, 0, 1, 0, 0};
const Bytes rates11b{1, 4, 0x82, 0x84, 0x8b, 0x96};

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

INFO_ELEMENT_SET walk(WLAN_DEV_INFO& adapter, const Received& frame)
{
    INFO_ELEMENT_SET set{};
    ieWalk(adapter, set, frame.bytes.data() + beaconFixedEnd, frame.bytes.size() - beaconFixedEnd);
    return set;
}

bool has(const std::string& what)
{
    return std::find(world.calls.begin(), world.calls.end(), what) != world.calls.end();
}

class Join : public ::testing::Test, public JoinStation {
protected:
    // Joined to an infrastructure BSS and waiting for its Beacon.
    void joinWaiting(WLAN_CHANNEL& channel)
    {
        BSSDESCR d = infrastructureBss(channel);
        ASSERT_EQ(wlanJoinBss(adapter, &d, 300), Status::Done);
        world.calls.clear();
    }

    int complete(const Bytes& frame)
    {
        Received rx(frame);
        return wlanJoinComplete(adapter, &rx.desc, walk(adapter, rx));
    }

    bool beacon(const Bytes& frame)
    {
        Received rx(frame);
        return wlanBeaconLinkUpdate(adapter, &rx.desc, walk(adapter, rx));
    }
};

TEST_F(Join, APrivacyMismatchIsRefusedBeforeAnythingIsTuned)
{
    BSSDESCR d = infrastructureBss(channels[0]);
    d.capability |= privacy;
    EXPECT_EQ(wlanJoinBss(adapter, &d, 300), Status::BadArgument);
    EXPECT_TRUE(world.calls.empty());
    EXPECT_EQ(adapter.pOwnBss, nullptr);
}

TEST_F(Join, TunesCopiesTheDescriptorProbesAndArmsTheTimer)
{
    BSSDESCR d = infrastructureBss(channels[1]);
    // Tuning away from the old home channel leaves the change under way.
    adapter.chanChangeInProgress = 1;
    EXPECT_EQ(wlanJoinBss(adapter, &d, 300), Status::Done);
    EXPECT_THAT(world.calls, ElementsAre("cwmState 2", "vapJoin 238 0", "setChannel 5180", "probe 238", "timer join 300"));
    EXPECT_EQ(adapter.chanChangeInProgress, 0u);
    ASSERT_NE(adapter.pOwnBss, nullptr);
    EXPECT_EQ(std::memcmp(adapter.pOwnBss->bssid, d.bssid, 6), 0);
    EXPECT_EQ(adapter.activeConfig.pHomeChannel, &channels[1]);
    EXPECT_EQ(own.operation, mlmeop::JoinAwaitsBeacon);
}

TEST_F(Join, APassiveChannelIsNotProbedAndAFailedTuneIsRefused)
{
    channels[1].flags.set(ChanFlag::Passive);
    BSSDESCR d = infrastructureBss(channels[1]);
    EXPECT_EQ(wlanJoinBss(adapter, &d, 300), Status::Done);
    EXPECT_FALSE(has("probe 238"));

    world.channelFails = true;
    own.operation = 0;
    EXPECT_EQ(wlanJoinBss(adapter, &d, 300), Status::BadArgument);
    EXPECT_EQ(own.operation, 0u);
}

// A 2 GHz BSS is joined in its own modulation, as far as the settings allow.
TEST_F(Join, TheModulationOnTwoPointFourGigahertzFollowsTheBss)
{
    struct Case {
        RateTableIndex table;
        WlanModes netBand;
        Flags<ChanFlag> channelFlags;
        Flags<ChanFlag> expected;
    };
    const Case cases[] = {
        {RateTableIndex::B, WlanMode::B | WlanMode::G, chan::Mode11g, chan::Mode11b},
        {RateTableIndex::B, WlanMode::G, chan::Mode11g, chan::Mode11g},
        {RateTableIndex::G, WlanMode::B | WlanMode::G, chan::Mode11b, chan::Mode11g},
        {RateTableIndex::G, WlanMode::B | WlanMode::G, chan::ModeKelvo11g, chan::ModeKelvo11g},
        {RateTableIndex::B, WlanMode::B, chan::Mode11g, chan::Mode11g},
    };
    for (const Case& c : cases) {
        channels[0].flags = c.channelFlags;
        adapter.activeConfig.NetBand = c.netBand;
        BSSDESCR d = infrastructureBss(channels[0]);
        d.rateTableIndex = static_cast<uint32_t>(c.table);
        ASSERT_EQ(wlanJoinBss(adapter, &d, 300), Status::Done);
        EXPECT_EQ(channels[0].flags, c.expected) << static_cast<int>(c.table) << " " << c.netBand.bits();
    }
}

TEST_F(Join, TheBssBeaconCompletesTheJoinWithTheAccessPointsNode)
{
    joinWaiting(channels[1]);
    adapter.activeConfig.WmmEnabled = 1;
    const Bytes wmm{221, 7, 0x00, 0x50, 0xF2, 2, 0, 1, 0};
    const Bytes htInfo = [] {
        Bytes e(24, 0);
        e[0] = 61;
        e[1] = 22;
        e[3] = 0x04;  // any channel width
        return e;
    }();
    std::memcpy(adapter.pOwnBss->htInfo, htInfo.data(), htInfo.size());
    EXPECT_EQ(complete(beaconFrame(peerMac(), peerMac(), 7, ess, cat({ssidHome, rates11b, tim, wmm}))), 0);
    EXPECT_TRUE(own.flags.all(NodeFlag::Joined));
    EXPECT_EQ(own.operation, 0u);
    EXPECT_EQ(own.beaconTsf, 7u);
    EXPECT_TRUE(peer.flags.all(NodeFlag::PeerNode));
    EXPECT_EQ(peer.peerRole, 1u);
    EXPECT_EQ(peer.qosNode, 1);
    EXPECT_EQ(peer.chanWidth40, 1);
    // The 11b rates of the beacon that the BSS context holds, with their basic marks.
    EXPECT_EQ(peer.rateSet.count, 4);
    EXPECT_EQ(peer.rateSet.rates[0], 0x82);
    EXPECT_THAT(world.calls, ElementsAre("timerCancel", "joinConfirm 0"));
}

TEST_F(Join, AFrameOfAnotherBssOrWithoutEssLeavesTheJoinWaiting)
{
    joinWaiting(channels[0]);
    const Bytes other{0x02, 1, 2, 3, 4, 5};
    EXPECT_EQ(complete(beaconFrame(other, other, 7, ess, cat({ssidHome, tim}))), -1);
    EXPECT_EQ(complete(beaconFrame(peerMac(), peerMac(), 7, ibss, cat({ssidHome}))), -1);
    EXPECT_FALSE(own.flags.all(NodeFlag::Joined));
    EXPECT_EQ(own.operation, mlmeop::JoinAwaitsBeacon);
    EXPECT_TRUE(world.calls.empty());
}

TEST_F(Join, AChannelSwitchToAnotherChannelTakesTheLinkDown)
{
    joinWaiting(channels[0]);
    own.flags.set(NodeFlag::Joined);
    const Bytes toSame{37, 3, 1, 6, 5};  // channel 6 is 2437 MHz
    EXPECT_FALSE(beacon(beaconFrame(peerMac(), peerMac(), 1, ess, cat({ssidHome, tim, toSame}))));
    EXPECT_FALSE(has("linkDown 1"));
    EXPECT_EQ(channels[0].quiet, 0);

    const Bytes toEleven{37, 3, 1, 11, 5};
    EXPECT_TRUE(beacon(beaconFrame(peerMac(), peerMac(), 2, ess, cat({ssidHome, tim, toEleven}))));
    EXPECT_TRUE(has("linkDown 1"));
    EXPECT_EQ(channels[0].quiet, 1);
}

TEST_F(Join, ABeaconOfTheBssHeardOnAnotherChannelTellsConnectionServices)
{
    joinWaiting(channels[0]);
    own.flags.set(NodeFlag::Joined);
    world.dsChannelOk = false;
    EXPECT_TRUE(beacon(beaconFrame(peerMac(), peerMac(), 3, ess, cat({ssidHome, tim}))));
    EXPECT_TRUE(has("formerBssLost"));
    EXPECT_EQ(own.beaconCount, 1u);
    EXPECT_EQ(own.beaconTsf, 0u);
}

// Without WMM, a Cisco access point's parameters reprogram the queues when their
// count changes; the maker's parameters, when the station reads them, come first.
TEST_F(Join, TheCiscoApParametersReprogramTheQueuesWhenTheyChange)
{
    joinWaiting(channels[0]);
    own.flags.set(NodeFlag::Authenticated | NodeFlag::Associated | NodeFlag::Joined);
    const auto ciscoAp = [](uint8_t qosInfo) {
        Bytes e{221, 22, 0x00, 0x40, 0x96, 4, 0, qosInfo};
        e.resize(2 + 22, 0x11);
        return e;
    };
    const auto send = [&](const Bytes& elements) {
        world.calls.clear();
        EXPECT_FALSE(beacon(beaconFrame(peerMac(), peerMac(), 1, ess, cat({ssidHome, tim, elements}))));
    };
    send(ciscoAp(1));
    EXPECT_TRUE(has("ccxApIe"));
    EXPECT_TRUE(has("acParams"));
    EXPECT_TRUE(has("txqFromWmm"));
    send(ciscoAp(1));
    EXPECT_TRUE(has("ccxApIe"));
    EXPECT_FALSE(has("acParams"));
    send(ciscoAp(2));
    EXPECT_TRUE(has("acParams"));

    adapter.activeConfig.fenix = 0x20;
    const Bytes makerParams{221, 6, 0x02, 0x5A, 0x4C, 2, 1, 1};
    send(cat({makerParams, ciscoAp(3)}));
    EXPECT_FALSE(has("ccxApIe"));
}

TEST_F(Join, ProtectionFollowsTheErpElementOnlyWhenTheSettingSaysSo)
{
    adapter.pOwnBss = static_cast<BSSDESCR*>(std::calloc(1, sizeof(BSSDESCR)));
    adapter.pOwnBss->type = BssType::Infrastructure;
    struct Case {
        uint8_t modeCts;
        uint8_t erpByte;
        uint8_t protection;
        uint8_t barker;
    };
    const Case cases[] = {{2, 0x02, 1, 0}, {2, 0x04, 0, 1}, {1, 0x00, 1, 0}, {0, 0x06, 0, 1}};
    for (const Case& c : cases) {
        adapter.activeConfig.modeCTS = c.modeCts;
        const uint8_t erp[] = {42, 1, c.erpByte};
        wlanErpParse(adapter, erp);
        EXPECT_EQ(adapter.ctsMode, c.protection) << int(c.modeCts) << " " << int(c.erpByte);
        EXPECT_EQ(adapter.barkerPreamble, c.barker);
    }
    adapter.ctsMode = 7;
    wlanErpParse(adapter, nullptr);
    EXPECT_EQ(adapter.ctsMode, 7);
}

TEST_F(Join, ThePowerSaveBeaconTimeIsTheSleepTimeInTimeUnits)
{
    adapter.activeConfig.SleepMode = 0;
    adapter.activeConfig.SleepTimePerf = 100;
    adapter.activeConfig.SleepTimePwrSave = 300;
    wlanBeaconPowerSync(adapter, nullptr);
    EXPECT_EQ(adapter.power.beaconIntervalTu, 97u);
    adapter.activeConfig.SleepMode = 1;
    adapter.power.beaconWakeHeld = 1;
    Received rx(beaconFrame(peerMac(), peerMac(), uint64_t{5} << 10, ess, {}));
    wlanBeaconPowerSync(adapter, &rx.desc);
    EXPECT_EQ(adapter.power.beaconIntervalTu, 292u);
    EXPECT_EQ(adapter.power.tuCounter, 5u);
    EXPECT_EQ(adapter.power.beaconWakeHeld, 0);
    EXPECT_TRUE(has("powerSet 0 1"));
}

// Joining an independent BSS whose keys changed installs them and leaves the
// station's management frames unprotected.
TEST_F(Join, AnIbssJoinWithPendingKeysInstallsThemAndDropsProtection)
{
    BSSDESCR d = infrastructureBss(channels[0]);
    d.type = BssType::Independent;
    d.capability = ibss;
    ASSERT_EQ(wlanJoinBss(adapter, &d, 300), Status::Done);
    own.securityPending = 1;
    own.mgtProtection = 1;
    EXPECT_EQ(complete(beaconFrame(peerMac(), peerMac(), 7, ibss, cat({ssidHome, rates11b}))), 0);
    EXPECT_TRUE(own.flags.all(NodeFlag::Joined));
    EXPECT_EQ(own.securityPending, 0);
    EXPECT_EQ(own.mgtProtection, 0);
}

class Ibss : public Join {
protected:
    // An independent BSS started on 2437 MHz with the 11g rates of the context.
    void start(uint32_t type = 2)
    {
        BSSDESCR d{};
        d.channel = &channels[0];
        d.type = static_cast<BssType>(type);
        d.capability = ibss;
        d.beaconInterval = 100;
        d.ssid = {0, 4, {'h', 'o', 'm', 'e'}};
        const uint8_t bssid[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
        std::memcpy(d.bssid, bssid, 6);
        d.ibssParams[0] = 6;
        d.ibssParams[1] = 2;
        d.extendedRates[0] = 50;
        d.extendedRates[1] = 1;
        d.extendedRates[2] = 0x6c;
        ASSERT_EQ(wlanStartBss(adapter, &d), Status::Done);
    }
};

TEST_F(Ibss, EitherBssTypeStartsAnIndependentBssWithItsRatesAndNoAidTaken)
{
    adapter.activeConfig.AdhocBand = 0;
    start(3);
    const BSSDESCR& d = *adapter.pOwnBss;
    EXPECT_EQ(d.type, BssType::Independent);
    EXPECT_EQ(d.capability & (ess | ibss), ibss);
    EXPECT_EQ(bss.aidBitmap[0], 0x01);
    EXPECT_EQ(bss.stationCount, 0u);
    EXPECT_EQ(adapter.activeConfig.ssidList.count, 1u);
    EXPECT_EQ(d.dsParams[2], 6);
    EXPECT_EQ(d.supportedRates[1], 12);
    EXPECT_EQ(d.extendedRates[1], 0);
    EXPECT_TRUE(own.flags.all(NodeFlag::Joined));
    EXPECT_THAT(world.calls, ElementsAre("bssReinit 2", "vapJoin 85 0", "setChannel 2437", "vapUp 85 16",
                                         "startConfirm 0"));
}

TEST_F(Ibss, AFailedSecuritySetUpLeavesTheStationNotJoinedAndUnconfirmed)
{
    own.securityPending = 1;
    world.securityFails = true;
    BSSDESCR d{};
    d.channel = &channels[0];
    d.type = BssType::Independent;
    d.capability = ibss;
    EXPECT_EQ(wlanStartBss(adapter, &d), Status::WrongState);
    EXPECT_FALSE(own.flags.any(NodeFlag::Joined));
    EXPECT_FALSE(has("startConfirm 0"));
}

TEST_F(Ibss, AnotherIbssOfTheSameNameIsMergedUnlessItsTimerIsBehind)
{
    start();
    world.calls.clear();
    const Bytes other{0x02, 9, 9, 9, 9, 9};
    world.deviceTsf = 5000;
    EXPECT_TRUE(beacon(beaconFrame(other, other, 4999, ibss, cat({ssidHome, rates11b}))));
    EXPECT_EQ(adapter.pOwnBss->bssid[5], 0x55);
    EXPECT_TRUE(world.calls.empty());

    // The station's own BSS, heard while the radio is tuned to the other band,
    // is not another BSS to merge with.
    const Bytes ownBssid(adapter.pOwnBss->bssid, adapter.pOwnBss->bssid + 6);
    adapter.activeConfig.pCurChannel = &channels[1];
    EXPECT_FALSE(beacon(beaconFrame(ownBssid, other, 6000, ibss, cat({ssidHome, rates11b}), 200)));
    EXPECT_EQ(adapter.pOwnBss->beaconInterval, 100);
    EXPECT_TRUE(world.calls.empty());
    adapter.activeConfig.pCurChannel = &channels[0];

    EXPECT_FALSE(beacon(beaconFrame(other, other, 5000, ibss, cat({ssidHome, rates11b, Bytes{6, 2, 7, 0}}), 200)));
    EXPECT_EQ(adapter.pOwnBss->bssid[5], 9);
    EXPECT_EQ(bss.bssid[5], 9);
    EXPECT_EQ(adapter.pOwnBss->beaconInterval, 200);
    EXPECT_EQ(adapter.activeConfig.atimWindow, 7);
    EXPECT_EQ(bss.rateSet.count, 4);  // what both BSSs offer
    EXPECT_THAT(world.calls, ElementsAre("vapDown", "vapJoin 9 0", "vapUp 9 16"));
}

TEST_F(Ibss, ABeaconOfThePeerKeepsTheLinkUpAndReleasesTheBeaconWake)
{
    start();
    world.calls.clear();
    adapter.power.beaconWakeHeld = 1;
    std::memcpy(peer.mac, adapter.pOwnBss->bssid, 6);
    peer.mac[5] = 0x77;
    peer.flags = {};
    const Bytes bssid(adapter.pOwnBss->bssid, adapter.pOwnBss->bssid + 6);
    EXPECT_FALSE(beacon(beaconFrame(bssid, peerMac(), 11, ibss, cat({ssidHome, rates11b}))));
    EXPECT_THAT(world.calls, ElementsAre("powerSet 0 1", "beaconSync", "linkUp"));
    // The peer is the sender, whose address is not the BSSID.
    EXPECT_TRUE(peer.flags.all(NodeFlag::PeerNode));
    EXPECT_EQ(peer.beaconTsf, 11u);
    EXPECT_EQ(own.beaconCount, 1u);
}

// An ad hoc HT peer's HT elements are read in the form the station's own beacons
// carry them, as the merge reads them.
TEST_F(Ibss, APeersHtElementsAreTakenInTheFormTheSettingSelects)
{
    adapter.activeConfig.htAdhocEnable = 1;
    adapter.activeConfig.AdhocBand = 3;
    start();
    adapter.pOwnBss->adhocHt = 1;
    peer.mac[5] = 0x77;
    const Bytes bssid(adapter.pOwnBss->bssid, adapter.pOwnBss->bssid + 6);
    Bytes preHtCap(2 + 26, 0);
    preHtCap[0] = 51;
    preHtCap[1] = 26;
    Bytes preHtInfo(2 + 22, 0);
    preHtInfo[0] = 52;
    preHtInfo[1] = 22;
    for (const uint8_t vendor : {1, 0}) {
        world.calls.clear();
        peer.rateSet = {};
        adapter.activeConfig.htVendorIeEnable = vendor;
        EXPECT_FALSE(beacon(beaconFrame(bssid, peerMac(), 11, ibss, cat({ssidHome, rates11b, preHtCap, preHtInfo}))));
        EXPECT_EQ(has("htIesStore"), vendor == 0) << int(vendor);
        EXPECT_EQ(peer.rateSet.count, 4);
    }
}

TEST_F(Ibss, LeavingDeauthenticatesOnlyWhenTheLinkStillStands)
{
    start();
    own.flags.set(NodeFlag::Authenticated | NodeFlag::Associated);
    for (const uint32_t linkGone : {1u, 0u}) {
        world.calls.clear();
        own.flags.set(NodeFlag::Authenticated);
        wlanLeaveBss(adapter, linkGone);
        EXPECT_THAT(world.calls, ElementsAre("deauth 85 3 " + std::to_string(linkGone ? 0 : 1), "chipReset 1 1",
                                             "leaveConfirm"));
        EXPECT_FALSE(own.flags.any(NodeFlag::Authenticated | NodeFlag::Associated | NodeFlag::Joined));
    }
}

TEST_F(Ibss, TheBeaconCarriesTheIbssElementsAndTheKelvoMarkWhereTheChannelAllows)
{
    start();
    adapter.activeConfig.fenix = 0x02;
    world.deviceModes = WlanMode::KelvoG;
    const uint8_t caps[] = {221, 9, 0x02, 0x5A, 0x4C, 1, 1, 0, 0, 0, 0};
    std::memcpy(adapter.pOwnBss->makerCaps, caps, sizeof caps);
    const uint8_t erp[] = {42, 1, 0};
    std::memcpy(adapter.pOwnBss->erp, erp, sizeof erp);

    NBUF_DESC* frame = wlanBeaconSetup(adapter);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(adapter.pOwnBss->makerCaps[8] & 0x01, 0x01);
    const Bytes sent(frame->data, frame->data + nbuf::segLen(*frame));
    // Header, fixed fields, SSID, 8 rates, DS Parameter Set, IBSS Parameter Set;
    // no ERP or Extended Supported Rates outside 11g.
    EXPECT_EQ(sent.size(), beaconFixedEnd + 6 + 10 + 3 + 4);
    EXPECT_EQ(sent[beaconFixedEnd + 6 + 10], 3);
    EXPECT_EQ(sent[beaconFixedEnd + 6 + 10 + 3], 6);

    channels[0].frequency = 2412;
    ASSERT_NE(wlanBeaconSetup(adapter), nullptr);
    EXPECT_EQ(adapter.pOwnBss->makerCaps[8] & 0x01, 0);
}

} // namespace
} // namespace zel::test
