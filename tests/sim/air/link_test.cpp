// The access point's data side with a station of the bench's own: the
// handshake over the air, a ping to the wired host through the bridge, and a
// capture of it all that tshark, given the passphrase or the WEP key, must
// decrypt whole. This proves the bench's keys, nonces, headers and MICs by
// code nobody here wrote.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "sim/air/access_point.h"
#include "sim/host/ping.h"
#include "sim/kernel/bench_fixture.h"
#include "sim/air/bench_station.h"

namespace zelsim::air {
namespace {

constexpr Mac stationAddress{0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
constexpr int64_t secondTicks = 1000 * ticksPerMs;

struct Network {
    const char* name;
    Security security;
    std::vector<uint8_t> wepKey;
    unsigned eapolFrames;
};

void PrintTo(const Network& network, std::ostream* out) { *out << network.name; }

class Link : public BenchTest {
protected:
    // Runs the ping through the station until it ends.
    Ping ping(BenchStation& station)
    {
        Ping ping(PingConfig{.source = station.address()});
        station.onEthernet = [&ping](std::span<const uint8_t> frame) { ping.receive(frame, now()); };
        while (!ping.finished(now())) {
            for (const Bytes& frame : ping.due(now()))
                station.sendEthernet(frame);
            advance(std::clamp<int64_t>(ping.nextEvent() - now(), 1, ticksPerMs));
        }
        station.onEthernet = nullptr;
        return ping;
    }

    std::string capturePath(const std::string& name)
    {
        const auto dir = std::filesystem::temp_directory_path() / ("zelsim-link-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        return (dir / (name + ".pcap")).string();
    }

    // tshark's count of the frames that match `filter`, with decryption on.
    static int tsharkCount(const std::string& path, const std::string& key, const std::string& filter)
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
};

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

class Judged : public Link, public ::testing::WithParamInterface<Network> {};

TEST_P(Judged, PingsTheWiredHostAndTsharkDecryptsEveryFrame)
{
    if (std::system("command -v tshark >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "tshark is not installed";
    const Network& network = GetParam();
    {
        const std::string path = capturePath(network.name);
        ASSERT_TRUE(air().capture(path));
        auto& ap = addAccessPoint({.ssid = "home", .security = network.security, .wepKeys = network.wepKey.empty() ? std::vector<std::vector<uint8_t>>{} : std::vector<std::vector<uint8_t>>{network.wepKey}});
        BenchStation station(ap, stationAddress, ap.config().passphrase);
        advanceMs(150); // a beacon or two for the capture
        station.associate();
        if (Supplicant* supplicant = station.supplicant()) {
            ASSERT_TRUE(runUntil(
                [&] {
                    return supplicant->groupDone() &&
                           ap.authenticator()->state(stationAddress) == Authenticator::State::Done;
                },
                secondTicks));
        }
        const Ping result = ping(station);
        EXPECT_EQ(result.transmitted(), 10u);
        EXPECT_EQ(result.received(), 10u);
        EXPECT_NE(result.summary(now()).find("10 packets transmitted, 10 received, 0% packet loss"),
                  std::string::npos);
        EXPECT_EQ(ap.wiredHost().echoReplies(), 10u);
        EXPECT_EQ(ap.linkCounters().decryptFailures + ap.linkCounters().refused, 0u);
        EXPECT_EQ(station.refused, 0u);
        air().closeCapture();

        std::string key;
        if (network.security == Security::Wep)
            key = "\"wep\",\"" + hexOf(ap.wepKey()->key) + "\"";
        else
            key = "\"wpa-pwd\",\"" + ap.config().passphrase + ":home\"";
        EXPECT_EQ(tsharkCount(path, key, "eapol"), static_cast<int>(network.eapolFrames));
        EXPECT_EQ(tsharkCount(path, key, "icmp.type == 8"), 10);
        EXPECT_EQ(tsharkCount(path, key, "icmp.type == 0"), 10);
        EXPECT_EQ(tsharkCount(path, key, "arp"), 2);
        // Every data frame opened: nothing protected is left without its payload.
        EXPECT_EQ(tsharkCount(path, key, "wlan.fc.type == 2 && !llc"), 0);
        EXPECT_EQ(tsharkCount(path, key, "_ws.malformed || _ws.expert.severity >= \"warning\""), 0);
        std::filesystem::remove(path);
    }
}

INSTANTIATE_TEST_SUITE_P(Networks, Judged,
                         ::testing::Values(Network{"wpa2", Security::Wpa2Psk, {}, 4},
                                           Network{"wpa", Security::WpaPsk, {}, 6},
                                           Network{"wep104", Security::Wep, {}, 0},
                                           Network{"wep40", Security::Wep, {1, 2, 3, 4, 5}, 0},
                                           Network{"open", Security::Open, {}, 0}),
                         [](const auto& info) { return std::string{info.param.name}; });

// A station that is not associated gets nothing bridged, and one on a WPA2
// network gets nothing through in the clear after its keys.
TEST_F(Link, TheBridgeRefusesStrangersAndClearDataAfterTheKeys)
{
    auto& ap = addAccessPoint({.ssid = "home", .security = Security::Wpa2Psk});
    BenchStation station(ap, stationAddress, ap.config().passphrase);
    station.sendEthernet(arpFrame(false, stationAddress, stationIp, broadcastAddress, wiredHostIp));
    runUntil([] { return false; }, 10 * ticksPerMs);
    EXPECT_EQ(ap.linkCounters().refused, 1u);
    EXPECT_EQ(ap.wiredHost().arpReplies(), 0u);

    station.associate();
    ASSERT_TRUE(runUntil([&] { return ap.authenticator()->state(stationAddress) == Authenticator::State::Done; },
                         secondTicks));
    station.sendEthernet(arpFrame(false, stationAddress, stationIp, broadcastAddress, wiredHostIp));
    runUntil([] { return false; }, 10 * ticksPerMs);
    EXPECT_EQ(ap.wiredHost().arpReplies(), 1u);
    station.sendInTheClear = true;
    station.sendEthernet(arpFrame(false, stationAddress, stationIp, broadcastAddress, wiredHostIp));
    runUntil([] { return false; }, 10 * ticksPerMs);
    EXPECT_EQ(ap.wiredHost().arpReplies(), 1u);
    EXPECT_EQ(ap.linkCounters().refused, 2u);
}

// The access point's own association answer starts the handshake, with the
// element the station offered in its request.
TEST_F(Link, TheAssociationAnswerStartsTheHandshake)
{
    for (const Security security : {Security::Wpa2Psk, Security::WpaPsk}) {
        auto& ap = addAccessPoint({.bssid = {0x02, 0, 0, 0, 0, static_cast<uint8_t>(security == Security::WpaPsk ? 2 : 1)},
                                   .ssid = "home",
                                   .security = security});
        BenchStation station(ap, stationAddress, ap.config().passphrase);
        station.associateByFrames();
        EXPECT_TRUE(runUntil([&] { return ap.authenticator()->state(stationAddress) == Authenticator::State::Done; },
                             secondTicks));
        EXPECT_EQ(ap.peers().at(stationAddress).state, PeerState::Associated);
        EXPECT_EQ(ap.authenticator()->dropped(), 0u);
        // Leaving ends the keys.
        ap.deauthenticate(stationAddress, reason::leaving);
        EXPECT_EQ(ap.authenticator()->pairwise(stationAddress), nullptr);
    }
}

} // namespace
} // namespace zelsim::air
