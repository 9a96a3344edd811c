#pragma once
// Transmit queue properties: the record the device layer passes to method slots 22
// and 23, and the HAL's per-queue state that keeps them.

#include <cstdint>

namespace zel {

// Marks a field the caller leaves at the mode's default.
inline constexpr uint32_t halTxqDefault = 0xffffffff;

struct HalTxQueueInfo {
    uint32_t version;
    uint32_t subtype;       // access category; 4 = U-APSD
    uint32_t flags;
    uint32_t priority;
    uint32_t aifs;
    uint32_t cwMin;
    uint32_t cwMax;
    uint16_t shortRetry;
    uint16_t longRetry;
    uint32_t extra[5];      // copied unchanged
};

enum class HalTxQueueType : uint32_t { Inactive = 0, Data = 1, Beacon = 2, Cab = 3, Special = 4, Special2 = 5 };

struct HalTxQueueState {
    HalTxQueueType type;
    HalTxQueueInfo props;
    bool uapsd;
};

} // namespace zel
