#pragma once
// The small operating-system shim under the device layer and WMI: debug print,
// bounded formatting, the tagged allocator, and the entries that the reset and
// completion code reach through it.

#include <cstddef>
#include <cstdint>

namespace zel {

struct ZelDevice;
struct NBUF_DESC;
struct ZelRxStatus;

// Tag of the device layer's and host-target layers' allocations; reads "ZelH" in a
// pool dump. Memory of this tag is freed with length 0.
inline constexpr uint32_t zelHostTag = 'Z' | ('e' << 8) | ('l' << 16) | (uint32_t{'H'} << 24);

// Any IRQL. All device-layer debug output goes here and is dropped.
void zel_dprintf(const char* format, ...);
// Any IRQL. Bounded formatting; the text is always terminated. Nothing when the
// buffer is null or the size 0. The formatter's count, or -1 when the text was cut.
int zel_snprintf(char* buffer, size_t size, const char* format, ...);
// IRQL <= DISPATCH_LEVEL. Non-paged memory tagged "ZelH", not zeroed; null on failure.
void* zel_malloc(size_t size);
// The same, zeroed.
void* zel_zalloc(size_t size);
// IRQL <= DISPATCH_LEVEL. Frees memory from zel_malloc or zel_zalloc; null is ignored.
void zel_free(void* pointer);

// Results of zel_rx_deliver_up: the receive upcall's answer, mapped.
inline constexpr uint32_t rxDeliveredFrame = 0;    // upcall result 0
inline constexpr uint32_t rxDeliveredOther = 4;    // upcall result 1
inline constexpr uint32_t rxDeliveredData = 8;     // any other result

// IRQL <= DISPATCH_LEVEL. A receive buffer from the device's receive pool; the size
// does not choose the buffer. Null when the pool is empty.
NBUF_DESC* zel_rx_nbuf_get(ZelDevice* device, uint32_t size);
// Common thread. Hands the frame to the station through the receive-indicate upcall,
// which owns it from then on; the upcall's result mapped as above.
uint32_t zel_rx_deliver_up(ZelDevice* device, NBUF_DESC* frame, ZelRxStatus* status, uint32_t keyIndex);
// PASSIVE_LEVEL. Mirrors the hardware radio switch in the device's flags and tells
// the adapter core when it changed.
void zel_power_flag_set(ZelDevice* device, uint32_t on);

// PASSIVE_LEVEL. The device's full chip reset: reset start, reset, reset end.
void zel_full_reset(ZelDevice* device);
// Transmit and receive completion entries of the interrupt path.
void zel_tx_done_entry(ZelDevice* device);
void zel_rx_done_entry(ZelDevice* device);

} // namespace zel
