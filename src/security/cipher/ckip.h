#pragma once

#include <cstdint>
// CKIP and CMIC on key entries. Common thread, under the key lock.

#include "wlan/keys/key_entry.h"

namespace zel {

inline constexpr uint32_t ckipKeyLength = 16;
inline constexpr uint32_t cmicKeyLength = 1600;  // one MMH key word for each message word
inline constexpr uint32_t cmicMicLength = 4;

// One key entry's CKIP and CMIC state, owned by the entry's cipher context and
// wiped before it is freed. Each MMH computation keeps its running sum on its own
// stack, so the send thread and the receive path share only the keys.
struct CKIP_CTX {
    uint8_t key[ckipKeyLength];  // a short key repeated to fill 16 bytes
    uint8_t mmhKey[cmicKeyLength];
    uint8_t previousMmhKey[cmicKeyLength];  // in force before the last re-keying
    uint8_t keySet;
    uint8_t previousValid;
    uint32_t txSequence;  // of the next sent MSDU; advances by 2
    uint32_t rxSequence;  // of the last MSDU whose CMIC matched
};

// Installs the entry's key bytes (unmasked by the caller) and derives the MMH key;
// 0, or the allocation result.
int ckipSetKey(KEY_ENTRY& key);
// Frees the entry's CKIP context, if it has one.
void ckipCtxFree(KEY_ENTRY& key);

// Send thread. Encrypts the payload of a frame (header, IV, payload) in place and
// appends the encrypted ICV; 0.
int ckipEncrypt(KEY_ENTRY& key, uint8_t* frame, uint32_t frameLength);
// Receive tasklet. Decrypts payload and ICV in place; 0 when the ICV matches.
int ckipDecrypt(KEY_ENTRY& key, uint8_t* frame, uint32_t frameLength);
// Send thread. Writes the CMIC and the transmit sequence into the MSDU behind the
// frame's header and IV; 0.
int cmicAdd(KEY_ENTRY& key, uint8_t* frame, uint32_t frameLength);
// Receive tasklet. Checks the CMIC of an MSDU; 0 when it matches (the received
// sequence is then kept), -1 otherwise.
int cmicCheck(KEY_ENTRY& key, uint8_t* msdu, uint32_t length, const uint8_t* source, const uint8_t* destination);

} // namespace zel
