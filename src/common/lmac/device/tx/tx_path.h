#pragma once
// The device's direct transmit path. Send thread.

#include <cstdint>

#include "platform/ndis.h"

namespace zel {

struct ZelDevice;
struct NBUF_DESC;
struct zel_tx_control;

uint32_t zel_tx_submit(ZelDevice* device, NBUF_DESC* frame, zel_tx_control* control);
uint32_t zel_tx_protect_check(ZelDevice* device);

} // namespace zel
