// The configuration profile OID through NDIS, as the configuration utility uses
// it: the empty record a query returns, the records a set refuses without touching
// the station, and a profile that takes the station to its network.

#include <nettle/blowfish.h>

#include <string>

#include "sim/air/access_point.h"
#include "sim/host/wireless_config.h"
#include "system_bench.h"

namespace {

using namespace systest;
namespace air = zelsim::air;

constexpr NDIS_OID profileOid = 0xFF300001;
constexpr NDIS_OID dot11Bssid = 0x0D010101;
constexpr NDIS_OID dot11AuthenticationMode = 0x0D010118;
constexpr uint32_t authModeShared = 1;
constexpr uint32_t wepEnabled = 1;  // the encryption code of static WEP

const air::Mac workBssid{0x02, 0x00, 0x00, 0x00, 0x00, 0x07};

// Builds a profile record field by field at its byte offsets. The setters return the object so
// that calls can be chained, and a later call overwrites an earlier one. Fields that are not set
// stay zero.
class Profile {
public:
    // Version and size are independent, so a test can build a record too small for its version.
    // The size must be at least 84, because the word at offset 80 is written here.
    Profile(uint32_t version, size_t size) : bytes_(size, 0)
    {
        u32(0, version);
        u32(80, 1);  // infrastructure
    }
    // The checked access throws for an offset outside the record, so a mistyped offset ends the
    // test instead of writing elsewhere.
    Profile& u8(size_t at, uint8_t v)
    {
        bytes_.at(at) = v;
        return *this;
    }
    // Stores the value with its low byte first, whatever the host's byte order: 200 becomes C8 00
    // 00 00.
    Profile& u32(size_t at, uint32_t v)
    {
        for (size_t i = 0; i < 4; ++i)
            bytes_.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
        return *this;
    }
    // The name goes to offset 41 and its length to 76, so a name may have at most 35 bytes before
    // it reaches its own length byte. A test that wants a false length must set byte 76 after this
    // call.
    Profile& ssid(const std::string& name)
    {
        std::copy(name.begin(), name.end(), bytes_.begin() + 41);
        return u8(76, static_cast<uint8_t>(name.size()));
    }
    // The reference lives only as long as the Profile. The tables below build temporaries and copy
    // the bytes within the same expression.
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

class ConfigProfile : public SystemTest {
protected:
    void TearDown() override
    {
        if (adapter_ != nullptr && !adapter_->halted)
            host.halt(*adapter_);
        SystemTest::TearDown();
    }

    // Brings the adapter up without connecting it. It must run before indications, which reads
    // through adapter_ without checking it.
    Host::Adapter& start()
    {
        adapter_ = &bringUp();
        EXPECT_EQ(adapter_->status, NDIS_STATUS_SUCCESS);
        return *adapter_;
    }

    // Counts indications of one status from a position in the list. Tests pass the list's size
    // taken before an action, so that older indications do not count; a position at or past the
    // end gives zero.
    size_t indications(NDIS_STATUS status, size_t from = 0) const
    {
        size_t n = 0;
        const auto& all = adapter_->miniport->statuses;
        for (size_t i = from; i < all.size(); ++i)
            n += all[i].status == status ? 1 : 0;
        return n;
    }

    Host::Adapter* adapter_ = nullptr;
};

TEST_F(ConfigProfile, AQueryReturnsAnEmptyRecordOfTheNewestVersionThatFits)
{
    Host::Adapter& adapter = start();
    // The version follows from the length: 532 bytes or more give version 11, 531 give version 10
    // in 528 bytes, and 440 give version 3. At 439 nothing fits, and the length asked for is that
    // of the newest record, not the oldest.
    const struct {
        ULONG length;
        NDIS_STATUS status;
        ULONG written;
        ULONG needed;
        uint32_t version;
    } cases[] = {
        {600, NDIS_STATUS_SUCCESS, 532, 0, 11},
        {531, NDIS_STATUS_SUCCESS, 528, 0, 10},
        {440, NDIS_STATUS_SUCCESS, 440, 0, 3},
        {439, NDIS_STATUS_BUFFER_TOO_SHORT, 0, 532, 0},
    };
    for (const auto& c : cases) {
        const auto r = host.query(adapter, profileOid, c.length);
        EXPECT_EQ(r.status, c.status) << c.length;
        EXPECT_EQ(r.bytesDone, c.written) << c.length;
        EXPECT_EQ(r.bytesNeeded, c.needed) << c.length;
        if (r.status != NDIS_STATUS_SUCCESS)
            continue;
        EXPECT_EQ(le32At(r.data), c.version) << c.length;
        // Nothing of the configuration comes back: no identifier, SSID, key or
        // LEAP credential.
        for (size_t at = 4; at < 500 && at < r.bytesDone; ++at)
            ASSERT_EQ(r.data[at], 0) << c.length << " at " << at;
    }
}

TEST_F(ConfigProfile, ARefusedProfileLeavesTheStationOnItsNetwork)
{
    air::AccessPoint& cafe = air::addAccessPoint({.ssid = "cafe", .channel = {2412}, .signal = -60});
    Host::Adapter& adapter = start();
    const auto connected = zelsim::connectThroughNdis(host, adapter, {.ssid = "cafe"});
    ASSERT_TRUE(connected.connected);

    // The status tells two kinds of refusal apart: NOT_ACCEPTED for a version, size or missing
    // identifier that rules the record out, and INVALID_DATA for a length field too large for its
    // data. The password case sets the identifier's first byte so that its absence is not what
    // gets the record refused. A set that is too short asks for 440 bytes, where a query asks for
    // 532.
    const struct {
        const char* what;
        std::vector<uint8_t> record;
        NDIS_STATUS status;
        ULONG needed;
    } cases[] = {
        {"shorter than the oldest record", std::vector<uint8_t>(439, 0), NDIS_STATUS_BUFFER_TOO_SHORT, 440},
        {"version 2", Profile(2, 532).ssid("work").bytes(), NDIS_STATUS_NOT_ACCEPTED, 0},
        {"version 11 in 531 bytes", Profile(11, 531).ssid("work").bytes(), NDIS_STATUS_NOT_ACCEPTED, 0},
        {"LEAP without an identifier", Profile(3, 440).ssid("work").u8(196, 1).bytes(), NDIS_STATUS_NOT_ACCEPTED,
         0},
        {"SSID length 255", Profile(5, 500).ssid("work").u8(76, 255).bytes(), NDIS_STATUS_INVALID_DATA, 0},
        {"LEAP password of 200 bytes", Profile(3, 440).ssid("work").u8(4, 'c').u8(196, 1).u32(332, 200).bytes(),
         NDIS_STATUS_INVALID_DATA, 0},
    };
    const size_t before = adapter.miniport->statuses.size();
    for (const auto& c : cases) {
        const auto r = host.set(adapter, profileOid, c.record);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.bytesNeeded, c.needed) << c.what;
    }
    // A refused record that still restarted the station would have half a second to show a
    // disconnection.
    zelsim::advanceMs(500);
    EXPECT_EQ(indications(NDIS_STATUS_MEDIA_DISCONNECT, before), 0u);
    // The station must still name the first access point, which also catches a move that raised no
    // indication.
    const auto bssid = host.query(adapter, dot11Bssid, 6);
    EXPECT_EQ(std::vector<uint8_t>(bssid.data.begin(), bssid.data.begin() + 6),
              std::vector<uint8_t>(cafe.bssid().begin(), cafe.bssid().end()));
}

// The profile restarts the station on its own network; from then the supplicant's
// authentication-mode set is held and read back, not applied.
TEST_F(ConfigProfile, AProfileTakesTheStationToItsNetwork)
{
    // This access point is the stronger one, -50 against -60, so a station choosing by signal
    // alone would not end up on the other network.
    air::addAccessPoint({.ssid = "cafe", .channel = {2412}, .signal = -50});
    air::AccessPoint& work =
        air::addAccessPoint({.bssid = workBssid, .ssid = "work", .channel = {2437}, .signal = -60});
    Host::Adapter& adapter = start();

    // Version 5 is accepted in a record longer than it needs. In the second round the station is
    // already on the network, so only a connect indication raised after the new set shows that the
    // profile was applied.
    for (const uint32_t version : {5u, 11u}) {
        const size_t before = adapter.miniport->statuses.size();
        const auto r = host.set(adapter, profileOid, Profile(version, 532).ssid("work").bytes());
        ASSERT_EQ(r.status, NDIS_STATUS_SUCCESS) << version;
        EXPECT_EQ(r.bytesDone, 532u);
        ASSERT_TRUE(zelsim::runUntil([&] { return indications(NDIS_STATUS_MEDIA_CONNECT, before) > 0; },
                                     5'000 * zelsim::ticksPerMs))
            << version;
        const auto bssid = host.query(adapter, dot11Bssid, 6);
        EXPECT_EQ(std::vector<uint8_t>(bssid.data.begin(), bssid.data.begin() + 6),
                  std::vector<uint8_t>(work.bssid().begin(), work.bssid().end()))
            << version;
        // The access point's own peer table is checked as well, so the result does not rest on the
        // driver's word alone.
        const auto peer = work.peers().find(zelsim::adapter(0).stationAddress());
        ASSERT_NE(peer, work.peers().end());
        EXPECT_EQ(peer->second.state, air::PeerState::Associated);
    }

    const size_t before = adapter.miniport->statuses.size();
    EXPECT_EQ(host.set(adapter, dot11AuthenticationMode, le32(authModeShared)).status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(queryU32(adapter, dot11AuthenticationMode), authModeShared);
    zelsim::advanceMs(500);
    EXPECT_EQ(indications(NDIS_STATUS_MEDIA_DISCONNECT, before), 0u);
}


// Enciphers a key as the configuration tool stores it under the identifier: each
// 8-byte block two little-endian words combined with the storage mask, then
// Blowfish.
std::vector<uint8_t> storedForm(const std::vector<uint8_t>& plain, const std::string& cardId)
{
    constexpr uint32_t defaultStorageMask = 0x5A17C3E9;
    blowfish_ctx ctx;
    // The cipher key is the identifier's characters without a terminating zero.
    blowfish_set_key(&ctx, cardId.size(), reinterpret_cast<const uint8_t*>(cardId.data()));
    std::vector<uint8_t> padded = plain;
    // A 13-byte key is filled up with zeros to two whole blocks, so the stored form has 16 bytes.
    padded.resize(16, 0);
    std::vector<uint8_t> out;
    // Each block is enciphered on its own, without chaining.
    for (size_t at = 0; at < padded.size(); at += 8) {
        uint8_t block[8];
        for (int w = 0; w < 2; ++w) {
            // The mask is applied before the cipher, to the word as read with its low byte first.
            // Reversing the two steps would give a different stored form.
            const uint32_t word = le32At(padded, at + 4 * w) ^ defaultStorageMask;
            for (int i = 0; i < 4; ++i)
                block[4 * w + i] = static_cast<uint8_t>(word >> (24 - 8 * i));  // Nettle is big-endian
        }
        blowfish_encrypt(&ctx, sizeof block, block, block);
        // Each enciphered word is turned back to low byte first: 11 22 33 44 in the block is
        // stored as 44 33 22 11.
        for (int w = 0; w < 2; ++w)
            for (int i = 3; i >= 0; --i)
                out.push_back(block[4 * w + i]);
    }
    return out;
}

// The profile's static key is the one the station then sends with: plain without
// a configuration identifier, in its stored form with one. The access point opens
// every frame with the right key and none with a wrong one.
TEST_F(ConfigProfile, TheProfilesWepKeyIsTheOneTheStationSendsWith)
{
    const std::vector<uint8_t> key{0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87, 0x98, 0xa9, 0xba, 0xcb, 0xdc};
    std::vector<uint8_t> wrong = key;
    wrong[0] ^= 0xff;
    air::AccessPoint& ap = air::addAccessPoint(
        {.ssid = "wep", .channel = {2437}, .security = air::Security::Wep, .wepKeys = {key}});
    Host::Adapter& adapter = start();
    // Frames are sent in this test, so a protocol is bound first; the other tests of this fixture
    // send nothing and do without.
    ASSERT_EQ(host.bindProtocol(adapter), NDIS_STATUS_SUCCESS);

    // The wrong key comes first, before the station has been given the right one. The last case
    // shows that the identifier alone decides how the key bytes are read: the right plain key
    // fails once an identifier is present.
    const struct {
        const char* what;
        std::string cardId;
        std::vector<uint8_t> material;
        bool opens;
    } cases[] = {
        {"a wrong plain key", "", wrong, false},
        {"the plain key", "", key, true},
        {"the stored key under an identifier", "card", storedForm(key, "card"), true},
        {"the plain key under an identifier", "card", key, false},
    };
    for (const auto& c : cases) {
        // 452 bytes is just enough for the last field set here, the encryption word at offset 448.
        Profile profile(4, 452);
        // The length at offset 176 is that of the plain key, 13, even when the 16 bytes of the
        // stored form are written at offset 96.
        profile.ssid("wep").u8(88, 1).u32(176, static_cast<uint32_t>(key.size())).u32(448, wepEnabled);
        for (size_t i = 0; i < c.cardId.size(); ++i)
            profile.u8(4 + i, static_cast<uint8_t>(c.cardId[i]));
        for (size_t i = 0; i < c.material.size() && i < 16; ++i)
            profile.u8(96 + i, c.material[i]);
        const size_t before = adapter.miniport->statuses.size();
        ASSERT_EQ(host.set(adapter, profileOid, profile.bytes()).status, NDIS_STATUS_SUCCESS) << c.what;
        // The link is expected to come up with a wrong key too, so the key shows only in the data
        // frames sent afterwards.
        ASSERT_TRUE(zelsim::runUntil([&] { return indications(NDIS_STATUS_MEDIA_CONNECT, before) > 0; },
                                     5'000 * zelsim::ticksPerMs))
            << c.what;
        // The access point serves all the cases and its counters run on, so each case compares
        // differences taken from after its own connection.
        const air::LinkCounters was = ap.linkCounters();
        std::vector<std::vector<uint8_t>> frames;
        for (uint8_t tag = 1; tag <= 5; ++tag)
            frames.push_back(ethernetFrame(0, tag));
        host.send(adapter, frames);
        zelsim::advanceMs(200);
        host.collectSendCompletions(adapter);
        const air::LinkCounters now = ap.linkCounters();
        if (c.opens) {
            // At least five, not exactly five, because the station may send other frames in the
            // same time.
            EXPECT_GE(now.fromStations - was.fromStations, 5u) << c.what;
            EXPECT_EQ(now.decryptFailures, was.decryptFailures) << c.what;
        } else {
            // With a wrong key the frames still arrive, but each of the five must count as a
            // failure to decrypt.
            EXPECT_GE(now.decryptFailures - was.decryptFailures, 5u) << c.what;
        }
    }
}

} // namespace
