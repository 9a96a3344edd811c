#pragma once
// The station side's handle on one device object, and the call-down wrappers the
// adapter core uses. Every routine here runs at PASSIVE_LEVEL on a thread that may
// wait: each is a WMI exchange with the target.

#include <cstddef>
#include <cstdint>
#include <span>

namespace zel {

struct WLAN_DEV_INFO;
struct OS_DEV_INFO;
struct DevGlueHandle;
struct WLAN_CHANNEL;

// Device identifier handed to the device layer at attach.
inline constexpr uint16_t zelDeviceId = 0x0023;

// Capability queries of devHasCapability.
enum class DevCapability : uint32_t {
    Ht = 7,
    ShortGi20 = 8,
    RxStbcStreams = 11,
    TxStbc = 12,
    WepTkipAggregation = 14,
};

// The device's current country as devGetCurrentCountry returns it.
struct DevCountry {
    uint8_t bytes[12];
    static constexpr size_t recordOffset = 8;  // the 4-byte record the adapter keeps
    static constexpr size_t setFlagOffset = 9; // non-zero when a country is set
};

// Creates the glue handle, attaches the device object and the HAL and connects
// the host-target services; null when any step fails.
DevGlueHandle* glueAttach(uint16_t devId, uint32_t flags, WLAN_DEV_INFO* adapter, OS_DEV_INFO* osInfo);
// Detaches and frees the device object and the glue handle.
void devDetach(DevGlueHandle* glue);
// The union of the station-side wireless-mode bits the hardware's channels allow.
uint16_t glueWirelessModesGet(DevGlueHandle* glue);

uint32_t devCountryIsSet(DevGlueHandle* glue);
uint16_t devSetCountry(DevGlueHandle* glue, const char* country, uint32_t flags);
void devGetCurrentCountry(DevGlueHandle* glue, DevCountry& out);
uint32_t devHasCapability(DevGlueHandle* glue, uint32_t queryId);
void devTxTunableSet(DevGlueHandle* glue, uint8_t protectionMode, uint32_t protectionType);
void devSwRadioOffSet(DevGlueHandle* glue, uint32_t value);

// The receive-filter requests: promiscuous (flag 2) and the directed-frame request
// the device turns into its filter flag 8. Each re-applies the receive filter.
void devRxFilterFlag2Set(DevGlueHandle* glue);
void devRxFilterFlag2Clear(DevGlueHandle* glue);
void devRxFilterFlag8Clear(DevGlueHandle* glue);

// The wake-on-wireless event mask (0: no wake-on-wireless) and the reason of the
// last wake-up.
void devWowEventsSet(DevGlueHandle* glue, uint32_t events);
uint32_t devWowEventsGet(DevGlueHandle* glue);
uint32_t devWowWakeReasonGet(DevGlueHandle* glue);

// Call-down wrappers the USB layer's recovery uses. PASSIVE_LEVEL.
// Runs the device's periodic work (calibration, the push-button input).
void devPeriodicPoll(DevGlueHandle* glue);
// Empties the device's transmit queues.
void devTxFlush(DevGlueHandle* glue);
// The target was lost: the device stops trusting its records of the target; 0.
int devMarkTargetReset(DevGlueHandle* glue);
// 0 or -1.
int devSuspend(DevGlueHandle* glue);
// Opens the device on the channel; 0 or -1.
int devOpen(DevGlueHandle* glue, WLAN_CHANNEL* channel);

// Copies the device's counters into the own node's statistics block.
void devStatsCopy(DevGlueHandle* glue);

// The device's channel list as the station reads it to build its own. Common thread.
inline constexpr size_t halChannelPowerModes = 8;
struct HAL_CHANNEL {
    uint16_t frequency;     // MHz
    uint16_t privFlags;     // the device's mode bits of the channel
    uint16_t altPrivFlags;  // the mode bits the regulatory choice keeps active
    uint8_t maxTxPower[halChannelPowerModes];  // half-dB, per mode index
    uint8_t regLimit[halChannelPowerModes];    // half-dB, per mode index
};
// The channel list kept in the glue handle; empty while the device has none.
std::span<const HAL_CHANNEL> glueChanListGet(DevGlueHandle* glue);
// The station's wireless-mode bits of a channel's device mode bits.
uint16_t halModesToStaModes(uint16_t halFlags);
// A band edge in MHz: 3 and 2 the 2.4 GHz low and high edge, 1 and 0 the 5 GHz ones.
uint16_t chanEdgeFlagGet(DevGlueHandle* glue, uint32_t edge);
// Copies the device's two power arrays of the channel's frequency; -1 when absent.
int chanListPowersCopy(DevGlueHandle* glue, WLAN_CHANNEL& channel);
// The channel's maximum transmit power in dBm for its mode.
int32_t chanMaxPowerGet(const WLAN_CHANNEL& channel);
// Non-zero when the band of the channel flags carries the regulatory
// (spectrum-management) mark, respectively has a channel usable in the second
// mode mask.
uint8_t chanListBandFlagGet(DevGlueHandle* glue, uint32_t channelFlags);
uint8_t chanListBandModes2Get(DevGlueHandle* glue, uint32_t channelFlags);

// Device nodes of the station's nodes. Common thread.
struct SIB;
struct DevNodeHandle;
DevNodeHandle* devNodeAttach(DevGlueHandle* glue, uint32_t vap, SIB* node);
void devNodeDetach(DevGlueHandle* glue, DevNodeHandle* handle);
// Pushes the node's legacy rate set and MCS sets to its device node.
void devNodeRateSetUpdate(DevGlueHandle* glue, SIB* node);
// Passes the node's maximum A-MPDU length and start spacing to the device.
void devTxAddbaParamsSet(DevGlueHandle* glue, SIB* node);
// Slot time on an 11g or 11ng home channel: 9 us with the flag, else 20 us.
void devUpdateSlot(DevGlueHandle* glue, uint32_t shortSlot);
// The transmit power limit (half-dB) and the Power Constraint (dB).
int devTxPowerLimitSet(DevGlueHandle* glue, uint32_t limitHalfDb, uint32_t constraintDb);
// The transmit-rate word and rate tries of the interface's mode.
int devVapConfig(DevGlueHandle* glue, uint32_t vap, uint32_t rateWord, uint32_t rateTries);
// A device configuration value (1 transmit chain mask, 2 receive chain mask); 0 or -1.
int devGetConfigParam(DevGlueHandle* glue, uint32_t id, void* out);

inline uint32_t devHasCapability(DevGlueHandle* glue, DevCapability capability)
{
    return devHasCapability(glue, static_cast<uint32_t>(capability));
}

} // namespace zel
