#pragma once
// The WMM elements (information, parameter, TSPEC) and the maker's own parameter
// and Qz elements: what the station writes into its frames and takes from a peer's.
// Builders write whole elements into the writer and write nothing when the element
// does not apply; parsers take whole elements, id and length first, as the
// element walk filed them.
//
// Common thread; no lock.

#include <cstddef>
#include <cstdint>
#include <span>

namespace zel {

class ByteWriter;
struct WLAN_DEV_INFO;
struct BSS_CONTEXT;
struct WMM_PARAM_BLOCK;

inline constexpr size_t wmmTspecBodyLength = 55;

// A traffic stream's TSPEC fields as the element carries them, from TS Info to
// the medium time.
struct WMM_TSPEC_RECORD {
    uint8_t body[wmmTspecBodyLength];
};

// The four AC parameter records of a WMM parameter element into the context's WMM
// block; only with WMM enabled.
void ieParseWmmParam(WLAN_DEV_INFO& adapter, BSS_CONTEXT& bss, const uint8_t* element);
// The AC parameter records of the maker parameters element (with the maker's
// feature bit) or its Cisco form into `records`.
void ieParseWmmAcParams(WLAN_DEV_INFO& adapter, WMM_PARAM_BLOCK& records, const uint8_t* element);
// The TSPEC fields of a WMM TSPEC element into `record`; only with WMM enabled.
void ieParseWmmTspec(WLAN_DEV_INFO& adapter, WMM_TSPEC_RECORD& record, const uint8_t* element);

// The WMM parameter element of the context; only with WMM enabled.
void ieBuildWmmParam(WLAN_DEV_INFO& adapter, const BSS_CONTEXT& bss, ByteWriter& out);
// The WMM information element, with the U-APSD flags when the current BSS offers
// U-APSD; only with WMM enabled.
void ieBuildWmmInfo(WLAN_DEV_INFO& adapter, ByteWriter& out);
// A WMM TSPEC element with every field zero but the EDCA access policy; the
// caller fills the fields.
void ieBuildWmmTspec(WLAN_DEV_INFO& adapter, ByteWriter& out);
// The maker parameters element of the context, with the maker's feature bit.
void ieBuildMakerParam(WLAN_DEV_INFO& adapter, const BSS_CONTEXT& bss, ByteWriter& out);
// The maker's Qz element from the current BSS's Qz pair; nothing for mode 1. The
// two bytes after the Qz beacon interval are written as zero.
void ieBuildQzElement(WLAN_DEV_INFO& adapter, uint32_t unused, ByteWriter& out, uint32_t mode);

// The Device Password ID attribute of a WPS element.
enum class WpsPassword : uint16_t { Pin = 0, PushButton = 4 };
inline constexpr int32_t wpsMalformed = -1;
// Walks the attributes of a whole WPS element: the total length walked (the
// element length), or wpsMalformed. The Device Password ID goes to `password`
// when the element has one; it is left alone otherwise.
int32_t wpsFindAttribute(WLAN_DEV_INFO& adapter, uint16_t* password, const uint8_t* element, size_t elementLength);

} // namespace zel
