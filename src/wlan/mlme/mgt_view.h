#pragma once
// A received management frame as the exchanges read it: the addresses of its
// header and a reader over its body. Any thread; no lock.

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "base/byte_reader.h"
#include "base/dot11.h"

namespace zel {

struct MgtView {
    std::span<const uint8_t> bytes;  // the whole frame
    bool protectedFrame;

    const uint8_t* address2() const { return bytes.data() + dot11::address2Offset; }
    const uint8_t* address3() const { return bytes.data() + dot11::address3Offset; }
    // The body behind the header, and behind `skip` more bytes (a cipher header).
    ByteReader body(uint32_t skip = 0) const
    {
        ByteReader reader{bytes.subspan(dot11::managementHeaderLength)};
        reader.skip(skip);
        return reader;
    }
};

// None for no frame or one shorter than its header.
inline std::optional<MgtView> mgtView(const uint8_t* frame, uint32_t length)
{
    if (frame == nullptr || length < dot11::managementHeaderLength)
        return std::nullopt;
    return MgtView{{frame, length}, (frame[dot11::frameControlOffset + 1] & dot11::fc1Protected) != 0};
}

inline bool sameAddress(const uint8_t* a, const uint8_t* b)
{
    return a != nullptr && b != nullptr && std::memcmp(a, b, dot11::addressLength) == 0;
}

} // namespace zel
