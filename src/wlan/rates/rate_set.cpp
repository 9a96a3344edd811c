// Rate set and MCS set arithmetic.

#include "wlan/rates/rate_set.h"

#include <algorithm>

#include "base/byte_reader.h"

namespace zel {
namespace {

// Turns received rate elements into counted rate sets, and compares, orders and copies such sets;
// MCS sets are handled bit by bit. Rates match with the basic mark masked off, so 0x82 and 2 are
// the same rate. Counts above 32 are cut when a set is read. Results are built in a local and
// stored last, so an output may be the same object as an input.
constexpr uint8_t supportedRatesMax = 12;
constexpr size_t elementHeader = 2;

// The body of a whole element whose length byte is trusted only as far as the
// element's own bytes go.
std::span<const uint8_t> elementBody(const uint8_t* element)
{
    // A missing element becomes an empty body, so the caller needs no null test and simply reads
    // no rates.
    if (!element)
        return {};
    ByteReader header(element, elementHeader);
    header.u8();
    const uint8_t length = header.u8();
    return {element + elementHeader, length};
}

} // namespace

bool wlanRateSetHas(const RATE_SET& set, uint8_t rate)
{
    const uint8_t count = std::min<uint8_t>(set.count, rateSetCapacity);
    for (uint8_t i = 0; i < count; ++i)
        if ((set.rates[i] & rateValueMask) == (rate & rateValueMask))
            return true;
    return false;
}

void wlanRateSetIntersect(const RATE_SET& a, const RATE_SET& b, RATE_SET& out)
{
    RATE_SET result{};
    const uint8_t count = std::min<uint8_t>(a.count, rateSetCapacity);
    // Duplicates in `a` stay, and the result cannot outgrow `a`, so it needs no bound of its own.
    for (uint8_t i = 0; i < count; ++i)
        if (wlanRateSetHas(b, a.rates[i]))
            result.rates[result.count++] = a.rates[i];
    out = result;
}

void wlanRateSetFromIes(const uint8_t* supportedRates, const uint8_t* extendedRates, RATE_SET& out)
{
    RATE_SET result{};
    ByteReader supported(elementBody(supportedRates));
    // Rates past the twelfth are dropped: a 14 byte element gives 12 rates and leaves room for 20
    // extended ones.
    const size_t taken = std::min<size_t>(supported.remaining(), supportedRatesMax);
    for (size_t i = 0; i < taken; ++i)
        result.rates[result.count++] = supported.u8();
    ByteReader extended(elementBody(extendedRates));
    while (!extended.empty() && result.count < rateSetCapacity)
        result.rates[result.count++] = extended.u8();
    out = result;
}

void wlanRateSetCopy(const RATE_SET& set, RATE_SET& out)
{
    RATE_SET result{};
    result.count = std::min<uint8_t>(set.count, rateSetCapacity);
    std::copy_n(set.rates, result.count, result.rates);
    out = result;
}

bool wlanBasicRatesSupported(const RATE_SET* a, const RATE_SET* b)
{
    if (!a || !b || a->count == 0 || b->count == 0)
        return false;
    bool shared = false;
    const uint8_t count = std::min<uint8_t>(a->count, rateSetCapacity);
    // With `a` holding 0x82, 0x84 and 11 and `b` holding 2 and 11, 0x82 is held but basic 0x84 is
    // not, so the answer is false.
    for (uint8_t i = 0; i < count; ++i) {
        const bool held = wlanRateSetHas(*b, a->rates[i]);
        shared = shared || held;
        if ((a->rates[i] & rateBasic) && !held)
            return false;
    }
    return shared;
}

bool wlanMcsSetIsSubset(const McsSet& a, const McsSet& b)
{
    for (size_t i = 0; i < mcsSetBytes; ++i)
        if (a.bytes[i] & ~b.bytes[i])
            return false;
    return true;
}

void wlanMcsSetsAnd(const McsSet& first, const McsSet& second, const McsSet& third, McsSet& supported,
                    McsSet& basic)
{
    McsSet s{};
    McsSet b{};
    for (size_t i = 0; i < mcsSetBytes; ++i) {
        s.bytes[i] = first.bytes[i] & second.bytes[i];
        // Masking with the supported result keeps basic a subset of it: 0xff, 0x0f and 0x3c give
        // supported 0x0f and basic 0x0c.
        b.bytes[i] = third.bytes[i] & s.bytes[i];
    }
    supported = s;
    basic = b;
}

bool wlanMcsSetsShare(const McsSet& a, const McsSet& b)
{
    for (size_t i = 0; i < mcsSetBytes; ++i)
        if (a.bytes[i] & b.bytes[i])
            return true;
    return false;
}

} // namespace zel
