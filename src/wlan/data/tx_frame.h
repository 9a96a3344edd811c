#pragma once
// What the transmit queues and the completion read of a frame's 802.11 header.
// Any thread.

#include <cstdint>
#include <optional>
#include <span>

#include "base/byte_reader.h"
#include "ndis/os/nbuf.h"

namespace zel {

// Frame types of the frame control field (IEEE 802.11 9.2.4.1.3).
enum class FrameType : uint8_t { Management = 0, Control = 1, Data = 2, Extension = 3 };

struct TxFrameHeader {
    FrameType type;
    std::span<const uint8_t, 6> addr1;
    std::span<const uint8_t, 6> addr2;
    std::span<const uint8_t, 6> addr3;
};

// Data-path flags of a frame on its way out.
namespace txflag {
inline constexpr uint32_t Paired = 0x40;              // two frames sent as one
inline constexpr uint32_t Built80211 = 0x100;         // an 802.11 data frame built by the data path
inline constexpr uint32_t QosData = 0x200;            // ... with a QoS control field
inline constexpr uint32_t HeldForPairing = 0x400000;  // waits on a held list for a partner
inline constexpr uint32_t Eapol = 0x800000;           // an EAPOL frame
inline constexpr uint32_t MgtProtection = 0x1000000;  // management-frame protection asked for
} // namespace txflag

// The header in the frame's first segment; none when the segment is too short.
inline std::optional<TxFrameHeader> txFrameHeader(const NBUF_DESC& frame)
{
    if (frame.data == nullptr)
        return std::nullopt;
    ByteReader r{frame.data, nbuf::segLen(frame)};
    constexpr unsigned typeShift = 2;
    constexpr uint16_t typeMask = 0x3;
    const uint16_t fc = r.le16();
    r.skip(2);  // duration
    const auto a1 = r.bytes(6);
    const auto a2 = r.bytes(6);
    const auto a3 = r.bytes(6);
    if (!r.ok())
        return std::nullopt;
    return TxFrameHeader{
        .type = static_cast<FrameType>((fc >> typeShift) & typeMask),
        .addr1 = a1.first<6>(),
        .addr2 = a2.first<6>(),
        .addr3 = a3.first<6>(),
    };
}

} // namespace zel
