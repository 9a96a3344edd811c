#pragma once
// Comparing integrity codes and responses: every byte is looked at whatever the
// first difference, so the time taken tells nothing of where the values part.
//
// Any IRQL, no locks.

#include <cstddef>
#include <cstdint>

namespace zel::crypto {

inline bool equalConstantTime(const uint8_t* a, const uint8_t* b, size_t length)
{
    uint8_t difference = 0;
    for (size_t i = 0; i < length; ++i)
        difference = static_cast<uint8_t>(difference | (a[i] ^ b[i]));
    asm volatile("" : "+r"(difference));
    return difference == 0;
}

} // namespace zel::crypto
