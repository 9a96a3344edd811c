#pragma once
// The receive status record of a receive descriptor: the HAL's descriptor method
// turns the words the hardware wrote into it, and the device layer's receive
// completion reads it. It lies in the descriptor's memory after the 24 hardware
// words, so its layout is fixed.

#include <cstdint>

#include "base/endian.h"

namespace zel {

// The hardware's part of a receive descriptor: 24 little-endian words. Words 0 and
// 1 (the link and the buffer address) belong to the device layer.
inline constexpr unsigned halRxDescWordCount = 24;
struct HalRxDescWords {
    le32 word[halRxDescWordCount];
};
static_assert(sizeof(HalRxDescWords) == 96);

// Byte offset of the record from the start of a receive descriptor.
inline constexpr uint32_t halRxStatusOffset = 96;

// HalRxStatus::status: one error, the first the hardware reported.
namespace halrx {
inline constexpr uint8_t CrcError = 0x01;
inline constexpr uint8_t PhyError = 0x02;
inline constexpr uint8_t Status04 = 0x04;
inline constexpr uint8_t DecryptError = 0x08;
inline constexpr uint8_t MicError = 0x10;
// HalRxStatus::flags.
inline constexpr uint8_t FlagShortGi = 0x04;
inline constexpr uint8_t Flag40MHz = 0x08;
inline constexpr uint8_t FlagBit28 = 0x80;
// HalRxStatus::keyIndex when the hardware used no key.
inline constexpr uint8_t KeyIndexNone = 0xff;
} // namespace halrx

struct HalRxStatus {
    uint32_t timestamp;  // 15 bits on the legacy family, 32 on qn3300
    uint32_t reserved;
    uint16_t dataLength;
    uint8_t status;      // halrx error, 0 none
    uint8_t phyError;    // valid with halrx::PhyError
    int8_t rssi;         // combined
    int8_t rssiCtl[3];   // qn3300: control-channel chains 0-2
    int8_t rssiExt[3];   // qn3300: extension-channel chains 0-2
    uint8_t keyIndex;    // halrx::KeyIndexNone without a key
    uint8_t rate;        // receive rate code
    uint8_t antenna;
    uint8_t more;        // the frame continues in the next descriptor
    uint8_t isAggregate;
    uint8_t moreAggregate;
    uint8_t flags;       // halrx flags
};
static_assert(sizeof(HalRxStatus) == 28);
static_assert(halRxStatusOffset == sizeof(HalRxDescWords));

} // namespace zel
