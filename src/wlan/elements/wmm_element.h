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

// The whole TSPEC element: id, length, OUI, type, subtype, version, then the body.
inline constexpr size_t wmmTspecBodyOffset = 8;
inline constexpr size_t wmmTspecElementLength = wmmTspecBodyOffset + wmmTspecBodyLength;  // 63

// Where each field lies in a TSPEC body (16- and 32-bit fields little-endian).
namespace tspec {
inline constexpr size_t TsInfo0 = 0;  // traffic type, TSID (bits 1-4), direction (5-6), access policy low (7)
inline constexpr size_t TsInfo1 = 1;  // access policy high (0), aggregation (1), PSB (2), priority (3-5), ack (6-7)
inline constexpr size_t TsInfo2 = 2;
inline constexpr size_t NominalMsduSize = 3;
inline constexpr size_t MaxMsduSize = 5;
inline constexpr size_t MinServiceInterval = 7;
inline constexpr size_t MaxServiceInterval = 11;
inline constexpr size_t InactivityInterval = 15;
inline constexpr size_t SuspensionInterval = 19;
inline constexpr size_t ServiceStartTime = 23;
inline constexpr size_t MinDataRate = 27;
inline constexpr size_t MeanDataRate = 31;
inline constexpr size_t PeakDataRate = 35;
inline constexpr size_t BurstSize = 39;
inline constexpr size_t DelayBound = 43;
inline constexpr size_t MinPhyRate = 47;
inline constexpr size_t SurplusBandwidth = 51;
inline constexpr size_t MediumTime = 53;

inline constexpr uint8_t TsidShift = 1;
inline constexpr uint8_t TsidMask = 0xF;
inline constexpr uint8_t DirectionShift = 5;
inline constexpr uint8_t DirectionMask = 0x3;
inline constexpr uint8_t AccessPolicyEdca = 1u << 7;  // in TsInfo0
inline constexpr uint8_t PsbBit = 1u << 2;            // in TsInfo1
inline constexpr uint8_t PriorityShift = 3;
inline constexpr uint8_t PriorityMask = 0x7;
} // namespace tspec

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
