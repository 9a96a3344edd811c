#pragma once
// The key descriptor of a key-cache entry as the device hands it to the HAL.
// Internal; its layout is the compiler's.

#include <cstdint>

namespace zel {

// Ciphers as the key cache and the HAL's cipher capability number them; a key
// descriptor of type Clear leaves its slot without a cipher.
enum class HalCipher : uint8_t { Wep = 0, AesOcb = 1, AesCcm = 2, Ckip = 3, Tkip = 4, Clear = 5 };

inline constexpr unsigned halKeyBytes = 16;

struct HalKeyVal {
    HalCipher type;
    uint8_t spare;
    uint16_t length;  // bytes
    uint8_t key[halKeyBytes];
    uint8_t mic[halKeyBytes];
};

} // namespace zel
