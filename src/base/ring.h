#pragma once
// Fixed-size ring of entries, its size a power of two: entries are put at the tail
// and taken at the head. Not locked: the owner holds the lock that guards it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace zel {

template <typename T, size_t N>
class Ring {
    static_assert(N > 0 && (N & (N - 1)) == 0, "ring size must be a power of two");

public:
    static constexpr size_t capacity = N;

    bool empty() const { return count_ == 0; }
    bool full() const { return count_ == N; }
    size_t size() const { return count_; }

    bool put(const T& v)
    {
        if (full())
            return false;
        entries_[tail_] = v;
        tail_ = (tail_ + 1) & (N - 1);
        ++count_;
        return true;
    }

    std::optional<T> take()
    {
        if (empty())
            return std::nullopt;
        T v = entries_[head_];
        head_ = (head_ + 1) & (N - 1);
        --count_;
        return v;
    }

    const T* peek() const { return empty() ? nullptr : &entries_[head_]; }

    void reset() { head_ = tail_ = count_ = 0; }

private:
    std::array<T, N> entries_{};
    size_t head_ = 0;
    size_t tail_ = 0;
    size_t count_ = 0;
};

} // namespace zel
