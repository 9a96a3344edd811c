// The 802.11 queries: the length each needs, the BSSID list and the records
// built from the station's state.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "base/byte_reader.h"
#include "ndis/adapter.h"
#include "ndis/request/dot11_query.h"
#include "ndis/request/oids.h"
#include "tests/ndis/request/dot11_query_double.h"
#include "tests/wlan/scan/scan_double.h"
#include "wlan/keys/key_entry.h"
#include "wlan/node/sib.h"
#include "wlan/scan/bss_descr.h"
#include "wlan/scan/scan_table.h"

namespace zel::test {
namespace {

// Runs one query at a time against an adapter wired to a local scan list and a single 2.4 GHz
// channel. A case sets the configuration, calls query(), then reads status, written, needed and
// the answer's words.
class Dot11Query : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The world is global and may still point at a key from an earlier case's stack, so it is
        // reset first.
        queryWorld = {};
        adapter().pOsDevInfo = &os;
        os.pWlanDevInfo = &adapter();
        adapter().activeConfig.pCurChannel = &channel;
        adapter().activeConfig.pHomeChannel = &channel;
        scanWorld.cservList = list.get();
    }
    // The saved elements that addBss hangs on the entries are released while the list still
    // exists. Then the global pointer is cleared, because the list is destroyed with the fixture.
    void TearDown() override
    {
        wlanScanListReleaseBuffers(*list);
        scanWorld.cservList = nullptr;
    }
    WLAN_DEV_INFO& adapter() { return rig->adapter; }

    // A query as the request frame runs it: the case, then the frame's check of
    // an answer left for it against the caller's buffer.
    NDIS_STATUS query(NDIS_OID oid, size_t length, NDIS_OID requested = 0)
    {
        // The 0xAA fill exposes bytes the query leaves unwritten: a place expected to be zero
        // fails unless the code cleared it.
        buffer.assign(length, 0xAA);
        written = needed = 0;
        // The OID as requested can differ from the case being run, as when the capability case is
        // reached through OID_ZEL_CAPABILITY_CCKM. Zero means they are the same.
        OidQuery request(adapter(), oid, requested ? requested : oid, buffer, written, needed);
        NDIS_STATUS status = dot11QueryInformation(request);
        // An answer the query wrote itself, or an error, is final here. Only a successful answer
        // left in the tail still has to be measured against the caller's buffer.
        if (status != NDIS_STATUS_SUCCESS || !request.usesTail())
            return status;
        // An answer that does not fit is refused whole: nothing is copied, written stays 0 and
        // needed tells the full size.
        if (request.result().size() > buffer.size()) {
            needed = static_cast<ULONG>(request.result().size());
            return NDIS_STATUS_BUFFER_TOO_SHORT;
        }
        // An empty result may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!request.result().empty())
            std::memcpy(buffer.data(), request.result().data(), request.result().size());
        written = static_cast<ULONG>(request.result().size());
        return status;
    }
    // Reads a little-endian word of the last answer. The caller keeps offset + 4 within the
    // buffer, as nothing here checks it.
    uint32_t word(size_t offset) const { return ByteReader(buffer.data() + offset, 4).le32(); }

    // Fills the next free entry and makes its saved elements one well-formed element. savedLength
    // must lie between 2 and 257, since the length byte holds savedLength - 2: 172 gives a body of
    // 170. The entry owns the allocation until TearDown.
    BSSDESCR& addBss(uint8_t last, size_t savedLength)
    {
        BSSDESCR& d = list->entries[list->count++];
        d.bssid[0] = 0x02;
        d.bssid[5] = last;
        d.ssid = {0, 4, {'h', 'o', 'm', 'e'}};
        d.channel = &channel;
        d.flags = chan::Mode11g;
        d.type = BssType::Infrastructure;
        d.beaconInterval = 100;
        d.rssi = 40;
        d.savedIes = static_cast<uint8_t*>(osMemAlloc(static_cast<uint32_t>(savedLength)));
        d.savedIesLength = static_cast<uint32_t>(savedLength);
        std::memset(d.savedIes, 0, savedLength);
        d.savedIes[0] = 221;  // one vendor element filling the whole buffer
        d.savedIes[1] = static_cast<uint8_t>(savedLength - 2);
        return d;
    }

    std::unique_ptr<TablesAdapter> rig = std::make_unique<TablesAdapter>();
    std::unique_ptr<SCAN_LIST> list = std::make_unique<SCAN_LIST>();
    OS_DEV_INFO os{};
    WLAN_CHANNEL channel{.frequency = 2437, .flags = chan::Mode11g};
    // Replaced by each query, so a pointer into it is good only until the next one.
    std::vector<uint8_t> buffer;
    ULONG written = 0;
    ULONG needed = 0;
};

// Offers one byte less than each answer takes and expects the exact length back, with no link and
// an empty scan list.
TEST_F(Dot11Query, EachQueryAnswersAShortBufferWithTheLengthItNeeds)
{
    // Three bands make the supported-types answer 16 bytes: a 4-byte count and three 4-byte types.
    adapter().activeConfig.NetBand = WlanMode::A | WlanMode::G | WlanMode::B;
    adapter().activeConfig.ant_pow_ctrl_enable = 1;
    adapter().activeConfig.authType = 1;
    struct Case {
        NDIS_OID oid;
        ULONG length;
        NDIS_OID requested;
    };
    // Lengths depend on the state set above. The SSID takes 4 + 32 = 36 bytes, while the empty
    // BSSID list needs just its 4-byte count. The capability answer grows from 136 to 168 bytes
    // when asked for through the CCKM OID.
    const Case cases[] = {
        {OID_802_11_BSSID, 6, 0},
        {OID_802_11_SSID, 36, 0},
        {OID_802_11_NETWORK_TYPES_SUPPORTED, 16, 0},
        {OID_802_11_NETWORK_TYPE_IN_USE, 4, 0},
        {OID_802_11_TX_POWER_LEVEL, 4, 0},
        {OID_802_11_RSSI, 4, 0},
        {OID_802_11_RSSI_TRIGGER, 4, 0},
        {OID_802_11_INFRASTRUCTURE_MODE, 4, 0},
        {OID_802_11_NUMBER_OF_ANTENNAS, 4, 0},
        {OID_802_11_RX_ANTENNA_SELECTED, 4, 0},
        {OID_802_11_TX_ANTENNA_SELECTED, 4, 0},
        {OID_802_11_SUPPORTED_RATES, 8, 0},
        {OID_802_11_DESIRED_RATES, 8, 0},
        {OID_802_11_CONFIGURATION, 32, 0},
        {OID_802_11_STATISTICS, 200, 0},
        {OID_802_11_POWER_MODE, 4, 0},
        {OID_802_11_BSSID_LIST, 4, 0},
        {OID_802_11_AUTHENTICATION_MODE, 4, 0},
        {OID_802_11_ENCRYPTION_STATUS, 4, 0},
        {OID_802_11_PRIVACY_FILTER, 4, 0},
        {OID_802_11_MEDIA_STREAM_MODE, 4, 0},
        {OID_802_11_CAPABILITY, 136, 0},
        {OID_802_11_CAPABILITY, 168, OID_ZEL_CAPABILITY_CCKM},
        {OID_802_11_PMKID, 8, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(query(c.oid, c.length - 1, c.requested), NDIS_STATUS_BUFFER_TOO_SHORT) << std::hex << c.oid;
        EXPECT_EQ(needed, c.length) << std::hex << c.oid;
    }
    // With 64 bytes on offer, the refusal comes from the OID and not from the length.
    for (const NDIS_OID oid : {OID_802_11_ADD_KEY, OID_802_11_REMOVE_KEY, OID_802_11_TEST,
                               OID_802_11_FRAGMENTATION_THRESHOLD, OID_802_11_RTS_THRESHOLD})
        EXPECT_EQ(query(oid, 64), NDIS_STATUS_NOT_SUPPORTED) << std::hex << oid;
    // Asking for a scan is a plain success with no data, even with an empty buffer.
    EXPECT_EQ(query(OID_802_11_BSSID_LIST_SCAN, 0), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(written, 0u);
    // Not connected: a long enough buffer hears that the adapter is not ready.
    EXPECT_EQ(query(OID_802_11_BSSID, 6), NDIS_STATUS_ADAPTER_NOT_READY);
}

TEST_F(Dot11Query, TheBssidListTellsTheLengthTheWholeListNeeds)
{
    addBss(1, 172);  // 116 fixed + 12 fixed fields + 172 = 300 bytes
    addBss(2, 172);
    // 400 bytes would hold the count and one 300-byte entry, yet no partial list is given: needed
    // is 4 + 2 * 300 = 604.
    EXPECT_EQ(query(OID_802_11_BSSID_LIST, 400), NDIS_STATUS_BUFFER_TOO_SHORT);
    EXPECT_EQ(needed, 604u);
    EXPECT_EQ(written, 0u);

    // Entries start at offset 4, behind the count, so the offsets below read as 4 plus the place
    // inside the first entry.
    ASSERT_EQ(query(OID_802_11_BSSID_LIST, 604), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(written, 604u);
    EXPECT_EQ(word(0), 2u);             // NumberOfItems
    EXPECT_EQ(word(4), 300u);           // the first entry's length
    EXPECT_EQ(buffer[4 + 4 + 5], 1);    // its BSSID
    EXPECT_EQ(word(4 + 12), 4u);        // SsidLength
    // The stored rssi of 40 lies above a noise floor of -95, giving -55 dBm.
    EXPECT_EQ(static_cast<int32_t>(word(4 + 52)), 40 - 95);
    EXPECT_EQ(word(4 + 56), 1u);        // DS: no OFDM rates
    // The channel's 2437 MHz is reported in kHz.
    EXPECT_EQ(word(4 + 60 + 12), 2437000u);
    // The element length covers what follows the 116 fixed bytes: 12 bytes of fixed fields and 172
    // saved, 184 in all.
    EXPECT_EQ(word(4 + 112), 300u - 116u);
}

TEST_F(Dot11Query, AHiddenSsidIsBlankedInTheEntryAndItsElements)
{
    BSSDESCR& d = addBss(1, 8);
    // A hidden network here has a length of 3 but zero bytes for its name.
    d.ssid = {0, 3, {0, 0, 0}};
    // An SSID element naming "xyz", then a DS element for channel 6. Together they fill the 8
    // saved bytes exactly, replacing the vendor element from addBss.
    const uint8_t saved[8] = {0, 3, 'x', 'y', 'z', 3, 1, 6};
    std::memcpy(d.savedIes, saved, sizeof saved);
    adapter().activeConfig.translateNullSsid = 1;
    ASSERT_EQ(query(OID_802_11_BSSID_LIST, 1024), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(word(4 + 12), 3u);
    EXPECT_EQ(buffer[4 + 16], 0);
    // Skips the count (4), the fixed part (116) and the fixed fields (12) to reach the first saved
    // element.
    const uint8_t* elements = buffer.data() + 4 + 128;
    EXPECT_EQ(elements[0], 0);
    EXPECT_EQ(elements[1], 3);
    EXPECT_EQ(elements[2], 0);  // blank, not the bytes the frame carried
    EXPECT_EQ(elements[5], 3);  // the DS element follows as received
}

TEST_F(Dot11Query, CapabilityClearsThePlacesItLeavesEmpty)
{
    ASSERT_EQ(query(OID_802_11_CAPABILITY, 136), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(word(0), 136u);
    EXPECT_EQ(word(12), 14u);
    // Pairs of authentication mode and cipher, 8 bytes each, follow a 16-byte head, so place 8
    // starts at offset 80. Left unwritten, these words would read 0xAAAAAAAA.
    for (size_t place : {8, 9}) {
        EXPECT_EQ(word(16 + place * 8), 0u) << place;
        EXPECT_EQ(word(16 + place * 8 + 4), 0u) << place;
    }
    EXPECT_EQ(word(16 + 13 * 8), 7u);      // WPA2-PSK
    EXPECT_EQ(word(16 + 13 * 8 + 4), 6u);  // AES
}

TEST_F(Dot11Query, PowerAndEncryptionAnswers)
{
    adapter().activeConfig.ant_pow_ctrl_enable = 1;
    adapter().activeConfig.txPowerLimit2 = 63;
    ASSERT_EQ(query(OID_802_11_TX_POWER_LEVEL, 4), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(word(0), 100u);
    // The same cipher answers 7 without a transmit key and 6 once one is installed, so the key
    // state is part of the answer.
    adapter().activeConfig.EncryptionAlg = 3;
    ASSERT_EQ(query(OID_802_11_ENCRYPTION_STATUS, 4), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(word(0), 7u);  // AES, key absent
    KEY_ENTRY key{};
    queryWorld.txKey = &key;
    ASSERT_EQ(query(OID_802_11_ENCRYPTION_STATUS, 4), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(word(0), 6u);
    adapter().activeConfig.SleepMode = 3;
    // A sleep setting with no matching power mode is an error, not a made-up value.
    EXPECT_EQ(query(OID_802_11_POWER_MODE, 4), NDIS_STATUS_INVALID_DATA);
}

// With the cipher left to the negotiation, the group suite the BSS offered
// gives the answer: the Cisco WEP suites count as WEP, an unknown suite as the
// key state.
TEST_F(Dot11Query, TheNegotiatedGroupSuiteGivesTheEncryptionStatus)
{
    const auto node = std::make_unique<SIB>();
    SIB& own = *node;
    // The adapter borrows the node, so the pointer is cleared again at the end of the case, before
    // the node is destroyed.
    adapter().pOwnSib = node.get();
    adapter().activeConfig.EncryptionAlg = 6;
    KEY_ENTRY key{};
    // With a key installed, an unknown suite answers 1.
    queryWorld.txKey = &key;
    struct Case {
        NodeSecurity negotiated;
        Suite group;
        uint32_t status;
    };
    // The OUI and the type count together: type 4 is AES under the WPA OUI, but the RSN OUI in a
    // WPA group is unknown and gives 1. Type 1 is WEP for WPA, yet gives 1 under RSN.
    const Case cases[] = {
        {NodeSecurity::Wpa, {{0x00, 0x50, 0xF2}, 1}, 0}, {NodeSecurity::Wpa, {{0x00, 0x50, 0xF2}, 2}, 4},
        {NodeSecurity::Wpa, {{0x00, 0x50, 0xF2}, 4}, 6}, {NodeSecurity::Wpa, {{0x00, 0x50, 0xF2}, 5}, 0},
        {NodeSecurity::Wpa, {{0x00, 0x50, 0xF2}, 0}, 1}, {NodeSecurity::Wpa, {{0x00, 0x40, 0x96}, 0}, 0},
        {NodeSecurity::Wpa, {{0x00, 0x40, 0x96}, 2}, 0}, {NodeSecurity::Wpa, {{0x00, 0x0F, 0xAC}, 4}, 1},
        {NodeSecurity::Rsn, {{0x00, 0x0F, 0xAC}, 2}, 4}, {NodeSecurity::Rsn, {{0x00, 0x0F, 0xAC}, 4}, 6},
        {NodeSecurity::Rsn, {{0x00, 0x0F, 0xAC}, 1}, 1},
    };
    for (const Case& c : cases) {
        // Clears the group left by the previous row, so a suite read from the wrong field cannot
        // pass by chance.
        own.security = {};
        own.security.flags = c.negotiated;
        (c.negotiated == NodeSecurity::Wpa ? own.security.wpaGroup : own.security.rsnGroup) = c.group;
        ASSERT_EQ(query(OID_802_11_ENCRYPTION_STATUS, 4), NDIS_STATUS_SUCCESS);
        EXPECT_EQ(word(0), c.status) << int(c.group.oui[2]) << " type " << int(c.group.type);
    }
    adapter().pOwnSib = nullptr;
}

TEST(AssociationInformation, StoredFramesShorterThanTheirFixedFieldsGiveNoElements)
{
    std::vector<uint8_t> request(20, 0x11);   // shorter than the 28 bytes of an association request
    std::vector<uint8_t> response(26, 0x22);  // shorter than the 30 bytes of a response
    const AssocFrames frames{request.data(), 20, false, response.data(), 26};
    // Room for the 40-byte head and both frames; the 0xEE fill shows a field that was not written.
    std::vector<uint8_t> buffer(20 + 26 + 40, 0xEE);
    assocInfoFill(buffer, frames, nullptr);
    ByteReader r(buffer.data(), buffer.size());
    EXPECT_EQ(r.le32(), 40u);
    r.skip(12);
    EXPECT_EQ(r.le32(), 0u);   // RequestIELength
    EXPECT_EQ(r.le32(), 40u);  // OffsetRequestIEs
    r.skip(8);
    EXPECT_EQ(r.le32(), 0u);   // ResponseIELength
    EXPECT_EQ(r.le32(), 40u);  // OffsetResponseIEs

    // A reassociation request has 34 bytes before its elements: a 24-byte header, capability,
    // listen interval and the current AP's address. One 3-byte SSID element follows.
    std::vector<uint8_t> reassoc(34 + 3, 0);
    reassoc[34] = 0;
    reassoc[35] = 1;
    reassoc[36] = 'a';
    const AssocFrames whole{reassoc.data(), 37, true, nullptr, 0};
    std::vector<uint8_t> out(37 + 40);
    assocInfoFill(out, whole, nullptr);
    // Three bits for the three fixed fields present: 1 + 2 + 4.
    EXPECT_EQ(ByteReader(out.data() + 4, 2).le16(), 7u);
    EXPECT_EQ(ByteReader(out.data() + 16, 4).le32(), 3u);
    // Offset 42 is the 40-byte head plus the element's id and length.
    EXPECT_EQ(out[42], 'a');
}

} // namespace
} // namespace zel::test
