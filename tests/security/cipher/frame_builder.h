#pragma once
// 802.11 frames for the cipher tests, laid out as the data path keeps them: the
// MAC header padded to four bytes, the cipher header, the payload, then room for
// the trailer. The field offsets are written out here from the standard, not taken
// from the driver.

#include <cstdint>
#include <cstring>
#include <vector>

namespace zel::test {

struct FrameShape {
    bool qos = false;
    bool fourAddress = false;
    uint8_t tid = 0;
    uint8_t flags1 = 0;  // frame-control byte 1 bits beyond the DS bits
    uint16_t sequence = 0x1234;
    uint8_t toDsFromDs = 0;  // used when not fourAddress
};

struct Frame {
    std::vector<uint8_t> bytes;
    uint32_t headerLength;  // padded
    uint8_t* header() { return bytes.data(); }
    uint8_t* payload(uint32_t cipherHeader) { return bytes.data() + headerLength + cipherHeader; }
    const uint8_t* address(int n) const
    {
        static constexpr uint32_t offsets[] = {0, 4, 10, 16, 24};
        return bytes.data() + offsets[n];
    }
};

inline Frame makeFrame(const FrameShape& shape, uint32_t cipherHeader, const std::vector<uint8_t>& payload,
                       uint32_t trailer)
{
    const uint32_t bare = (shape.fourAddress ? 30u : 24u) + (shape.qos ? 2u : 0u);
    Frame f{{}, (bare + 3) & ~3u};
    f.bytes.assign(f.headerLength + cipherHeader + payload.size() + trailer, 0);
    f.bytes[0] = shape.qos ? 0x88 : 0x08;  // (QoS) data
    f.bytes[1] = static_cast<uint8_t>(shape.flags1 | (shape.fourAddress ? 0x03 : shape.toDsFromDs));
    for (uint32_t k = 0; k < 6; ++k) {
        f.bytes[4 + k] = static_cast<uint8_t>(0x10 + k);
        f.bytes[10 + k] = static_cast<uint8_t>(0x20 + k);
        f.bytes[16 + k] = static_cast<uint8_t>(0x30 + k);
        if (shape.fourAddress)
            f.bytes[24 + k] = static_cast<uint8_t>(0x40 + k);
    }
    f.bytes[22] = static_cast<uint8_t>(shape.sequence);
    f.bytes[23] = static_cast<uint8_t>(shape.sequence >> 8);
    if (shape.qos)
        f.bytes[shape.fourAddress ? 30 : 24] = static_cast<uint8_t>(0x60 | shape.tid);  // TID plus other QoS bits
    if (!payload.empty())
        std::memcpy(f.payload(cipherHeader), payload.data(), payload.size());
    return f;
}

} // namespace zel::test
