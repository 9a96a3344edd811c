#pragma once
// The translations between the station's and the HAL's descriptions of channels
// and wireless modes. Pure functions of their arguments; any IRQL.
//
// The station numbers wireless modes one way (WlanModes: wModeSelect, NetBand and
// the glue's mode unions), the HAL another, and the glue's channel list keeps a
// third set of per-channel mode bits. The two directions are separate tables: they
// are not inverses for the double-rate modes.

#include <cstdint>

#include "common/lmac/hal/regdomain/channel.h"
#include "wlan/channel/channel.h"
#include "wlan/channel/channel_width.h"

namespace zel {

// Station channel flags (WLAN_CHANNEL) the glue reads.
namespace stachan {
inline constexpr uint32_t Kind = 0x83700;  // the bits that say which kind of channel
inline constexpr uint32_t Cck2GHz = 0x1200;
inline constexpr uint32_t Ofdm2GHz = 0x1400;
inline constexpr uint32_t OfdmDouble2GHz = 0x1500;
inline constexpr uint32_t Ofdm5GHz = 0x2400;
inline constexpr uint32_t OfdmDouble5GHz = 0x2500;
inline constexpr uint32_t Ht2GHz = 0x81400;
inline constexpr uint32_t Ht5GHz = 0x82400;
inline constexpr uint32_t Band2GHz = 0x1000;
inline constexpr uint32_t Band5GHz = 0x2000;
inline constexpr uint32_t Cck = 0x200;
inline constexpr uint32_t ExtendedRange = 0x800;
inline constexpr uint32_t HalfRate = 0x10000;
inline constexpr uint32_t QuarterRate = 0x20000;
inline constexpr uint32_t Width40 = 0x100000;
} // namespace stachan

// Per-channel mode bits of the glue's channel list.
namespace chanmode {
inline constexpr uint32_t A = 0x1;
inline constexpr uint32_t B = 0x2;
inline constexpr uint32_t G = 0x4;
inline constexpr uint32_t DoubleRate5 = 0x8;
inline constexpr uint32_t DoubleRate2 = 0x10;
inline constexpr uint32_t DoubleRate5Static = 0x20;
inline constexpr uint32_t NgHt20 = 0x40;
inline constexpr uint32_t NaHt20 = 0x80;
inline constexpr uint32_t NgHt40Above = 0x100;
inline constexpr uint32_t NgHt40Below = 0x200;
inline constexpr uint32_t NaHt40Above = 0x400;
inline constexpr uint32_t NaHt40Below = 0x800;
inline constexpr uint32_t Passive = 0x1000;
inline constexpr uint32_t NoActiveUse = 0x2000;  // in active-mode bits: HAL private flag 0x20
inline constexpr uint32_t HalfRate = 0x4000;
inline constexpr uint32_t QuarterRate = 0x8000;
} // namespace chanmode

// Station modes to HAL mode bits; unknown station bits are dropped.
HalModes staModesToHalModes(WlanModes stationModes);
// A wModeSelect or NetBand set with the HT20 mode added to each HT40 mode it names.
WlanModes staModesWithHt20(WlanModes stationModes);
// Channel-list mode bits to station modes.
WlanModes halModesToStaModes(uint32_t channelModes);
// HAL channel flags to channel-list mode bits; 0 for a kind the list does not know.
uint32_t chanModeBits(uint32_t halFlags);
// Mode index of the per-mode power arrays, from HAL or from station channel flags.
uint32_t chanModeIndex(uint32_t halFlags);
uint32_t staChanModeIndex(uint32_t stationFlags);
// Station channel flags to HAL channel flags; the extension channel's side only
// matters for HT channels. 0 for an unknown kind.
uint32_t chanFlagsToHal(uint32_t stationFlags, ExtChannelOffset extension);

// True on an 11ng or 11na channel.
inline bool staChanIsHt(uint32_t stationFlags)
{
    const uint32_t kind = stationFlags & stachan::Kind;
    return kind == stachan::Ht2GHz || kind == stachan::Ht5GHz;
}

} // namespace zel
