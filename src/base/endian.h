#pragma once
// Fields of fixed byte order inside records with a fixed layout (frames, USB and WMI
// messages, EEPROM images). They have no alignment, so a record of them has exactly
// the size its format gives, on 32 and 64 bits alike.

#include <cstdint>

namespace zel {

template <typename T, bool BigEndian>
class EndianField {
public:
    constexpr EndianField() = default;
    constexpr EndianField(T v) { set(v); }  // NOLINT: a field is assigned like its value

    constexpr T get() const
    {
        T v = 0;
        for (unsigned i = 0; i < sizeof(T); ++i)
            v = static_cast<T>(v | static_cast<T>(bytes_[BigEndian ? sizeof(T) - 1 - i : i]) << (8 * i));
        return v;
    }
    constexpr void set(T v)
    {
        for (unsigned i = 0; i < sizeof(T); ++i)
            bytes_[BigEndian ? sizeof(T) - 1 - i : i] = static_cast<uint8_t>(v >> (8 * i));
    }
    constexpr operator T() const { return get(); }  // NOLINT
    constexpr EndianField& operator=(T v)
    {
        set(v);
        return *this;
    }

private:
    uint8_t bytes_[sizeof(T)] = {};
};

using le16 = EndianField<uint16_t, false>;
using le32 = EndianField<uint32_t, false>;
using le64 = EndianField<uint64_t, false>;
using be16 = EndianField<uint16_t, true>;
using be32 = EndianField<uint32_t, true>;

static_assert(sizeof(le16) == 2 && sizeof(be32) == 4 && alignof(le32) == 1);

} // namespace zel
