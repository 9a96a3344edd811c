#pragma once
// What a node (SIB) keeps of its keys. Changed under the key lock; the transmit
// and receive paths read it without.

#include <cstdint>

namespace zel {

struct KEY_ENTRY;

struct SIB_KEYS {
    KEY_ENTRY* key;           // the entry the node uses; none without
    uint16_t secondKeyIndex;  // the entry a second slot of the node holds
    uint8_t swEncrypt;        // the host encrypts and decrypts the node's frames
    uint8_t swMic;            // the host computes and checks the node's MIC
};

// Bit of the node's maker capability byte: the node asks for a second key slot.
inline constexpr uint8_t makerCapSecondSlot = 0x02;

} // namespace zel
