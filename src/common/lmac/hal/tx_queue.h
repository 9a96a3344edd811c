#pragma once
// Properties of a transmit queue: what the device layer hands to method slots 21
// to 23, and the HAL's per-queue state that stores them.

#include <cstdint>

namespace zel {

// Marks a field the caller leaves at the mode's default.
inline constexpr uint32_t halTxqDefault = 0xffffffff;

// The hardware has ten queues; the per-queue registers and mask fields hold no more.
inline constexpr unsigned halTxQueueMax = 10;

struct HalTxQueueInfo {
    uint32_t version;
    uint32_t subtype;       // access category; 4 = U-APSD
    uint32_t flags;         // halTxqFlag
    uint32_t priority;
    uint32_t aifs;
    uint32_t cwMin;
    uint32_t cwMax;
    uint16_t shortRetry;
    uint16_t longRetry;
    uint32_t extra[5];      // copied unchanged; halTxqWord names them
};

// The trailing words of HalTxQueueInfo.
namespace halTxqWord {
inline constexpr unsigned CbrPeriod = 0;          // 0: no constant-bit-rate scheduling
inline constexpr unsigned CbrOverflowLimit = 1;
inline constexpr unsigned BurstTime = 2;          // us of channel time per access; 0: off
inline constexpr unsigned ReadyTime = 3;          // 0: off
inline constexpr unsigned CompressionBuffer = 4;  // bus address (older family); 0: none
} // namespace halTxqWord

// HalTxQueueInfo::flags.
namespace halTxqFlag {
inline constexpr uint32_t TxOkErrorIntr = 0x01;
inline constexpr uint32_t DescriptorIntr = 0x02;
inline constexpr uint32_t EndOfListIntr = 0x04;
inline constexpr uint32_t UnderrunIntr = 0x08;
inline constexpr uint32_t NoBackoff = 0x10;
inline constexpr uint32_t ReadyTimeExpiry = 0x40;
inline constexpr uint32_t FragmentBurstBackoff = 0x80;
} // namespace halTxqFlag

enum class HalTxQueueType : uint32_t { Inactive = 0, Data = 1, Beacon = 2, Cab = 3, Special = 4, Special2 = 5 };

struct HalTxQueueState {
    HalTxQueueType type;
    HalTxQueueInfo props;
    bool uapsd;             // lockout back-off: a U-APSD data queue
};

} // namespace zel
