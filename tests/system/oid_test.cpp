// The general, 802.3 and power-management OIDs of the supported list, asked
// through NDIS on a started adapter as a protocol asks them: each answers with
// its status and length, and a buffer one byte short is refused with the length
// it needs (or, for the 64-bit counters, answered with their low half).

#include <algorithm>
#include <set>
#include <string>

#include "system_bench.h"

namespace {

using namespace systest;

constexpr NDIS_STATUS ok = NDIS_STATUS_SUCCESS;
constexpr NDIS_STATUS notSupported = NDIS_STATUS_NOT_SUPPORTED;
constexpr NDIS_STATUS bufferTooShort = NDIS_STATUS_BUFFER_TOO_SHORT;

// The adapter's description in the registry; the OID returns it with its NUL.
constexpr char driverDescription[] = "Zel wireless network adapter";

struct OidCase {
    NDIS_OID oid;
    const char* name;
    NDIS_STATUS status;
    ULONG length;          // answered with a buffer large enough for anything
    ULONG shortAnswer = 0; // answered in a buffer one byte short; 0: refused
    std::vector<uint8_t> input = {};
};

// Without wake-on-wireless the wake OIDs are not supported; the sets that NDIS
// makes only (packet filter, protocol options, address lists, set power, the
// wake patterns) are not answered as queries.
const std::vector<OidCase> cases = {
    {0x00010101, "GEN_SUPPORTED_LIST", ok, 4 * supportedOids},
    {0x00010102, "GEN_HARDWARE_STATUS", ok, 4},
    {0x00010103, "GEN_MEDIA_SUPPORTED", ok, 4},
    {0x00010104, "GEN_MEDIA_IN_USE", ok, 4},
    {0x00010105, "GEN_MAXIMUM_LOOKAHEAD", ok, 4},
    {0x00010106, "GEN_MAXIMUM_FRAME_SIZE", ok, 4},
    {0x00010107, "GEN_LINK_SPEED", ok, 4},
    {0x00010108, "GEN_TRANSMIT_BUFFER_SPACE", ok, 4},
    {0x00010109, "GEN_RECEIVE_BUFFER_SPACE", ok, 4},
    {0x0001010A, "GEN_TRANSMIT_BLOCK_SIZE", ok, 4},
    {0x0001010B, "GEN_RECEIVE_BLOCK_SIZE", ok, 4},
    {0x0001010C, "GEN_VENDOR_ID", ok, 4},
    {0x0001010D, "GEN_VENDOR_DESCRIPTION", ok, sizeof driverDescription},
    {0x0001010E, "GEN_CURRENT_PACKET_FILTER", notSupported, 0},
    {0x0001010F, "GEN_CURRENT_LOOKAHEAD", ok, 4},
    {0x00010110, "GEN_DRIVER_VERSION", ok, 2},
    {0x00010111, "GEN_MAXIMUM_TOTAL_SIZE", ok, 4},
    {0x00010112, "GEN_PROTOCOL_OPTIONS", notSupported, 0},
    {0x00010113, "GEN_MAC_OPTIONS", ok, 4},
    {0x00010114, "GEN_MEDIA_CONNECT_STATUS", ok, 4},
    {0x00010115, "GEN_MAXIMUM_SEND_PACKETS", ok, 4},
    {0x00010116, "GEN_VENDOR_DRIVER_VERSION", ok, 4},
    {0x00010117, "GEN_SUPPORTED_GUIDS", ok, 93 * 28},
    {0x00010118, "GEN_NETWORK_LAYER_ADDRESSES", notSupported, 0},
    {0x00010202, "GEN_PHYSICAL_MEDIUM", ok, 4},
    {0x00020101, "GEN_XMIT_OK", ok, 8, 4},
    {0x00020102, "GEN_RCV_OK", ok, 8, 4},
    {0x00020103, "GEN_XMIT_ERROR", ok, 4},
    {0x00020104, "GEN_RCV_ERROR", ok, 4},
    {0x00020105, "GEN_RCV_NO_BUFFER", ok, 4},
    {0x01010101, "802_3_PERMANENT_ADDRESS", ok, 6},
    {0x01010102, "802_3_CURRENT_ADDRESS", ok, 6},
    {0x01010103, "802_3_MULTICAST_LIST", notSupported, 0},
    {0x01010104, "802_3_MAXIMUM_LIST_SIZE", ok, 4},
    {0x01020101, "802_3_RCV_ERROR_ALIGNMENT", ok, 4},
    {0x01020102, "802_3_XMIT_ONE_COLLISION", ok, 4},
    {0x01020103, "802_3_XMIT_MORE_COLLISIONS", ok, 4},
    {0xFD010100, "PNP_CAPABILITIES", ok, 16},
    {0xFD010101, "PNP_SET_POWER", notSupported, 0},
    {0xFD010102, "PNP_QUERY_POWER", ok, 4, 0, le32(deviceD3)},
    {0xFD010103, "PNP_ADD_WAKE_UP_PATTERN", notSupported, 0},
    {0xFD010104, "PNP_REMOVE_WAKE_UP_PATTERN", notSupported, 0},
    {0xFD010106, "PNP_ENABLE_WAKE_UP", notSupported, 0},
    {0xFD020200, "PNP_WAKE_UP_OK", notSupported, 0},
    {0xFD020201, "PNP_WAKE_UP_ERROR", notSupported, 0},
    {0xFD020202, "PNP_WAKE_REASON", notSupported, 0},
};

// The general (0x00), 802.3 (0x01) and power-management (0xFD) families.
bool askedHere(NDIS_OID oid)
{
    const uint32_t family = oid >> 24;
    return family == 0x00 || family == 0x01 || family == 0xFD;
}

constexpr ULONG roomForAnything = 4096;

class Oids : public SystemTest {};

TEST_F(Oids, EveryGeneral8023AndPowerOidOfTheSupportedListAnswers)
{
    zelsim::config().setString("DriverDesc", driverDescription);
    Host::Adapter& adapter = bringUp();
    ASSERT_EQ(adapter.status, NDIS_STATUS_SUCCESS);

    // The table holds exactly these families of the list the adapter gives.
    const auto list = host.query(adapter, oid::supportedList, roomForAnything);
    ASSERT_EQ(list.status, NDIS_STATUS_SUCCESS);
    std::set<NDIS_OID> listed;
    for (size_t at = 0; at + 4 <= list.bytesDone; at += 4)
        if (askedHere(le32At(list.data, at)))
            listed.insert(le32At(list.data, at));
    std::set<NDIS_OID> tabled;
    for (const OidCase& c : cases)
        tabled.insert(c.oid);
    EXPECT_EQ(tabled, listed);

    for (const OidCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> buffer = c.input;
        buffer.resize(roomForAnything);
        const auto full = host.query(adapter, c.oid, buffer);
        EXPECT_EQ(full.status, c.status);
        EXPECT_EQ(full.bytesDone, c.length);
        if (c.status != NDIS_STATUS_SUCCESS)
            continue;

        buffer = c.input;
        buffer.resize(c.length - 1);
        const auto narrow = host.query(adapter, c.oid, buffer);
        if (c.shortAnswer != 0) {
            EXPECT_EQ(narrow.status, NDIS_STATUS_SUCCESS);
            EXPECT_EQ(narrow.bytesDone, c.shortAnswer);
        } else {
            EXPECT_EQ(narrow.status, bufferTooShort);
            EXPECT_EQ(narrow.bytesDone, 0u);
            EXPECT_EQ(narrow.bytesNeeded, c.length);
        }
    }

    // What the answers say, where the start-up decides it.
    const auto description = host.query(adapter, 0x0001010D, roomForAnything);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(description.data.data())), driverDescription);
    const auto address = boardAddress(0);
    EXPECT_EQ(permanentAddress(adapter), std::vector<uint8_t>(address.begin(), address.end()));
    const auto current = host.query(adapter, 0x01010102, 6);
    EXPECT_EQ(std::vector<uint8_t>(current.data.begin(), current.data.begin() + 6),
              std::vector<uint8_t>(address.begin(), address.end()));
    EXPECT_EQ(queryU32(adapter, oid::mediaConnectStatus), mediaDisconnected);
    host.halt(adapter);
}

} // namespace
