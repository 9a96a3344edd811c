// Losing the access point and finding another: the access point goes silent, the
// adapter reports its beacons missed, the station probes the access point, gives
// up on it and reassociates with another access point of the same network.

#include <algorithm>
#include <cstdio>

#include "sim/air/access_point.h"
#include "sim/host/wireless_config.h"
#include "system_bench.h"

namespace {

using namespace systest;
namespace air = zelsim::air;

const air::Mac secondBssid{0x02, 0x00, 0x00, 0x00, 0x00, 0x02};

class Roam : public SystemTest {
protected:
    void TearDown() override
    {
        if (adapter_ != nullptr && !adapter_->halted)
            host.halt(*adapter_);
        SystemTest::TearDown();
    }

    air::Mac station() { return zelsim::adapter(0).stationAddress(); }

    size_t indications(NDIS_STATUS status, size_t from = 0)
    {
        const auto& all = adapter_->miniport->statuses;
        return static_cast<size_t>(
            std::count_if(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end(),
                          [&](const zelsim::StatusIndication& s) { return s.status == status; }));
    }

    // Frames the station sent after `from`, of one management subtype, to `to`.
    std::vector<const air::AirFrame*> sent(air::Subtype subtype, const air::Mac& to, int64_t from)
    {
        return air::air().framesBetween(from, zelsim::now() + 1, [&](const air::AirFrame& f) {
            const auto h = air::parseHeader(f.bytes);
            return h && air::isManagement(*h, subtype) && h->hasAddr2 && h->addr2 == station() && h->addr1 == to;
        });
    }

    Host::Adapter* adapter_ = nullptr;
};

// The strong access point powers off. The adapter raises beacon misses; the first
// has the station probe its access point, the next, with no beacon heard between,
// declares the link lost. The station reassociates with the other access point of
// the network, naming the one it left, and the OS hears only of the new link.
TEST_F(Roam, BeaconLossReassociatesWithAnotherAccessPoint)
{
    air::AccessPoint& first = air::addAccessPoint({.ssid = "roam", .channel = {2412}, .signal = -40});
    air::AccessPoint& second =
        air::addAccessPoint({.bssid = secondBssid, .ssid = "roam", .channel = {2462}, .signal = -65});
    adapter_ = &bringUp();
    ASSERT_EQ(adapter_->status, NDIS_STATUS_SUCCESS);
    const zelsim::ConnectResult r = zelsim::connectThroughNdis(host, *adapter_, {.ssid = "roam"});
    ASSERT_TRUE(r.connected);
    ASSERT_EQ(r.bssid, first.bssid());
    zelsim::advanceMs(1'000);
    EXPECT_EQ(zelsim::adapter(0).beaconTimerCounts().missEvents, 0u) << "beacons missed while the access point beacons";

    const size_t connected = adapter_->miniport->statuses.size();
    const int64_t silent = zelsim::now() + 100 * zelsim::ticksPerMs;
    first.silentAt(silent);
    const auto& counts = zelsim::adapter(0).beaconTimerCounts();
    ASSERT_TRUE(zelsim::runUntil(
        [&] {
            const auto it = second.peers().find(station());
            return it != second.peers().end() && it->second.state == air::PeerState::Associated;
        },
        10'000 * zelsim::ticksPerMs))
        << "no reassociation; beacon-miss events: " << counts.missEvents;

    const air::Peer& peer = second.peers().at(station());
    EXPECT_TRUE(peer.reassociated);
    EXPECT_EQ(peer.currentAp, first.bssid());
    EXPECT_GE(counts.missEvents, 2u);
    // The probe of the silent access point came before the move.
    const auto probes = sent(air::Subtype::ProbeRequest, first.bssid(), silent);
    const auto reassociations = sent(air::Subtype::ReassociationRequest, second.bssid(), silent);
    ASSERT_FALSE(probes.empty()) << "the station did not probe its access point";
    ASSERT_FALSE(reassociations.empty());
    EXPECT_LT(probes.front()->start, reassociations.front()->start);
    // About two beacon-miss thresholds after the silence, not a link watch later.
    const double movedMs = static_cast<double>(reassociations.front()->start - silent) / zelsim::ticksPerMs;
    EXPECT_LT(movedMs, 5'000.0);
    std::printf("beacon loss: %u beacon-miss events, reassociation %.1f ms after the access point went silent\n",
                counts.missEvents, movedMs);

    ASSERT_TRUE(zelsim::runUntil([&] { return indications(NDIS_STATUS_MEDIA_CONNECT, connected) > 0; },
                                 1'000 * zelsim::ticksPerMs));
    EXPECT_EQ(indications(NDIS_STATUS_MEDIA_DISCONNECT, connected), 0u);
    const auto bssid = host.query(*adapter_, zelsim::oid80211::bssid, 6);
    ASSERT_EQ(bssid.status, NDIS_STATUS_SUCCESS);
    EXPECT_TRUE(std::equal(second.bssid().begin(), second.bssid().end(), bssid.data.begin()));
    // Well past the link watch, the station stays with the new access point.
    zelsim::advanceMs(12'000);
    EXPECT_EQ(indications(NDIS_STATUS_MEDIA_DISCONNECT, connected), 0u);
    EXPECT_EQ(second.peers().at(station()).state, air::PeerState::Associated);
    host.halt(*adapter_);
}

} // namespace
