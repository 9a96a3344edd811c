// The first encrypted ping, as `./dev run` shows it: the adapter comes up,
// joins the WPA2 network "home" with its passphrase, the host's supplicant runs
// the 4-way handshake through NDIS and installs the keys, and ten echo
// requests to the wired host behind the access point all come back.

#include "sim/air/access_point.h"
#include "sim/host/ping.h"
#include "sim/host/supplicant_ndis.h"
#include "system_bench.h"

namespace {

using namespace systest;
using zelsim::NdisLink;
using zelsim::NdisSupplicant;
using zelsim::Ping;
using zelsim::PingConfig;
namespace air = zelsim::air;

constexpr int64_t handshakeLimitMs = 10'000;
constexpr int64_t pollMs = 5;

class EncryptedPing : public SystemTest {
protected:
    void SetUp() override
    {
        SystemTest::SetUp();
        ap_ = &air::addAccessPoint({.ssid = "home", .security = air::Security::Wpa2Psk});
        adapter_ = &bringUp();
        ASSERT_EQ(adapter_->status, NDIS_STATUS_SUCCESS);
        // The protocol above binds before anything is received.
        ASSERT_EQ(host.bindProtocol(*adapter_), NDIS_STATUS_SUCCESS);
        const auto address = permanentAddress(*adapter_);
        std::copy_n(address.begin(), own_.size(), own_.begin());
        supplicant_ = std::make_unique<NdisSupplicant>(host, *adapter_, own_,
                                                       NdisLink{.protocol = air::KeyProtocol::Wpa2,
                                                                .wpa = true,
                                                                .ssid = "home",
                                                                .passphrase = ap_->config().passphrase,
                                                                .wepKey = {},
                                                                .bssid = ap_->bssid(),
                                                                .apElement = ap_->securityElement()});
    }

    void TearDown() override
    {
        supplicant_.reset();
        if (adapter_ != nullptr && !adapter_->halted)
            host.halt(*adapter_);
        SystemTest::TearDown();
    }

    // Polls the supplicant while the bench runs, until `done` or the limit.
    bool runPolling(int64_t limitMs, const std::function<bool()>& done)
    {
        const int64_t end = zelsim::now() + limitMs * zelsim::ticksPerMs;
        while (!done() && zelsim::now() < end) {
            zelsim::advanceMs(pollMs);
            supplicant_->poll();
        }
        return done();
    }

    // Joins home and runs the handshake to its end on both sides: the
    // supplicant holds both keys and the access point has taken message 4.
    void connectHome()
    {
        ASSERT_EQ(supplicant_->configure(), NDIS_STATUS_SUCCESS);
        ASSERT_EQ(supplicant_->join(), NDIS_STATUS_SUCCESS);
        ASSERT_TRUE(runPolling(handshakeLimitMs, [&] {
            return supplicant_->keysDone() && ap_->authenticator()->state(own_) == air::Authenticator::State::Done;
        }));
        EXPECT_EQ(supplicant_->keyFailures(), 0u);
        EXPECT_EQ(supplicant_->supplicant()->dropped(), 0u);
        EXPECT_EQ(ap_->authenticator()->dropped(), 0u);
    }

    air::AccessPoint* ap_ = nullptr;
    Host::Adapter* adapter_ = nullptr;
    air::Mac own_{};
    std::unique_ptr<NdisSupplicant> supplicant_;
};

// EAPOL goes up through the receive indications and down through the send
// handler, in the clear, and both keys are installed with OID_802_11_ADD_KEY.
TEST_F(EncryptedPing, ConnectsToWpa2HomeThroughTheFourWayHandshake)
{
    connectHome();
    EXPECT_EQ(ap_->linkCounters().eapolIn, 2u);
    EXPECT_EQ(ap_->linkCounters().refused, 0u);
}

// The driver leaves CCMP to the chip's key cache: the adapter's cipher engine
// seals what goes out and opens what comes in.
TEST_F(EncryptedPing, ConnectsToWpa2HomeAndPings)
{
    connectHome();
    Ping ping(PingConfig{.source = own_});
    while (!ping.finished(zelsim::now())) {
        for (const air::Bytes& frame : ping.due(zelsim::now()))
            EXPECT_EQ(supplicant_->send(frame), NDIS_STATUS_SUCCESS);
        zelsim::advanceMs(pollMs);
        supplicant_->poll();
        for (const air::Bytes& frame : supplicant_->takeFrames())
            ping.receive(frame, zelsim::now());
    }
    EXPECT_EQ(ping.received(), 10u);
    EXPECT_TRUE(zelsim::adapter().problems().empty()) << zelsim::adapter().problems().front();
    EXPECT_NE(ping.summary(zelsim::now()).find("10 packets transmitted, 10 received, 0% packet loss"),
              std::string::npos);
}

} // namespace
