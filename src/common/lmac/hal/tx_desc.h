#pragma once
// The records of the transmit descriptor methods: the rate series the device layer
// hands to the rate scenario, the transmit flags, and the status record that the
// completion method turns the hardware's status words into. The status record lies
// in the descriptor's memory after the hardware words, so its layout is fixed.

#include <cstdint>

#include "base/endian.h"

namespace zel {

struct HalDesc;

// The hardware's part of a transmit descriptor: little-endian words, 24 on the
// qn3300 family and 8 on the older one. Words 0 and 1 (the link and the segment's
// buffer address) belong to the device layer.
inline constexpr unsigned halTxDescWordCount = 24;
inline constexpr unsigned halTxDescWordCountLegacy = 8;
struct HalTxDescWords {
    le32 word[halTxDescWordCount];
};
static_assert(sizeof(HalTxDescWords) == 96);

// Byte offset of the status record from the start of a transmit descriptor, in
// both families.
inline constexpr uint32_t halTxStatusOffset = 96;
// Series of one frame: the first try and three retry rates.
inline constexpr unsigned halTxSeriesCount = 4;
// Key index that says the frame goes out without a key.
inline constexpr uint32_t halTxKeyIndexNone = 0xffffffff;

// The flags argument of slots 32 and 118. 0x40 to 0x400 apply to the qn3300 family.
namespace haltx {
inline constexpr uint32_t ClearDestMask = 0x01;
inline constexpr uint32_t NoAck = 0x02;
inline constexpr uint32_t Rts = 0x04;
inline constexpr uint32_t Cts = 0x08;
inline constexpr uint32_t IntrReq = 0x10;
inline constexpr uint32_t VirtualEndOfList = 0x20;
inline constexpr uint32_t ExtensionOnly = 0x40;
inline constexpr uint32_t ExtensionAndControl = 0x80;
inline constexpr uint32_t VirtualMoreFragment = 0x100;
inline constexpr uint32_t Word2Bit14 = 0x400;

// HalRateSeries::flags.
inline constexpr uint32_t SeriesRtsCts = 0x01;
inline constexpr uint32_t Series40MHz = 0x02;
inline constexpr uint32_t SeriesShortGi = 0x04;
inline constexpr uint32_t SeriesStbc = 0x08;

// HalTxStatus::status: 0 when the frame was sent.
inline constexpr uint8_t ErrRetryLimit = 0x01;
inline constexpr uint8_t ErrFiltered = 0x02;
inline constexpr uint8_t ErrFifoUnderrun = 0x04;
inline constexpr uint8_t ErrTxopExceeded = 0x08;   // qn3300
inline constexpr uint8_t ErrTimerExpired = 0x10;   // qn3300

// HalTxStatus::flags (qn3300).
inline constexpr uint8_t BlockAckValid = 0x01;
inline constexpr uint8_t DescConfigError = 0x04;
inline constexpr uint8_t DataUnderrun = 0x08;
inline constexpr uint8_t DelimiterUnderrun = 0x10;
} // namespace haltx

struct HalRateSeries {
    uint32_t tries;          // 0: the series is not used
    uint32_t rate;           // rate code
    uint32_t packetDuration; // us, 15 bits
    uint32_t chainMask;      // 3 bits
    uint32_t flags;          // haltx::Series*
};

struct HalTxStatus {
    uint32_t timestamp;
    uint16_t sequence;
    uint8_t status;          // haltx::Err*
    uint8_t rate;            // rate code of the final series
    uint8_t finalIndex;      // 0-3
    int8_t ackRssi;
    uint8_t shortRetries;
    uint8_t longRetries;
    uint8_t virtualCollisions;
    uint8_t antenna;         // 1 or 2
    uint8_t flags;           // haltx flags, qn3300
    int8_t ackRssiCtl[3];    // qn3300: control-channel chains 0-2
    int8_t ackRssiExt[3];    // qn3300: extension-channel chains 0-2
    uint32_t blockAckLow;    // qn3300, valid with haltx::BlockAckValid
    uint32_t blockAckHigh;
    uint32_t extra[3];       // qn3300: status words 19 to 21 as they stand
};
static_assert(sizeof(HalTxStatus) == 44);

static_assert(halTxStatusOffset == sizeof(HalTxDescWords));

// The words of a descriptor, and its status record. Any context: memory only.
inline HalTxDescWords& halTxWords(HalDesc* desc) { return *reinterpret_cast<HalTxDescWords*>(desc); }
inline const HalTxDescWords& halTxWords(const HalDesc* desc)
{
    return *reinterpret_cast<const HalTxDescWords*>(desc);
}
inline HalTxStatus& halTxStatusOf(HalDesc* desc)
{
    return *reinterpret_cast<HalTxStatus*>(reinterpret_cast<uint8_t*>(desc) + halTxStatusOffset);
}

} // namespace zel
