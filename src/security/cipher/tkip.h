#pragma once
// TKIP (IEEE 802.11i): per-packet RC4 keys from the key mixing, the WEP integrity
// check value, and the Michael MIC over a whole MSDU. A frame is the MAC header
// (padded to a multiple of four bytes), the 8-byte IV header, then the payload.

#include <cstdint>

#include "base/status.h"
#include "security/crypto/tkip_mix.h"
#include "wlan/keys/key_entry.h"

namespace zel {

inline constexpr uint32_t tkipIvHeaderLength = 8;
inline constexpr uint32_t tkipMicLength = 8;

// The mixing results of one frame. The key entry owns one as its cipher context;
// the frame routines mix into one of their own on the stack, so that the send
// thread and the receive path can use one key at the same time without a lock.
struct TKIP_MIX_CTX {
    uint16_t ttak[tkipTtakWords];
    uint8_t packetKey[tkipPacketKeyLength];
};

enum TkipKeyCtlMode : uint32_t {
    TkipWriteIvHeader = 0,  // with an output: the IV header from the key's counters
    TkipInstall = 1,        // counters to 0, context allocated when missing
};

// TkipInstall: common thread, under the key lock; allocates, so IRQL <=
// DISPATCH_LEVEL. 0, or 2 when there is no memory.
// TkipWriteIvHeader: send thread, no lock; writes the 8 IV bytes (TSC1, WEP seed,
// TSC0, key id with Extended IV, TSC2 to TSC5); 0.
// Any other call: 0 and nothing done.
Status tkipKeyCtl(KEY_ENTRY& key, uint8_t* ivOut, uint32_t mode);
// Common thread, under the key lock. Frees the context and clears the pointer.
void tkipKeyFree(KEY_ENTRY& key);

// Send thread, no lock; the key bytes unmasked by the caller. Encrypts the payload
// (frame length counts header, IV header and payload) under the key's current TSC and
// appends the ICV: the buffer needs wepIcvLength more bytes. 0; -1 when the frame is
// shorter than its headers.
Status tkipEncrypt(KEY_ENTRY& key, uint8_t* frame, uint32_t frameLength);
// Receive path, no lock; the key bytes unmasked by the caller. Decrypts payload and
// ICV in place under the TSC of the frame's IV header; 0 when the ICV is right, else
// -1. The key's counters are not touched.
Status tkipDecrypt(KEY_ENTRY& key, uint8_t* frame, uint32_t frameLength);
// The same with the 16-byte temporal key given apart from the entry, clear (the
// glue's unmasked copy), and the transmit TSC as IV32 and IV16.
Status tkipEncryptWithKey(const uint8_t* tk, uint32_t iv32, uint16_t iv16, uint8_t* frame, uint32_t frameLength);
Status tkipDecryptWithKey(const uint8_t* tk, uint8_t* frame, uint32_t frameLength);
// The body alone, in place, with the transmitter address from its header: for a
// body that lies in another buffer than the header. The buffer needs wepIcvLength
// more bytes.
Status tkipEncryptBody(const uint8_t* tk, uint32_t iv32, uint16_t iv16, const uint8_t* transmitter, uint8_t* body,
                       uint32_t bodyLength);

// Send thread, no lock. Writes the Michael MIC of a whole outgoing MSDU (frame
// length counts header, IV header, body and the 8 bytes reserved for the MIC) into
// its last 8 bytes, under the transmit MIC key. 0; -1 when the frame is too short.
Status tkipMicAdd(KEY_ENTRY& key, uint8_t* frame, uint32_t frameLength, uint8_t priorityOverride);
// Receive path, no lock. Checks the Michael MIC in the last 8 bytes of a reassembled
// MSDU body under the receive MIC key. With priorityOverride a MIC over priority
// 0xFF or over the whole priority byte is accepted. 0 when it matches; -1 otherwise,
// with the received MIC left in place. The caller's priority byte is not changed.
Status tkipMicVerify(KEY_ENTRY& key, uint8_t* data, uint32_t dataLength, const uint8_t* sourceAddress,
                  const uint8_t* destinationAddress, const uint8_t* priority, uint8_t priorityOverride);

} // namespace zel
