// Ad hoc networks through NDIS: the station starts an independent BSS when it
// finds none of the SSID, and beacons for it; it joins one that a peer beacons.
// The capture shows the beacons as tshark dissects them.

#include <algorithm>
#include <filesystem>

#include "sim/air/access_point.h"
#include "sim/host/wireless_config.h"
#include "system_bench.h"
#include "tests/sim/air/dissect.h"

namespace {

using namespace systest;
namespace air = zelsim::air;

const air::Mac peerBssid{0x02, 0x5a, 0x01, 0x02, 0x03, 0x04};

// Capability bits and the IBSS Parameter Set element.
constexpr uint16_t capEss = 0x0001;
constexpr uint16_t capIbss = 0x0002;
constexpr uint8_t elementIbssParameters = 6;
constexpr uint8_t locallyAdministered = 0x02;
constexpr uint8_t groupBit = 0x01;

class Ibss : public SystemTest {
protected:
    void SetUp() override
    {
        SystemTest::SetUp();
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        capturePath_ = std::filesystem::temp_directory_path() /
                       ("zelsim-ibss-" + name + "-" + std::to_string(::getpid()) + ".pcap");
        ASSERT_TRUE(air::air().capture(capturePath_));
    }

    void TearDown() override
    {
        if (adapter_ != nullptr && !adapter_->halted)
            host.halt(*adapter_);
        air::air().closeCapture();
        // The station's beacons carry their HT elements under the ids 51 and 52 of
        // the draft the adapter speaks, which the dissector reads as two later
        // elements and calls malformed; every other finding fails the test.
        if (const auto dissection = air::dissect(capturePath_))
            for (const std::string& finding : dissection->findings)
                if (finding.find("Beacon frame") == std::string::npos || finding.find("Malformed") == std::string::npos)
                    ADD_FAILURE() << "capture: " << finding;
        std::filesystem::remove(capturePath_);
        SystemTest::TearDown();
    }

    air::Mac station() { return zelsim::adapter(0).stationAddress(); }

    // The beacons the station sent after `from`.
    std::vector<const air::AirFrame*> ownBeacons(int64_t from)
    {
        return air::air().framesBetween(from, zelsim::now() + 1, [&](const air::AirFrame& f) {
            const auto h = air::parseHeader(f.bytes);
            return h && air::isManagement(*h, air::Subtype::Beacon) && h->hasAddr2 && h->addr2 == station();
        });
    }

    struct BeaconView {
        air::Mac bssid{};
        uint16_t interval = 0;
        uint16_t capability = 0;
        std::string ssid;
        bool ibssParameters = false;
    };
    static std::optional<BeaconView> view(const air::AirFrame& f)
    {
        const auto h = air::parseHeader(f.bytes);
        if (!h || f.bytes.size() < air::managementHeaderSize + 12)
            return std::nullopt;
        BeaconView v;
        v.bssid = h->addr3;
        const auto body = std::span<const uint8_t>{f.bytes}.subspan(air::managementHeaderSize);
        v.interval = static_cast<uint16_t>(body[8] | body[9] << 8);
        v.capability = static_cast<uint16_t>(body[10] | body[11] << 8);
        const auto elements = air::parseElements(body.subspan(12));
        if (!elements)
            return std::nullopt;
        if (const air::Element* e = air::findElement(*elements, air::eid::ssid))
            v.ssid.assign(e->body.begin(), e->body.end());
        v.ibssParameters = air::findElement(*elements, elementIbssParameters) != nullptr;
        return v;
    }

    size_t indications(NDIS_STATUS status, size_t from)
    {
        const auto& all = adapter_->miniport->statuses;
        return static_cast<size_t>(std::count_if(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())),
                                                 all.end(),
                                                 [&](const zelsim::StatusIndication& s) { return s.status == status; }));
    }

    std::string capturePath_;
    Host::Adapter* adapter_ = nullptr;
};

// No BSS of the SSID on the air: after its connect scan the station starts an
// independent BSS of its own, under a locally administered BSSID, and beacons for
// it once every beacon interval.
TEST_F(Ibss, StartsOneWhenNoneOfTheSsidExists)
{
    air::addAccessPoint({.ssid = "elsewhere", .channel = {2412}});
    adapter_ = &bringUp();
    ASSERT_EQ(adapter_->status, NDIS_STATUS_SUCCESS);
    const zelsim::ConnectResult r = zelsim::connectThroughNdis(host, *adapter_, {.ssid = "party", .adhoc = true}, 5'000);
    ASSERT_EQ(r.refusedOid, 0u) << std::hex << r.refusedStatus;

    const int64_t from = zelsim::now();
    zelsim::advanceMs(1'000);
    const auto beacons = ownBeacons(from);
    const auto& counts = zelsim::adapter(0).beaconTimerCounts();
    ASSERT_GE(beacons.size(), 8u) << "beacon alerts " << counts.alerts << ", beacons sent " << counts.beaconsSent;
    EXPECT_LE(beacons.size(), 11u);
    const auto first = view(*beacons.front());
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->ssid, "party");
    EXPECT_EQ(first->capability & (capEss | capIbss), capIbss);
    EXPECT_TRUE(first->ibssParameters);
    EXPECT_EQ(first->bssid[0] & (locallyAdministered | groupBit), locallyAdministered);
    EXPECT_NE(first->bssid, station());
    for (const air::AirFrame* f : beacons)
        EXPECT_EQ(view(*f)->bssid, first->bssid) << "the BSSID changed while the BSS ran";
    // Each beacon carries the adapter's TSF of its moment.
    const auto stamp = [](const air::AirFrame* f) {
        uint64_t t = 0;
        for (size_t i = 0; i < 8; ++i)
            t |= uint64_t{f->bytes[air::managementHeaderSize + i]} << (8 * i);
        return t;
    };
    EXPECT_GT(stamp(beacons.back()), stamp(beacons.front()));

    const auto bssid = host.query(*adapter_, zelsim::oid80211::bssid, 6);
    if (bssid.status == NDIS_STATUS_SUCCESS) {
        EXPECT_TRUE(std::equal(first->bssid.begin(), first->bssid.end(), bssid.data.begin()));
    }
    host.halt(*adapter_);

    air::air().closeCapture();
    const auto rows = air::frameFields(capturePath_, {"wlan.fc.type_subtype", "wlan.ta", "wlan.ssid",
                                                      "wlan.fixed.capabilities.ibss"});
    if (!rows)
        GTEST_SKIP() << "tshark is not installed: the beacons were not judged";
    const std::string own = air::macText(station());
    size_t seen = 0;
    for (const auto& row : *rows)
        if (!row[0].empty() && std::stoul(row[0], nullptr, 0) == 0x08 && row[1] == own) {
            ++seen;
            EXPECT_TRUE(row[2] == "party" || row[2] == "7061727479") << row[2];
            EXPECT_TRUE(row[3] == "1" || row[3] == "True") << row[3];
        }
    EXPECT_GE(seen, beacons.size());
}

// A peer beacons for an independent BSS of the SSID: the station joins it under
// the peer's BSSID without authenticating, tells the OS it is connected, and
// beacons for the BSS too.
TEST_F(Ibss, JoinsOneThatAPeerBeacons)
{
    air::AccessPoint& peer =
        air::addAccessPoint({.bssid = peerBssid, .ssid = "party", .independent = true, .channel = {2437}});
    adapter_ = &bringUp();
    ASSERT_EQ(adapter_->status, NDIS_STATUS_SUCCESS);
    const zelsim::ConnectResult r = zelsim::connectThroughNdis(host, *adapter_, {.ssid = "party", .adhoc = true});
    ASSERT_EQ(r.refusedOid, 0u) << std::hex << r.refusedStatus;
    ASSERT_TRUE(r.connected);
    EXPECT_EQ(r.bssid, peer.bssid());
    EXPECT_EQ(r.step(zelsim::ConnectStep::Kind::Authentication), nullptr) << "an IBSS joins without authentication";
    const auto tuned = zelsim::adapter(0).tunedChannel();
    ASSERT_TRUE(tuned.has_value());
    EXPECT_EQ(tuned->frequency, 2437);

    const size_t connected = adapter_->miniport->statuses.size();
    const int64_t from = zelsim::now();
    zelsim::advanceMs(1'000);
    const auto beacons = ownBeacons(from);
    ASSERT_FALSE(beacons.empty()) << "the station does not beacon for the BSS it joined";
    const auto v = view(*beacons.front());
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->bssid, peer.bssid());
    EXPECT_EQ(v->ssid, "party");
    EXPECT_EQ(v->capability & (capEss | capIbss), capIbss);
    EXPECT_EQ(indications(NDIS_STATUS_MEDIA_DISCONNECT, connected), 0u);
    host.halt(*adapter_);
}

} // namespace
