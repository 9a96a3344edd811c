#pragma once
// RC4, the stream cipher under WEP, TKIP and CKIP frames and the LEAP client.
//
// Any IRQL, no locks: every routine works only on the state its caller hands it,
// so the send thread and the receive path may run them at the same time as long as
// each keeps its own state (a few hundred bytes: fine on the stack).

#include <cstdint>
#include <span>

namespace zel {

struct RC4_CTX {
    uint32_t i;
    uint32_t j;
    uint8_t S[256];
};

inline constexpr uint32_t rc4PacketKeyLength = 16;  // WEP-40/104 with IV, TKIP and CKIP per-packet keys
inline constexpr uint32_t rc4Wep128KeyLength = 19;  // WEP-128 with IV

// Fixed-length schedules for per-packet keys: unrolled for their length.
void rc4KeySetup16(RC4_CTX& state, std::span<const uint8_t, rc4PacketKeyLength> key);
void rc4KeySetup19(RC4_CTX& state, std::span<const uint8_t, rc4Wep128KeyLength> key);

// The next keystream byte.
inline uint8_t rc4KeystreamByte(RC4_CTX& state)
{
    const uint8_t i = static_cast<uint8_t>(state.i + 1);
    const uint8_t si = state.S[i];
    const uint8_t j = static_cast<uint8_t>(state.j + si);
    const uint8_t sj = state.S[j];
    state.S[i] = sj;
    state.S[j] = si;
    state.i = i;
    state.j = j;
    return state.S[static_cast<uint8_t>(si + sj)];
}

// The next four keystream bytes as one word, the first byte in the low 8 bits, so
// that it XORs straight onto a little-endian load of the data.
uint32_t rc4Keystream32(RC4_CTX& state);

// General RC4: a key of any length, repeated over the schedule. An empty key
// schedules as if it were zero bytes.
void rc4KeySetup(RC4_CTX& ctx, const uint8_t* key, uint32_t keyLength);

// output[k] = input[k] ^ keystream; output may be input.
void rc4Crypt(RC4_CTX& ctx, uint8_t* output, uint32_t length, const uint8_t* input);

// rc4KeySetup and rc4Crypt with a state of its own, kept on the stack.
void rc4SetupCrypt(uint8_t* output, const uint8_t* input, uint32_t length, const uint8_t* key, uint32_t keyLength);

} // namespace zel
