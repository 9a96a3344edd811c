#pragma once
// Non-paged pool that frees itself. A PoolBlock<T> owns `count` objects of T in
// one allocation and remembers the length it was allocated with, which the free
// must repeat; it is moved, never copied, and frees what it still owns when it
// goes. release() hands the memory to an owner that frees it by hand with
// bytes(), read before the release.
//
// `Pool` says where the memory comes from: a type with
//   static void* allocate(uint32_t bytes);   // null when there is none
//   static void free(void* memory, uint32_t bytes);
// NdisPool below takes it from NDIS under the driver's tag; the adapter core's
// OS services give their own (ndis/os/os_memory.h).
//
// IRQL <= DISPATCH_LEVEL, as the pool is. The memory is raw: T must be a record
// that needs no constructor or destructor, as every allocation of the driver is.

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "platform/ndis.h"

namespace zel {

// Tag of the driver's allocations; reads "Qn3k" in a pool dump.
inline constexpr uint32_t driverPoolTag = 'Q' | ('n' << 8) | ('3' << 16) | (uint32_t{'k'} << 24);

struct NdisPool {
    static void* allocate(uint32_t bytes)
    {
        void* memory = nullptr;
        return NdisAllocateMemoryWithTag(&memory, bytes, driverPoolTag) == NDIS_STATUS_SUCCESS ? memory : nullptr;
    }
    static void free(void* memory, uint32_t bytes) { NdisFreeMemory(memory, bytes, 0); }
};

template <typename T, typename Pool = NdisPool>
class PoolBlock {
public:
    PoolBlock() = default;
    PoolBlock(const PoolBlock&) = delete;
    PoolBlock& operator=(const PoolBlock&) = delete;
    PoolBlock(PoolBlock&& other) noexcept
        : memory_(std::exchange(other.memory_, nullptr)), bytes_(std::exchange(other.bytes_, 0))
    {
    }
    PoolBlock& operator=(PoolBlock&& other) noexcept
    {
        if (this != &other) {
            reset();
            memory_ = std::exchange(other.memory_, nullptr);
            bytes_ = std::exchange(other.bytes_, 0);
        }
        return *this;
    }
    ~PoolBlock() { reset(); }

    // Room for `count` objects, not zeroed; empty when the pool has none or the
    // length does not fit 32 bits.
    static PoolBlock allocate(size_t count = 1)
    {
        static_assert(std::is_trivially_destructible_v<T>, "pool memory is freed without running destructors");
        PoolBlock block;
        if (count == 0 || count > UINT32_MAX / sizeof(T))
            return block;
        const auto bytes = static_cast<uint32_t>(count * sizeof(T));
        void* memory = Pool::allocate(bytes);
        if (memory == nullptr)
            return block;
        block.memory_ = static_cast<T*>(memory);
        block.bytes_ = bytes;
        return block;
    }
    // The same, zero-filled.
    static PoolBlock allocateZeroed(size_t count = 1)
    {
        PoolBlock block = allocate(count);
        if (block)
            NdisZeroMemory(block.memory_, block.bytes());
        return block;
    }

    explicit operator bool() const { return memory_ != nullptr; }
    T* get() const { return memory_; }
    T* operator->() const { return memory_; }
    T& operator*() const { return *memory_; }
    T& operator[](size_t i) const { return memory_[i]; }
    uint32_t count() const { return static_cast<uint32_t>(bytes_ / sizeof(T)); }
    uint32_t bytes() const { return bytes_; }

    // The memory, no longer owned here: the caller frees it with bytes().
    [[nodiscard]] T* release()
    {
        bytes_ = 0;
        return std::exchange(memory_, nullptr);
    }

    void reset()
    {
        if (memory_ != nullptr)
            Pool::free(std::exchange(memory_, nullptr), bytes_);
        bytes_ = 0;
    }

private:
    // The length rather than the count, so that an owner of a type declared
    // elsewhere can free it without seeing the type.
    T* memory_ = nullptr;
    uint32_t bytes_ = 0;
};

} // namespace zel
