#pragma once
// Atomic operations on plain integers that other threads, DPCs or completion
// routines also change. They compile to locked instructions; no import is needed.
//
// The 32-bit image may not use x87 or SSE registers, so 64-bit values go through
// a compare-exchange loop (cmpxchg8b) there instead of a runtime helper.

#include <cstdint>

namespace zel {

namespace atomic_detail {
template <typename T>
constexpr bool needsCasLoop = sizeof(T) > sizeof(void*);

template <typename T, typename F>
inline T casLoop(T& v, F next)
{
    T seen = __atomic_load_n(&v, __ATOMIC_RELAXED);
    T desired = next(seen);
    while (!__atomic_compare_exchange_n(&v, &seen, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
        desired = next(seen);
    return desired;
}
} // namespace atomic_detail

template <typename T>
inline T atomicAdd(T& v, T delta)
{
    if constexpr (atomic_detail::needsCasLoop<T>)
        return atomic_detail::casLoop(v, [delta](T x) { return static_cast<T>(x + delta); });
    else
        return __atomic_add_fetch(&v, delta, __ATOMIC_SEQ_CST);
}
template <typename T>
inline T atomicIncrement(T& v) { return atomicAdd(v, T{1}); }
template <typename T>
inline T atomicDecrement(T& v) { return atomicAdd(v, static_cast<T>(-1)); }

// Returns the value found; the store happened when it equals `expected`.
template <typename T>
inline T atomicCompareExchange(T& v, T expected, T desired)
{
    __atomic_compare_exchange_n(&v, &expected, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return expected;
}

template <typename T>
inline T atomicLoad(const T& v)
{
    if constexpr (atomic_detail::needsCasLoop<T>)
        // A compare-exchange that stores what it found reads the value whole.
        return atomicCompareExchange(const_cast<T&>(v), T{}, T{});
    else
        return __atomic_load_n(&v, __ATOMIC_SEQ_CST);
}
template <typename T>
inline T atomicExchange(T& v, T value)
{
    if constexpr (atomic_detail::needsCasLoop<T>) {
        T old{};
        atomic_detail::casLoop(v, [&](T x) {
            old = x;
            return value;
        });
        return old;
    } else {
        return __atomic_exchange_n(&v, value, __ATOMIC_SEQ_CST);
    }
}
template <typename T>
inline void atomicStore(T& v, T value)
{
    if constexpr (atomic_detail::needsCasLoop<T>)
        atomicExchange(v, value);
    else
        __atomic_store_n(&v, value, __ATOMIC_SEQ_CST);
}

} // namespace zel
