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

// Once started the radio sits on the first channel of the list and hears the
// beacons there, never those of another channel. The receive filter decides what
// goes up: nothing while it is clear (the start-up leaves it so until a channel
// is set), beacons once it takes them.
TEST_F(Scan, TheRadioHearsItsOwnChannelAndPassesWhatTheFilterTakes)
{
    Host::Adapter& adapter = bringUpDualBand();
    ASSERT_EQ(adapter.status, NDIS_STATUS_SUCCESS);
    const auto tuned = zelsim::adapter(0).tunedChannel();
    ASSERT_TRUE(tuned.has_value());
    EXPECT_EQ(tuned->frequency, 2412);

    zelsim::Adapter& below = zelsim::adapter(0);
    AccessPoint& near = zelsim::air::addAccessPoint({.ssid = "near", .channel = *tuned});
    AccessPoint& far = zelsim::air::addAccessPoint({.bssid = {0x02, 0, 0, 0, 0, 2}, .ssid = "far", .channel = {2437}});
    const uint32_t filter = below.registers().peek(zelsim::chip::receiveFilter);
    const auto before = below.radioCounts();
    size_t transfers = below.dataInTransfers().size();
    zelsim::advanceMs(1000);

    auto after = below.radioCounts();
    EXPECT_GE(far.beacons(), 9u);
    EXPECT_EQ(after.heard - before.heard, near.beacons());
    if (filter == 0) {
        EXPECT_EQ(after.filtered - before.filtered, near.beacons());
        EXPECT_EQ(below.dataInTransfers().size(), transfers);
    }

    // As the station mode's filter would be: unicast, multicast, broadcast, beacons.
    below.registers().write(zelsim::chip::receiveFilter, 0x17);
    const unsigned heardBefore = near.beacons();
    const unsigned filteredBefore = after.filtered;
    transfers = below.dataInTransfers().size();
    zelsim::advanceMs(1000);
    after = below.radioCounts();
    EXPECT_EQ(after.filtered, filteredBefore);
    EXPECT_GE(below.dataInTransfers().size() - transfers, near.beacons() - heardBefore);
    host.halt(adapter);
}

TEST_F(Scan, TheCaptureOfAScanDissectsCleanly)
{
    for (const AccessPointConfig& ap : zelsim::air::defaultAccessPoints())
        zelsim::air::addAccessPoint(ap);
    Host::Adapter& adapter = bringUpDualBand();
    ASSERT_EQ(adapter.status, NDIS_STATUS_SUCCESS);
    zelsim::scanThroughNdis(host, adapter);
    host.halt(adapter);

    zelsim::air::air().closeCapture();
    const auto dissection = zelsim::air::dissect(capturePath_);
    if (!dissection)
        GTEST_SKIP() << "tshark is not installed: the capture was not dissected";
    EXPECT_EQ(dissection->frames, zelsim::air::air().frames().size());
    EXPECT_GT(dissection->frames, 0u);
}

} // namespace
