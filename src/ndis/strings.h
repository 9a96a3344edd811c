#pragma once
// A counted 8-bit string with its own buffer, as the registry fills it: a length,
// a maximum length and a pointer to the inline characters, which end with a NUL.

#include <cstddef>
#include <cstdint>
#include <span>

namespace zel {

// Registry strings are at most this many characters; longer values are not taken.
inline constexpr size_t registryStringMax = 132;

struct CountedString {
    uint16_t length;
    uint16_t maximumLength;
    char* buffer;
};

struct RegistryString {
    CountedString counted;
    char storage[registryStringMax + 1];

    std::span<const char> view() const
    {
        return counted.buffer ? std::span<const char>(counted.buffer, counted.length) : std::span<const char>{};
    }
    bool empty() const { return counted.length == 0; }
};

} // namespace zel
