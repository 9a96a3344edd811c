// The host hands wake patterns over as Ethernet (DIX) frames with a bit per byte to
// compare; the chip compares received 802.11 frames. This turns the one into the
// other, allowing for the security header the joined BSS's keys put in front of the
// payload.

#include <algorithm>
#include <cstring>

#include "base/dot11.h"
#include "common/lmac/device/glue/dev_ops.h"
#include "common/lmac/device/glue/glue.h"
#include "common/lmac/device/os_shim.h"
#include "common/lmac/device/wow.h"
#include "ndis/adapter.h"
#include "wlan/keys/key_entry.h"
#include "wlan/keys/key_table.h"
#include "wlan/node/sib.h"
#include "wlan/scan/bss_descr.h"

namespace zel {
namespace {

constexpr uint32_t ivShort = 4;     // WEP and the like: IV and key id
constexpr uint32_t ivExtended = 8;  // with the extended IV
constexpr uint32_t fenixPatternPad = 0x4;
constexpr uint32_t fenixPad = 4;
constexpr uint8_t vendorCapPairwisePad = 0x2;

// Swapping the 14-byte Ethernet header for an 802.11 header (24 bytes) plus
// LLC/SNAP (8 bytes) makes a pattern 18 bytes longer.
constexpr uint32_t dixToDot11Growth = 18;
constexpr size_t dixTypeOffset = 12;
constexpr size_t dixPayloadOffset = 14;
constexpr size_t dixSourceOffset = 6;
constexpr size_t typeOffset = 30;   // after the LLC/SNAP header, before the extra
constexpr uint8_t arpType[2] = {0x08, 0x06};

constexpr uint8_t fcData = 0x08;
constexpr uint8_t fcQosData = 0x88;
constexpr uint8_t fcFromDs = 0x02;
constexpr uint8_t fcFromDsProtected = 0x42;
constexpr size_t fcAndDurationBytes = 4;

// The mask of a chip that compares from byte 4: its first four bits are set.
constexpr unsigned shiftedMaskOffset = 4;
constexpr uint8_t shiftedMaskHead = 0x0f;

uint32_t ivLength(const KEY_ENTRY* key)
{
    if (key == nullptr)
        return 0;
    switch (key->cipher) {
    case CipherId::AesCcmp:
    case CipherId::Tkip:
    case CipherId::TkipSoftware: return ivExtended;
    default: return ivShort;
    }
}

bool maskBit(const uint8_t* bits, size_t i) { return (bits[i / 8] >> (i % 8) & 1) != 0; }

} // namespace

void wowKeyIvLengths(DevGlueHandle* glue, uint32_t* group, uint32_t* pairwise)
{
    WLAN_DEV_INFO& adapter = *glue->adapter;
    *group = 0;
    *pairwise = 0;
    if (adapter.activeConfig.wpaEnabled == 0 && adapter.activeConfig.privacyInvoked == 0)
        return;
    const KEY_ENTRY* groupKey = keyTableTxEntry(adapter);
    *group = groupKey != nullptr ? ivLength(groupKey) : ivShort;
    const BSSDESCR* bss = wlanCurrentBss(adapter);
    const uint8_t* bssid = bss != nullptr ? wlanBssId(*bss) : nullptr;
    if (SIB* node = bssid != nullptr ? wlanSibFind(adapter, bssid) : nullptr)
        *pairwise = ivLength(node->keys.key);
}

void wowPatternHdrLen(DevGlueHandle* glue, uint32_t* groupExtra, uint32_t* pairwiseExtra)
{
    WLAN_DEV_INFO& adapter = *glue->adapter;
    wowKeyIvLengths(glue, groupExtra, pairwiseExtra);
    if ((adapter.activeConfig.fenix & fenixPatternPad) == 0)
        return;
    *groupExtra += fenixPad;
    *pairwiseExtra += fenixPad;
    const BSSDESCR* bss = wlanCurrentBss(adapter);
    if (bss != nullptr && (wlanBssVendorCaps(*bss) & vendorCapPairwisePad) != 0)
        *pairwiseExtra += 1;
}

int wowPatternFromDix(DevGlueHandle* glue, const uint8_t* dix, uint32_t length, const uint8_t* mask,
                      uint32_t maskLength, uint8_t* outPattern, uint8_t* outMask, uint32_t headerExtra,
                      uint32_t* outLength)
{
    std::memset(outPattern, 0, wowPatternBytes);
    std::memset(outMask, 0, wowMaskBytes);
    if (uint64_t{maskLength} * 8 < length)
        return -1;
    const uint32_t total = headerExtra + length + dixToDot11Growth;
    if (length > wowPatternBytes || total > wowPatternBytes) {
        zel_dprintf("Wow :: Error : Cannot convert DIX to 802.11 pattern. Exceeding the pattern size \n");
        return -1;
    }
    uint8_t bytes[wowPatternBytes] = {};
    bool dixCompared[wowPatternBytes] = {};
    for (size_t i = 0; i < length; ++i)
        if (maskBit(mask, i)) {
            bytes[i] = dix[i];
            dixCompared[i] = true;
        }
    *outLength = total;

    const WLAN_DEV_INFO& adapter = *glue->adapter;
    bool compared[wowPatternBytes] = {};
    const auto put = [&](size_t at, size_t from) {
        outPattern[at] = bytes[from];
        compared[at] = dixCompared[from];
    };
    outPattern[0] = adapter.activeConfig.WmmEnabled != 0 ? fcQosData : fcData;
    compared[0] = true;
    if (bytes[dixTypeOffset] == arpType[0] && bytes[dixTypeOffset + 1] == arpType[1]) {
        outPattern[0] = fcData;
        outPattern[1] = adapter.activeConfig.privacyInvoked != 0 ? fcFromDsProtected : fcFromDs;
        std::fill_n(compared, fcAndDurationBytes, true);
    }
    for (size_t i = 0; i < dot11::addressLength; ++i) {
        if (i < length)
            put(dot11::address1Offset + i, i);
        if (i + dixSourceOffset < length)
            put(dot11::address3Offset + i, dixSourceOffset + i);
    }
    if (length > dixTypeOffset)
        put(typeOffset + headerExtra, dixTypeOffset);
    if (length > dixTypeOffset + 1)
        put(typeOffset + headerExtra + 1, dixTypeOffset + 1);
    for (size_t j = dixPayloadOffset; j < length; ++j)
        put(typeOffset + 2 + headerExtra + (j - dixPayloadOffset), j);

    unsigned shift = 0;
    if (glue->ops->zel_wow_hw_supported(glue->device) != 1) {
        shift = shiftedMaskOffset;
        outMask[0] = shiftedMaskHead;
    }
    for (size_t p = 0; p < wowPatternBytes; ++p)
        if (!compared[p]) {
            const size_t bit = p + shift;
            outMask[bit / 8] = static_cast<uint8_t>(outMask[bit / 8] | 1u << (bit % 8));
        }
    return 0;
}

} // namespace zel
