#pragma once
// A set of bits named by an enumeration, so that a test of several bits reads as
// what it means: flags.all(NodeFlag::Authenticated | NodeFlag::Associated).

#include <type_traits>

namespace zel {

template <typename E>
class Flags {
    static_assert(std::is_enum_v<E>);

public:
    using Bits = std::underlying_type_t<E>;

    constexpr Flags() = default;
    constexpr Flags(E e) : bits_(static_cast<Bits>(e)) {}  // NOLINT: one flag is a set
    static constexpr Flags fromBits(Bits bits)
    {
        Flags f;
        f.bits_ = bits;
        return f;
    }

    constexpr Bits bits() const { return bits_; }
    constexpr bool all(Flags f) const { return (bits_ & f.bits_) == f.bits_; }
    constexpr bool any(Flags f) const { return (bits_ & f.bits_) != 0; }
    constexpr bool none(Flags f) const { return !any(f); }
    constexpr bool empty() const { return bits_ == 0; }

    constexpr Flags& set(Flags f)
    {
        bits_ = static_cast<Bits>(bits_ | f.bits_);
        return *this;
    }
    constexpr Flags& clear(Flags f)
    {
        bits_ = static_cast<Bits>(bits_ & ~f.bits_);
        return *this;
    }
    constexpr Flags& assign(Flags f, bool on) { return on ? set(f) : clear(f); }

    constexpr Flags operator|(Flags f) const { return fromBits(static_cast<Bits>(bits_ | f.bits_)); }
    constexpr Flags operator&(Flags f) const { return fromBits(static_cast<Bits>(bits_ & f.bits_)); }
    // Every other bit, to keep the rest of a set: flags & ~(A | B).
    constexpr Flags operator~() const { return fromBits(static_cast<Bits>(~bits_)); }
    constexpr bool operator==(const Flags&) const = default;

private:
    Bits bits_ = 0;
};

// Lets `A | B` and `~A` of an enumeration form a Flags set; declare next to the enumeration.
#define ZEL_FLAGS(E)                                                                                    \
    constexpr ::zel::Flags<E> operator|(E a, E b) { return ::zel::Flags<E>(a) | ::zel::Flags<E>(b); }   \
    constexpr ::zel::Flags<E> operator~(E a) { return ~::zel::Flags<E>(a); }

} // namespace zel
