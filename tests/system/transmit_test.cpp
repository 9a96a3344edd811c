// What the station puts on the air through its transmit path, judged by the
// air's own reading of the frames and by tshark where it is installed.

#include <filesystem>

#include "sim/air/access_point.h"
#include "sim/host/bss_list.h"
#include "system_bench.h"
#include "tests/sim/air/dissect.h"

namespace {

using namespace systest;
using zelsim::air::AirFrame;
using zelsim::air::Subtype;

class Transmit : public SystemTest {
protected:
    void SetUp() override
    {
        SystemTest::SetUp();
        capturePath_ = std::filesystem::temp_directory_path() /
                       ("zelsim-transmit-" + std::to_string(::getpid()) + ".pcap");
        ASSERT_TRUE(zelsim::air::air().capture(capturePath_));
    }

    void TearDown() override
    {
        zelsim::air::air().closeCapture();
        if (const auto dissection = zelsim::air::dissect(capturePath_))
            for (const std::string& finding : dissection->findings)
                ADD_FAILURE() << "capture: " << finding;
        std::filesystem::remove(capturePath_);
        SystemTest::TearDown();
    }

    // The station's own frames of one management subtype.
    std::vector<const AirFrame*> sentByStation(Subtype subtype)
    {
        const auto own = zelsim::adapter(0).stationAddress();
        return zelsim::air::air().framesBetween(0, zelsim::now() + 1, [&](const AirFrame& f) {
            const auto h = zelsim::air::parseHeader(f.bytes);
            return h && h->hasAddr2 && h->addr2 == own && zelsim::air::isManagement(*h, subtype);
        });
    }

    std::string capturePath_;
};

TEST_F(Transmit, TheScanProbesReachTheAir)
{
    zelsim::air::addAccessPoint({.ssid = "one", .channel = {2412}});
    Host::Adapter& adapter = bringUp();
    ASSERT_EQ(adapter.status, NDIS_STATUS_SUCCESS);
    zelsim::scanThroughNdis(host, adapter);
    zelsim::advanceMs(5'000);

    const auto probes = sentByStation(Subtype::ProbeRequest);
    ASSERT_FALSE(probes.empty());
    for (const AirFrame* probe : probes) {
        const auto h = zelsim::air::parseHeader(probe->bytes);
        EXPECT_EQ(h->addr1, zelsim::air::broadcastAddress);
        const auto elements = zelsim::air::parseElements(
            std::span{probe->bytes}.subspan(zelsim::air::managementHeaderSize));
        ASSERT_TRUE(elements.has_value());
        EXPECT_NE(zelsim::air::findElement(*elements, zelsim::air::eid::ssid), nullptr);
    }
    host.halt(adapter);
    EXPECT_TRUE(runLeftNothing("scan"));
}

} // namespace
