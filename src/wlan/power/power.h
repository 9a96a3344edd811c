#pragma once
// Station power management.

#include <cstdint>
#include <span>

#include "base/status.h"
#include "wlan/power/power_info.h"

namespace zel {

struct WLAN_DEV_INFO;
struct NBUF_DESC;

// Send thread. Done when a data frame may go now, QueueFull when it must wait.
Status powerSendRequest(WLAN_DEV_INFO& adapter);
// Common thread. The gate of every management and action frame: wakes a
// sleeping device and hands the frame to the transmit path, which owns it from
// the call on and frees it itself when it cannot send it. Done, SendFailed (the
// device could not be woken), or the transmit path's refusal.
Status powerFrameTransmit(WLAN_DEV_INFO& adapter, NBUF_DESC* frame);
// Common thread, from the poll. True when the transmit path has hung.
bool powerTransmitHangCheck(WLAN_DEV_INFO& adapter);

// Who asks powerSet for a power state.
enum class PowerSource : uint32_t {
    Level = 0,      // power-level votes: OIDs, joins, station start, short hardware work
    Hibernate = 1,  // the device power state NDIS sets
    Radio = 2,      // radio on and off
    Ac = 3,         // mains (ENABLE) or battery (DISABLE)
    ForceSleep = 4, // the connection poll sleeping between scans
    FakeSleep = 5,  // around background scans
    BtCoexFakeSleep = 6,
    BtCoexForceFakeSleep = 7,
};
inline constexpr uint32_t powerSourceLast = 7;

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

// Common thread; takes the power lock (usbLock), so it may wait, and must not be
// called with it held. 0 done, 23 pending (the completion follows with the final
// status), otherwise refused or failed. The send flag allows the Null-data and
// Deauthentication frames a change would send.
Status powerSet(WLAN_DEV_INFO& adapter, uint32_t source, uint32_t value, uint32_t sendFlag, PowerChangeDone completion);

// Any thread. The own node is authenticated, associated and joined.
bool powerAssociated(const WLAN_DEV_INFO& adapter);
// False while the radio sleeps: in full sleep and off, and between beacons once
// the access point has been told. Any thread; reads without the lock.
bool powerIsAwake(const WLAN_DEV_INFO& adapter);

// Common thread, from station start and after an association: the sleep and
// awake times of the configured profile, and no fake or forced sleep.
void powerInitialization(WLAN_DEV_INFO& adapter);
// Common thread, every 100 ms from the poll timer. The poll puts an idle
// associated station to sleep with the access point; it takes the power lock.
void powerMgtPoll(WLAN_DEV_INFO& adapter);
// Wakes a sleeping station whose beacons stopped; asks powerSet, so no lock may
// be held.
void powerBeaconCheck(WLAN_DEV_INFO& adapter);
// Common thread. Keeps the radio awake until the next beacon of the BSS; the
// powerSet status.
Status powerWakeForBeacon(WLAN_DEV_INFO& adapter);
// Common thread, after a chip reset: the reset dropped any power-save frame.
void powerHwResetNotify(WLAN_DEV_INFO& adapter);

// Common thread. The device's wake-up patterns; 0, or -1 when refused.
int powerAddWakeUpPattern(WLAN_DEV_INFO& adapter, std::span<const uint8_t> pattern, std::span<const uint8_t> mask,
                          uint32_t enable);
int powerRemoveWakeUpPattern(WLAN_DEV_INFO& adapter, std::span<const uint8_t> pattern, std::span<const uint8_t> mask);

// Power-save frames with the access point. Common thread; each takes the
// power-save frame lock, so the power lock may be held but not that one.
// A Null-data frame announcing the power-management bit, when the access point
// does not know it yet: 23 handed down (the completion finishes the change), 0
// nothing to send, 13 a frame already in flight, 2 or 16 on failure.
Status powerSendMgtFrame(WLAN_DEV_INFO& adapter, uint32_t pmBit);
// The same without the comparison; the own node's QoS flag picks QoS Null.
Status powerSendNullData(WLAN_DEV_INFO& adapter, uint32_t pmBit, uint32_t qos);
// Ends a fake sleep whose Null frame has not completed: 16, or the Null frame's status.
Status powerCancelFakeSleep(WLAN_DEV_INFO& adapter);
// Under the power-save frame lock, which the caller holds. True while a held
// Null frame keeps the station from acting; gives the frame up after its time-out.
bool powerNullTimeoutCheck(WLAN_DEV_INFO& adapter);
// Common thread. Beacon filtering while the device sleeps between beacons:
// `deviceState` is the device power state being entered (2 network sleep, 0 awake).
void powerBeaconFilterUpdate(WLAN_DEV_INFO& adapter, uint32_t deviceState);

// Common thread. The traffic indication of a received beacon.
void powerTimIndication(WLAN_DEV_INFO& adapter, uint32_t ownBit, uint32_t group);
// Sends a PS-Poll to the access point: 23 handed down, 13 a frame already in
// flight, 2 no buffer, 16 the hand-down failed. Takes the power-save frame lock.
Status powerSendPsPoll(WLAN_DEV_INFO& adapter);

// The transmit completion, for every frame not held for pairing: finishes the
// power change a Null frame announced. True when the frame was one of the power
// code's own, which the caller must not complete to NDIS. May take the power lock
// and wait up to 30 ms for the target.
bool powerTxIndication(WLAN_DEV_INFO& adapter, uint32_t acknowledged, NBUF_DESC* frame);
// The transmit completion, after every completion: sends a Null frame that
// waited for the hardware queues once they are empty.
void powerCheckPendingSleepSend(WLAN_DEV_INFO& adapter);
// The receive path, for frames of the BSS: traffic keeps the station awake, and
// More Data fetches the rest.
void powerReceiveIndication(WLAN_DEV_INFO& adapter, uint32_t moreData);
// The receive filter, for a group-addressed frame without More Data.
void powerMcastPendingClear(WLAN_DEV_INFO& adapter);
// Any thread. Fills a data-frame header to or from the BSS: infrastructure puts
// the BSSID in address 1 and `address` in address 3, an IBSS the other way round.
void buildDataFrameHeader(WLAN_DEV_INFO& adapter, uint8_t* header, const uint8_t* address, uint8_t subtype);
// Any thread. The listen time of the power profile in ms, which the association
// turns into beacon intervals.
uint32_t powerListenInterval(const WLAN_DEV_INFO& adapter);

} // namespace zel
