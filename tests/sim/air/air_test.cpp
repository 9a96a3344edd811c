// The air on its own: access points beacon at their target beacon times, answer
// the Probe Requests they should and only those, a receiver hears only its own
// channel, and a capture of it all dissects cleanly.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "sim/adapter/wire.h"
#include "sim/air/access_point.h"
#include "sim/kernel/bench_fixture.h"
#include "tests/sim/air/dissect.h"

namespace zelsim::air {
namespace {

constexpr int64_t ticksPerUs = 10;
constexpr int64_t beaconPeriodTicks = 100 * 1024 * ticksPerUs; // 100 TU
constexpr Mac stationAddress{0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

// A station of the test: it listens where it is told and sends what it is given.
class Listener : public Station {
public:
    explicit Listener(std::optional<Channel> channel) : channel_(channel), id_(air().join(*this)) {}
    ~Listener() override { air().leave(id_); }

    std::optional<Channel> listening() override { return channel_; }
    void hear(const AirFrame& frame) override { heard.push_back(frame); }

    void send(std::vector<uint8_t> frame) { air().transmit(id_, std::move(frame), *channel_, baseRate(*channel_), -40); }

    std::vector<AirFrame> heard;

private:
    std::optional<Channel> channel_;
    unsigned id_;
};

std::vector<AirFrame> ofSubtype(const std::vector<AirFrame>& frames, Subtype subtype)
{
    std::vector<AirFrame> found;
    for (const AirFrame& f : frames)
        if (const auto h = parseHeader(f.bytes); h && isManagement(*h, subtype))
            found.push_back(f);
    return found;
}

std::vector<Element> elementsOf(const AirFrame& frame)
{
    const auto body = std::span{frame.bytes}.subspan(managementHeaderSize + beaconFixedSize);
    return parseElements(body).value_or(std::vector<Element>{});
}

std::vector<uint8_t> probeRequest(std::string_view ssid, std::optional<uint8_t> dsChannel = std::nullopt)
{
    std::vector<uint8_t> body;
    putElement(body, eid::ssid, ssid);
    const uint8_t rates[] = {0x82, 0x84, 0x8b, 0x96};
    putElement(body, eid::rates, rates);
    if (dsChannel)
        putElement(body, eid::dsParameters, std::span{&*dsChannel, 1});
    return managementFrame(Subtype::ProbeRequest, broadcastAddress, stationAddress, broadcastAddress, 0, body);
}

using Air = BenchTest;

TEST_F(Air, AnAccessPointBeaconsAtItsTargetBeaconTimes)
{
    AccessPoint& ap = addAccessPoint({.ssid = "home", .dtimPeriod = 3, .tsfStart = 5'000});
    Listener station(Channel{2437});
    advanceMs(1000);

    const auto beacons = ofSubtype(station.heard, Subtype::Beacon);
    ASSERT_EQ(beacons.size(), ap.beacons());
    ASSERT_GE(beacons.size(), 9u);
    for (size_t i = 0; i < beacons.size(); ++i) {
        const AirFrame& b = beacons[i];
        // On the access point's TSF, each beacon leaves at a multiple of the interval
        // and carries that time.
        const uint64_t tsf = 5'000 + static_cast<uint64_t>(b.start / ticksPerUs);
        EXPECT_EQ(tsf % (100 * 1024), 0u) << i;
        wire::Reader fixed(std::span{b.bytes}.subspan(managementHeaderSize));
        EXPECT_EQ(fixed.le64(), tsf) << i;
        if (i > 0) {
            EXPECT_EQ(b.start - beacons[i - 1].start, beaconPeriodTicks);
        }
        // The frame is heard once its air time at 1 Mbit/s has passed.
        EXPECT_EQ(b.end - b.start, airtime(b.bytes.size(), rate1Mbps, b.channel));
        const auto elements = elementsOf(b);
        const Element* tim = findElement(elements, eid::tim);
        ASSERT_NE(tim, nullptr);
        EXPECT_EQ(tim->body[0], (2 - i % 3)) << "DTIM count of beacon " << i;
        EXPECT_EQ(tim->body[1], 3);
    }
    // Stopped, it goes quiet; started again, it resumes on its beacon times.
    ap.stop();
    const size_t before = station.heard.size();
    advanceMs(500);
    EXPECT_EQ(station.heard.size(), before);
    ap.start();
    advanceMs(500);
    EXPECT_GE(station.heard.size(), before + 4);
}

TEST_F(Air, AReceiverHearsOnlyItsOwnChannel)
{
    addAccessPoint({.ssid = "six", .channel = {2437}});
    addAccessPoint({.bssid = {0x02, 0, 0, 0, 0, 2}, .ssid = "wide", .channel = {5180, width40, true}});
    Listener onSix(Channel{2437});
    Listener onOne(Channel{2412});
    Listener pairedAbove(Channel{5180, width40, true});
    Listener secondaryHalf(Channel{5200});
    Listener off(std::nullopt);
    advanceMs(300);

    EXPECT_FALSE(onSix.heard.empty());
    for (const AirFrame& f : onSix.heard)
        EXPECT_EQ(f.channel.frequency, 2437);
    EXPECT_TRUE(onOne.heard.empty());
    // A 40 MHz access point beacons on its primary 20 MHz: heard by a radio on
    // that pair, not by one tuned to the secondary half.
    EXPECT_FALSE(pairedAbove.heard.empty());
    for (const AirFrame& f : pairedAbove.heard)
        EXPECT_EQ(f.channel, (Channel{5180}));
    EXPECT_TRUE(secondaryHalf.heard.empty());
    EXPECT_TRUE(off.heard.empty());
}

// One radio sends one frame at a time: a short frame handed over while a long
// one is on the air follows it and is heard after it, as a receiver's replay
// check needs.
TEST_F(Air, ASendersFramesFollowOneAnotherInOrder)
{
    Listener sender(Channel{2437});
    Listener receiver(Channel{2437});
    sender.send(std::vector<uint8_t>(1500, 0xa5));
    sender.send(std::vector<uint8_t>(30, 0x5a));
    advanceMs(50);
    ASSERT_EQ(receiver.heard.size(), 2u);
    EXPECT_EQ(receiver.heard[0].bytes.size(), 1500u);
    EXPECT_EQ(receiver.heard[1].start, receiver.heard[0].end);
    EXPECT_GT(receiver.heard[1].end, receiver.heard[1].start);
}

TEST_F(Air, AProbeRequestIsAnsweredAsTheSsidAndChannelSay)
{
    struct Case {
        const char* name;
        bool hidden;
        const char* asked;
        std::optional<uint8_t> dsChannel;
        bool answered;
    };
    const Case cases[] = {
        {"broadcast", false, "", std::nullopt, true},
        {"directed", false, "home", 6, true},
        {"another SSID", false, "work", std::nullopt, false},
        {"hidden, broadcast", true, "", std::nullopt, false},
        {"hidden, directed", true, "home", std::nullopt, true},
        {"made on another channel", false, "", 1, false},
    };
    unsigned n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case on its own channel, so that no answer reaches another case.
        const Channel channel{static_cast<uint16_t>(2412 + 5 * n)};
        const uint8_t ds = c.dsChannel ? static_cast<uint8_t>(*c.dsChannel == 1 ? channel.number() + 1
                                                                               : channel.number())
                                       : 0;
        AccessPoint& ap = addAccessPoint({.bssid = {0x02, 0, 0, 0, 1, static_cast<uint8_t>(n)},
                                          .ssid = "home",
                                          .hidden = c.hidden,
                                          .channel = channel,
                                          .security = Security::Wpa2Psk});
        Listener station(channel);
        station.send(probeRequest(c.asked, c.dsChannel ? std::optional<uint8_t>{ds} : std::nullopt));
        advanceMs(5);
        const auto responses = ofSubtype(station.heard, Subtype::ProbeResponse);
        ASSERT_EQ(responses.size(), c.answered ? 1u : 0u);
        EXPECT_EQ(ap.peers().at(stationAddress).probeRequests, 1u);
        if (c.answered) {
            const auto h = parseHeader(responses[0].bytes);
            EXPECT_EQ(h->addr1, stationAddress);
            EXPECT_EQ(h->addr3, ap.bssid());
            // A hidden network names itself in the answer.
            const auto elements = elementsOf(responses[0]);
            const Element* ssid = findElement(elements, eid::ssid);
            ASSERT_NE(ssid, nullptr);
            EXPECT_EQ(std::string(ssid->body.begin(), ssid->body.end()), "home");
            EXPECT_EQ(findElement(elements, eid::tim), nullptr);
            EXPECT_NE(findElement(elements, eid::rsn), nullptr);
        }
        ++n;
    }
}

TEST_F(Air, ACaptureOfBeaconsAndProbesDissectsCleanly)
{
    const std::string path = std::filesystem::temp_directory_path() / ("zelsim-air-" + std::to_string(::getpid()) + ".pcap");
    ASSERT_TRUE(air().capture(path));
    addAccessPoint({.ssid = "home", .channel = {2437}, .ht = true, .wmm = true, .country = "US",
                    .security = Security::Wpa2Psk});
    addAccessPoint({.bssid = {0x02, 0, 0, 0, 0, 2}, .ssid = "cafe", .channel = {2412}});
    addAccessPoint({.bssid = {0x02, 0, 0, 0, 0, 3}, .ssid = "office", .hidden = true,
                    .channel = {5180, width40, true}, .ht = true, .streams = 2, .wmm = true, .country = "US",
                    .security = Security::WpaPsk});
    addAccessPoint({.bssid = {0x02, 0, 0, 0, 0, 4}, .ssid = "old", .channel = {2462}, .security = Security::Wep});
    Listener station(Channel{2437});
    station.send(probeRequest(""));
    advanceMs(250);
    air().closeCapture();

    const auto dissection = dissect(path);
    std::filesystem::remove(path);
    if (!dissection)
        GTEST_SKIP() << "tshark is not installed: the capture was not dissected";
    EXPECT_EQ(dissection->frames, air().frames().size());
    for (const std::string& finding : dissection->findings)
        ADD_FAILURE() << finding;
}

} // namespace
} // namespace zelsim::air
