#pragma once
// The elements of a received frame, one pointer per kind, each at the element's id
// byte inside the frame (none when the frame had none that kept its rule).

#include <cstddef>
#include <cstdint>

namespace zel {

inline constexpr size_t infoElementSlots = 51;

enum class IeSlot : size_t {
    PowerConstraint = 15,
    PreHtCap = 19,
    PreHtInfo = 20,
    HtCap = 22,
    HtInfo = 23,
    VendorHtCap = 42,
    VendorHtInfo = 43,
    Oui001018 = 49,
};

struct INFO_ELEMENT_SET {
    const uint8_t* slots[infoElementSlots];

    const uint8_t* operator[](IeSlot slot) const { return slots[static_cast<size_t>(slot)]; }
};

inline constexpr uint8_t vendorElementId = 221;

struct WLAN_DEV_INFO;
struct BSS_CONTEXT;
struct WMM_PARAM_BLOCK;
// Common thread. The AC parameter records of a maker parameters element (or its
// Cisco form) into `records`; the four records of a WMM parameter element into the
// context's WMM block. Whole elements, id first.
void ieParseWmmAcParams(WLAN_DEV_INFO& adapter, WMM_PARAM_BLOCK& records, const uint8_t* element);
void ieParseWmmParam(WLAN_DEV_INFO& adapter, BSS_CONTEXT& bss, const uint8_t* element);
// The adapter maker's OUI (a locally administered value) and the Cisco OUI.
inline constexpr uint8_t makerOui[3] = {0x02, 0x5A, 0x4C};
inline constexpr uint8_t ciscoOui[3] = {0x00, 0x40, 0x96};

} // namespace zel
