#include "common/lmac/device/os_shim.h"

#include <cstdarg>

#include "base/rules.h"
#include "common/lmac/device/core/device.h"
#include "common/lmac/device/core/reset.h"
#include "common/lmac/device/glue/upcall.h"
#include "common/lmac/htc/osl/winxp/nbuf/osl_nbuf.h"
#include "ndis/teardown.h"
#include "common/lmac/device/rx/rx_done.h"
#include "common/lmac/device/tx/tx_done.h"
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

NBUF_DESC* zel_rx_nbuf_get(ZelDevice* device, uint32_t size)
{
    assertAtMostDispatchLevel(ZEL_HERE);
    return osl_nbuf_alloc(*device->os, OslNbufPool::Receive, static_cast<uint16_t>(size));
}

uint32_t zel_rx_deliver_up(ZelDevice* device, NBUF_DESC* frame, ZelRxStatus* status, uint32_t keyIndex)
{
    assertPassiveLevel(ZEL_HERE);
    const int result = device->upcalls->rxIndicate(device->glue, frame, status, keyIndex);
    switch (result) {
    case 0: return rxDeliveredFrame;
    case 1: return rxDeliveredOther;
    default: return rxDeliveredData;
    }
}

void zel_power_flag_set(ZelDevice* device, uint32_t on)
{
    assertPassiveLevel(ZEL_HERE);
    if (device->flags.any(DevFlag::HwRadioOn) == (on != 0))
        return;
    device->flags.assign(DevFlag::HwRadioOn, on != 0);
    zelDrvRadioSwitch(device->os, on);
}

void zel_full_reset(ZelDevice* device)
{
    assertPassiveLevel(ZEL_HERE);
    zel_reset_start(device, 0);
    zel_reset(device);
    zel_reset_end(device, 0);
}

void zel_tx_done_entry(ZelDevice* device) { zel_tx_done_service(device); }

void zel_rx_done_entry(ZelDevice* device) { zel_rx_done_service(device, 0); }

} // namespace zel
