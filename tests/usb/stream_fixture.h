#pragma once
// Builds data-in streams byte by byte and records what the parser hands on.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "usb/rx_stream.h"

namespace zel::test {

class StreamBuilder {
public:
    // A deterministic frame body, so that a joined record can be compared whole.
    static std::vector<uint8_t> payload(uint16_t length, uint8_t seed)
    {
        std::vector<uint8_t> p(length);
        for (size_t i = 0; i < length; ++i)
            p[i] = static_cast<uint8_t>(seed * 31 + i * 7);
        return p;
    }

    StreamBuilder& header(uint16_t length, uint16_t tag)
    {
        offsets_.push_back(bytes_.size());
        bytes_.insert(bytes_.end(), {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                                     static_cast<uint8_t>(tag), static_cast<uint8_t>(tag >> 8)});
        return *this;
    }
    // A whole record, padded.
    StreamBuilder& record(uint16_t length, uint8_t seed)
    {
        header(length, rxStreamTag);
        raw(payload(length, seed));
        bytes_.resize(streamPadded(bytes_.size()), 0);
        return *this;
    }
    // Whole records of at most 4,000 bytes up to `offset` (a multiple of 4);
    // returns how many.
    size_t fillTo(size_t offset)
    {
        size_t added = 0;
        while (bytes_.size() < offset) {
            size_t chunk = offset - bytes_.size();
            if (chunk > 4000)
                chunk = chunk - 4000 >= 8 ? 4000 : chunk / 2 & ~size_t{3};
            record(static_cast<uint16_t>(chunk - 4), static_cast<uint8_t>(added));
            ++added;
        }
        return added;
    }
    StreamBuilder& raw(const std::vector<uint8_t>& b)
    {
        bytes_.insert(bytes_.end(), b.begin(), b.end());
        return *this;
    }

    std::vector<uint8_t> bytes() const { return bytes_; }
    const std::vector<size_t>& offsets() const { return offsets_; }

private:
    std::vector<uint8_t> bytes_;
    std::vector<size_t> offsets_;
};

// Hands out heap buffers of a receive buffer's size and keeps what is delivered.
struct RecordingSink {
    static constexpr uint32_t defaultCapacity = 4095;

    struct Block {
        std::vector<uint8_t> bytes;
    };
    using Buffer = Block*;

    uint32_t capacity() const { return capacityBytes; }
    Buffer take(uint32_t)
    {
        if (buffersLeft == 0)
            return nullptr;
        --buffersLeft;
        ++taken;
        return new Block{std::vector<uint8_t>(capacityBytes, 0xA5)};
    }
    std::span<uint8_t> space(Buffer b) { return b->bytes; }
    void deliver(Buffer b, uint32_t length)
    {
        frames.emplace_back(b->bytes.begin(), b->bytes.begin() + length);
        release(b);
    }
    void drop(Buffer b) { release(b); }
    int outstanding() const { return taken - released; }

    uint32_t capacityBytes = defaultCapacity;
    uint32_t buffersLeft = 1u << 30;
    std::vector<std::vector<uint8_t>> frames;

private:
    void release(Buffer b)
    {
        ++released;
        delete b;
    }
    int taken = 0;
    int released = 0;
};

} // namespace zel::test
