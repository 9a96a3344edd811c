#pragma once
// Single-block DES (FIPS 46) and the DES step of MS-CHAP, for the LEAP client's
// challenge responses.
//
// Any IRQL, no locks: the schedule belongs to its caller.

#include <cstdint>
#include <span>

namespace zel {

inline constexpr uint32_t desBlockLength = 8;
inline constexpr uint32_t desKeyLength = 8;
inline constexpr uint32_t desShortKeyLength = 7;  // 56 key bits without parity
inline constexpr uint32_t desRounds = 16;

struct DesKeySchedule {
    // Round r's 48 key bits as eight 6-bit groups, one a byte: groups 0-3 in
    // word 0 and 4-7 in word 1, the first of each in the top byte.
    uint32_t roundKey[desRounds][2];
};

void desSetKey(std::span<const uint8_t, desKeyLength> key, DesKeySchedule& schedule);
void desEncryptBlock(std::span<uint8_t, desBlockLength> block, const DesKeySchedule& schedule);
// Spreads 56 key bits over eight bytes (seven bits each, in the upper bits), sets
// odd parity, and encrypts one block (RFC 2433 DesEncrypt).
void desEncrypt7(std::span<const uint8_t, desShortKeyLength> key, std::span<const uint8_t, desBlockLength> clear,
                 std::span<uint8_t, desBlockLength> cipher);

} // namespace zel
