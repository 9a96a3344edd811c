// The general and 802.3 OIDs, and the link speed.

#include "tests/ndis/request/oid_fixture.h"

#include <cstdlib>

namespace zel::test {
namespace {

using General = OidTest;

// Asks with 8 bytes for answers of 4, so the reported length must come from the answer and not
// from the buffer.
TEST_F(General, FixedAnswers)
{
    struct Case {
        NDIS_OID oid;
        uint32_t value;
    };
    // The sizes hang together: 1500 bytes plus the 14-byte Ethernet header make 1514, eight such
    // frames make the transmit space of 12112, and 256 make the receive space of 387584.
    const Case cases[] = {
        {OID_GEN_HARDWARE_STATUS, 0},          {OID_GEN_MEDIA_SUPPORTED, 0},
        {OID_GEN_MEDIA_IN_USE, 0},             {OID_GEN_MAXIMUM_LOOKAHEAD, 4095},
        {OID_GEN_RECEIVE_BLOCK_SIZE, 4095},    {OID_GEN_CURRENT_LOOKAHEAD, 4095},
        {OID_GEN_MAXIMUM_FRAME_SIZE, 1500},    {OID_GEN_TRANSMIT_BLOCK_SIZE, 1500},
        {OID_GEN_TRANSMIT_BUFFER_SPACE, 12112}, {OID_GEN_RECEIVE_BUFFER_SPACE, 387584},
        {OID_GEN_MAXIMUM_TOTAL_SIZE, 1514},    {OID_GEN_MAXIMUM_SEND_PACKETS, 8},
        {OID_GEN_VENDOR_DRIVER_VERSION, 0x00070007}, {OID_ZEL_VENDOR_DRIVER_VERSION, 0x00070007},
        {OID_GEN_PHYSICAL_MEDIUM, 1},          {OID_GEN_RCV_NO_BUFFER, 0},
        {OID_802_3_MAXIMUM_LIST_SIZE, 32},     {OID_802_3_RCV_ERROR_ALIGNMENT, 0},
        {OID_GEN_MAC_OPTIONS, 0x0D},
    };
    for (const Case& c : cases) {
        const QueryResult r = query(c.oid, 8);
        EXPECT_EQ(r.status, NDIS_STATUS_SUCCESS) << std::hex << c.oid;
        EXPECT_EQ(r.written, 4u) << std::hex << c.oid;
        EXPECT_EQ(r.word(), c.value) << std::hex << c.oid;
    }
    // None of these answers needs the device, so no power vote may be cast for them.
    EXPECT_TRUE(neighbours.powerCalls.empty());
}

// The medium becomes -5, read here as an unsigned word, for both the supported and the current
// medium.
TEST_F(General, MonitoringAdapterReportsItsOwnMedium)
{
    active().monitorMode = 1;
    EXPECT_EQ(query(OID_GEN_MEDIA_SUPPORTED, 4).word(), 0xFFFFFFFBu);
    EXPECT_EQ(query(OID_GEN_MEDIA_IN_USE, 4).word(), 0xFFFFFFFBu);
}

TEST_F(General, AddressesAndIdentity)
{
    // The two addresses differ in their first byte and last three, so an answer taken from the
    // wrong one is caught.
    const uint8_t perm[6] = {0x00, 0x03, 0x7F, 0x11, 0x22, 0x33};
    const uint8_t mac[6] = {0x02, 0x03, 0x7F, 0x44, 0x55, 0x66};
    std::memcpy(active().permAddr, perm, 6);
    std::memcpy(active().macAddr, mac, 6);
    const std::vector<uint8_t> permBytes(perm, perm + 6), macBytes(mac, mac + 6);

    for (const NDIS_OID oid : {OID_802_3_PERMANENT_ADDRESS, OID_ZEL_PERMANENT_ADDRESS})
        EXPECT_EQ(query(oid, 6).bytes, permBytes);
    for (const NDIS_OID oid : {OID_802_3_CURRENT_ADDRESS, OID_ZEL_CURRENT_ADDRESS})
        EXPECT_EQ(query(oid, 6).bytes, macBytes);
    // The vendor ID is the first four bytes of the current address, not of the permanent one.
    EXPECT_EQ(query(OID_GEN_VENDOR_ID, 4).bytes, std::vector<uint8_t>(mac, mac + 4));

    static char desc[] = "Zel Wireless Adapter";
    // The counted length leaves out the NUL while the maximum includes it: 20 and 21 here. The
    // answer still carries the terminator.
    os().driverDesc.counted = {static_cast<uint16_t>(std::strlen(desc)), sizeof(desc), desc};
    const QueryResult r = query(OID_GEN_VENDOR_DESCRIPTION, 64);
    EXPECT_EQ(r.written, sizeof(desc));  // with its NUL
    EXPECT_STREQ(reinterpret_cast<const char*>(r.bytes.data()), desc);
    // With no description the answer is a lone NUL, 1 byte, and the adapter lets go of the string.
    os().driverDesc.counted = {};
    EXPECT_EQ(query(OID_GEN_VENDOR_DESCRIPTION, 64).written, 1u);
}

// The extra bits need both a QoS association and a connected link. 0x24D is the base 0x0D with
// 0x40 for 802.1p priority and 0x200 for 802.1Q VLAN.
TEST_F(General, MacOptionsAddPriorityAndVlanOnAQosLink)
{
    adapter().qosAssociated = 1;
    EXPECT_EQ(query(OID_GEN_MAC_OPTIONS, 4).word(), 0x0Du);  // not connected
    os().connected = 1;
    EXPECT_EQ(query(OID_GEN_MAC_OPTIONS, 4).word(), 0x24Du);
    adapter().qosAssociated = 0;
    EXPECT_EQ(query(OID_GEN_MAC_OPTIONS, 4).word(), 0x0Du);
}

// The answer is 0 for connected and 1 for disconnected. A nonzero peer role, the connected flag or
// monitor mode 1 is enough by itself; monitor mode 2 is not.
TEST_F(General, MediaConnectStatus)
{
    struct Case {
        uint32_t peerRole;
        uint8_t connected;
        uint8_t monitorMode;
        uint32_t expected;
    };
    const Case cases[] = {{0, 0, 0, 1}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 2, 1}};
    for (const Case& c : cases) {
        ownNode.peerRole = c.peerRole;
        os().connected = c.connected;
        active().monitorMode = c.monitorMode;
        EXPECT_EQ(query(OID_GEN_MEDIA_CONNECT_STATUS, 4).word(), c.expected)
            << c.peerRole << int{c.connected} << int{c.monitorMode};
    }
    // Without an own node there is no role to look at, and the answer falls back to disconnected.
    adapter().pOwnSib = nullptr;
    os().connected = 0;
    active().monitorMode = 0;
    EXPECT_EQ(query(OID_GEN_MEDIA_CONNECT_STATUS, 4).word(), 1u);
}

TEST_F(General, CountersComeFromTheOwnNode)
{
    // 64-bit counters lie in two words, low word first. The halves differ so that a swap shows.
    stats().words[stat::txFrames] = 0x11111111;
    stats().words[stat::txFrames + 1] = 0x2;
    stats().words[stat::rxFrames] = 0x33333333;
    stats().words[stat::rxFrames + 1] = 0x4;
    stats().words[stat::txFailed] = 7;
    stats().words[stat::rxErrors] = 9;
    // Every histogram place gets a bit of its own: place n of A sets bit n, place n of B sets bit
    // n + 16. The sum then shows exactly which places were counted.
    for (size_t n = 0; n < 16; ++n) {
        stats().words[stat::retryHistA + n] = 1u << n;
        stats().words[stat::retryHistB + n] = 1u << (n + 16);
    }

    const QueryResult low = query(OID_GEN_XMIT_OK, 4);
    EXPECT_EQ(low.written, 4u);
    EXPECT_EQ(low.word(), 0x11111111u);
    // A frame counter answers 4 bytes to a 4-byte buffer and 8 to a larger one; 16 bytes of room
    // still yield 8.
    const QueryResult whole = query(OID_GEN_XMIT_OK, 8);
    EXPECT_EQ(whole.written, 8u);
    EXPECT_EQ(whole.word(4), 0x2u);
    EXPECT_EQ(query(OID_GEN_RCV_OK, 16).word(4), 0x4u);
    EXPECT_EQ(query(OID_GEN_RCV_OK, 16).written, 8u);
    EXPECT_EQ(query(OID_GEN_XMIT_ERROR, 4).word(), 7u);
    EXPECT_EQ(query(OID_GEN_RCV_ERROR, 4).word(), 9u);
    // One collision is place 1 of both histograms, bits 1 and 17. More collisions are places 2 to
    // 15, so place 0 counts in neither answer.
    EXPECT_EQ(query(OID_802_3_XMIT_ONE_COLLISION, 4).word(), 0x00020002u);
    EXPECT_EQ(query(OID_802_3_XMIT_MORE_COLLISIONS, 4).word(), 0xFFFCFFFCu);

    // With no node to read the counters from, the query still succeeds with zero.
    adapter().pOwnSib = nullptr;  // before the station starts
    EXPECT_EQ(query(OID_GEN_XMIT_OK, 8).word(), 0u);
}

// Checks which filters are accepted, what reaches the receive flags and that the power vote is
// withdrawn on success and refusal alike.
TEST_F(General, PacketFilter)
{
    struct Case {
        uint8_t promiscAllowed;
        uint32_t filter;
        NDIS_STATUS status;
        uint32_t kept;  // packetFilter afterwards, from 0x01
        int flag2Set, flag2Clear, flag8Clear;
        uint8_t promiscOn;
    };
    // 0x0B is directed, multicast and broadcast, and 0x20 is promiscuous. The promiscuous bit is
    // refused until promiscAllowed is set. The same 0x0B clears flag 8 on an adapter without that
    // permission and flag 2 on one with it.
    const Case cases[] = {
        {0, 0x0B, NDIS_STATUS_SUCCESS, 0x0B, 0, 0, 1, 0},
        {0, 0x0A, NDIS_STATUS_SUCCESS, 0x0A, 0, 0, 0, 0},
        {0, 0x20, NDIS_STATUS_NOT_SUPPORTED, 0x01, 0, 0, 0, 0},
        {0, 0x10, NDIS_STATUS_NOT_SUPPORTED, 0x01, 0, 0, 0, 0},
        {1, 0x21, NDIS_STATUS_SUCCESS, 0x21, 1, 0, 0, 1},
        {1, 0x0B, NDIS_STATUS_SUCCESS, 0x0B, 0, 1, 0, 0},
    };
    for (const Case& c : cases) {
        // The call counters add up, so they start afresh for each row.
        neighbours = Neighbours{};
        adapter().promiscAllowed = c.promiscAllowed;
        adapter().packetFilter = 0x01;
        // Starts from the opposite of the expected state, so a filter that leaves promiscOn
        // untouched would fail.
        adapter().promiscOn = 1 - c.promiscOn;
        const SetResult r = setWord(OID_GEN_CURRENT_PACKET_FILTER, c.filter);
        EXPECT_EQ(r.status, c.status) << std::hex << c.filter;
        EXPECT_EQ(adapter().packetFilter, c.kept) << std::hex << c.filter;
        EXPECT_EQ(neighbours.rxFlag2Set, c.flag2Set);
        EXPECT_EQ(neighbours.rxFlag2Clear, c.flag2Clear);
        EXPECT_EQ(neighbours.rxFlag8Clear, c.flag8Clear);
        // promiscOn is expected to follow the filter only where promiscuous mode is permitted and
        // the set succeeded.
        if (c.status == NDIS_STATUS_SUCCESS && c.promiscAllowed) {
            EXPECT_EQ(adapter().promiscOn, c.promiscOn);
        }
        // Call 4 casts the vote and call 5 withdraws it. A path that returned early without the
        // second call would leave the vote standing.
        EXPECT_EQ(neighbours.powerCalls, (std::vector<PowerCall>{{0, 4}, {0, 5}}));
    }
}

// Both setters must get the power vote before they touch any state; when it fails, filter, list
// and mirror keep their zeroes.
TEST_F(General, RefusedVoteLeavesFilterAndListAlone)
{
    neighbours.powerSetResult = Status::NotFound;
    EXPECT_EQ(setWord(OID_GEN_CURRENT_PACKET_FILTER, 0x0B).status, NDIS_STATUS_NOT_ACCEPTED);
    EXPECT_EQ(set(OID_802_3_MULTICAST_LIST, std::vector<uint8_t>(12, 1)).status, NDIS_STATUS_NOT_ACCEPTED);
    EXPECT_EQ(adapter().packetFilter, 0u);
    EXPECT_EQ(adapter().mcastCount, 0u);
    EXPECT_EQ(active().mcastMirrorCount, 0u);
    // No vote to withdraw.
    EXPECT_EQ(neighbours.powerCalls, (std::vector<PowerCall>{{0, 4}, {0, 4}}));
}

TEST_F(General, MulticastList)
{
    // Two 6-byte group addresses. The count is kept in addresses and not in bytes, and the list is
    // copied both to the adapter and to the configuration's mirror.
    std::vector<uint8_t> two = {0x01, 0x00, 0x5E, 0, 0, 1, 0x01, 0x00, 0x5E, 0, 0, 2};
    const SetResult r = set(OID_802_3_MULTICAST_LIST, two);
    EXPECT_EQ(r.status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(r.read, 12u);
    EXPECT_EQ(adapter().mcastCount, 2u);
    EXPECT_EQ(std::vector<uint8_t>(adapter().mcastList, adapter().mcastList + 12), two);
    EXPECT_EQ(active().mcastMirrorCount, 2u);
    EXPECT_EQ(std::vector<uint8_t>(active().mcastMirror, active().mcastMirror + 12), two);
    EXPECT_EQ(neighbours.powerCalls, (std::vector<PowerCall>{{0, 4}, {0, 5}}));

    struct Bad {
        size_t length;
        NDIS_STATUS status;
    };
    // 7 is no multiple of 6, and 198 bytes are 33 addresses, one over the limit of 32. An empty
    // set is refused as too short and does not clear the list. Whatever the reason, the two
    // addresses stored before stay.
    for (const Bad b : {Bad{7, NDIS_STATUS_INVALID_LENGTH}, Bad{198, NDIS_STATUS_MULTICAST_FULL},
                        Bad{0, NDIS_STATUS_BUFFER_TOO_SHORT}}) {
        EXPECT_EQ(set(OID_802_3_MULTICAST_LIST, std::vector<uint8_t>(b.length)).status, b.status) << b.length;
        EXPECT_EQ(adapter().mcastCount, 2u);
    }
    // 192 bytes are exactly 32 addresses, the largest list accepted.
    EXPECT_EQ(set(OID_802_3_MULTICAST_LIST, std::vector<uint8_t>(192, 7)).status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(adapter().mcastCount, 32u);
}

// An NDIS network address list: count, list type, then (length, type, bytes).
struct AddressList {
    std::vector<uint8_t> bytes;
    // The count is written as given and not derived from the addresses added, so a case can build
    // a list that claims more than it holds.
    explicit AddressList(uint32_t count, uint16_t type = 2) : bytes(6)
    {
        ByteWriter{std::span<uint8_t>(bytes)}.le32(count).le16(type);
    }
    // Appends one record: length, type, then the body. The position is noted before the buffer
    // grows and the span is taken after it, because resizing may move the bytes.
    AddressList& address(uint16_t type, std::vector<uint8_t> body)
    {
        const size_t at = bytes.size();
        bytes.resize(at + 4);
        ByteWriter{std::span<uint8_t>(bytes).subspan(at)}.le16(static_cast<uint16_t>(body.size())).le16(type);
        bytes.insert(bytes.end(), body.begin(), body.end());
        return *this;
    }
    // A 16-byte IP body: the port and padding fill the first four bytes, the address follows at
    // offset 4 and the rest is zero.
    static std::vector<uint8_t> ip(uint8_t a, uint8_t b, uint8_t c, uint8_t d)
    {
        return {0, 0, 0, 0, a, b, c, d, 0, 0, 0, 0, 0, 0, 0, 0};
    }
};

TEST_F(General, NetworkLayerAddressTakesTheFirstIpv4Address)
{
    // A known address beforehand tells "left alone" apart from "cleared".
    adapter().ipv4Address = 0x01010101;
    const AddressList list = AddressList(3)
                                 .address(6, {1, 2, 3, 4})                      // another protocol
                                 .address(2, AddressList::ip(192, 168, 1, 20))  // taken
                                 .address(2, AddressList::ip(10, 0, 0, 1));     // ignored
    EXPECT_EQ(set(OID_GEN_NETWORK_LAYER_ADDRESSES, list.bytes).status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(adapter().ipv4Address, 0xC0A80114u);
}

TEST_F(General, NetworkLayerAddressCases)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint32_t expected;  // from 0x01010101
    };
    // The record still claims 16 bytes, but only 15 follow, so it must not be read.
    std::vector<uint8_t> cut = AddressList(1).address(0, AddressList::ip(10, 1, 2, 3)).bytes;
    cut.resize(cut.size() - 1);
    std::vector<uint8_t> padded = AddressList(0, 2).bytes;
    padded.resize(12);
    std::vector<uint8_t> otherEmpty = AddressList(0, 6).bytes;
    otherEmpty.resize(12);
    // An empty TCP/IP list takes the address away, while an empty list of another protocol leaves
    // it. A count of 5 with one record present must stop at the end of the bytes.
    const Case cases[] = {
        {"record past the end", cut, 0x01010101},
        {"empty TCP/IP list", padded, 0},
        {"empty list of another protocol", otherEmpty, 0x01010101},
        {"count beyond the addresses", AddressList(5).address(6, {1, 2, 3, 4, 5, 6, 7, 8}).bytes, 0x01010101},
        {"type 0 counts", AddressList(1).address(0, AddressList::ip(10, 1, 2, 3)).bytes, 0x0A010203},
    };
    for (const Case& c : cases) {
        adapter().ipv4Address = 0x01010101;
        // Even a malformed list is answered with success; only the stored address shows whether it
        // was used.
        EXPECT_EQ(set(OID_GEN_NETWORK_LAYER_ADDRESSES, c.bytes).status, NDIS_STATUS_SUCCESS) << c.what;
        EXPECT_EQ(adapter().ipv4Address, c.expected) << c.what;
    }
}

TEST(SignalValue, RoundsScaledValues)
{
    // Values are in 1/128 steps and round up from half a step: a remainder of 63 stays at 20, and
    // 64 gives 21.
    EXPECT_EQ(signalFromScaled(128 * 20 + 63), 20);
    EXPECT_EQ(signalFromScaled(128 * 20 + 64), 21);
    EXPECT_EQ(signalFromScaled(-128 * 20 - 64), -20);  // a negative remainder never adds
    EXPECT_EQ(signalFromScaled(0), 0);
}

// Channel mode flags and HT capability bits the link-speed tests set.
constexpr Flags<ChanFlag> ch2GHz = ChanFlag::Band2GHz, ch5GHz = ChanFlag::Band5GHz, chCck = ChanFlag::Cck,
                          chOfdm = ChanFlag::Ofdm, chDouble = ChanFlag::Kelvo, chHt = ChanFlag::Ht,
                          ch40 = ChanFlag::Ht40Allowed;

// Starts with two receive chains (mask 0x3) and no association; a case sets up the link through
// associate() and the channel flags. Speeds are in NDIS units of 100 bit/s, so 540000 is 54
// Mbit/s.
struct LinkSpeed : OidTest {
    void SetUp() override
    {
        OidTest::SetUp();
        active().rxChainSelect = 0x3;
    }
    // An infrastructure link counts once the own node is both authenticated and associated, an ad
    // hoc one once it has joined. The BSS type and node flags are set together so that they agree.
    void associate(BssType type = BssType::Infrastructure)
    {
        bss.type = type;
        ownNode.flags = type == BssType::Infrastructure ? NodeFlag::Authenticated | NodeFlag::Associated
                                                        : Flags<NodeFlag>{NodeFlag::Joined};
    }
    uint32_t speed() { return query(OID_GEN_LINK_SPEED, 4).word(); }
};

TEST_F(LinkSpeed, OfAConnectedLink)
{
    struct Case {
        const char* what;
        BssType type;
        Flags<ChanFlag> chanFlags;
        std::optional<uint16_t> htCap;
        uint8_t shortGI, rxChains, ht40Cap2GHz;
        uint32_t expected;
    };
    // The speed is the least that channel, chains and AP allow. In htCap, 0x0002 offers 40 MHz and
    // 0x0040 short guard interval there: two chains at 40 MHz give 2700000, one chain half of
    // that, and short guard interval raises it to 3000000 only if both sides have it. An AP
    // without the HT element drops to 540000. The ad hoc rows carry no peer element and still get
    // HT rates.
    const Case cases[] = {
        {"11b", BssType::Infrastructure, ch2GHz | chCck, {}, 0, 3, 0, 110000},
        {"11g", BssType::Infrastructure, ch2GHz | chOfdm, {}, 0, 3, 0, 540000},
        {"11a", BssType::Infrastructure, ch5GHz | chOfdm, {}, 0, 3, 0, 540000},
        {"double rate", BssType::Infrastructure, ch5GHz | chOfdm | chDouble, {}, 0, 3, 0, 1080000},
        {"HT20 two chains", BssType::Infrastructure, chHt | ch5GHz | chOfdm, 0x0002, 0, 3, 0, 1300000},
        {"HT20 one chain", BssType::Infrastructure, chHt | ch2GHz | chOfdm, {}, 0, 1, 0, 650000},
        {"HT40 5 GHz", BssType::Infrastructure, chHt | ch5GHz | chOfdm | ch40, 0x0002, 0, 3, 0, 2700000},
        {"HT40 one chain", BssType::Infrastructure, chHt | ch5GHz | chOfdm | ch40, 0x0002, 0, 1, 0, 1350000},
        {"HT40 short GI", BssType::Infrastructure, chHt | ch5GHz | chOfdm | ch40, 0x0042, 1, 3, 0, 3000000},
        {"short GI not offered", BssType::Infrastructure, chHt | ch5GHz | chOfdm | ch40, 0x0002, 1, 3, 0, 2700000},
        {"AP without 40 MHz", BssType::Infrastructure, chHt | ch5GHz | chOfdm | ch40, 0x0000, 0, 3, 0, 1300000},
        {"AP without HT element", BssType::Infrastructure, chHt | ch5GHz | chOfdm | ch40, {}, 0, 3, 0, 540000},
        {"HT40 2 GHz not allowed", BssType::Infrastructure, chHt | ch2GHz | chOfdm | ch40, 0x0002, 0, 3, 0, 1300000},
        {"HT40 2 GHz allowed", BssType::Infrastructure, chHt | ch2GHz | chOfdm | ch40, 0x0002, 0, 3, 1, 2700000},
        {"IBSS HT40", BssType::Independent, chHt | ch5GHz | chOfdm | ch40, {}, 0, 3, 0, 3000000},
        {"IBSS HT20", BssType::Independent, chHt | ch5GHz | chOfdm, {}, 0, 1, 0, 650000},
    };
    for (const Case& c : cases) {
        associate(c.type);
        channel.flags = c.chanFlags;
        // An empty value means that the BSS has no HT element, which differs from an element
        // offering nothing (0x0000).
        setHtCapInfo(bss, c.htCap);
        active().shortGI = c.shortGI;
        active().rxChainSelect = c.rxChains;
        active().enable2GHzHt40Cap = c.ht40Cap2GHz;
        EXPECT_EQ(speed(), c.expected) << c.what;
        // The answer is also remembered in the adapter, so both must match.
        EXPECT_EQ(adapter().lastLinkSpeed, c.expected) << c.what;
    }
}

TEST_F(LinkSpeed, MakerCapabilityMeansDoubleRate)
{
    associate();
    channel.flags = ch2GHz | chOfdm;
    active().bssType = 1;
    // 0x04 doubles the 54 Mbit/s of a plain OFDM channel to 108, while 0x08 leaves it as it is.
    ownNode.makerCaps = 0x04;
    EXPECT_EQ(speed(), 1080000u);
    ownNode.makerCaps = 0x08;
    EXPECT_EQ(speed(), 540000u);
}

// With no association the answer is worked out from the settings: bssType 2 goes by adhocBand,
// bssType 1 by netBand.
TEST_F(LinkSpeed, WithoutALinkFromTheConfiguredBands)
{
    struct Case {
        uint32_t bssType;
        uint16_t adhocBand, netBand;
        uint32_t fenix;
        uint8_t rxChains;
        uint32_t expected;
    };
    // Values without a meaning of their own fall back to 540000, as adhocBand 9 and netBand 0 do.
    // A fenix of 0x4 lifts netBand 0x4 from 110000 to 1080000. For HT bands the chain mask halves
    // the result: 0xF01F gives 3000000 with two chains and 1500000 with one.
    const Case cases[] = {
        {2, 0, 0, 0, 3, 110000},      {2, 1, 0, 0, 3, 540000},      {2, 2, 0, 0, 3, 1080000},
        {2, 3, 0, 0, 3, 540000},      {2, 4, 0, 0, 3, 1080000},     {2, 9, 0, 0, 3, 540000},
        {1, 0, 0x4, 0, 3, 110000},    {1, 0, 0x5, 0, 3, 540000},    {1, 0, 0x16, 0, 3, 1080000},
        {1, 0, 0xF01F, 0, 3, 3000000}, {1, 0, 0xF01F, 0, 1, 1500000}, {1, 0, 0xC000, 0, 3, 1300000},
        {1, 0, 0x4000, 0, 1, 650000}, {1, 0, 0x4, 0x4, 3, 1080000}, {1, 0, 0, 0, 3, 540000},
    };
    for (const Case& c : cases) {
        active().bssType = c.bssType;
        active().AdhocBand = c.adhocBand;
        active().NetBand = WlanModes::fromBits(c.netBand);
        active().fenix = c.fenix;
        active().rxChainSelect = c.rxChains;
        EXPECT_EQ(speed(), c.expected) << c.bssType << " " << c.adhocBand << " " << std::hex << c.netBand;
    }
}

// The cap is used up by the query itself: the first answer drops from 2700000 to 540000 and clears
// the flag, and the second tells the real speed.
TEST_F(LinkSpeed, FirstAnswerAfterStartUpIsCapped)
{
    associate();
    channel.flags = chHt | ch5GHz | chOfdm | ch40;
    setHtCapInfo(bss, 0x0002);
    os().linkSpeedCapOnce = 1;
    EXPECT_EQ(speed(), 540000u);
    EXPECT_EQ(os().linkSpeedCapOnce, 0);
    EXPECT_EQ(speed(), 2700000u);
}

TEST_F(LinkSpeed, CapLinkSpeedSetting)
{
    associate();
    channel.flags = chHt | ch5GHz | chOfdm | ch40;
    setHtCapInfo(bss, 0x0002);
    // Setting 1 holds any faster link at 54 Mbit/s, HT and double rate alike; setting 2 lets the
    // double rate of 108 through.
    active().capLinkSp = 1;
    EXPECT_EQ(speed(), 540000u);
    active().capLinkSp = 2;
    channel.flags = ch5GHz | chOfdm | chDouble;
    EXPECT_EQ(speed(), 1080000u);
    active().capLinkSp = 1;
    EXPECT_EQ(speed(), 540000u);
}

TEST_F(LinkSpeed, MeasuredRatesWhenTheRegistryAsksForThem)
{
    active().updatelinkspeed = 1;
    SIB ap{};
    // Rates are kept in kbit/s, so the answer is ten times the figure. The faster direction
    // counts: 54000 received beats 48000 sent and gives 540000.
    ap.txRateKbps = 48000;
    ap.rxRateKbps = 54000;
    neighbours.peer = &ap;
    associate();
    os().linkSpeedCapOnce = 1;
    EXPECT_EQ(speed(), 540000u);
    EXPECT_EQ(os().linkSpeedCapOnce, 1);  // the measured rate skips the rest

    // Also drops the pointer to the local node. With no peer to measure, the channel flags decide
    // again, here 11 Mbit/s for CCK.
    neighbours.peer = nullptr;  // the AP's node is gone: worked out as usual
    channel.flags = ch2GHz | chCck;
    EXPECT_EQ(speed(), 110000u);

    // Only the transmit rate is set on the own node, and 11000 kbit/s becomes 110000.
    ownNode.flags = {};  // not associated: the own node's rates
    ownNode.txRateKbps = 11000;
    EXPECT_EQ(speed(), 110000u);
}

} // namespace
} // namespace zel::test

namespace zel {
// The contexts built here own their pipe and ring blocks, so their take-down links
// the free; no case allocates through it.
void osMemFree(void* pointer, uint32_t) { std::free(pointer); }
} // namespace zel
