#pragma once
// The station's large tables (a scan list runs to megabytes) for fixtures that
// make them for every case: a freed one waits in a slot of its type and the next
// fixture makes its own in that memory, so that a long run of cases does not map
// and fault in fresh pages each time. Each object starts value-initialised, as
// std::make_unique would make it.

#include <memory>
#include <new>
#include <utility>

namespace zel::test {

template <typename T>
T*& reusedSlot()
{
    static T* slot = nullptr;
    return slot;
}

template <typename T>
struct ReusedDelete {
    void operator()(T* object) const noexcept
    {
        std::destroy_at(object);
        T*& slot = reusedSlot<T>();
        if (slot == nullptr)
            slot = object;
        else
            ::operator delete(object, std::align_val_t{alignof(T)});
    }
};

template <typename T>
using Reused = std::unique_ptr<T, ReusedDelete<T>>;

template <typename T>
Reused<T> makeReused()
{
    void* memory = std::exchange(reusedSlot<T>(), nullptr);
    if (memory == nullptr)
        memory = ::operator new(sizeof(T), std::align_val_t{alignof(T)});
    return Reused<T>(new (memory) T());
}

} // namespace zel::test
