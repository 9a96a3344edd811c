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
    // Polls the supplicant while the bench runs, until `done` or the limit.
    bool runPolling(NdisSupplicant& supplicant, int64_t limitMs, const std::function<bool()>& done)
    {
        const int64_t end = zelsim::now() + limitMs * zelsim::ticksPerMs;
        while (!done() && zelsim::now() < end) {
            zelsim::advanceMs(pollMs);
            supplicant.poll();
        }
        return done();
    }
};

// Waits on the driver's set OIDs of the 802.11 configuration (today they answer
// NDIS_STATUS_INVALID_OID), the access point's answers to authentication and
// association, and the driver's transmit and receive data paths; enable once
// they are on the bench.
TEST_F(EncryptedPing, DISABLED_ConnectsToWpa2HomeAndPings)
{
    air::AccessPoint& ap = air::addAccessPoint({.ssid = "home", .security = air::Security::Wpa2Psk});
    Host::Adapter& adapter = bringUp();
    ASSERT_EQ(adapter.status, NDIS_STATUS_SUCCESS);
    struct HaltAtEnd {
        Host& host;
        Host::Adapter& adapter;
        ~HaltAtEnd() { host.halt(adapter); }
    } halt{host, adapter};
    air::Mac own{};
    const auto address = permanentAddress(adapter);
    std::copy_n(address.begin(), own.size(), own.begin());

    NdisSupplicant supplicant(host, adapter, own,
                              NdisLink{.protocol = air::KeyProtocol::Wpa2,
                                       .wpa = true,
                                       .ssid = "home",
                                       .passphrase = ap.config().passphrase,
                                       .wepKey = {},
                                       .bssid = ap.bssid(),
                                       .apElement = ap.securityElement()});
    ASSERT_EQ(supplicant.configure(), NDIS_STATUS_SUCCESS);
    ASSERT_EQ(supplicant.join(), NDIS_STATUS_SUCCESS);
    ASSERT_TRUE(runPolling(supplicant, handshakeLimitMs, [&] { return supplicant.keysDone(); }));
    EXPECT_EQ(supplicant.keyFailures(), 0u);
    EXPECT_EQ(ap.authenticator()->state(own), air::Authenticator::State::Done);

    Ping ping(PingConfig{.source = own});
    while (!ping.finished(zelsim::now())) {
        for (const air::Bytes& frame : ping.due(zelsim::now()))
            EXPECT_EQ(supplicant.send(frame), NDIS_STATUS_SUCCESS);
        runPolling(supplicant, pollMs, [] { return true; });
        zelsim::advanceMs(pollMs);
        supplicant.poll();
        for (const air::Bytes& frame : supplicant.takeFrames())
            ping.receive(frame, zelsim::now());
    }
    EXPECT_EQ(ping.received(), 10u);
    EXPECT_NE(ping.summary(zelsim::now()).find("10 packets transmitted, 10 received, 0% packet loss"),
              std::string::npos);
}

} // namespace
