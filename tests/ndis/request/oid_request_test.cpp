// The request frame: what every query and set goes through before and after its
// case, the two tables handed to NDIS, the private values and the tunnel.

#include "ndis/request/oid_list.h"
#include "tests/ndis/request/oid_fixture.h"

namespace zel::test {
namespace {

using Frame = OidTest;

TEST_F(Frame, SupportedListIsReturnedAsItStands)
{
    const auto list = oidSupportedList();
    ASSERT_EQ(list.size(), 224u);
    EXPECT_EQ(list.front(), OID_GEN_SUPPORTED_LIST);
    EXPECT_EQ(list[24], OID_GEN_PHYSICAL_MEDIUM);  // after the 24 general OIDs
    EXPECT_EQ(list.back(), 0xFF700008u);
    // The order is NDIS's to see: the 802.11 runs are not sorted.
    EXPECT_EQ(std::find(list.begin(), list.end(), OID_802_11_CAPABILITY) + 2,
              std::find(list.begin(), list.end(), OID_802_11_PRIVACY_FILTER));
    // No value is listed twice.
    std::vector<NDIS_OID> sorted(list.begin(), list.end());
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());

    const QueryResult r = query(OID_GEN_SUPPORTED_LIST, 1000);
    ASSERT_EQ(r.status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(r.written, 896u);
    for (size_t i = 0; i < list.size(); ++i)
        ASSERT_EQ(r.word(4 * i), list[i]) << i;
    EXPECT_EQ(r.bytes[896], untouched);
}

TEST_F(Frame, GuidTableHoldsItsRecordsInNdisLayout)
{
    const QueryResult r = query(OID_GEN_SUPPORTED_GUIDS, 2604);
    ASSERT_EQ(r.status, NDIS_STATUS_SUCCESS);
    ASSERT_EQ(r.written, 2604u);
    // Row 0: b72c2eb7-d955-47bc-9559-f93391862afb, the first three fields little-endian.
    const std::vector<uint8_t> row0 = {0xb7, 0x2e, 0x2c, 0xb7, 0x55, 0xd9, 0xbc, 0x47, 0x95, 0x59, 0xf9, 0x33,
                                       0x91, 0x86, 0x2a, 0xfb, 0x00, 0x00, 0x00, 0xFF, 4,    0,    0,    0,
                                       0x01, 0,    0,    0};
    EXPECT_EQ(std::vector<uint8_t>(r.bytes.begin(), r.bytes.begin() + 28), row0);

    struct Row {
        size_t index;
        NDIS_OID oid;
        uint32_t size;
        uint32_t flags;
    };
    // Arrays carry flag 0x11; where the table and an OID's record disagreed, the
    // record's size is given.
    const Row rows[] = {{25, 0xFF000019, 72, 0x11},  {38, 0xFF10000B, 48, 0x01},  {57, 0xFF000031, 48, 0x11},
                        {63, 0xFF100205, 20, 0x01},  {81, 0xFF300001, 532, 0x01}, {85, 0xFF240001, 2064, 0x01},
                        {92, 0xFF00003E, 168, 0x01}};
    for (const Row& row : rows) {
        const size_t at = row.index * 28;
        EXPECT_EQ(r.word(at + 16), row.oid) << row.index;
        EXPECT_EQ(r.word(at + 20), row.size) << row.index;
        EXPECT_EQ(r.word(at + 24), row.flags) << row.index;
    }
    EXPECT_EQ(oidGuidTable()[92].guid.data1, 0xd72f6f81u);
}

TEST_F(Frame, NothingIsTouchedWhileTheAdapterIsNotReady)
{
    os().ready = 0;
    const QueryResult q = query(OID_GEN_MAXIMUM_SEND_PACKETS, 4);
    EXPECT_EQ(q.status, NDIS_STATUS_RESOURCES);
    EXPECT_EQ(q.written, 0u);
    EXPECT_EQ(q.needed, 0u);
    EXPECT_EQ(q.bytes, std::vector<uint8_t>(4, untouched));

    const SetResult s = setWord(OID_GEN_CURRENT_PACKET_FILTER, 0x0B);
    EXPECT_EQ(s.status, NDIS_STATUS_RESOURCES);
    EXPECT_EQ(adapter().packetFilter, 0u);
    EXPECT_TRUE(neighbours.powerCalls.empty());
}

TEST_F(Frame, QuerySidesThatAreNotServed)
{
    for (const NDIS_OID oid : {OID_GEN_CURRENT_PACKET_FILTER, OID_GEN_PROTOCOL_OPTIONS,
                               OID_GEN_NETWORK_LAYER_ADDRESSES, OID_802_3_MULTICAST_LIST, OID_PNP_SET_POWER,
                               OID_PNP_ADD_WAKE_UP_PATTERN, OID_PNP_REMOVE_WAKE_UP_PATTERN, NDIS_OID{0x00010119}}) {
        const QueryResult r = query(oid, 64);
        EXPECT_EQ(r.status, NDIS_STATUS_NOT_SUPPORTED) << std::hex << oid;
        EXPECT_EQ(r.written, 0u);
    }
}

TEST_F(Frame, SetSidesThatAreNotServedReadNothing)
{
    for (const NDIS_OID oid :
         {OID_GEN_HARDWARE_STATUS, OID_GEN_SUPPORTED_LIST, OID_GEN_LINK_SPEED, OID_802_3_CURRENT_ADDRESS,
          OID_PNP_CAPABILITIES, OID_ZEL_OID_TUNNEL, OID_ZEL_DRIVER_VERSION, OID_ZEL_PERMANENT_ADDRESS,
          OID_ZEL_NETWORK_TYPES_SUPPORTED, OID_ZEL_RSSI, OID_ZEL_SUPPORTED_RATES, OID_ZEL_BSSID_LIST,
          NDIS_OID{0x00010119}}) {
        neighbours.family.clear();
        const SetResult r = set(oid, std::vector<uint8_t>(8));
        EXPECT_EQ(r.status, NDIS_STATUS_INVALID_OID) << std::hex << oid;
        EXPECT_EQ(r.read, 0u);
        EXPECT_EQ(neighbours.family, "") << std::hex << oid;  // a query-only alias goes nowhere
    }
}

TEST_F(Frame, QueryTailWantsRoomForTheWholeAnswer)
{
    struct Case {
        NDIS_OID oid;
        size_t length;
    };
    const Case cases[] = {{OID_GEN_MAXIMUM_SEND_PACKETS, 4}, {OID_GEN_DRIVER_VERSION, 2},
                          {OID_802_3_CURRENT_ADDRESS, 6}, {OID_PNP_CAPABILITIES, 16},
                          {OID_GEN_SUPPORTED_GUIDS, 2604}};
    for (const Case& c : cases) {
        const QueryResult shortBy1 = query(c.oid, c.length - 1);
        EXPECT_EQ(shortBy1.status, NDIS_STATUS_BUFFER_TOO_SHORT) << std::hex << c.oid;
        EXPECT_EQ(shortBy1.needed, c.length);
        EXPECT_EQ(shortBy1.written, 0u);
        EXPECT_EQ(shortBy1.bytes, std::vector<uint8_t>(c.length - 1, untouched));

        const QueryResult exact = query(c.oid, c.length);
        EXPECT_EQ(exact.status, NDIS_STATUS_SUCCESS) << std::hex << c.oid;
        EXPECT_EQ(exact.written, c.length);
        EXPECT_EQ(exact.needed, 0u);
    }
}

TEST_F(Frame, SetsShorterThanTheirCaseNeeds)
{
    struct Case {
        NDIS_OID oid;
        size_t needs;
    };
    const Case cases[] = {{OID_GEN_CURRENT_PACKET_FILTER, 4}, {OID_GEN_CURRENT_LOOKAHEAD, 4},
                          {OID_GEN_NETWORK_LAYER_ADDRESSES, 12}, {OID_802_3_MULTICAST_LIST, 6},
                          {OID_PNP_SET_POWER, 4}, {OID_PNP_ENABLE_WAKE_UP, 4}};
    for (const Case& c : cases) {
        const SetResult r = set(c.oid, std::vector<uint8_t>(c.needs - 1));
        EXPECT_EQ(r.status, NDIS_STATUS_BUFFER_TOO_SHORT) << std::hex << c.oid;
        EXPECT_EQ(r.needed, c.needs);
        EXPECT_EQ(r.read, c.needs - 1);
    }
    EXPECT_TRUE(neighbours.powerCalls.empty());
    // No length at all is asked of the protocol options.
    EXPECT_EQ(set(OID_GEN_PROTOCOL_OPTIONS, {}).status, NDIS_STATUS_SUCCESS);
}

TEST_F(Frame, HeldAuthenticationModeIsReadBackOnce)
{
    os().oidPrivacyFlag = 0;
    const SetResult held = setWord(OID_802_11_AUTHENTICATION_MODE, 4);
    EXPECT_EQ(held.status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(neighbours.family, "");  // kept, not applied

    const QueryResult first = query(OID_802_11_AUTHENTICATION_MODE, 4);
    EXPECT_EQ(first.status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(first.word(), 4u);
    EXPECT_EQ(neighbours.family, "");

    const QueryResult second = query(OID_802_11_AUTHENTICATION_MODE, 4);
    EXPECT_EQ(second.word(), 0xD011u);  // the configuration answers
    EXPECT_EQ(neighbours.family, "dot11 query");
}

TEST_F(Frame, HeldSetsNeedAWord)
{
    os().oidPrivacyFlag = 0;
    for (const NDIS_OID oid : {OID_802_11_AUTHENTICATION_MODE, OID_802_11_ENCRYPTION_STATUS}) {
        const SetResult r = set(oid, {1, 2, 3});
        EXPECT_EQ(r.status, NDIS_STATUS_BUFFER_TOO_SHORT);
        EXPECT_EQ(r.needed, 4u);
    }
    EXPECT_EQ(os().heldAuthMode, 0u);
    EXPECT_EQ(os().heldEncryptionStatus, 0u);
}

TEST_F(Frame, HeldEncryptionStatusGivesWayToARemovedKey)
{
    os().oidPrivacyFlag = 0;
    EXPECT_EQ(setWord(OID_802_11_ENCRYPTION_STATUS, 6).status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(neighbours.family, "");
    EXPECT_EQ(query(OID_802_11_ENCRYPTION_STATUS, 4).word(), 6u);

    os().keyRemovedFlag = 1;
    setWord(OID_802_11_ENCRYPTION_STATUS, 6);
    EXPECT_EQ(neighbours.family, "dot11 set");  // applied
    EXPECT_EQ(query(OID_802_11_ENCRYPTION_STATUS, 4).word(), 0xD011u);
    EXPECT_EQ(os().heldEncryptionStatus, 0u);
}

TEST_F(Frame, PrivateValuesNeverReturnAHeldValueButForgetIt)
{
    os().oidPrivacyFlag = 0;
    os().heldAuthMode = 4;
    EXPECT_EQ(query(OID_ZEL_AUTHENTICATION_MODE, 4).word(), 0xD011u);
    EXPECT_EQ(os().heldAuthMode, 0u);
    // With the flag set the set is applied, under its standard value.
    os().oidPrivacyFlag = 1;
    setWord(OID_802_11_AUTHENTICATION_MODE, 4);
    EXPECT_EQ(neighbours.family, "dot11 set");
    EXPECT_EQ(os().heldAuthMode, 0u);
}

TEST_F(Frame, PrivateValuesShareTheCasesOfTheirStandardOids)
{
    os().ndisMajor = 5;
    os().ndisMinor = 1;
    const QueryResult version = query(OID_ZEL_DRIVER_VERSION, 2);
    EXPECT_EQ(version.status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(version.bytes, (std::vector<uint8_t>{1, 5}));

    set(OID_ZEL_SSID, std::vector<uint8_t>(36));
    EXPECT_EQ(neighbours.family, "dot11 set");
    EXPECT_EQ(neighbours.familyOid, OID_802_11_SSID);
    EXPECT_TRUE(neighbours.familyThroughPrivate);

    query(OID_802_11_SSID, 36);
    EXPECT_EQ(neighbours.familyOid, OID_802_11_SSID);
    EXPECT_FALSE(neighbours.familyThroughPrivate);
}

TEST_F(Frame, OidsOfOtherFamiliesReachTheirHandlers)
{
    struct Case {
        NDIS_OID oid;
        const char* query;
        const char* set;
    };
    const Case cases[] = {
        {OID_802_11_BSSID, "dot11 query", "dot11 set"},
        {OID_802_11_RTS_THRESHOLD, "dot11 query", "dot11 set"},
        {0xFF000000, "stats query", "control set"},
        {0xFF100015, "stats query", "control set"},
        {0xFF100003, "stats query", "stats set"},
        {0xFF000022, "control query", "control set"},
        {0xFF129901, "control query", "control set"},
        {OID_ZEL_CONFIG_PROFILE, "profile query", "profile set"},
        {OID_ZEL_WFA_STA_CLI, nullptr, "wifi test set"},  // commands are sets only
    };
    for (const Case& c : cases) {
        neighbours.family = "";
        const QueryResult r = query(c.oid, 8);
        if (c.query)
            EXPECT_EQ(neighbours.family, c.query) << std::hex << c.oid;
        else
            EXPECT_EQ(r.status, NDIS_STATUS_NOT_SUPPORTED) << std::hex << c.oid;
        set(c.oid, std::vector<uint8_t>(8));
        EXPECT_EQ(neighbours.family, c.set) << std::hex << c.oid;
    }
}

std::vector<uint8_t> tunnelRequest(uint32_t direction, NDIS_OID inner, uint32_t innerLength, size_t total)
{
    std::vector<uint8_t> bytes = le32Bytes({direction, inner, 0, innerLength, 0xEEEE, 0xEEEE});
    bytes.resize(total, 0);
    return bytes;
}

TEST_F(Frame, TunnelRunsAQueryInsideItsBuffer)
{
    const QueryResult r = query(OID_ZEL_OID_TUNNEL, 28, tunnelRequest(0, OID_GEN_MAXIMUM_SEND_PACKETS, 4, 28));
    EXPECT_EQ(r.status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(r.word(24), 8u);
    EXPECT_EQ(r.word(16), 4u);
    EXPECT_EQ(r.word(20), 0u);
    EXPECT_EQ(r.written, 4u);  // the inner data only
}

TEST_F(Frame, TunnelReportsAnInnerShortBuffer)
{
    const QueryResult r = query(OID_ZEL_OID_TUNNEL, 26, tunnelRequest(0, OID_802_3_CURRENT_ADDRESS, 2, 26));
    EXPECT_EQ(r.status, NDIS_STATUS_BUFFER_TOO_SHORT);
    EXPECT_EQ(r.word(16), 0u);
    EXPECT_EQ(r.word(20), 6u);
    EXPECT_EQ(r.needed, 6u);
}

TEST_F(Frame, TunnelRunsASet)
{
    std::vector<uint8_t> request = tunnelRequest(1, OID_GEN_CURRENT_PACKET_FILTER, 4, 28);
    ByteWriter{std::span<uint8_t>(request).subspan(24)}.le32(0x0B);
    const QueryResult r = query(OID_ZEL_OID_TUNNEL, 28, request);
    EXPECT_EQ(r.status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(r.word(16), 4u);  // BytesRead
    EXPECT_EQ(r.word(20), 0u);
    EXPECT_EQ(r.written, 0u);
    EXPECT_EQ(adapter().packetFilter, 0x0Bu);
}

TEST_F(Frame, TunnelRefusesWhatItCannotRunSafely)
{
    const QueryResult header = query(OID_ZEL_OID_TUNNEL, 23);
    EXPECT_EQ(header.status, NDIS_STATUS_BUFFER_TOO_SHORT);
    EXPECT_EQ(header.needed, 24u);

    // An inner length beyond the buffer would let the inner case write past it.
    const QueryResult beyond = query(OID_ZEL_OID_TUNNEL, 28, tunnelRequest(0, OID_GEN_SUPPORTED_LIST, 896, 28));
    EXPECT_EQ(beyond.status, NDIS_STATUS_INVALID_LENGTH);
    EXPECT_EQ(beyond.written, 0u);
    EXPECT_EQ(beyond.word(24), 0u);
    const QueryResult huge = query(OID_ZEL_OID_TUNNEL, 28, tunnelRequest(1, OID_802_3_MULTICAST_LIST, ~0u, 28));
    EXPECT_EQ(huge.status, NDIS_STATUS_INVALID_LENGTH);
    EXPECT_TRUE(neighbours.powerCalls.empty());

    // A tunnel inside a tunnel would recurse once per 24 bytes.
    const QueryResult nested = query(OID_ZEL_OID_TUNNEL, 64, tunnelRequest(0, OID_ZEL_OID_TUNNEL, 40, 64));
    EXPECT_EQ(nested.status, NDIS_STATUS_NOT_SUPPORTED);

    // A D3 set pends until its timer completes it as a set: the query would never
    // be completed, so it is not run at all.
    constexpr uint32_t d3 = 4;
    std::vector<uint8_t> sleep = tunnelRequest(1, OID_PNP_SET_POWER, 4, 28);
    ByteWriter{std::span<uint8_t>(sleep).subspan(24)}.le32(d3);
    const QueryResult pended = query(OID_ZEL_OID_TUNNEL, 28, sleep);
    EXPECT_EQ(pended.status, NDIS_STATUS_NOT_SUPPORTED);
    EXPECT_EQ(neighbours.recoveryStops, 0);
    EXPECT_TRUE(neighbours.calls.empty());
}

} // namespace
} // namespace zel::test
