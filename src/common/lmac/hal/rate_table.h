#pragma once
// A HAL rate table: what slot 0 of the method table returns for a wireless mode.
// The families keep them as writable data that halRateTableInit completes once.

#include <cstdint>

namespace zel {

// Phy kinds of rate-table rows. The 11n family's tables give the extended-range
// number to their HT rows.
enum class HalPhy : uint8_t { Cck = 0, Ofdm = 2, DoubleRate = 3, ExtendedRange = 4, Ht = ExtendedRange };

struct HalRate {
    bool valid;
    HalPhy phy;
    uint32_t rateKbps;
    uint8_t rateCode;
    uint8_t shortPreamble;      // code OR-ed into rateCode for short preamble; 0 = none
    uint8_t dot11Rate;
    uint8_t controlRate;        // index of the rate the ACK goes at
    uint16_t ackDurationLong;   // microseconds, filled by halRateTableInit
    uint16_t ackDurationShort;
};

inline constexpr unsigned halRateMax = 32;
inline constexpr uint8_t halRateNone = 0xff;

struct HalRateTable {
    int32_t rateCount;
    uint8_t rateCodeToIndex[256];   // 0xff = none; complete once its first byte is non-zero
    HalRate info[halRateMax];
};

} // namespace zel
