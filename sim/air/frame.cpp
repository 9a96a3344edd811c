// 802.11 headers and elements as the air reads and writes them.

#include "sim/air/frame.h"

#include <cstdio>

#include "sim/adapter/wire.h"

namespace zelsim::air {

namespace {

// Converts between raw 802.11 bytes and the header and element structures the simulated air works
// with. `parseHeader` accepts any frame type and marks which addresses were present, while
// `managementFrame` lays out complete management frames. `parseElements` splits a body into views
// that `findElement` and `findVendor` then search, so the bytes have to outlive the list and the
// list the pointers found in it.
constexpr size_t durationSize = 2;
constexpr uint16_t sequenceShift = 4;

Mac readMac(wire::Reader& r)
{
    Mac address{};
    const auto bytes = r.bytes(address.size());
    std::copy(bytes.begin(), bytes.end(), address.begin());
    return address;
}

} // namespace

std::string macText(const Mac& address)
{
    // Six hex pairs and five colons make 17 characters, plus the terminating zero.
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", address[0], address[1], address[2], address[3],
                  address[4], address[5]);
    return text;
}

// Ten bytes are enough for `addr1`; `addr2` needs 16 and `addr3` 22. A 10-byte ACK therefore
// parses, with both `has` flags false.
std::optional<Header> parseHeader(std::span<const uint8_t> frame)
{
    wire::Reader r(frame);
    Header h{};
    const uint8_t first = r.u8();
    // The type stays in its bit position, to compare directly with the `fc::type` constants, while
    // the subtype is shifted down. A beacon's 0x80 gives type 0 and subtype 8; 0x88 gives the same
    // subtype but is data, which is why `isManagement` tests both.
    h.type = first & fc::typeMask;
    h.subtype = first >> fc::subtypeShift;
    h.flags = r.u8();
    r.bytes(durationSize);
    h.addr1 = readMac(r);
    if (!r.ok())
        return std::nullopt;
    h.addr2 = readMac(r);
    h.hasAddr2 = r.ok();
    h.addr3 = readMac(r);
    h.hasAddr3 = r.ok();
    return h;
}

bool isManagement(const Header& header, Subtype subtype)
{
    return header.type == fc::typeManagement && header.subtype == static_cast<uint8_t>(subtype);
}

std::vector<uint8_t> managementFrame(Subtype subtype, const Mac& destination, const Mac& source, const Mac& bssid,
                                     uint16_t sequence, std::span<const uint8_t> body)
{
    std::vector<uint8_t> frame;
    frame.reserve(managementHeaderSize + body.size());
    wire::putU8(frame, static_cast<uint8_t>(fc::typeManagement | static_cast<uint8_t>(subtype) << fc::subtypeShift));
    wire::putU8(frame, 0);
    wire::putLe16(frame, 0);
    wire::putBytes(frame, destination);
    wire::putBytes(frame, source);
    wire::putBytes(frame, bssid);
    // The low four bits are the fragment number, left 0. The cast keeps 12 bits of sequence, so
    // 4096 wraps to 0.
    wire::putLe16(frame, static_cast<uint16_t>(sequence << sequenceShift));
    wire::putBytes(frame, body);
    return frame;
}

// An empty input gives an empty list, not none. A lone id byte without its length fails the whole
// parse.
std::optional<std::vector<Element>> parseElements(std::span<const uint8_t> bytes)
{
    std::vector<Element> elements;
    wire::Reader r(bytes);
    while (r.remaining() > 0) {
        const uint8_t id = r.u8();
        const uint8_t length = r.u8();
        const auto body = r.bytes(length);
        if (!r.ok())
            return std::nullopt;
        elements.push_back({id, body});
    }
    return elements;
}

const Element* findElement(const std::vector<Element>& elements, uint8_t id)
{
    for (const Element& element : elements)
        if (element.id == id)
            return &element;
    return nullptr;
}

const Element* findVendor(const std::vector<Element>& elements, std::span<const uint8_t, 3> oui, uint8_t type)
{
    // The size must exceed the OUI's three bytes, or there would be no type byte to read at index
    // 3.
    for (const Element& element : elements)
        if (element.id == eid::vendor && element.body.size() > oui.size() &&
            std::equal(oui.begin(), oui.end(), element.body.begin()) && element.body[oui.size()] == type)
            return &element;
    return nullptr;
}

// The length field is one byte, so `body` may hold at most 255 bytes.
void putElement(std::vector<uint8_t>& out, uint8_t id, std::span<const uint8_t> body)
{
    wire::putU8(out, id);
    wire::putU8(out, static_cast<uint8_t>(body.size()));
    wire::putBytes(out, body);
}

} // namespace zelsim::air
