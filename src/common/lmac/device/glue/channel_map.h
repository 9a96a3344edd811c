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
uint32_t staChanModeIndex(Flags<ChanFlag> stationFlags);
// Station channel flags to HAL channel flags; the extension channel's side only
// matters for HT channels. 0 for an unknown kind.
uint32_t chanFlagsToHal(Flags<ChanFlag> stationFlags, ExtChannelOffset extension);

// True on an 11ng or 11na channel.
inline bool staChanIsHt(Flags<ChanFlag> stationFlags)
{
    const Flags<ChanFlag> kind = wlanChanMode(stationFlags);
    return kind == chan::Mode11ng || kind == chan::Mode11na;
}

} // namespace zel
