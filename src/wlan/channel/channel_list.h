#pragma once
// The station's channel list: either the device's channel list cut down to the
// wireless modes both the configuration and the hardware permit, or the user's
// `clist` text parsed. Only the common thread changes it, so it has no lock.

#include <cstdint>

#include "base/status.h"
#include "wlan/channel/channel.h"

namespace zel {

struct WLAN_DEV_INFO;
struct WLAN_CONFIG;
struct SCAN_LIST;

// The longest user channel list.
inline constexpr uint16_t clistMaxChannels = 100;

// A list with room for `count` channels, none in use; Status::NoMemory when the
// allocation fails (out unchanged).
Status wlanChanListAlloc(WLAN_CHANNEL_LIST*& out, uint32_t count);
// Frees the list and clears the pointer; nothing for none.
void wlanChanListFree(WLAN_CHANNEL_LIST*& list);

// The channels of the device's list usable in `wirelessModes` (with `alternate`,
// the modes the regulatory choice keeps active). Status::Done, Status::NotFound
// when the device has no list or no channel qualifies, Status::NoMemory. On
// failure `out` is left as it was.
Status wlanChanListBuild(WLAN_DEV_INFO& adapter, WLAN_CHANNEL_LIST*& out, WlanModes wirelessModes, bool alternate);
// The same into config.pClist; the caller frees a list held there before.
Status wlanChanListBuild(WLAN_DEV_INFO& adapter, WLAN_CONFIG& config, WlanModes wirelessModes,
                         bool alternate = false);
// Frees config.pClist and clears it.
void wlanChanListFree(WLAN_DEV_INFO& adapter, WLAN_CONFIG& config);

// Parses the user channel list into config.pClist and marks it in force
// (config.clistParsed). Status::Done; Status::NotFound for an empty text;
// Status::Failed for a character outside the syntax or a text that gives no
// channel; Status::NoMemory. The caller then falls back to the device's list.
Status wlanClistParse(WLAN_DEV_INFO& adapter, const char* text, uint32_t length, WLAN_CONFIG& config);

// Marks every channel of the station's list excluded, then takes the flags of the
// same channel in a list built afresh for the enabled modes, which clears the mark.
void wlanChanListRebuild(WLAN_DEV_INFO& adapter);
// Forgets which channels a BSS was heard on.
void wlanChanListClearSeen(WLAN_DEV_INFO& adapter);
// After a scan, under a country of the device's: an independent BSS keeps off the
// 5 GHz bands that carry the regulatory mark, once a country heard in Country
// elements is in force and the configuration does not ignore them.
void wlanChanListFixup(WLAN_DEV_INFO& adapter);

// The least interfered channel of `list` to start a BSS on in `modeFlags`, judged
// by the BSSs of `scanList` on and next to each channel; a random one in a band
// under the regulatory mark; none when every channel is ruled out. `secondList` is
// not consulted. Reads the clock for its draws.
WLAN_CHANNEL* wlanChanSelectQuiet(WLAN_DEV_INFO& adapter, const SCAN_LIST* scanList, WLAN_CHANNEL_LIST* list,
                                  const SCAN_LIST* secondList, Flags<ChanFlag> modeFlags);
// Settles the channel of an independent BSS in `modeFlags` into the adapter's ad
// hoc channel record and, when the station's list has it, into the current
// descriptor: 2457 or 2462 MHz in 2.4 GHz, the 11a channel after the last one a
// BSS of `scanList` uses in 5 GHz. 0, or -1 when the hardware has no such band. A
// user channel list in force keeps its channel (0).
int wlanSelectAdHocChannel(WLAN_DEV_INFO& adapter, const SCAN_LIST* scanList, Flags<ChanFlag> modeFlags);

// The first channel that is not excluded, else the first; none for an empty list.
WLAN_CHANNEL* wlanChanListFirst(WLAN_DEV_INFO& adapter, WLAN_CHANNEL_LIST* list);
// The first channel at or after `index` that is not excluded, or none.
WLAN_CHANNEL* wlanChanListNext(WLAN_CHANNEL_LIST* list, uint32_t index);
// The first channel that is the same channel as {frequency, flags}, or none.
WLAN_CHANNEL* wlanChanListFind(WLAN_DEV_INFO& adapter, WLAN_CHANNEL_LIST* list, Flags<ChanFlag> flags,
                               uint16_t frequency);
// The first channel with that IEEE number, or none.
WLAN_CHANNEL* wlanChanFindByNumber(WLAN_CHANNEL_LIST* list, uint16_t number);

// The channel's maximum transmit power in dBm.
int32_t wlanChanMaxPower(WLAN_DEV_INFO& adapter, const WLAN_CHANNEL& channel);
// Non-zero when the channel's band carries the regulatory mark.
uint8_t wlanChanBandFlagGet(WLAN_DEV_INFO& adapter, const WLAN_CHANNEL& channel);
// True when the current channel may be scanned actively.
bool wlanChanIsActive(WLAN_DEV_INFO& adapter);
// True while the debug country (letters D and B) is in force: channel rules that
// would keep a BSS out hold no longer.
bool wlanIsDebugCountry(const WLAN_DEV_INFO& adapter);
// True without a DS Parameter Set element (the whole element, id first) or under
// the debug country; otherwise whether its channel is the home (else current)
// channel's number.
bool wlanDsChanCheck(WLAN_DEV_INFO& adapter, const uint8_t* dsElement, bool useHome);

// The mode flags of a channel of the list.
Flags<ChanFlag> wlanChannelFlags(const WLAN_CHANNEL& channel);
// The channel the station is on; none before the station started.
WLAN_CHANNEL* wlanCurrentChannel(WLAN_DEV_INFO& adapter);

// The channel's frequency (MHz) and noise floor (dBm, negative when measured).
uint16_t wlanChannelFreq(const WLAN_CHANNEL& channel);
int32_t wlanChannelNoiseFloor(const WLAN_CHANNEL& channel);
// The two per-mode power arrays of a channel, half dB, by mode index.
WlanChannelPowers* wlanChannelPowers(WLAN_CHANNEL& channel);

} // namespace zel
