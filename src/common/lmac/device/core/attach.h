#pragma once
// Attach and detach of the device object, and the capability queries of the
// device operations table (slots 0, 1 and 2).
//
// Both run at PASSIVE_LEVEL on the adapter's initialise or halt thread: attach
// before any other thread can see the device, detach once the glue has stopped
// everyone who used it.

#include <cstdint>

#include "common/lmac/hal/key_val.h"
#include "platform/ndis.h"

namespace zel {

struct ZelDevice;
struct ZelDevOps;
struct DevGlueHandle;
struct DevUpcallTable;
struct OS_DEV_INFO;
struct ZelDevAttachParams;
struct HalParams;

// NDIS_STATUS_SUCCESS with the device and the operations table in the out values;
// on failure both are null and nothing the attach built is left.
NDIS_STATUS zel_dev_attach(uint32_t deviceId, const uint32_t busBlock[3], DevGlueHandle* glue,
                           const DevUpcallTable* upcalls, OS_DEV_INFO* os, ZelDevice** outDevice,
                           const ZelDevOps** outOps, const ZelDevAttachParams* params, const HalParams* halParams);
// Stops and frees everything the attach built. The glue has run the receive and
// transmit clean-up operations first.
void zel_dev_free(ZelDevice* device);

// 0 or 1; ids above 21 answer 0.
uint32_t zel_has_capability(ZelDevice* device, uint32_t id);
// 1 when the HAL supports the cipher.
uint32_t zel_has_cipher(ZelDevice* device, HalCipher cipher);
// Ids 0-4: MAC version, MAC revision, PHY revision, 5 GHz and 2.4 GHz radio
// revisions; other ids 0.
uint32_t zel_get_device_info(ZelDevice* device, uint32_t id);

// The host-target queue map (hardware queue to endpoint) emptied, and the endpoint
// map (the HAL's access-category order, then management and beacon) filled from
// the endpoints the services got. PASSIVE_LEVEL, at attach.
inline constexpr uint8_t devNoEndpoint = 0xff;
void zel_htc_txq_map_reset(ZelDevice* device);
void zel_htc_endpoint_map_init(ZelDevice* device);

// The PCI configuration read the attach hands the HAL: reads through NDIS with the
// OS context's adapter handle; the number of bytes read.
uint32_t zel_pci_cfg_read(void* context, uint32_t offset, void* buffer, uint32_t length);

} // namespace zel
