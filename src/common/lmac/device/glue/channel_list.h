#pragma once
// The glue's own channel lists, built from the HAL channel summaries the device
// reports whenever it builds its channel list (attach, country change), and the
// accessors the station reads them with.
//
// The device rebuilds under its lock; the accessors read without one, from any
// driver thread. A replaced list is unpublished before it is freed, so a reader
// sees either list whole.

#include <cstdint>

#include "wlan/channel/channel.h"

namespace zel {

struct DevGlueHandle;
struct WLAN_CHANNEL;
struct HalChannelSummary;

inline constexpr unsigned glueModeIndices = 8;

struct GlueChannel {
    uint16_t frequency;    // MHz
    uint32_t modes;        // chanmode bits of every HAL record of this frequency
    uint32_t activeModes;  // the modes the channel may be used in actively
    uint8_t maxTxPower[glueModeIndices];  // half dB, by mode index
    uint8_t regLimit[glueModeIndices];    // half dB, by mode index
};

// A count, the entries and room for `capacity` of them, in one allocation.
struct GlueChannelList {
    uint16_t count;
    uint16_t capacity;
    GlueChannel* entries;
};

// Country code of the debug country: the list it brings becomes the saved list.
inline constexpr uint16_t glueDebugCountry = 0x1ff;

// Replaces the current list (and, on a first list or the debug country, the saved
// one) and recomputes the band flags and mode unions. False when an allocation
// failed: the flags are reset and the accessors find no channels.
bool glueChannelListBuild(DevGlueHandle& glue, const HalChannelSummary* channels, uint32_t count,
                          uint16_t countryCode);
// Frees both lists; at detach.
void glueChannelListsFree(DevGlueHandle& glue);

WlanModes glueWirelessModesGet(DevGlueHandle* glue);
WlanModes glueWirelessModes2Get(DevGlueHandle* glue);
// The mode bits, or the active-mode bits without the no-active-use mark, of the
// current entry of that frequency; 0 when there is none.
uint32_t chanListModesGet(DevGlueHandle* glue, uint16_t frequency);
uint32_t chanListModes2Get(DevGlueHandle* glue, uint16_t frequency);
// Copies the entry's power arrays into the station channel; 0, or -1 when absent.
int chanListPowersCopy(DevGlueHandle* glue, WLAN_CHANNEL* channel);
// The channel's maximum transmit power in dBm.
uint32_t chanMaxPowerGet(WLAN_CHANNEL* channel);
uint8_t chanListBandFlagGet(DevGlueHandle* glue, Flags<ChanFlag> stationFlags);
uint8_t chanListBandModes2Get(DevGlueHandle* glue, Flags<ChanFlag> stationFlags);
// 0 the 5 GHz highest frequency, 1 its lowest, 2 the 2.4 GHz highest, 3 its lowest.
uint16_t chanEdgeFlagGet(DevGlueHandle* glue, uint32_t which);
uint8_t byteBit4Get(DevGlueHandle* glue, uint8_t value);

} // namespace zel
