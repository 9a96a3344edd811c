#pragma once
// Station power management.

#include <cstdint>
#include <span>

namespace zel {

struct WLAN_DEV_INFO;

// Result of powerSendRequest that holds a data frame back.
inline constexpr int powerSendHold = 21;

// Send thread. 0 when a data frame may go now, 21 when it must wait.
int powerSendRequest(WLAN_DEV_INFO& adapter);

// Who asks powerSet for a power state.
enum class PowerSource : uint32_t {
    Level = 0,      // power-level votes: OIDs, joins, station start, short hardware work
    Hibernate = 1,  // the device power state NDIS sets
};

// Votes of the power-level source: each level is held while its count is non-zero.
enum class PowerLevel : uint32_t {
    SET_PWR_TO_1 = 0,
    REDUCE_PWR_FROM_1 = 1,
    SET_PWR_TO_2 = 2,
    REDUCE_PWR_FROM_2 = 3,
    SET_PWR_TO_3 = 4,
    REDUCE_PWR_FROM_3 = 5,
};

// Requests of the other sources.
enum class PowerSourceValue : uint32_t { ENABLE = 0, ENABLED = 1, DISABLE = 2, DISABLED = 3 };

// Completion of a powerSet whose frame was still in flight.
using PowerChangeDone = void (*)(WLAN_DEV_INFO& adapter, int status, uint32_t value);

// Result of powerSet when the request is refused.
inline constexpr int powerRefused = 14;

// Common thread; takes the power lock (usbLock), so it may wait. 0 done, 23
// pending (the completion follows), otherwise refused or failed.
int powerSet(WLAN_DEV_INFO& adapter, uint32_t source, uint32_t value, uint32_t sendFlag, PowerChangeDone completion);

// False while the radio sleeps: in full sleep and off, and between beacons once
// the access point has been told. Any thread; reads without the lock.
bool powerIsAwake(const WLAN_DEV_INFO& adapter);

// Common thread, from station start and after an association: the sleep and
// awake times of the configured profile, and no fake or forced sleep.
void powerInitialization(WLAN_DEV_INFO& adapter);
// Common thread, every 100 ms from the poll timer. Both take the power lock.
void powerMgtPoll(WLAN_DEV_INFO& adapter);
void powerBeaconCheck(WLAN_DEV_INFO& adapter);
// Common thread. Keeps the radio awake until the next beacon of the BSS; the
// powerSet status.
int powerWakeForBeacon(WLAN_DEV_INFO& adapter);
// Common thread, after a chip reset: the reset dropped any power-save frame.
void powerHwResetNotify(WLAN_DEV_INFO& adapter);

// Common thread. The device's wake-up patterns; 0, or -1 when refused.
int powerAddWakeUpPattern(WLAN_DEV_INFO& adapter, std::span<const uint8_t> pattern, std::span<const uint8_t> mask,
                          uint32_t enable);
int powerRemoveWakeUpPattern(WLAN_DEV_INFO& adapter, std::span<const uint8_t> pattern, std::span<const uint8_t> mask);

// Common thread. The traffic indication of a received beacon.
void powerTimIndication(WLAN_DEV_INFO& adapter, uint32_t ownBit, uint32_t group);
// Sends a PS-Poll to the access point.
void powerSendPsPoll(WLAN_DEV_INFO& adapter);
// The listen interval, in TU like the beacon interval.
uint32_t powerListenInterval(const WLAN_DEV_INFO& adapter);

} // namespace zel
