// The receive-chain power save through NDIS on battery power: an idle link to
// an HT access point drops the receiver to one chain, announced to the access
// point and applied by a chip reset, and traffic above the threshold gives the
// chains back, announced again.

#include <algorithm>
#include <filesystem>
#include <unistd.h>

#include "secure_link.h"
#include "tests/sim/air/dissect.h"
#include "system_bench.h"

namespace {

using namespace systest;
using zelsim::air::AirFrame;

constexpr uint8_t actionSubtype = 0xd0;
constexpr uint8_t htCategory = 7;
constexpr uint8_t smPowerSaveAction = 1;
constexpr uint32_t busyFrames = 64;  // the period's frame count that restores all chains

class RxChains : public SystemTest {
protected:
    void SetUp() override
    {
        SystemTest::SetUp();
        capturePath_ = std::filesystem::temp_directory_path() /
                       ("zelsim-rx-chains-" + std::to_string(::getpid()) + ".pcap");
        ASSERT_TRUE(air::air().capture(capturePath_));
    }

    void TearDown() override
    {
        link_.reset();
        if (adapter_ != nullptr && !adapter_->halted)
            host.halt(*adapter_);
        air::air().closeCapture();
        if (const auto dissection = air::dissect(capturePath_))
            for (const std::string& finding : dissection->findings)
                ADD_FAILURE() << "capture: " << finding;
        std::filesystem::remove(capturePath_);
        SystemTest::TearDown();
    }

    SecureLink& connect()
    {
        zelsim::config().setDword("smpsEnable", 1);
        zelsim::config().setDword("smpsDisableThreshold", busyFrames);
        ap_ = &air::addAccessPoint({.ssid = "home", .channel = {2437}, .ht = true, .streams = 2, .wmm = true});
        adapter_ = &bringUp();
        EXPECT_EQ(adapter_->status, NDIS_STATUS_SUCCESS);
        EXPECT_EQ(host.bindProtocol(*adapter_), NDIS_STATUS_SUCCESS);
        const auto address = permanentAddress(*adapter_);
        std::copy_n(address.begin(), own_.size(), own_.begin());
        link_ = std::make_unique<SecureLink>(host, *adapter_, *ap_, own_);
        EXPECT_TRUE(link_->joinAndWait()) << "the link did not come up";
        return *link_;
    }

    // The control bytes of the SM Power Save action frames the station sent since `since`.
    std::vector<uint8_t> smPowerSaveFrames(int64_t since)
    {
        std::vector<uint8_t> controls;
        for (const AirFrame* f : air::air().framesBetween(since, zelsim::now() + 1, [&](const AirFrame& f) {
                 const auto h = air::parseHeader(f.bytes);
                 return f.bytes.size() >= 27 && f.bytes[0] == actionSubtype && h && h->hasAddr2 && h->addr2 == own_ &&
                        h->addr1 == ap_->bssid() && f.bytes[24] == htCategory && f.bytes[25] == smPowerSaveAction;
             }))
            controls.push_back(f->bytes[26]);
        return controls;
    }

    std::vector<uint32_t> chainMasks() { return zelsim::adapter(0).registers().writesTo(zelsim::chip::rxChainMask); }
    size_t resets() { return zelsim::adapter(0).registers().writesTo(zelsim::chip::resetControl).size(); }

    air::AccessPoint* ap_ = nullptr;
    Host::Adapter* adapter_ = nullptr;
    air::Mac own_{};
    std::unique_ptr<SecureLink> link_;
    std::string capturePath_;
};

TEST_F(RxChains, AnIdleLinkOnBatteryUsesOneChainUntilTrafficRises)
{
    SecureLink& link = connect();
    const std::vector<uint32_t> masksAtConnect = chainMasks();
    ASSERT_FALSE(masksAtConnect.empty());
    const uint32_t allChains = masksAtConnect.back();

    // Idle: a period without traffic asks for one chain, the next tick resets the chip.
    const int64_t idle = zelsim::now();
    const size_t resetsBefore = resets();
    link.run(1'500);
    EXPECT_EQ(smPowerSaveFrames(idle), std::vector<uint8_t>{1}) << "SM power save enabled, static";
    EXPECT_GT(resets(), resetsBefore);
    const std::vector<uint32_t> masksIdle = chainMasks();
    ASSERT_GT(masksIdle.size(), masksAtConnect.size());
    EXPECT_EQ(masksIdle.back(), 1u);
    EXPECT_TRUE(link.up()) << "the link survived the reset";

    // Busy: both ways above the threshold within a period.
    const int64_t busy = zelsim::now();
    link.traffic(busyFrames);
    EXPECT_EQ(smPowerSaveFrames(busy), std::vector<uint8_t>{0}) << "SM power save disabled";
    const std::vector<uint32_t> masksBusy = chainMasks();
    ASSERT_GT(masksBusy.size(), masksIdle.size());
    EXPECT_EQ(masksBusy.back(), allChains);
    EXPECT_TRUE(link.up());
    EXPECT_TRUE(zelsim::adapter().problems().empty()) << zelsim::adapter().problems().front();
}

} // namespace
