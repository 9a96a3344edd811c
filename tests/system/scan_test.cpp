// Scans of a started adapter on the bench's air, through NDIS as a supplicant
// asks: the radio hears the channel it was tuned to and nothing else, and the
// capture of every run dissects cleanly.

#include <algorithm>
#include <filesystem>

#include "sim/air/access_point.h"
#include "sim/air/default_air.h"
#include "sim/host/bss_list.h"
#include "system_bench.h"
#include "tests/sim/air/dissect.h"

namespace {

using namespace systest;
using zelsim::air::AccessPoint;
using zelsim::air::AccessPointConfig;
using zelsim::air::Channel;
using zelsim::air::width40;

class Scan : public SystemTest {
protected:
    void SetUp() override
    {
        SystemTest::SetUp();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        capturePath_ = std::filesystem::temp_directory_path() /
                       ("zelsim-" + std::string(info->name()) + "-" + std::to_string(::getpid()) + ".pcap");
        ASSERT_TRUE(zelsim::air::air().capture(capturePath_));
    }

    // Every frame the run put on the air must dissect cleanly; where tshark is
    // absent the test that asks for it says so.
    void TearDown() override
    {
        zelsim::air::air().closeCapture();
        if (const auto dissection = zelsim::air::dissect(capturePath_))
            for (const std::string& finding : dissection->findings)
                ADD_FAILURE() << "capture: " << finding;
        std::filesystem::remove(capturePath_);
        SystemTest::TearDown();
    }

    // A dual-band board, so that both bands are scanned.
    Host::Adapter& bringUpDualBand()
    {
        EXPECT_EQ(host.driverEntry(), STATUS_SUCCESS);
        zelsim::adapter(0).registers().setEeprom(
            zelsim::EepromBuilder{}
                .macAddress(boardAddress(0))
                .bands(zelsim::eeprom1::bands2GHz | zelsim::eeprom1::bands5GHz)
                .words());
        return host.initialize({NdisMedium802_3}, 0);
    }

    std::string capturePath_;
};

// The radio hears a frame only when it was tuned to the frame's channel from the
// frame's start to its end, whatever the scan does with it meanwhile; what the
// receive filter passes goes up the data-in pipe.
TEST_F(Scan, TheRadioHearsOnlyWhatIsSentWhereItIsTuned)
{
    AccessPoint& one = zelsim::air::addAccessPoint({.ssid = "one", .channel = {2412}});
    zelsim::air::addAccessPoint({.bssid = {0x02, 0, 0, 0, 0, 2}, .ssid = "six", .channel = {2437}});
    zelsim::air::addAccessPoint({.bssid = {0x02, 0, 0, 0, 0, 3}, .ssid = "wide", .channel = {5180, width40, true},
                                 .ht = true});
    Host::Adapter& adapter = bringUpDualBand();
    ASSERT_EQ(adapter.status, NDIS_STATUS_SUCCESS);
    zelsim::Adapter& below = zelsim::adapter(0);
    const auto before = below.radioCounts();
    const size_t transfers = below.dataInTransfers().size();
    const int64_t from = zelsim::now();
    zelsim::scanThroughNdis(host, adapter);
    // Long enough for a scan of every channel, asked for or the station's own.
    zelsim::advanceMs(5'000);

    const auto own = below.stationAddress();
    const auto& tunings = below.tunings();
    // The channel the radio was on at `at`.
    const auto tunedAt = [&](int64_t at) {
        std::optional<Channel> channel;
        for (const zelsim::Tuning& t : tunings)
            if (t.at <= at)
                channel = t.channel;
        return channel;
    };
    unsigned expected = 0;
    for (const zelsim::air::AirFrame* f : zelsim::air::air().framesBetween(from, zelsim::now())) {
        const auto h = zelsim::air::parseHeader(f->bytes);
        if (h && h->hasAddr2 && h->addr2 == own)
            continue;
        const auto atStart = tunedAt(f->start);
        const bool stayed = std::none_of(tunings.begin(), tunings.end(),
                                         [&](const zelsim::Tuning& t) { return t.at > f->start && t.at <= f->end; });
        if (atStart && stayed && zelsim::air::receives(*atStart, f->channel))
            ++expected;
    }
    const auto after = below.radioCounts();
    EXPECT_GT(one.beacons(), 0u);
    EXPECT_GT(expected, 0u);
    EXPECT_EQ(after.heard - before.heard, expected);
    if (after.heard - after.filtered > before.heard - before.filtered) {
        EXPECT_GT(below.dataInTransfers().size(), transfers);
    }
    host.halt(adapter);
}

TEST_F(Scan, TheCaptureOfAScanDissectsCleanly)
{
    for (const AccessPointConfig& ap : zelsim::air::defaultAccessPoints())
        zelsim::air::addAccessPoint(ap);
    Host::Adapter& adapter = bringUpDualBand();
    ASSERT_EQ(adapter.status, NDIS_STATUS_SUCCESS);
    zelsim::scanThroughNdis(host, adapter);
    zelsim::advanceMs(5'000);
    host.halt(adapter);

    zelsim::air::air().closeCapture();
    const auto dissection = zelsim::air::dissect(capturePath_);
    if (!dissection)
        GTEST_SKIP() << "tshark is not installed: the capture was not dissected";
    EXPECT_EQ(dissection->frames, zelsim::air::air().frames().size());
    EXPECT_GT(dissection->frames, 0u);
}


// A new profile set while the station's own scan is part way through its
// channels starts its scan from the first channel of its order: nothing of the
// stopped scan is taken up, so no channel is passed over.
TEST_F(Scan, ANewProfileMidScanScansFromTheFirstChannel)
{
    constexpr NDIS_OID ssidOid = 0x0D010102;
    zelsim::air::addAccessPoint({.ssid = "one", .channel = {2412}});
    Host::Adapter& adapter = bringUpDualBand();
    ASSERT_EQ(adapter.status, NDIS_STATUS_SUCCESS);
    const auto& tunings = zelsim::adapter(0).tunings();
    const auto tunedTo = [&](size_t from, uint16_t frequency) {
        return std::any_of(tunings.begin() + static_cast<std::ptrdiff_t>(from), tunings.end(), [&](const auto& t) {
            return t.channel && t.channel->frequency == frequency;
        });
    };
    // The station's own scan, a few channels in.
    const size_t start = tunings.size();
    for (int i = 0; i < 200 && !tunedTo(start, 2427); ++i)
        zelsim::advanceMs(5);
    ASSERT_TRUE(tunedTo(start, 2427));

    std::vector<uint8_t> profile = le32(9);
    profile.resize(4 + 32, 0);
    std::copy_n("elsewhere", 9, profile.begin() + 4);
    const size_t set = tunings.size();
    ASSERT_EQ(host.set(adapter, ssidOid, profile).status, NDIS_STATUS_SUCCESS);
    zelsim::advanceMs(400);
    std::vector<uint16_t> visited;
    for (size_t i = set; i < tunings.size(); ++i)
        if (tunings[i].channel && (visited.empty() || visited.back() != tunings[i].channel->frequency))
            visited.push_back(tunings[i].channel->frequency);
    ASSERT_GE(visited.size(), 3u);
    EXPECT_EQ(visited[0], 2412);  // home, and the first channel of the new scan
    EXPECT_EQ(visited[1], 2417);
    EXPECT_EQ(visited[2], 2422);
    host.halt(adapter);
}

} // namespace
