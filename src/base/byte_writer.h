#pragma once
// Bounds-checked writing of bytes that leave the driver: frames, USB and WMI
// messages, OID records. A write that does not fit writes nothing and makes ok()
// false for good; written() tells how much was produced.

#include <cstddef>
#include <cstdint>
#include <span>

namespace zel {

class ByteWriter {
public:
    constexpr explicit ByteWriter(std::span<uint8_t> out) : out_(out) {}
    ByteWriter(void* data, size_t length) : out_(static_cast<uint8_t*>(data), length) {}

    constexpr bool ok() const { return ok_; }
    constexpr size_t written() const { return pos_; }
    constexpr size_t remaining() const { return ok_ ? out_.size() - pos_ : 0; }
    constexpr std::span<uint8_t> result() const { return out_.first(pos_); }

    constexpr ByteWriter& u8(uint8_t v) { return put(v, 1, false); }
    constexpr ByteWriter& le16(uint16_t v) { return put(v, 2, false); }
    constexpr ByteWriter& le32(uint32_t v) { return put(v, 4, false); }
    constexpr ByteWriter& le64(uint64_t v) { return put(v, 8, false); }
    constexpr ByteWriter& be16(uint16_t v) { return put(v, 2, true); }
    constexpr ByteWriter& be32(uint32_t v) { return put(v, 4, true); }

    constexpr ByteWriter& bytes(std::span<const uint8_t> b)
    {
        if (auto dst = reserve(b.size()); !dst.empty())
            for (size_t i = 0; i < b.size(); ++i)
                dst[i] = b[i];
        return *this;
    }
    constexpr ByteWriter& fill(uint8_t v, size_t n)
    {
        for (auto& b : reserve(n))
            b = v;
        return *this;
    }

    // Room for n bytes that the caller fills, e.g. a length written afterwards.
    constexpr std::span<uint8_t> reserve(size_t n)
    {
        if (!ok_ || n > out_.size() - pos_) {
            ok_ = false;
            return {};
        }
        const auto b = out_.subspan(pos_, n);
        pos_ += n;
        return b;
    }

private:
    constexpr ByteWriter& put(uint64_t v, size_t n, bool bigEndian)
    {
        auto dst = reserve(n);
        for (size_t i = 0; i < dst.size(); ++i) {
            const size_t shift = 8 * (bigEndian ? n - 1 - i : i);
            dst[i] = static_cast<uint8_t>(v >> shift);
        }
        return *this;
    }

    std::span<uint8_t> out_;
    size_t pos_ = 0;
    bool ok_ = true;
};

} // namespace zel
