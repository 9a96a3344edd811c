#pragma once
// Atomic operations on plain integers that other threads, DPCs or completion
// routines also change. They compile to locked instructions; no import is needed.

#include <cstdint>

namespace zel {

template <typename T>
inline T atomicAdd(T& v, T delta) { return __atomic_add_fetch(&v, delta, __ATOMIC_SEQ_CST); }
template <typename T>
inline T atomicIncrement(T& v) { return atomicAdd(v, T{1}); }
template <typename T>
inline T atomicDecrement(T& v) { return atomicAdd(v, static_cast<T>(-1)); }
template <typename T>
inline T atomicExchange(T& v, T value) { return __atomic_exchange_n(&v, value, __ATOMIC_SEQ_CST); }
template <typename T>
inline T atomicLoad(const T& v) { return __atomic_load_n(&v, __ATOMIC_SEQ_CST); }
template <typename T>
inline void atomicStore(T& v, T value) { __atomic_store_n(&v, value, __ATOMIC_SEQ_CST); }
// Returns the value found; the store happened when it equals `expected`.
template <typename T>
inline T atomicCompareExchange(T& v, T expected, T desired)
{
    __atomic_compare_exchange_n(&v, &expected, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return expected;
}

} // namespace zel
