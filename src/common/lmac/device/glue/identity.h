#pragma once
// What the device is and can do: identity, capabilities, ciphers, key-cache size
// and the station address.

#include <cstdint>

namespace zel {

struct DevGlueHandle;
enum class CipherId : uint16_t;

// Capability queries of devHasCapability.
enum class DevCapability : uint32_t {
    Ht = 7,
    ShortGi20 = 8,
    HwMfp = 9,
    TimCheck = 10,
    RxStbcStreams = 11,
    TxStbc = 12,
    TxopUnits = 13,
    WepTkipAggregation = 14,
};
inline constexpr uint32_t devCapabilityQueries = 15;

// Identity and capabilities. Any thread; no wait.
uint32_t devGetDeviceInfo(DevGlueHandle* glue, uint32_t id);
uint32_t devHasCapability(DevGlueHandle* glue, uint32_t queryId);
uint32_t devHasCipher(DevGlueHandle* glue, CipherId cipher);
uint32_t devCipherHwMicSupported(DevGlueHandle* glue, CipherId cipher);

void devBssidMaskGet(DevGlueHandle* glue, uint8_t* out);
void devBssidMaskSet(DevGlueHandle* glue, const uint8_t* mask);
// The device's station address (6 bytes), read from the hardware at attach; the
// set makes an address the station address and programs it into the hardware.
inline void devMacAddrGet(DevGlueHandle* glue, uint8_t* out) { devBssidMaskGet(glue, out); }
inline void devMacAddrSet(DevGlueHandle* glue, const uint8_t* address) { devBssidMaskSet(glue, address); }

uint32_t devKeyCacheSize(DevGlueHandle* glue);
// The station's upper limit of a second key slot: none is ever granted.
uint16_t devLimitNoneGet(DevGlueHandle* glue, uint16_t slot, const void* entry, uint32_t flag);

inline uint32_t devHasCapability(DevGlueHandle* glue, DevCapability capability)
{
    return devHasCapability(glue, static_cast<uint32_t>(capability));
}

} // namespace zel
