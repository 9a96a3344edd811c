#pragma once
// The station's power block: the one power mode derived from every request, the
// power-save state agreed with the access point, the held power-save frame, the
// level-vote counts and what the periodic power poll and beacon check keep.
//
// Guarded by the adapter's power lock (usbLock); heldPsFrame and pendingSleepSend
// also by the power-save frame lock (psUsbLock), which is taken after the power
// lock when both are held. powerIsAwake reads powerMode and psState unlocked.

#include <cstdint>

#include "base/status.h"

namespace zel {

struct WLAN_DEV_INFO;
struct NBUF_DESC;

// The station's power mode.
enum class PowerMode : uint32_t {
    D0 = 0,  // awake
    D1 = 1,  // power save: the device sleeps between beacons
    D2 = 2,  // full sleep
    D3 = 3,  // off
};

// What the access point has been told of the station's power state.
enum class PsState : uint32_t {
    AWAKE = 0,
    PENDING_SLEEP = 1,           // a Null frame with the power-management bit is in flight
    SLEEP = 2,                   // ... and was acknowledged
    PENDING_BLOCKING_SLEEP = 3,  // the same for a fake sleep (background scan)
    BLOCKING_SLEEP = 4,
    WAKE_UP = 5,                 // a coexistence fake sleep
};

// Completion of a powerSet whose power-save frame was still in flight: the final
// status and whether the station is awake now.
using PowerChangeDone = void (*)(WLAN_DEV_INFO& adapter, Status status, uint32_t awake);

// One of the three power levels: its last request and the requests held.
struct PowerLevelVote {
    uint32_t state;
    uint32_t count;
};
inline constexpr uint32_t powerLevels = 3;

// The receive-chain (spatial-multiplexing) power save, shared with its tick.
struct RxChainPowerSave {
    uint8_t tracking;
    uint8_t first;        // the next tick starts a tracking period
    uint32_t countdown;   // ticks left in the period
    uint32_t frameCount;  // frames seen in the period
    uint32_t state;       // RxChainState
    uint8_t savedRxChainSelect;
    uint8_t savedRxChainSelectLegacy;
};

enum class RxChainState : uint32_t {
    EnterRequested = 0,
    OneChain = 1,
    LeaveRequested = 2,
    AllChains = 3,
};

struct POWER_INFO {
    PowerMode powerMode;
    PsState psState;
    NBUF_DESC* heldPsFrame;  // the one Null-data or PS-Poll frame in flight
    uint32_t psFrameTime;    // up-time when it was handed down
    PowerChangeDone pendingCompletion;
    uint8_t psWithAp;  // the access point knows the station sleeps
    PowerLevelVote levels[powerLevels];
    uint32_t beaconIntervalTu;
    uint32_t tuCounter;
    uint64_t savedBeaconCount;  // the own node's beacon count at the last check
    uint32_t lastBeaconCheck;   // up-time
    uint8_t beaconWakeHeld;     // powerWakeForBeacon holds a level-1 request
    uint8_t mcastPending;       // the last TIM announced group traffic
    uint8_t psPollEnable;
    uint32_t pendingSleepSend;  // a Null frame waits for the hardware queues to drain
    uint32_t inactivityReload;  // 100 ms ticks without traffic before the poll sleeps
    uint32_t inactivityLeft;
    RxChainPowerSave rxChain;
};

} // namespace zel
