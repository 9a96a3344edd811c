#pragma once
// CCMP (IEEE 802.11i): AES-128 in counter mode with a CBC-MAC, over one MPDU in
// place. The frame is the MAC header (padded to a multiple of four bytes), the
// 8-byte CCMP header, the payload, then the 8-byte MIC.

#include <cstdint>

#include "base/status.h"
#include "security/crypto/aes.h"
#include "wlan/keys/key_entry.h"

namespace zel {

inline constexpr uint32_t ccmpHeaderLength = 8;
inline constexpr uint32_t ccmpMicLength = 8;
inline constexpr uint32_t ccmpKeyLength = 16;

// The frame-control masks callers pass for byte 0 of the AAD. IEEE 802.11 clears
// the subtype bits 4-6 of a data frame in both directions and keeps the QoS bit;
// a management frame under management-frame protection keeps the whole byte.
inline constexpr uint8_t ccmpFc0MaskData = 0x8F;
inline constexpr uint8_t ccmpFc0MaskAll = 0xFF;

// The cipher context of a CCMP key, owned by its key entry. Only the schedule is
// kept: the clear key bytes are needed for its expansion and nowhere after.
struct AES_KEY_CTX {
    uint32_t roundKeys[aes128KeyWords];
};

// Common thread, under the key lock; allocates, so IRQL <= DISPATCH_LEVEL.
// Restarts the PN at 0 and expands the clear AES key copy of the entry into the
// entry's context, allocating it the first time. 0, or 2 when there is no memory
// (the context pointer stays null).
Status ccmpKeyInit(KEY_ENTRY& key);
// Common thread, under the key lock. Clears the schedule before it is freed.
void ccmpKeyFree(KEY_ENTRY& key);

// Send thread. Rewrites an outgoing header as the AAD sees it: Retry, Power
// Management and More Data cleared, Protected set, the sequence number zeroed
// (the fragment number kept).
void ccmpAadMask(uint8_t* header);

// Send thread, IRQL <= DISPATCH_LEVEL, no lock. Sets Protected, writes the CCMP
// header in front of the payload from the key's current PN (which it does not
// advance), encrypts the payload in place and stores the MIC after it: the payload
// buffer needs ccmpMicLength more bytes. The payload may lie in another buffer than
// the header. 0; -1 when the key has no context and none can be made.
Status ccmpEncrypt(KEY_ENTRY& key, uint8_t* frame, uint32_t payloadOffset, uint8_t* payload, uint32_t payloadLength,
                uint8_t priorityOverride, uint8_t frameControlMask);

// Receive path, IRQL <= DISPATCH_LEVEL, no lock. frameLength covers header, CCMP
// header, payload and MIC. Decrypts payload and MIC in place, either way; 0 when the
// MIC matches, -1 when it does not, when the key has no context or when the frame
// is too short to hold them.
Status ccmpDecrypt(KEY_ENTRY& key, uint8_t* frame, uint32_t frameLength, uint8_t priorityOverride,
                uint8_t frameControlMask);

// As ccmpEncrypt, under the PN given (PN0 first) instead of the key's: the receive
// side of management-frame protection runs the cipher forward under a received
// PN, and the key's transmit counter must not move for it. No CCMP header is
// written and the Protected bit is left as it is.
Status ccmpEncryptWithPn(KEY_ENTRY& key, uint8_t* frame, uint8_t* payload, uint32_t payloadLength,
                         const uint8_t (&pn)[6], uint8_t priorityOverride, uint8_t frameControlMask);

} // namespace zel
