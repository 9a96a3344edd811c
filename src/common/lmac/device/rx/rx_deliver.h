#pragma once
// The receive buffers the device takes from the pool, and the road of a received
// frame up to the station.

#include <cstdint>

namespace zel {

struct ZelDevice;
struct NBUF_DESC;
struct ZelRxStatus;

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

} // namespace zel
