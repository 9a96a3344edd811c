#include "ndis/os/os_memory.h"

#include "base/rules.h"
#include "platform/kernel.h"
#include "platform/ndis.h"

namespace zel {

namespace {
constexpr uint32_t stallStepUs = 50;
}

void* osMemAlloc(uint32_t size)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    void* p = nullptr;
    if (NdisAllocateMemoryWithTag(&p, size, memoryTag) != NDIS_STATUS_SUCCESS)
        return nullptr;
    return p;
}

void osMemFree(void* pointer, uint32_t size)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    if (pointer)
        NdisFreeMemory(pointer, size, 0);
}

void osStallExecution(uint32_t microseconds)
{
    for (uint32_t i = microseconds / stallStepUs; i > 0; --i)
        KeStallExecutionProcessor(stallStepUs);
    if (const uint32_t rest = microseconds % stallStepUs)
        KeStallExecutionProcessor(rest);
}

uint32_t osGetSystemUpTime()
{
    ULONG ms = 0;
    NdisGetSystemUpTime(&ms);
    return ms;
}

} // namespace zel
