#include "common/lmac/device/os_shim.h"

#include <cstdarg>

#include "base/rules.h"
#include "platform/kernel.h"
#include "platform/ndis.h"

namespace zel {

void zel_dprintf(const char*, ...) {}

int zel_snprintf(char* buffer, size_t size, const char* format, ...)
{
    if (buffer == nullptr || size == 0)
        return -1;
    va_list arguments;
    va_start(arguments, format);
    const int written = _vsnprintf(buffer, size, format, arguments);
    va_end(arguments);
    // The kernel's formatter leaves a text that fills the buffer unterminated.
    buffer[size - 1] = '\0';
    return written;
}

void* zel_malloc(size_t size)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    void* memory = nullptr;
    if (NdisAllocateMemoryWithTag(&memory, static_cast<UINT>(size), zelHostTag) != NDIS_STATUS_SUCCESS)
        return nullptr;
    return memory;
}

void* zel_zalloc(size_t size)
{
    void* memory = zel_malloc(size);
    if (memory != nullptr)
        NdisZeroMemory(memory, static_cast<ULONG>(size));
    return memory;
}

void zel_free(void* pointer)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    if (pointer != nullptr)
        NdisFreeMemory(pointer, 0, 0);
}

} // namespace zel
