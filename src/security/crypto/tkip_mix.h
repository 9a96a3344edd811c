#pragma once
// The TKIP key mixing of IEEE 802.11i: phase 1 turns the temporal key, the
// transmitter address and the high 32 bits of the sequence counter into the TTAK;
// phase 2 turns the TTAK and the low 16 bits into the RC4 key of one frame.
//
// Any IRQL, no locks: pure functions over the caller's buffers.

#include <cstdint>
#include <span>

namespace zel {

inline constexpr uint32_t tkipTemporalKeyLength = 16;
inline constexpr uint32_t tkipTtakWords = 5;
inline constexpr uint32_t tkipPacketKeyLength = 16;
inline constexpr uint32_t tkipAddressLength = 6;

using TkipTtak = std::span<uint16_t, tkipTtakWords>;

void tkipPhase1Mix(TkipTtak ttak, std::span<const uint8_t, tkipTemporalKeyLength> tk,
                   std::span<const uint8_t, tkipAddressLength> transmitter, uint32_t iv32);
void tkipPhase2Mix(std::span<uint8_t, tkipPacketKeyLength> packetKey,
                   std::span<const uint8_t, tkipTemporalKeyLength> tk, std::span<const uint16_t, tkipTtakWords> ttak,
                   uint16_t iv16);

// The first three bytes of a TKIP RC4 key, and of the IV on the air: TSC1, a seed
// byte that avoids the weak-key classes of RC4, TSC0.
constexpr uint8_t tkipWepSeed(uint16_t iv16)
{
    return static_cast<uint8_t>(((iv16 >> 8) | 0x20) & 0x7F);
}

} // namespace zel
