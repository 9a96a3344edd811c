#pragma once
// Clearing key material before its memory is reused: a plain memset of a buffer
// that is freed or goes out of scope next may be dropped by the compiler.
//
// Any IRQL, no locks.

#include <cstddef>
#include <cstring>

namespace zel::crypto {

inline void wipe(void* p, size_t length)
{
    std::memset(p, 0, length);
    asm volatile("" : : "r"(p) : "memory");
}

} // namespace zel::crypto
