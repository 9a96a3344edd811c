#pragma once
// What the send thread needs to know of an outgoing EAPOL frame: whether it is
// the last message of a pairwise key handshake (pairwise, no error, no key
// data), which must leave in the clear once the pairwise key is installed.
// The frame is an Ethernet frame from a protocol above us, so every field is
// read through the reader and a short frame is never looked into past its end.

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/byte_reader.h"

namespace zel {

enum class EapolKind { NotEapol, HandshakeFinal, Other };

inline constexpr uint16_t etherTypeEapol = 0x888E;

constexpr EapolKind classifyEapol(std::span<const uint8_t> frame)
{
    // Offsets in an Ethernet frame carrying an EAPOL-Key (IEEE 802.1X, 802.11 key descriptor).
    constexpr size_t etherTypeOffset = 12;
    constexpr uint8_t eapolTypeKey = 3;
    constexpr size_t keyInfoToKeyDataLength = 90;  // from byte 21 to byte 111
    constexpr uint16_t keyInfoPairwise = 1u << 3;
    constexpr uint16_t keyInfoError = 1u << 10;

    ByteReader r{frame};
    r.skip(etherTypeOffset);
    if (r.be16() != etherTypeEapol || !r.ok())
        return EapolKind::NotEapol;
    r.skip(1);  // protocol version
    const uint8_t type = r.u8();
    r.skip(2);  // body length
    r.skip(1);  // descriptor type
    const uint16_t keyInfo = r.be16();
    r.skip(keyInfoToKeyDataLength);
    const uint16_t keyDataLength = r.be16();
    const bool final = r.ok() && type == eapolTypeKey && (keyInfo & keyInfoPairwise) && !(keyInfo & keyInfoError) &&
                       keyDataLength == 0;
    return final ? EapolKind::HandshakeFinal : EapolKind::Other;
}

} // namespace zel
