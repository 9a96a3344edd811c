#pragma once
// Where the ciphers find the fields of an 802.11 MAC header. The data path keeps
// every header padded to a multiple of four bytes, so the cipher header starts at
// the padded length.

#include <cstdint>

namespace zel::dot11 {

inline constexpr uint32_t frameControlOffset = 0;
inline constexpr uint32_t address1Offset = 4;
inline constexpr uint32_t address2Offset = 10;
inline constexpr uint32_t address3Offset = 16;
inline constexpr uint32_t sequenceControlOffset = 22;
inline constexpr uint32_t address4Offset = 24;
inline constexpr uint32_t threeAddressHeaderLength = 24;
inline constexpr uint32_t fourAddressHeaderLength = 30;
inline constexpr uint32_t qosControlLength = 2;
inline constexpr uint32_t longestPaddedHeader = 32;
inline constexpr uint32_t addressLength = 6;

// Frame-control byte 0.
inline constexpr uint8_t fc0TypeMask = 0x0C;
inline constexpr uint8_t fc0TypeData = 0x08;
inline constexpr uint8_t fc0QosSubtype = 0x80;
// Frame-control byte 1.
inline constexpr uint8_t fc1ToDs = 0x01;
inline constexpr uint8_t fc1FromDs = 0x02;
inline constexpr uint8_t fc1DsMask = fc1ToDs | fc1FromDs;
inline constexpr uint8_t fc1Protected = 0x40;
// Retry, Power Management and More Data change between transmissions of one
// frame, so the integrity codes leave them out.
inline constexpr uint8_t fc1MutableBits = 0x38;

inline constexpr uint8_t sequenceFragmentMask = 0x0F;
inline constexpr uint8_t qosTidMask = 0x0F;

constexpr bool hasAddress4(const uint8_t* header)
{
    return (header[1] & fc1DsMask) == fc1DsMask;
}

constexpr bool isQosData(const uint8_t* header)
{
    return (header[0] & fc0TypeMask) == fc0TypeData && (header[0] & fc0QosSubtype) != 0;
}

constexpr uint32_t qosControlOffset(const uint8_t* header)
{
    return hasAddress4(header) ? fourAddressHeaderLength : threeAddressHeaderLength;
}

constexpr uint32_t headerLength(const uint8_t* header)
{
    return qosControlOffset(header) + (isQosData(header) ? qosControlLength : 0);
}

constexpr uint32_t paddedHeaderLength(const uint8_t* header)
{
    return (headerLength(header) + 3) & ~3u;
}

// The TID of a QoS data frame, 0 for any other frame.
constexpr uint8_t frameTid(const uint8_t* header)
{
    return isQosData(header) ? static_cast<uint8_t>(header[qosControlOffset(header)] & qosTidMask) : 0;
}

} // namespace zel::dot11
