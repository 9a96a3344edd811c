// Pings through the driver on each kind of network: the adapter comes up, joins
// with the passphrase or the WEP key, the host's supplicant runs the handshake
// through NDIS and installs the keys, and ten echo requests to the wired host
// behind the access point all come back. The capture of it all is then judged
// by tshark, given the passphrase or the key: it must find the handshake, open
// every protected data frame and see the pings inside, with nothing malformed.

#include <filesystem>
#include <unistd.h>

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

struct Network {
    const char* name;
    air::Security security;
    std::vector<uint8_t> wepKey; // empty: the access point's own
    unsigned eapolFrames;        // the 4-way handshake, and for WPA the group-key handshake
};

void PrintTo(const Network& network, std::ostream* out) { *out << network.name; }

std::string hexOf(std::span<const uint8_t> bytes)
{
    std::string out;
    char b[4];
    for (uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02x", v);
        out += b;
    }
    return out;
}

// tshark's count of the frames of a capture that match `filter`, with
// decryption on and `key` in its key table.
int tsharkCount(const std::string& path, const std::string& key, const std::string& filter)
{
    const std::string command = "tshark -n -r '" + path + "' -o wlan.enable_decryption:TRUE -o 'uat:80211_keys:" +
                                key + "' -Y '" + filter + "' 2>/dev/null | wc -l";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return -1;
    int count = -1;
    if (std::fscanf(pipe, "%d", &count) != 1)
        count = -1;
    ::pclose(pipe);
    return count;
}

class EncryptedPing : public SystemTest {
protected:
    void join(const Network& network)
    {
        air::AccessPointConfig config{.ssid = "home", .wmm = true, .security = network.security};
        if (!network.wepKey.empty())
            config.wepKeys = {network.wepKey};
        ap_ = &air::addAccessPoint(config);
        adapter_ = &bringUp();
        ASSERT_EQ(adapter_->status, NDIS_STATUS_SUCCESS);
        // The protocol above binds before anything is received.
        ASSERT_EQ(host.bindProtocol(*adapter_), NDIS_STATUS_SUCCESS);
        const auto address = permanentAddress(*adapter_);
        std::copy_n(address.begin(), own_.size(), own_.begin());
        const bool wpa = network.security == air::Security::WpaPsk || network.security == air::Security::Wpa2Psk;
        std::vector<uint8_t> wepKey;
        if (const air::LinkKey* key = ap_->wepKey())
            wepKey = key->key;
        supplicant_ = std::make_unique<NdisSupplicant>(
            host, *adapter_, own_,
            NdisLink{.protocol = network.security == air::Security::WpaPsk ? air::KeyProtocol::Wpa : air::KeyProtocol::Wpa2,
                     .wpa = wpa,
                     .ssid = "home",
                     .passphrase = ap_->config().passphrase,
                     .wepKey = wepKey,
                     .bssid = ap_->bssid(),
                     .apElement = ap_->securityElement()});
        ASSERT_EQ(supplicant_->configure(), NDIS_STATUS_SUCCESS);
        ASSERT_EQ(supplicant_->join(), NDIS_STATUS_SUCCESS);
        ASSERT_TRUE(runPolling(handshakeLimitMs, [&] {
            if (!wpa)
                return ap_->peers().contains(own_) && ap_->peers().at(own_).state == air::PeerState::Associated &&
                       queryU32(*adapter_, oid::mediaConnectStatus) == 0;
            return supplicant_->keysDone() && ap_->authenticator()->state(own_) == air::Authenticator::State::Done;
        }));
        EXPECT_EQ(supplicant_->keyFailures(), 0u);
        if (wpa) {
            EXPECT_EQ(supplicant_->supplicant()->dropped(), 0u);
            EXPECT_EQ(ap_->authenticator()->dropped(), 0u);
        }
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

    Ping ping()
    {
        Ping ping(PingConfig{.source = own_});
        while (!ping.finished(zelsim::now())) {
            for (const air::Bytes& frame : ping.due(zelsim::now()))
                EXPECT_EQ(supplicant_->send(frame), NDIS_STATUS_SUCCESS);
            zelsim::advanceMs(pollMs);
            supplicant_->poll();
            for (const air::Bytes& frame : supplicant_->takeFrames())
                ping.receive(frame, zelsim::now());
        }
        return ping;
    }

    std::string capturePath(const std::string& name)
    {
        const auto dir = std::filesystem::temp_directory_path() / ("zelsim-ping-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        return (dir / (name + ".pcap")).string();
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
    join({"wpa2", air::Security::Wpa2Psk, {}, 4});
    EXPECT_EQ(ap_->linkCounters().eapolIn, 2u);
    EXPECT_EQ(ap_->linkCounters().refused, 0u);
}

class Judged : public EncryptedPing, public ::testing::WithParamInterface<Network> {};

// The driver leaves the frame ciphers to the chip's key cache: the adapter's
// cipher engine seals what goes out and opens what comes in.
TEST_P(Judged, PingsTheWiredHostAndTsharkOpensEveryFrame)
{
    const Network& network = GetParam();
    const bool judge = std::system("command -v tshark >/dev/null 2>&1") == 0;
    const std::string path = capturePath(network.name);
    if (judge) {
        ASSERT_TRUE(air::air().capture(path));
    }
    join(network);
    const Ping result = ping();
    EXPECT_EQ(result.received(), 10u);
    EXPECT_NE(result.summary(zelsim::now()).find("10 packets transmitted, 10 received, 0% packet loss"),
              std::string::npos);
    EXPECT_EQ(ap_->wiredHost().echoReplies(), 10u);
    EXPECT_EQ(ap_->linkCounters().decryptFailures + ap_->linkCounters().refused, 0u);
    EXPECT_TRUE(zelsim::adapter().problems().empty()) << zelsim::adapter().problems().front();
    host.halt(*adapter_);
    if (!judge)
        GTEST_SKIP() << "tshark is not installed: the capture is not judged";
    air::air().closeCapture();

    std::string key;
    if (const air::LinkKey* wep = ap_->wepKey())
        key = "\"wep\",\"" + hexOf(wep->key) + "\"";
    else
        key = "\"wpa-pwd\",\"" + ap_->config().passphrase + ":home\"";
    EXPECT_EQ(tsharkCount(path, key, "eapol"), static_cast<int>(network.eapolFrames));
    EXPECT_EQ(tsharkCount(path, key, "icmp.type == 8"), 10);
    EXPECT_EQ(tsharkCount(path, key, "icmp.type == 0"), 10);
    // Every data frame opened: nothing protected is left without its payload.
    EXPECT_EQ(tsharkCount(path, key, "wlan.fc.type == 2 && wlan.fc.protected == 1 && !llc"), 0);
    EXPECT_EQ(tsharkCount(path, key, "_ws.malformed || _ws.expert.severity >= \"warning\""), 0);
    std::filesystem::remove(path);
}

INSTANTIATE_TEST_SUITE_P(Networks, Judged,
                         ::testing::Values(Network{"wpa2", air::Security::Wpa2Psk, {}, 4},
                                           Network{"wpa", air::Security::WpaPsk, {}, 6},
                                           Network{"wep104", air::Security::Wep, {}, 0},
                                           Network{"wep40", air::Security::Wep, {1, 2, 3, 4, 5}, 0},
                                           Network{"open", air::Security::Open, {}, 0}),
                         [](const auto& info) { return std::string{info.param.name}; });

} // namespace
