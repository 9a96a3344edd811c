#pragma once
// The key descriptor of a key-cache entry as the device hands it to the HAL.
// Internal; its layout is the compiler's.

#include <cstdint>

namespace zel {

// HAL key types.
enum class HalKeyType : uint8_t { Wep = 0, AesOcb = 1, AesCcm = 2, Tkip = 4, Clear = 5 };

inline constexpr unsigned halKeyBytes = 16;

struct HalKeyVal {
    uint8_t type;  // HalKeyType
    uint8_t spare;
    uint16_t length;  // bytes
    uint8_t key[halKeyBytes];
    uint8_t mic[halKeyBytes];
};

} // namespace zel
