#pragma once
// The one door by which the bench enters the driver: miniport handlers, timer
// and work-item functions, thread start routines and IRP completion routines.
// On the linked sources it is a plain call. In the 32-bit bench that loads
// zel.sys the loader opens it onto a checked call, so that every entry into the
// image is judged on what Windows code must leave as it found it: the
// registers its caller keeps, the direction flag, and the stack of a routine
// that pops its own arguments.

#include <cstdint>
#include <type_traits>

#include "platform/nt.h"

namespace zelsim {

// Calls the stdcall `routine` with `count` 32-bit arguments and returns its
// EAX, reporting what the routine did not preserve.
using CheckedCall = uint32_t (*)(const void* routine, const uint32_t* arguments, uint32_t count);

// Set by the loader of the 32-bit bench; null where the driver is linked in.
inline CheckedCall checkedCall = nullptr;

namespace detail {

template <typename T>
uint32_t argumentWord(T value)
{
    if constexpr (std::is_pointer_v<T>)
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value));
    else
        return static_cast<uint32_t>(value);
}

} // namespace detail

template <typename R, typename... A, typename... P>
R intoDriver(R(NTAPI* routine)(A...), P... arguments)
{
    if constexpr (sizeof(void*) == 4 && ((sizeof(A) <= 4) && ...)) {
        if (checkedCall != nullptr) {
            const uint32_t words[sizeof...(A) + 1] = {detail::argumentWord<A>(static_cast<A>(arguments))..., 0};
            const uint32_t eax = checkedCall(reinterpret_cast<const void*>(routine), words, sizeof...(A));
            if constexpr (std::is_void_v<R>)
                return;
            else if constexpr (std::is_pointer_v<R>)
                return reinterpret_cast<R>(static_cast<uintptr_t>(eax));
            else
                return static_cast<R>(eax);
        }
    }
    return routine(static_cast<A>(arguments)...);
}

} // namespace zelsim
