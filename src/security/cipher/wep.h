#pragma once
// WEP frame bodies: RC4 over the body and its integrity check value (the CRC-32 of
// the body, little-endian), in place. TKIP and CKIP use the 16-byte forms with
// their per-packet keys.
//
// Send thread or receive path, any IRQL, no lock: every call keeps its RC4 state
// on its own stack and only reads the CRC tables (prepared by cryptoTablesInit).

#include <cstdint>
#include <span>

#include "security/crypto/rc4.h"

namespace zel {

inline constexpr uint32_t wepIcvLength = 4;

// Encrypts length bytes of body in place and writes the encrypted ICV right after
// them: the buffer needs wepIcvLength more bytes.
void rc4IcvEncrypt(std::span<const uint8_t, rc4PacketKeyLength> key, uint8_t* body, uint16_t length);
// Decrypts body and ICV (length counts both) in place; 1 when the ICV is right,
// else 0.
int rc4IcvDecrypt(std::span<const uint8_t, rc4PacketKeyLength> key, uint8_t* body, uint16_t length);

// The same under a 19-byte key (WEP-128 with its IV).
void wep128Encrypt(std::span<const uint8_t, rc4Wep128KeyLength> key, uint8_t* body, uint16_t length);
int wep128Decrypt(std::span<const uint8_t, rc4Wep128KeyLength> key, uint8_t* body, uint16_t length);

} // namespace zel
