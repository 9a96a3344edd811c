// The device's identity, capabilities, ciphers and key cache, and the station address.

#include <array>

#include "common/lmac/device/glue/cipher.h"
#include "common/lmac/device/glue/dev_ops.h"
#include "common/lmac/device/glue/identity.h"
#include "common/lmac/device/glue/wrapper.h"
#include "ndis/adapter.h"

namespace zel {

using namespace calldown;

namespace {

// Device capability ids by query id; capabilityNone answers 0 without a call.
constexpr uint32_t capabilityNone = 0xffffffff;
constexpr std::array<uint32_t, devCapabilityQueries> capabilityByQuery{
    2, 1, 0, 3, 3, capabilityNone, 11, 12, 13, capabilityNone, 17, 14, 15, 20, 21};

// Device capabilities the wrappers and upcalls ask themselves.
constexpr uint32_t devCapTkipMic = 10;
constexpr uint32_t devCapKeySplit = 8;

} // namespace

uint32_t devGetDeviceInfo(DevGlueHandle* glue, uint32_t id)
{
    constexpr uint32_t deviceInfoIds = 5;
    return id < deviceInfoIds ? ops(glue).zel_get_device_info(dev(glue), id) : 0;
}

uint32_t devHasCapability(DevGlueHandle* glue, uint32_t queryId)
{
    if (queryId >= capabilityByQuery.size() || capabilityByQuery[queryId] == capabilityNone)
        return 0;
    return ops(glue).zel_has_capability(dev(glue), capabilityByQuery[queryId]);
}

uint32_t devHasCipher(DevGlueHandle* glue, CipherId cipher)
{
    switch (cipher) {
    case CipherId::AesCcmp:
    case CipherId::Tkip:
    case CipherId::Ckip: return ops(glue).zel_has_cipher(dev(glue), *halCipherOf(cipher)) != 0 ? 1 : 0;
    case CipherId::TkipSoftware: return 0;
    default: return 1;  // WEP and OCB need not be asked
    }
}

uint32_t devCipherHwMicSupported(DevGlueHandle* glue, CipherId cipher)
{
    switch (cipher) {
    case CipherId::Tkip:
        return config(glue).WmmEnabled ? ops(glue).zel_has_capability(dev(glue), devCapTkipMic) : 1;
    case CipherId::TkipSoftware:
    case CipherId::Ckip: return 0;
    default: return 1;
    }
}

void devBssidMaskGet(DevGlueHandle* glue, uint8_t* out) { ops(glue).zel_bssid_mask_get(dev(glue), out); }
void devBssidMaskSet(DevGlueHandle* glue, const uint8_t* mask) { ops(glue).zel_bssid_mask_set(dev(glue), mask); }

uint32_t devKeyCacheSize(DevGlueHandle* glue) { return ops(glue).zel_keycache_size(dev(glue)); }
uint16_t devLimitNoneGet(DevGlueHandle*, uint16_t, const void*, uint32_t) { return 0x7fff; }

} // namespace zel
