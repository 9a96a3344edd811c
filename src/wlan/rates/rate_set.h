#pragma once
// Counted rate sets and MCS sets, the common currency between received elements,
// the rate tables, the nodes and the frame writers. Pure; any IRQL.

#include <cstddef>
#include <cstdint>

namespace zel {

inline constexpr size_t rateSetCapacity = 32;
inline constexpr uint8_t rateBasic = 0x80;      // marks a basic rate in a rate byte
inline constexpr uint8_t rateValueMask = 0x7f;  // the rate in 500 kbit/s units

// A count byte and the rate bytes.
struct RATE_SET {
    uint8_t count;
    uint8_t rates[rateSetCapacity];
};
static_assert(sizeof(RATE_SET) == 1 + rateSetCapacity);

inline constexpr size_t mcsSetBytes = 16;

// Bit n for MCS n, as the Supported MCS Set of an HT Capabilities element.
struct McsSet {
    uint8_t bytes[mcsSetBytes];

    constexpr bool has(uint32_t mcs) const { return mcs < 8 * mcsSetBytes && (bytes[mcs / 8] >> (mcs % 8)) & 1; }
    constexpr void add(uint32_t mcs)
    {
        if (mcs < 8 * mcsSetBytes)
            bytes[mcs / 8] = static_cast<uint8_t>(bytes[mcs / 8] | (1u << (mcs % 8)));
    }
    constexpr bool empty() const
    {
        for (const uint8_t b : bytes)
            if (b)
                return false;
        return true;
    }
};
static_assert(sizeof(McsSet) == mcsSetBytes);

// The rates of A (with A's basic marks) that B holds, in A's order.
void wlanRateSetIntersect(const RATE_SET& a, const RATE_SET& b, RATE_SET& out);
// At most 12 rates of a Supported Rates element, then rates of an Extended
// Supported Rates element while the total is below 32. Each element is whole
// (id and length first) and may be missing.
void wlanRateSetFromIes(const uint8_t* supportedRates, const uint8_t* extendedRates, RATE_SET& out);
void wlanRateSetCopy(const RATE_SET& set, RATE_SET& out);
// False when either set is missing, empty or shares no rate with the other;
// otherwise true when B holds every basic rate of A.
bool wlanBasicRatesSupported(const RATE_SET* a, const RATE_SET* b);
bool wlanRateSetHas(const RATE_SET& set, uint8_t rate);

// Every bit of A is in B.
bool wlanMcsSetIsSubset(const McsSet& a, const McsSet& b);
// supported = first AND second, basic = third AND supported.
void wlanMcsSetsAnd(const McsSet& first, const McsSet& second, const McsSet& third, McsSet& supported,
                    McsSet& basic);
bool wlanMcsSetsShare(const McsSet& a, const McsSet& b);

} // namespace zel
