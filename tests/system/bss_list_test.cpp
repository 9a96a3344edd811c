// What a supplicant finds when it scans through NDIS, on airs built to make
// the scan work: both bands, a hidden network, a passive channel, more access
// points than the list holds, and one that goes away.

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "ndis/adapter.h"
#include "sim/air/access_point.h"
#include "sim/air/default_air.h"
#include "sim/host/bss_list.h"
#include "sim/host/wireless_config.h"
#include "system_bench.h"
#include "wlan/cserv/cserv_info.h"
#include "wlan/scan/scan_table.h"

namespace {

using namespace systest;
using zelsim::BssEntry;
using zelsim::BssSecurity;
using zelsim::air::AccessPoint;
using zelsim::air::AccessPointConfig;
using zelsim::air::AirFrame;
using zelsim::air::Mac;
using zelsim::air::Subtype;

class BssList : public SystemTest {
protected:
    // A dual-band board, so that both bands are scanned; by default of the
    // board's own regulatory pair.
    Host::Adapter& bringUpDualBand(uint16_t regulatoryCode = 0x10)
    {
        EXPECT_EQ(host.driverEntry(), STATUS_SUCCESS);
        zelsim::adapter(0).registers().setEeprom(
            zelsim::EepromBuilder{}
                .macAddress(boardAddress(0))
                .bands(zelsim::eeprom1::bands2GHz | zelsim::eeprom1::bands5GHz)
                .le16(zelsim::eeprom1::regDomain1, regulatoryCode)
                .words());
        Host::Adapter& adapter = host.initialize({NdisMedium802_3}, 0);
        EXPECT_EQ(adapter.status, NDIS_STATUS_SUCCESS);
        return adapter;
    }

    static zel::WLAN_DEV_INFO& context(Host::Adapter& adapter)
    {
        return *static_cast<zel::WLAN_DEV_INFO*>(adapter.context());
    }

    // The BSSIDs connection services list, in their order.
    static std::vector<Mac> listed(Host::Adapter& adapter)
    {
        std::vector<Mac> out;
        const zel::SCAN_LIST& list = context(adapter).cserv->scanList;
        for (uint32_t i = 0; i < list.count; ++i) {
            Mac m{};
            std::copy(std::begin(list.entries[i].bssid), std::end(list.entries[i].bssid), m.begin());
            out.push_back(m);
        }
        return out;
    }

    static const BssEntry* find(const zelsim::BssList& list, const Mac& bssid)
    {
        const auto it = std::find_if(list.entries.begin(), list.entries.end(),
                                     [&](const BssEntry& e) { return e.bssid == bssid; });
        return it == list.entries.end() ? nullptr : &*it;
    }

    // Frames the station sent of `subtype` on `frequency` in [from, to).
    std::vector<const AirFrame*> sent(Subtype subtype, uint16_t frequency, int64_t from = 0,
                                      int64_t to = INT64_MAX)
    {
        const Mac own = zelsim::adapter(0).stationAddress();
        return zelsim::air::air().framesBetween(from, to, [&](const AirFrame& f) {
            const auto h = zelsim::air::parseHeader(f.bytes);
            return h && h->hasAddr2 && h->addr2 == own && zelsim::air::isManagement(*h, subtype) &&
                   f.channel.frequency == frequency;
        });
    }

    // The SSID a Probe Request asks for.
    static std::string probedSsid(const AirFrame& frame)
    {
        const auto body = std::span(frame.bytes).subspan(zelsim::air::managementHeaderSize);
        const auto elements = zelsim::air::parseElements(body);
        if (!elements)
            return "?";
        const auto* ssid = zelsim::air::findElement(*elements, 0);
        return ssid ? std::string(ssid->body.begin(), ssid->body.end()) : "?";
    }
};

// The main job's air: a WPA2 network with HT on channel 6, an open 11g one on
// channel 1, a WPA one at 40 MHz on channel 36 and two WEP ones on channels 1
// and 6, each reported as the air has it.
TEST_F(BssList, TheMainJobsAccessPointsOnBothBandsAreListedAsTheyAre)
{
    const auto configs = zelsim::air::defaultAccessPoints();
    for (const AccessPointConfig& ap : configs)
        zelsim::air::addAccessPoint(ap);
    Host::Adapter& adapter = bringUpDualBand();
    const auto scan = zelsim::scanThroughNdis(host, adapter);
    ASSERT_EQ(scan.scanStatus, NDIS_STATUS_SUCCESS);
    ASSERT_EQ(scan.listStatus, NDIS_STATUS_SUCCESS);
    ASSERT_TRUE(scan.list.error.empty()) << scan.list.error;
    ASSERT_EQ(scan.list.entries.size(), configs.size());

    struct Expected {
        unsigned channel;
        BssSecurity security;
        bool ht;
        uint32_t networkType; // 3 OFDM at 2.4 GHz, 2 at 5 GHz
    };
    const std::map<std::string, Expected> expected = {
        {"home", {6, BssSecurity::Wpa2Psk, true, 3}},
        {"cafe", {1, BssSecurity::Open, false, 3}},
        {"office", {36, BssSecurity::WpaPsk, true, 2}},
        {"attic", {1, BssSecurity::Wep, false, 3}},
        {"garage", {6, BssSecurity::Wep, false, 3}},
    };
    for (const AccessPointConfig& ap : configs) {
        SCOPED_TRACE(ap.ssid);
        const BssEntry* e = find(scan.list, ap.bssid);
        ASSERT_NE(e, nullptr);
        const Expected& want = expected.at(ap.ssid);
        EXPECT_EQ(e->ssid, ap.ssid);
        EXPECT_EQ(e->channel(), want.channel);
        EXPECT_EQ(e->security(), want.security);
        EXPECT_EQ(e->ht(), want.ht);
        EXPECT_EQ(e->networkType, want.networkType);
        EXPECT_EQ(e->infrastructure, 1u);
        EXPECT_EQ(e->beaconPeriod, ap.beaconInterval);
        EXPECT_NEAR(e->rssi, ap.signal, 3);
    }
    host.halt(adapter);
}

// A network that beacons without its name answers only a Probe Request that
// names it: the station sends one once the supplicant asks for that SSID, and
// the list then names the network, which the station joins.
TEST_F(BssList, AHiddenSsidIsFoundOnlyByADirectedProbe)
{
    AccessPoint& hidden = zelsim::air::addAccessPoint(
        {.bssid = {0x02, 0x5a, 0, 0, 0, 0x0b}, .ssid = "backroom", .hidden = true, .channel = {2462}});
    Host::Adapter& adapter = bringUpDualBand();
    const int64_t asked = zelsim::now();
    const auto result = zelsim::connectThroughNdis(host, adapter, {.ssid = "backroom"});
    const auto probes = sent(Subtype::ProbeRequest, 2462, asked);
    const auto directed = std::count_if(probes.begin(), probes.end(),
                                        [](const AirFrame* f) { return probedSsid(*f) == "backroom"; });
    EXPECT_GT(directed, 0);
    EXPECT_LT(directed, static_cast<long>(probes.size())) << "no broadcast probe went to the hidden network";
    EXPECT_EQ(hidden.probeResponses(), static_cast<unsigned>(directed)) << "a broadcast probe was answered";
    ASSERT_TRUE(result.connected);
    EXPECT_EQ(result.bssid, hidden.bssid());
    EXPECT_EQ(result.ssid, "backroom");

    const auto listed = zelsim::readBssidList(host, adapter);
    ASSERT_EQ(listed.listStatus, NDIS_STATUS_SUCCESS);
    const BssEntry* entry = find(listed.list, hidden.bssid());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->ssid, "backroom");
    zelsim::disconnectThroughNdis(host, adapter);
    host.halt(adapter);
}

// A full scan of the domain, from the request to the radio's return to its
// home channel, against the dwell the scan gives each channel: the active
// dwell where an access point answered the probe, else the channel timer,
// active or passive. The figure is printed; the goal is 5 %.
TEST_F(BssList, AFullScanTakesTheSumOfItsDwells)
{
    constexpr int64_t answeredMs = 50;  // active dwell, first dwell step
    constexpr int64_t timerMs = 105;    // active and passive timer
    const auto configs = zelsim::air::defaultAccessPoints();
    for (const AccessPointConfig& ap : configs)
        zelsim::air::addAccessPoint(ap);
    Host::Adapter& adapter = bringUpDualBand();
    zelsim::Adapter& below = zelsim::adapter(0);
    const auto& tunings = below.tunings();
    ASSERT_FALSE(tunings.empty());
    const uint16_t home = tunings.back().channel ? tunings.back().channel->frequency : 0;
    const size_t first = tunings.size();
    const int64_t requested = zelsim::now();
    const auto writesBefore = tunings.back().registerWrites;
    const auto commandsBefore = tunings.back().wmiCommands;
    zelsim::scanThroughNdis(host, adapter);

    const auto answered = [&](uint16_t frequency) {
        return std::any_of(configs.begin(), configs.end(),
                           [&](const AccessPointConfig& ap) { return ap.channel.frequency == frequency; });
    };
    // The scan starts on the home channel, where the radio already is, and
    // ends with the tuning back to it.
    std::vector<uint16_t> visited{home};
    size_t end = first;
    for (; end < tunings.size(); ++end) {
        const uint16_t f = tunings[end].channel ? tunings[end].channel->frequency : 0;
        if (f == home)
            break;
        visited.push_back(f);
    }
    ASSERT_LT(end, tunings.size()) << "the radio never came home";
    int64_t expectedMs = 0;
    for (const uint16_t f : visited)
        expectedMs += answered(f) ? answeredMs : timerMs;
    const int64_t took = tunings[end].at - requested;
    const int64_t expected = expectedMs * zelsim::ticksPerMs;
    const double share = 100.0 * static_cast<double>(took - expected) / static_cast<double>(expected);
    std::printf("full scan: %zu channels in %.1f ms against %lld ms of dwell (%+.2f %%); per channel %.1f WMI "
                "commands and %.1f register writes\n",
                visited.size(), static_cast<double>(took) / zelsim::ticksPerMs, static_cast<long long>(expectedMs),
                share, static_cast<double>(tunings[end].wmiCommands - commandsBefore) / visited.size(),
                static_cast<double>(tunings[end].registerWrites - writesBefore) / visited.size());
    EXPECT_GE(took, expected);
    EXPECT_LE(took - expected, expected / 20);
    host.halt(adapter);
}

// A passive channel (5.26 GHz in the board's domain) is probed only after a
// Beacon was heard on it, for the SSID the supplicant asks for; a passive
// channel where nothing beacons is never probed.
TEST_F(BssList, APassiveChannelIsProbedOnlyAfterABeacon)
{
    constexpr uint16_t passive = 5260;
    constexpr uint16_t silentPassive = 5280;
    AccessPoint& ap = zelsim::air::addAccessPoint(
        {.bssid = {0x02, 0x5a, 0, 0, 0, 0x34}, .ssid = "radar", .channel = {passive}, .beaconInterval = 50});
    Host::Adapter& adapter = bringUpDualBand();
    const int64_t from = zelsim::now();
    const auto result = zelsim::connectThroughNdis(host, adapter, {.ssid = "radar"});
    EXPECT_TRUE(result.connected);
    EXPECT_EQ(result.bssid, ap.bssid());
    EXPECT_TRUE(sent(Subtype::ProbeRequest, silentPassive, from).empty());

    // The scan's visit to the passive channel: its first probe names the SSID
    // and follows a Beacon the radio heard there.
    const auto& tunings = zelsim::adapter(0).tunings();
    const auto visit = std::find_if(tunings.begin(), tunings.end(), [&](const zelsim::Tuning& t) {
        return t.at >= from && t.channel && t.channel->frequency == passive;
    });
    ASSERT_NE(visit, tunings.end());
    const int64_t left = visit + 1 != tunings.end() ? (visit + 1)->at : zelsim::now();
    const auto probes = sent(Subtype::ProbeRequest, passive, visit->at, left);
    ASSERT_FALSE(probes.empty()) << "no probe after the Beacon";
    EXPECT_EQ(probedSsid(*probes.front()), "radar");
    const auto beacons = zelsim::air::air().framesBetween(visit->at, probes.front()->start, [&](const AirFrame& f) {
        const auto h = zelsim::air::parseHeader(f.bytes);
        return h && zelsim::air::isManagement(*h, Subtype::Beacon) && h->addr2 == ap.bssid();
    });
    EXPECT_FALSE(beacons.empty()) << "the passive channel was probed before a Beacon was heard";
    zelsim::disconnectThroughNdis(host, adapter);
    host.halt(adapter);
}

// An access point that goes off the air stays listed while it was heard
// within the aging period, and leaves the list once it was not; the one still
// on the air stays. Connection services scan on meanwhile for their profile,
// so the list is read as it stands.
TEST_F(BssList, AnAccessPointThatGoesAwayAgesOutOfTheList)
{
    constexpr uint32_t agingSeconds = 30;
    zelsim::config().setDword("bssAgingPeriod", agingSeconds);
    AccessPoint& stays = zelsim::air::addAccessPoint({.bssid = {0x02, 0x5a, 0, 0, 0, 0x41}, .ssid = "stays",
                                                      .channel = {2412}});
    AccessPoint& goes = zelsim::air::addAccessPoint({.bssid = {0x02, 0x5a, 0, 0, 0, 0x42}, .ssid = "goes",
                                                     .channel = {2437}});
    Host::Adapter& adapter = bringUp();
    const auto before = zelsim::scanThroughNdis(host, adapter);
    ASSERT_NE(find(before.list, goes.bssid()), nullptr);
    goes.stop();
    zelsim::advanceMs(agingSeconds * 1000 / 3);
    const auto soon = zelsim::readBssidList(host, adapter);
    EXPECT_NE(find(soon.list, goes.bssid()), nullptr) << "aged out before its time";
    zelsim::advanceMs(2 * agingSeconds * 1000);
    const auto later = zelsim::readBssidList(host, adapter);
    EXPECT_EQ(later.listStatus, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(find(later.list, goes.bssid()), nullptr) << "still listed long after it went away";
    EXPECT_NE(find(later.list, stays.bssid()), nullptr);
    host.halt(adapter);
}

// A world-roaming board takes the country most access points announce: three
// name Japan, two Germany. Japan has no 5.26 GHz, so the access point heard
// there leaves the list before the station chooses, and later scans keep off
// the channel.
TEST_F(BssList, TheCountryMostAccessPointsAnnounceIsAdoptedAndWhatItExcludesPruned)
{
    constexpr uint16_t worldDomain = 0x64;
    constexpr uint16_t excluded = 5260;
    AccessPoint& home =
        zelsim::air::addAccessPoint({.bssid = {0x02, 0x5a, 0, 0, 0, 0x51}, .ssid = "home", .channel = {2412},
                                     .country = "JP"});
    zelsim::air::addAccessPoint({.bssid = {0x02, 0x5a, 0, 0, 0, 0x52}, .ssid = "cafe", .channel = {2437},
                                 .country = "JP"});
    zelsim::air::addAccessPoint({.bssid = {0x02, 0x5a, 0, 0, 0, 0x53}, .ssid = "office", .channel = {5180},
                                 .country = "JP"});
    AccessPoint& radar = zelsim::air::addAccessPoint(
        {.bssid = {0x02, 0x5a, 0, 0, 0, 0x54}, .ssid = "radar", .channel = {excluded}, .country = "DE"});
    AccessPoint& park = zelsim::air::addAccessPoint(
        {.bssid = {0x02, 0x5a, 0, 0, 0, 0x55}, .ssid = "park", .channel = {2462}, .country = "DE"});
    Host::Adapter& adapter = bringUpDualBand(worldDomain);

    const auto result = zelsim::connectThroughNdis(host, adapter, {.ssid = "home"});
    ASSERT_TRUE(result.connected);
    EXPECT_EQ(result.bssid, home.bssid());
    const uint8_t* country = context(adapter).activeConfig.currentCountry;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(country + 1), 2), "JP");
    EXPECT_EQ(context(adapter).countryApplied, 1);
    EXPECT_EQ(context(adapter).countrySeen5GHz, 1);

    const auto after = zelsim::readBssidList(host, adapter);
    ASSERT_EQ(after.listStatus, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(find(after.list, radar.bssid()), nullptr) << "listed on a channel the country excludes";
    EXPECT_NE(find(after.list, park.bssid()), nullptr);
    EXPECT_NE(find(after.list, home.bssid()), nullptr);

    const auto& tunings = zelsim::adapter(0).tunings();
    const size_t first = tunings.size();
    zelsim::scanThroughNdis(host, adapter);
    ASSERT_GT(tunings.size(), first);
    for (size_t i = first; i < tunings.size(); ++i)
        EXPECT_FALSE(tunings[i].channel && tunings[i].channel->frequency == excluded) << "scanned 5.26 GHz";
    zelsim::disconnectThroughNdis(host, adapter);
    host.halt(adapter);
}

// A crowd of access points beyond what the list holds: the list fills to its
// capacity with access points of the air, each once, and refuses the rest; the
// BSSs it holds are still refreshed while it is full, and the halt leaves
// nothing behind. They beacon seldom, so that the scan hears them mostly by
// their Probe Responses.
TEST_F(BssList, MoreAccessPointsThanTheListHoldsFillItAndNoMore)
{
    constexpr unsigned crowd = zel::scanListCapacity + 40;
    std::set<Mac> onAir;
    for (unsigned i = 0; i < crowd; ++i) {
        const Mac bssid{0x02, 0x6c, 0, 0, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
        onAir.insert(bssid);
        zelsim::air::addAccessPoint({.bssid = bssid,
                                     .ssid = "crowd-" + std::to_string(i),
                                     .channel = {static_cast<uint16_t>(2412 + 5 * (i % 11))},
                                     .beaconInterval = 1000,
                                     .signal = static_cast<int8_t>(-40 - static_cast<int>(i % 40))});
    }
    Host::Adapter& adapter = bringUp();
    ASSERT_EQ(adapter.status, NDIS_STATUS_SUCCESS);
    const auto first = zelsim::scanThroughNdis(host, adapter);
    ASSERT_EQ(first.listStatus, NDIS_STATUS_SUCCESS);
    ASSERT_TRUE(first.list.error.empty()) << first.list.error;
    EXPECT_EQ(first.list.entries.size(), zel::scanListCapacity);
    std::set<Mac> kept;
    for (const BssEntry& e : first.list.entries) {
        EXPECT_EQ(onAir.count(e.bssid), 1u) << "an entry of no access point";
        EXPECT_TRUE(kept.insert(e.bssid).second) << "listed twice";
    }
    // When each listed BSS was last heard (up-time, ms).
    const auto lastHeard = [&] {
        std::map<Mac, uint32_t> heard;
        const zel::SCAN_LIST& list = context(adapter).cserv->scanList;
        for (uint32_t i = 0; i < list.count; ++i) {
            const zel::BSSDESCR& d = list.entries[i];
            Mac m{};
            std::copy(std::begin(d.bssid), std::end(d.bssid), m.begin());
            heard[m] = d.lastHeardMs;
        }
        return heard;
    };
    uint32_t firstHeard = 0;
    for (const auto& [bssid, ms] : lastHeard())
        firstHeard = std::max(firstHeard, ms);

    const auto second = zelsim::scanThroughNdis(host, adapter);
    ASSERT_EQ(second.listStatus, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(second.list.entries.size(), zel::scanListCapacity);
    for (const BssEntry& e : second.list.entries)
        EXPECT_EQ(kept.count(e.bssid), 1u) << "a BSS got in while the list was full";
    unsigned refreshed = 0;
    for (const auto& [bssid, ms] : lastHeard())
        refreshed += ms > firstHeard;
    EXPECT_GT(refreshed, 0u) << "no entry of the full list was refreshed";
    host.halt(adapter);
}

// The station chooses among the access points of its network by the score of
// their signals, and the winner heads the list it ranked; an access point that
// refused the association is passed over for the next best; a BSSID the
// configuration sets is joined although others are heard better (the weakest
// is still strong enough not to be roamed away from).
TEST_F(BssList, TheSelectionRanksBySignalPassesOverARefusalAndHonoursASetBssid)
{
    AccessPoint& strong = zelsim::air::addAccessPoint(
        {.bssid = {0x02, 0x5a, 0, 0, 0, 0x61}, .ssid = "home", .channel = {2412}, .signal = -40});
    AccessPoint& middle = zelsim::air::addAccessPoint(
        {.bssid = {0x02, 0x5a, 0, 0, 0, 0x62}, .ssid = "home", .channel = {2437}, .signal = -55});
    AccessPoint& weak = zelsim::air::addAccessPoint(
        {.bssid = {0x02, 0x5a, 0, 0, 0, 0x63}, .ssid = "home", .channel = {2462}, .signal = -65});
    zelsim::air::addAccessPoint(
        {.bssid = {0x02, 0x5a, 0, 0, 0, 0x64}, .ssid = "other", .channel = {2437}, .signal = -30});
    Host::Adapter& adapter = bringUp();
    ASSERT_EQ(adapter.status, NDIS_STATUS_SUCCESS);

    const auto chosen = zelsim::connectThroughNdis(host, adapter, {.ssid = "home"});
    ASSERT_TRUE(chosen.connected);
    EXPECT_EQ(chosen.bssid, strong.bssid());
    ASSERT_FALSE(listed(adapter).empty());
    EXPECT_EQ(listed(adapter).front(), strong.bssid()) << "the winner does not head the list";
    zelsim::disconnectThroughNdis(host, adapter);

    strong.script().assocStatus = zelsim::air::status::unspecified;
    const auto next = zelsim::connectThroughNdis(host, adapter, {.ssid = "home"});
    ASSERT_TRUE(next.connected);
    EXPECT_EQ(next.bssid, middle.bssid());
    const auto* refusal = next.step(zelsim::ConnectStep::Kind::Association);
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(refusal->status, zelsim::air::status::unspecified) << "the refusing access point was not tried first";
    EXPECT_EQ(listed(adapter).front(), middle.bssid());

    const Mac wanted = weak.bssid();
    EXPECT_EQ(host.set(adapter, zelsim::oid80211::bssid, std::vector<uint8_t>(wanted.begin(), wanted.end())).status,
              NDIS_STATUS_SUCCESS);
    zelsim::advanceMs(3'000);
    const auto answer = host.query(adapter, zelsim::oid80211::bssid, 6);
    ASSERT_EQ(answer.status, NDIS_STATUS_SUCCESS);
    EXPECT_TRUE(std::equal(wanted.begin(), wanted.end(), answer.data.begin()));
    EXPECT_GT(weak.peers().count(zelsim::adapter(0).stationAddress()), 0u);
    zelsim::disconnectThroughNdis(host, adapter);
    host.halt(adapter);
}

// A station whose link is poor chooses again each second among what it
// heard, with its own access point's score raised and the others' lowered by
// the hysteresis of its signal: a rival a little better is not worth the move,
// one well beyond the margin is.
TEST_F(BssList, TheCurrentAccessPointKeepsARivalWithinTheHysteresis)
{
    // 20 dB over the noise floor: under the roaming threshold, so the link is
    // judged poor; the margin there is 4 dB each way.
    AccessPoint& current = zelsim::air::addAccessPoint(
        {.bssid = {0x02, 0x5a, 0, 0, 0, 0x71}, .ssid = "home", .channel = {2412}, .signal = -75});
    AccessPoint& near = zelsim::air::addAccessPoint(
        {.bssid = {0x02, 0x5a, 0, 0, 0, 0x72}, .ssid = "home", .channel = {2437}, .signal = -69});
    AccessPoint& far = zelsim::air::addAccessPoint(
        {.bssid = {0x02, 0x5a, 0, 0, 0, 0x73}, .ssid = "home", .channel = {2462}, .signal = -55});
    near.stop();
    far.stop();
    Host::Adapter& adapter = bringUp();
    ASSERT_EQ(adapter.status, NDIS_STATUS_SUCCESS);
    const auto joined = zelsim::connectThroughNdis(host, adapter, {.ssid = "home"});
    ASSERT_TRUE(joined.connected);
    ASSERT_EQ(joined.bssid, current.bssid());

    const auto bssidNow = [&] {
        const auto answer = host.query(adapter, zelsim::oid80211::bssid, 6);
        Mac m{};
        if (answer.status == NDIS_STATUS_SUCCESS && answer.data.size() >= 6)
            std::copy_n(answer.data.begin(), 6, m.begin());
        return m;
    };
    near.start();
    const auto withNear = zelsim::scanThroughNdis(host, adapter);
    ASSERT_NE(find(withNear.list, near.bssid()), nullptr);
    zelsim::advanceMs(5'000);
    EXPECT_EQ(bssidNow(), current.bssid()) << "left for a rival within the hysteresis";

    far.start();
    const auto withFar = zelsim::scanThroughNdis(host, adapter);
    ASSERT_NE(find(withFar.list, far.bssid()), nullptr);
    zelsim::advanceMs(5'000);
    EXPECT_EQ(bssidNow(), far.bssid()) << "stayed against a rival beyond the hysteresis";
    zelsim::disconnectThroughNdis(host, adapter);
    host.halt(adapter);
}

} // namespace
