#pragma once
// What the receive path reads of a received frame and the few buffer moves it
// makes. The 802.11 header is read once, through the byte reader, from the head
// segment: the device delivers a frame's header in one piece.

#include <cstdint>
#include <cstring>
#include <optional>

#include "base/byte_reader.h"
#include "base/dot11.h"
#include "ndis/os/nbuf.h"
#include "wlan/node/node_stats.h"

namespace zel {

// Receive counters of the node statistics block beyond those others report.
namespace rxstat {
inline constexpr size_t bytes = 2;               // 64 bits
inline constexpr size_t broadcast = stat::rxGroup1;
inline constexpr size_t multicast = stat::rxGroup2;
inline constexpr size_t pairDrops = 8;           // partial paired frames dropped
inline constexpr size_t directed = 10;           // 64 bits
inline constexpr size_t batchDrops = 14;         // 64 bits: the indication batch was full
inline constexpr size_t discards = 28;           // 64 bits
inline constexpr size_t duplicateRepeats = 32;
inline constexpr size_t protectedNoPrivacy = 40; // 64 bits
inline constexpr size_t undecryptable = 56;      // key misses and clear-text refusals
} // namespace rxstat

// Data-path flags of a received frame.
namespace rxpath {
inline constexpr uint32_t FourAddress = 0x200000;
// Joined from fragments: the device saw no whole MSDU, so it checked no MIC.
inline constexpr uint32_t Reassembled = 0x400000;
} // namespace rxpath

// A subframe descriptor shares its parent's buffer; the parent stays until the
// last subframe is freed.
inline void rxSubframeAttach(NBUF_DESC& sub, NBUF_DESC& parent)
{
    sub.parent = &parent;
    ++parent.refCount;
}

// Adds to a 64-bit counter (two words, low first), or to a single word.
inline void rxCount(NODE_STATS& stats, size_t low, uint32_t amount)
{
    if (low == rxstat::undecryptable || low == stat::rxReplays || low == rxstat::pairDrops ||
        low == rxstat::duplicateRepeats) {
        stats.words[low] += amount;
        return;
    }
    const uint64_t value = stats.counter64(low) + amount;
    stats.words[low] = static_cast<uint32_t>(value);
    stats.words[low + 1] = static_cast<uint32_t>(value >> 32);
}

inline bool rxSameMac(const uint8_t* a, const uint8_t* b)
{
    return std::memcmp(a, b, dot11::addressLength) == 0;
}
inline bool group(const uint8_t* mac) { return (mac[0] & dot11::groupAddressBit) != 0; }

// The header fields of a received frame. The addresses point into the frame.
struct RxHeader {
    uint8_t fc0;
    uint8_t fc1;
    const uint8_t* addr1;
    const uint8_t* addr2;
    const uint8_t* addr3;
    const uint8_t* addr4;  // null unless ToDS and FromDS are both set
    uint16_t sequenceControl;
    bool qos;
    uint16_t qosControl;   // 0 unless qos
    uint32_t headerLen;    // the header's real length, QoS control included

    uint16_t sequence() const { return sequenceControl >> dot11::sequenceNumberShift; }
    uint8_t fragment() const { return sequenceControl & dot11::sequenceFragmentMask; }
};

// The header of the frame in the head segment; none when the segment is shorter
// than the frame's own header (addr4 and QoS control included).
inline std::optional<RxHeader> rxHeaderParse(const NBUF_DESC& frame)
{
    using namespace dot11;
    if (frame.data == nullptr)
        return std::nullopt;
    ByteReader r{frame.data, nbuf::segLen(frame)};
    RxHeader h{};
    h.fc0 = r.u8();
    h.fc1 = r.u8();
    r.skip(2);  // duration
    const auto a1 = r.bytes(addressLength);
    const auto a2 = r.bytes(addressLength);
    const auto a3 = r.bytes(addressLength);
    h.sequenceControl = r.le16();
    if (!r.ok())
        return std::nullopt;
    h.addr1 = a1.data();
    h.addr2 = a2.data();
    h.addr3 = a3.data();
    h.headerLen = threeAddressHeaderLength;
    const bool data = (h.fc0 & fc0TypeMask) == fc0TypeData;
    if (data && (h.fc1 & fc1DsMask) == fc1DsMask) {
        const auto a4 = r.bytes(addressLength);
        if (!r.ok())
            return std::nullopt;
        h.addr4 = a4.data();
        h.headerLen = fourAddressHeaderLength;
    }
    if (data && (h.fc0 & fc0QosSubtype)) {
        h.qos = true;
        h.qosControl = r.le16();
        if (!r.ok())
            return std::nullopt;
        h.headerLen += qosControlLength;
    }
    return h;
}

// Moves the head segment's start; the caller has checked the lengths.
inline void rxPull(NBUF_DESC& d, uint32_t n)
{
    d.data += n;
    nbuf::setSegLen(d, nbuf::segLen(d) - n);
    d.rxLength -= n;
    d.totalLen -= n;
}
inline void rxPush(NBUF_DESC& d, uint32_t n)
{
    d.data -= n;
    nbuf::setSegLen(d, nbuf::segLen(d) + n);
    d.rxLength += n;
    d.totalLen += n;
}

// Takes the frame check sequence off the received length of the last segment.
inline void rxTrimFcs(NBUF_DESC& frame)
{
    NBUF_DESC* last = &frame;
    while (nbuf::hasMore(*last) && last->next != nullptr)
        last = last->next;
    const uint32_t fcs = last->rxLength < dot11::fcsLength ? last->rxLength : dot11::fcsLength;
    last->rxLength -= fcs;
    frame.totalLen = frame.totalLen < fcs ? 0 : frame.totalLen - fcs;
}

// Each segment's length from its received length, more-segments on all but the
// last, and the head's total as their sum.
inline void rxSegmentsFix(NBUF_DESC& frame)
{
    uint32_t total = 0;
    for (NBUF_DESC* d = &frame; d != nullptr; d = d->next) {
        const bool more = d->next != nullptr;
        nbuf::setSegLen(*d, d->rxLength);
        d->lenFlags = more ? (d->lenFlags | nbuf::moreSegments) : (d->lenFlags & ~nbuf::moreSegments);
        total += d->rxLength;
        if (!more)
            break;
    }
    frame.totalLen = total;
}

} // namespace zel
