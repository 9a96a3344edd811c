#pragma once
// Bounds-checked reading of bytes that come from outside the driver: the air, USB,
// OID buffers, the registry, files and the EEPROM. A read past the end yields zero
// and makes ok() false for good, so a parser reads all its fields and checks once.

#include <cstddef>
#include <cstdint>
#include <span>

namespace zel {

class ByteReader {
public:
    constexpr ByteReader() = default;
    constexpr explicit ByteReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    ByteReader(const void* data, size_t length) : bytes_(static_cast<const uint8_t*>(data), length) {}

    constexpr bool ok() const { return ok_; }
    constexpr size_t remaining() const { return ok_ ? bytes_.size() - pos_ : 0; }
    constexpr size_t position() const { return pos_; }
    constexpr bool empty() const { return remaining() == 0; }

    constexpr uint8_t u8()
    {
        const auto b = take(1);
        return b.empty() ? 0 : b[0];
    }
    constexpr uint16_t le16() { return static_cast<uint16_t>(le(2)); }
    constexpr uint32_t le32() { return static_cast<uint32_t>(le(4)); }
    constexpr uint64_t le64() { return le(8); }
    constexpr uint16_t be16() { return static_cast<uint16_t>(be(2)); }
    constexpr uint32_t be32() { return static_cast<uint32_t>(be(4)); }

    // The next n bytes, or an empty span (and !ok()) when fewer remain.
    constexpr std::span<const uint8_t> bytes(size_t n) { return take(n); }

    // A reader over the next n bytes, for a length-prefixed record.
    constexpr ByteReader sub(size_t n)
    {
        const auto b = take(n);
        ByteReader r{b};
        r.ok_ = ok_;
        return r;
    }

    // Everything not read yet.
    constexpr std::span<const uint8_t> rest()
    {
        return take(remaining());
    }

    constexpr void skip(size_t n) { take(n); }

    // Copies n bytes out; on a short read the destination is zero-filled.
    constexpr void copyTo(std::span<uint8_t> out)
    {
        const auto b = take(out.size());
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = b.empty() ? 0 : b[i];
    }

    // What the reader has not consumed, without consuming it.
    constexpr std::span<const uint8_t> peekRest() const
    {
        return ok_ ? bytes_.subspan(pos_) : std::span<const uint8_t>{};
    }

private:
    constexpr std::span<const uint8_t> take(size_t n)
    {
        if (!ok_ || n > bytes_.size() - pos_) {
            ok_ = false;
            return {};
        }
        const auto b = bytes_.subspan(pos_, n);
        pos_ += n;
        return b;
    }
    constexpr uint64_t le(size_t n)
    {
        const auto b = take(n);
        uint64_t v = 0;
        for (size_t i = b.size(); i-- > 0;)
            v = (v << 8) | b[i];
        return v;
    }
    constexpr uint64_t be(size_t n)
    {
        uint64_t v = 0;
        for (const uint8_t x : take(n))
            v = (v << 8) | x;
        return v;
    }

    std::span<const uint8_t> bytes_{};
    size_t pos_ = 0;
    bool ok_ = true;
};

} // namespace zel
