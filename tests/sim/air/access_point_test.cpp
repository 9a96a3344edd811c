// An access point's answers to a joining station: authentication (open and
// shared key), association and reassociation with their IDs, the scripted
// refusals and silences, and the notices that end a link.

#include <gtest/gtest.h>
#include <nettle/arcfour.h>
#include <unistd.h>

#include <filesystem>

#include "sim/adapter/wire.h"
#include "sim/air/access_point.h"
#include "sim/kernel/bench_fixture.h"
#include "tests/sim/air/dissect.h"

namespace zelsim::air {
namespace {

constexpr Mac stationAddress{0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
constexpr Mac secondStation{0x02, 0x11, 0x22, 0x33, 0x44, 0x66};
const Channel home{2437};

class Listener : public Station {
public:
    explicit Listener(Mac address) : address_(address), id_(air().join(*this)) {}
    ~Listener() override { air().leave(id_); }
    std::optional<Channel> listening() override { return home; }
    void hear(const AirFrame& frame) override
    {
        if (const auto h = parseHeader(frame.bytes); h && h->addr1 == address_)
            heard.push_back(frame.bytes);
    }
    void send(Subtype subtype, const Mac& bssid, const std::vector<uint8_t>& body, bool protectedFrame = false)
    {
        auto frame = managementFrame(subtype, bssid, address_, bssid, sequence_++, body);
        if (protectedFrame)
            frame[1] |= fc::protectedFrame;
        air().transmit(id_, std::move(frame), home, baseRate(home), -40);
        advanceMs(5);
    }
    // The body of the last frame of that subtype the station heard.
    std::optional<std::vector<uint8_t>> last(Subtype subtype) const
    {
        for (auto it = heard.rbegin(); it != heard.rend(); ++it)
            if (const auto h = parseHeader(*it); h && isManagement(*h, subtype))
                return std::vector<uint8_t>(it->begin() + managementHeaderSize, it->end());
        return std::nullopt;
    }
    std::vector<std::vector<uint8_t>> heard;

private:
    Mac address_;
    unsigned id_;
    uint16_t sequence_ = 0;
};

std::vector<uint8_t> authBody(uint16_t algorithm, uint16_t sequence)
{
    std::vector<uint8_t> body;
    wire::putLe16(body, algorithm);
    wire::putLe16(body, sequence);
    wire::putLe16(body, 0);
    return body;
}

std::vector<uint8_t> assocBody(std::string_view ssid, std::optional<Mac> currentAp = std::nullopt)
{
    std::vector<uint8_t> body;
    wire::putLe16(body, cap::ess);
    wire::putLe16(body, 1);
    if (currentAp)
        wire::putBytes(body, *currentAp);
    putElement(body, eid::ssid, ssid);
    const uint8_t rates[] = {0x82, 0x84, 0x8b, 0x96, 0x0c, 0x12, 0x18, 0x24};
    putElement(body, eid::rates, rates);
    return body;
}

struct Fields {
    uint16_t first, second, third;
};
Fields fieldsOf(const std::vector<uint8_t>& body)
{
    wire::Reader r(body);
    return {r.le16(), r.le16(), r.le16()};
}

// WEP as a station applies it: IV and key id, then RC4 over the body and its
// CRC-32.
std::vector<uint8_t> wepEncrypt(const std::vector<uint8_t>& plain, const std::vector<uint8_t>& key)
{
    uint32_t crc = 0xffffffff;
    for (uint8_t b : plain) {
        crc ^= b;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? (crc >> 1) ^ 0xedb88320 : crc >> 1;
    }
    std::vector<uint8_t> data = plain;
    wire::putLe32(data, ~crc);
    const uint8_t iv[3] = {0x01, 0x02, 0x03};
    std::vector<uint8_t> seed(iv, iv + 3);
    seed.insert(seed.end(), key.begin(), key.end());
    arcfour_ctx rc4;
    arcfour_set_key(&rc4, seed.size(), seed.data());
    std::vector<uint8_t> out(iv, iv + 3);
    out.push_back(0);  // key index 0
    const size_t at = out.size();
    out.resize(at + data.size());
    arcfour_crypt(&rc4, data.size(), out.data() + at, data.data());
    return out;
}

using AccessPointAnswers = BenchTest;

TEST_F(AccessPointAnswers, OpenSystemThenAssociationWithIds)
{
    AccessPoint& ap = addAccessPoint({.ssid = "cafe", .channel = home});
    const Peer* announced = nullptr;
    ap.onAssociated([&](AccessPoint&, const Peer& peer) { announced = &peer; });
    Listener sta(stationAddress);
    Listener other(secondStation);

    sta.send(Subtype::Authentication, ap.bssid(), authBody(0, 1));
    const auto auth = sta.last(Subtype::Authentication);
    ASSERT_TRUE(auth);
    EXPECT_EQ(fieldsOf(*auth).second, 2);
    EXPECT_EQ(fieldsOf(*auth).third, status::success);
    EXPECT_EQ(ap.peers().at(stationAddress).state, PeerState::Authenticated);

    sta.send(Subtype::AssociationRequest, ap.bssid(), assocBody("cafe"));
    const auto response = sta.last(Subtype::AssociationResponse);
    ASSERT_TRUE(response);
    EXPECT_EQ(fieldsOf(*response).second, status::success);
    EXPECT_EQ(fieldsOf(*response).third, 0xc001);
    EXPECT_EQ(ap.peers().at(stationAddress).state, PeerState::Associated);
    ASSERT_EQ(announced, &ap.peers().at(stationAddress));

    other.send(Subtype::Authentication, ap.bssid(), authBody(0, 1));
    other.send(Subtype::AssociationRequest, ap.bssid(), assocBody("cafe"));
    EXPECT_EQ(fieldsOf(*other.last(Subtype::AssociationResponse)).third, 0xc002);

    // A reassociation keeps the station's ID and records the AP it names.
    sta.send(Subtype::ReassociationRequest, ap.bssid(), assocBody("cafe", secondStation));
    const auto re = sta.last(Subtype::ReassociationResponse);
    ASSERT_TRUE(re);
    EXPECT_EQ(fieldsOf(*re).third, 0xc001);
    EXPECT_TRUE(ap.peers().at(stationAddress).reassociated);
    EXPECT_EQ(ap.peers().at(stationAddress).currentAp, secondStation);

    // Leaving gives the ID back.
    other.send(Subtype::Deauthentication, ap.bssid(), {3, 0});
    EXPECT_EQ(ap.peers().at(secondStation).state, PeerState::Unauthenticated);
    other.send(Subtype::Authentication, ap.bssid(), authBody(0, 1));
    other.send(Subtype::AssociationRequest, ap.bssid(), assocBody("cafe"));
    EXPECT_EQ(fieldsOf(*other.last(Subtype::AssociationResponse)).third, 0xc002);
}

TEST_F(AccessPointAnswers, SharedKeyChallengeEchoedUnderWep)
{
    const std::vector<uint8_t> key = {0x11, 0x22, 0x33, 0x44, 0x55};
    AccessPoint& ap = addAccessPoint({.ssid = "old", .channel = home, .security = Security::Wep,
                                      .openSystem = false, .sharedKey = true, .wepKeys = {key}});
    Listener sta(stationAddress);
    sta.send(Subtype::Authentication, ap.bssid(), authBody(1, 1));
    const auto second = sta.last(Subtype::Authentication);
    ASSERT_TRUE(second);
    ASSERT_EQ(second->size(), 6u + 2 + 128);
    EXPECT_EQ((*second)[6], 16);
    EXPECT_EQ((*second)[7], 128);
    const std::vector<uint8_t> challenge(second->begin() + 6, second->end());

    struct Case {
        const char* what;
        std::vector<uint8_t> key;
        bool sameText;
        uint16_t status;
    };
    const Case cases[] = {
        {"wrong key", {9, 9, 9, 9, 9}, true, status::challenge},
        {"another text", key, false, status::challenge},
        {"the challenge echoed", key, true, status::success},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sta.send(Subtype::Authentication, ap.bssid(), authBody(1, 1));
        const auto fresh = sta.last(Subtype::Authentication);
        // Each exchange draws a new challenge.
        EXPECT_NE(std::vector<uint8_t>(fresh->begin() + 6, fresh->end()), challenge);
        std::vector<uint8_t> third = authBody(1, 3);
        third.insert(third.end(), fresh->begin() + 6, fresh->end());
        if (!c.sameText)
            third.back() ^= 0xff;
        sta.send(Subtype::Authentication, ap.bssid(), wepEncrypt(third, c.key), true);
        const auto fourth = sta.last(Subtype::Authentication);
        EXPECT_EQ(fieldsOf(*fourth).second, 4);
        EXPECT_EQ(fieldsOf(*fourth).third, c.status);
        EXPECT_EQ(ap.peers().at(stationAddress).state,
                  c.status == status::success ? PeerState::Authenticated : PeerState::Unauthenticated);
    }
}

TEST_F(AccessPointAnswers, ScriptedRefusalsSilencesAndNotices)
{
    AccessPoint& ap = addAccessPoint({.ssid = "cafe", .channel = home});
    Listener sta(stationAddress);

    // Unauthenticated: no answer but a Deauthentication, class 2.
    sta.send(Subtype::AssociationRequest, ap.bssid(), assocBody("cafe"));
    EXPECT_FALSE(sta.last(Subtype::AssociationResponse));
    EXPECT_EQ(fieldsOf(*sta.last(Subtype::Deauthentication)).first, reason::class2);

    sta.send(Subtype::Authentication, ap.bssid(), authBody(0, 1));
    ap.script().assocStatus = status::noAidLeft;
    sta.send(Subtype::AssociationRequest, ap.bssid(), assocBody("cafe"));
    EXPECT_EQ(fieldsOf(*sta.last(Subtype::AssociationResponse)).second, status::noAidLeft);
    EXPECT_EQ(fieldsOf(*sta.last(Subtype::AssociationResponse)).third, 0);
    EXPECT_EQ(ap.peers().at(stationAddress).state, PeerState::Authenticated);

    ap.script() = {.ignoreAssoc = true};
    sta.heard.clear();
    sta.send(Subtype::AssociationRequest, ap.bssid(), assocBody("cafe"));
    EXPECT_FALSE(sta.last(Subtype::AssociationResponse));
    EXPECT_EQ(ap.peers().at(stationAddress).assocRequests, 3u);

    ap.script() = {.authStatus = status::algorithm};
    sta.send(Subtype::Authentication, ap.bssid(), authBody(0, 1));
    EXPECT_EQ(fieldsOf(*sta.last(Subtype::Authentication)).third, status::algorithm);

    ap.script() = {};
    sta.send(Subtype::Authentication, ap.bssid(), authBody(0, 1));
    sta.send(Subtype::AssociationRequest, ap.bssid(), assocBody("cafe"));
    ASSERT_EQ(ap.peers().at(stationAddress).state, PeerState::Associated);
    ap.disassociate(stationAddress, reason::inactivity);
    advanceMs(2);
    EXPECT_EQ(fieldsOf(*sta.last(Subtype::Disassociation)).first, reason::inactivity);
    EXPECT_EQ(ap.peers().at(stationAddress).state, PeerState::Authenticated);
    ap.at(now() + 10 * ticksPerMs, [](AccessPoint& a) { a.deauthenticate(stationAddress, reason::leaving); });
    advanceMs(20);
    EXPECT_EQ(fieldsOf(*sta.last(Subtype::Deauthentication)).first, reason::leaving);
    EXPECT_EQ(ap.peers().at(stationAddress).state, PeerState::Unauthenticated);

    // Powered off at a virtual time: no beacons and no answers from then on.
    ap.silentAt(now() + 50 * ticksPerMs);
    advanceMs(60);
    const unsigned beacons = ap.beacons();
    sta.heard.clear();
    sta.send(Subtype::Authentication, ap.bssid(), authBody(0, 1));
    advanceMs(500);
    EXPECT_EQ(ap.beacons(), beacons);
    EXPECT_TRUE(sta.heard.empty());
}

TEST_F(AccessPointAnswers, ACaptureOfTheExchangeDissectsCleanly)
{
    const std::string path =
        std::filesystem::temp_directory_path() / ("zelsim-ap-" + std::to_string(::getpid()) + ".pcap");
    ASSERT_TRUE(air().capture(path));
    AccessPoint& ap = addAccessPoint({.ssid = "cafe", .channel = home, .ht = true, .wmm = true});
    Listener sta(stationAddress);
    sta.send(Subtype::Authentication, ap.bssid(), authBody(0, 1));
    sta.send(Subtype::AssociationRequest, ap.bssid(), assocBody("cafe"));
    ap.deauthenticate(stationAddress, reason::leaving);
    advanceMs(5);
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
