#pragma once
// What the station's two sides of an association share: the maker's vendor
// elements as a node or descriptor keeps them, and the home channel's modes.
// Any thread; no lock.

#include <cstdint>

#include "base/byte_reader.h"
#include "wlan/channel/channel.h"
#include "wlan/elements/info_element.h"
#include "wlan/node/sib.h"

namespace zel {

struct WLAN_DEV_INFO;
struct BSSDESCR;

// Bits of the maker capability byte.
namespace makercap {
inline constexpr uint8_t Kelvo = 0x01;
inline constexpr uint8_t Compression = 0x02;
inline constexpr uint8_t Feature2 = 0x04;
inline constexpr uint8_t Qz = 0x08;
inline constexpr uint8_t Kelvo2 = 0x10;
} // namespace makercap

// The capability element: 221, length, OUI, type 1, version word 1, the
// capability byte, the decompression slot (u16).
inline constexpr uint8_t makerCapsMinLength = 6;
inline constexpr uint8_t makerCapsLength = 9;
inline constexpr size_t makerCapsByteAt = 8;
inline constexpr size_t makerSlotAt = 9;
inline constexpr uint16_t makerCapsVersion = 1;
// The type-4 element: 221, length, OUI, type 4, subtype 1, version 0, the
// capability word, the aggregation density byte.
inline constexpr uint8_t makerType4MinLength = 6;
inline constexpr size_t makerType4CapsAt = 8;
inline constexpr size_t makerType4DensityAt = 10;
inline constexpr uint8_t makerType4Aggregation = 0x02;

inline bool makerOuiIs(const uint8_t* e, uint8_t type)
{
    return e && e[0] == vendorElementId && e[2] == makerOui[0] && e[3] == makerOui[1] && e[4] == makerOui[2] &&
           e[5] == type;
}
inline bool makerCapsValid(const uint8_t* e)
{
    return makerOuiIs(e, static_cast<uint8_t>(MakerType::Caps)) && e[1] >= makerCapsMinLength &&
           ByteReader(e + 6, 2).le16() == makerCapsVersion;
}
inline uint8_t makerCapsByte(const uint8_t* e)
{
    return makerCapsValid(e) && e[1] >= makerCapsByteAt - 1 ? e[makerCapsByteAt] : 0;
}
inline uint16_t makerDecompressionSlot(const uint8_t* e)
{
    return makerCapsValid(e) && e[1] >= makerCapsLength ? ByteReader(e + makerSlotAt, 2).le16() : keySlotNone;
}
inline bool makerType4Valid(const uint8_t* e)
{
    return makerOuiIs(e, static_cast<uint8_t>(MakerType::Type4)) && e[1] >= makerType4MinLength && e[6] == 1 &&
           e[7] == 0;
}
inline uint8_t makerType4Caps(const uint8_t* e)
{
    return makerType4Valid(e) && e[1] >= makerType4CapsAt - 1 ? e[makerType4CapsAt] : 0;
}
inline uint8_t makerType4Density(const uint8_t* e)
{
    return makerType4Valid(e) && e[1] >= makerType4DensityAt - 1 ? e[makerType4DensityAt] : 0;
}
// The own capability element with a new byte and slot: length 9 when any bit
// is set, else 0 (no element).
inline void makerCapsWrite(SIB& own, uint8_t caps, uint16_t slot)
{
    own.makerCaps = caps;
    uint8_t* e = own.makerCapIe;
    e[0] = vendorElementId;
    e[1] = caps ? makerCapsLength : 0;
    e[2] = makerOui[0];
    e[3] = makerOui[1];
    e[4] = makerOui[2];
    e[5] = static_cast<uint8_t>(MakerType::Caps);
    e[6] = static_cast<uint8_t>(makerCapsVersion);
    e[7] = 0;
    e[makerCapsByteAt] = caps;
    e[makerSlotAt] = static_cast<uint8_t>(slot);
    e[makerSlotAt + 1] = static_cast<uint8_t>(slot >> 8);
}

inline bool wlanModeIs5GHz(Flags<ChanFlag> mode) { return mode == chan::Mode11a || mode == chan::Mode11na; }
inline bool wlanModeIsOfdm2GHz(Flags<ChanFlag> mode)
{
    return mode == chan::Mode11g || mode == chan::Mode11ng || mode == chan::ModeKelvo11g;
}

// Common thread. The descriptor of the BSS the station joined or started.
BSSDESCR* assocCurrentBss(WLAN_DEV_INFO& adapter);

} // namespace zel
