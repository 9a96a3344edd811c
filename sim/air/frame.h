#pragma once
// The air's own view of 802.11 frames: addresses, the frame control field, the
// management header, and the information elements of a management body, read
// with a bounded reader and written with the wire writers. These are the bench's
// layouts, kept apart from the driver's so that a mistake there is not mirrored.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelsim::air {

using Mac = std::array<uint8_t, 6>;
inline constexpr Mac broadcastAddress{0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
inline bool isGroup(const Mac& address) { return (address[0] & 0x01) != 0; }
std::string macText(const Mac& address);

// Frame control, first byte: protocol version 0, type in bits 2-3, subtype in 4-7.
namespace fc {
inline constexpr uint8_t typeMask = 0x0c;
inline constexpr uint8_t typeManagement = 0x00;
inline constexpr uint8_t typeControl = 0x04;
inline constexpr uint8_t typeData = 0x08;
inline constexpr unsigned subtypeShift = 4;
// Flags, second byte.
inline constexpr uint8_t toDs = 0x01;
inline constexpr uint8_t fromDs = 0x02;
inline constexpr uint8_t protectedFrame = 0x40;
} // namespace fc

// Management subtypes.
enum class Subtype : uint8_t {
    AssociationRequest = 0,
    AssociationResponse = 1,
    ReassociationRequest = 2,
    ReassociationResponse = 3,
    ProbeRequest = 4,
    ProbeResponse = 5,
    Beacon = 8,
    Disassociation = 10,
    Authentication = 11,
    Deauthentication = 12,
    Action = 13,
};

inline constexpr size_t managementHeaderSize = 24;
// Timestamp, beacon interval and capability information.
inline constexpr size_t beaconFixedSize = 12;

// Capability information bits.
namespace cap {
inline constexpr uint16_t ess = 0x0001;
inline constexpr uint16_t ibss = 0x0002;
inline constexpr uint16_t privacy = 0x0010;
inline constexpr uint16_t shortPreamble = 0x0020;
inline constexpr uint16_t shortSlot = 0x0400;
} // namespace cap

// Element ids.
namespace eid {
inline constexpr uint8_t ssid = 0;
inline constexpr uint8_t rates = 1;
inline constexpr uint8_t dsParameters = 3;
inline constexpr uint8_t tim = 5;
inline constexpr uint8_t ibssParameters = 6;
inline constexpr uint8_t country = 7;
inline constexpr uint8_t erp = 42;
inline constexpr uint8_t htCapabilities = 45;
inline constexpr uint8_t rsn = 48;
inline constexpr uint8_t extendedRates = 50;
inline constexpr uint8_t htOperation = 61;
inline constexpr uint8_t vendor = 221;
} // namespace eid
inline constexpr size_t ssidMax = 32;
inline constexpr size_t ratesElementMax = 8;
inline constexpr uint8_t basicRate = 0x80;
inline constexpr uint8_t rateMask = 0x7f;

// The header fields of any frame the air carries (a control frame has only the
// first address, and the second when it is long enough).
struct Header {
    uint8_t type;     // fc::type*
    uint8_t subtype;
    uint8_t flags;    // the second frame control byte
    Mac addr1{};
    Mac addr2{};
    Mac addr3{};
    bool hasAddr2 = false;
    bool hasAddr3 = false;
};
// None when the frame is shorter than a frame control field, a duration and
// its first address.
std::optional<Header> parseHeader(std::span<const uint8_t> frame);

bool isManagement(const Header& header, Subtype subtype);

// A management frame: header (duration 0) and body.
std::vector<uint8_t> managementFrame(Subtype subtype, const Mac& destination, const Mac& source, const Mac& bssid,
                                     uint16_t sequence, std::span<const uint8_t> body);

struct Element {
    uint8_t id;
    std::span<const uint8_t> body;
};
// The elements of a body, in order; none when one runs past the end.
std::optional<std::vector<Element>> parseElements(std::span<const uint8_t> bytes);
const Element* findElement(const std::vector<Element>& elements, uint8_t id);
// A vendor element by its OUI and type, which open its body.
const Element* findVendor(const std::vector<Element>& elements, std::span<const uint8_t, 3> oui, uint8_t type);

void putElement(std::vector<uint8_t>& out, uint8_t id, std::span<const uint8_t> body);
inline void putElement(std::vector<uint8_t>& out, uint8_t id, std::string_view body)
{
    putElement(out, id, std::span{reinterpret_cast<const uint8_t*>(body.data()), body.size()});
}

// The OUI of the vendor elements of WPA and WMM, and their types.
inline constexpr std::array<uint8_t, 3> wifiOui{0x00, 0x50, 0xf2};
inline constexpr uint8_t vendorWpa = 1;
inline constexpr uint8_t vendorWmm = 2;
inline constexpr std::array<uint8_t, 3> rsnOui{0x00, 0x0f, 0xac};

} // namespace zelsim::air
