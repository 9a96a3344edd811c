#pragma once
// The SSID lists of the station: the SSIDs a configuration asks for, probed for
// and preferred in that order.
//
// No lock: a list is changed on the common thread, or in zelInitialize before any
// driver thread runs.

#include <cstdint>

namespace zel {

inline constexpr uint8_t ssidElementId = 0;
inline constexpr uint32_t ssidMaxLength = 32;
inline constexpr uint32_t ssidListCapacity = 32;

// An SSID as its information element carries it.
struct SsidElement {
    uint8_t id;
    uint8_t length;
    uint8_t ssid[ssidMaxLength];
};
static_assert(sizeof(SsidElement) == 2 + ssidMaxLength);

struct SSID_LIST {
    uint32_t count;
    uint32_t secondCount;  // raised with count and cleared with it
    SsidElement ssids[ssidListCapacity];
};

// Adds an SSID unless the list is full or already holds it. A length above 32 is
// cut to 32; "any" in any case means the empty SSID, which is added only to an
// empty list.
void wlanSsidListAdd(SSID_LIST& list, const uint8_t* bytes, uint32_t length);
void wlanSsidListClear(SSID_LIST& list);

} // namespace zel
