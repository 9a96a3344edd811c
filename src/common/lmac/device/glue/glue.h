#pragma once
// The station side's handle on one device object, and the call-down wrappers the
// adapter core uses. Every routine here runs at PASSIVE_LEVEL on a thread that may
// wait: each is a WMI exchange with the target.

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

inline uint32_t devHasCapability(DevGlueHandle* glue, DevCapability capability)
{
    return devHasCapability(glue, static_cast<uint32_t>(capability));
}

} // namespace zel
