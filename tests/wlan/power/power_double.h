#pragma once
// The world around power management as its cases see it: a device that records
// the power states it is put into, the frame senders and the adapter-core routines
// that power changes call, and the two USB locks, which record every take and
// report a second take of a lock already held (a real one would wait 20 s).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ndis/adapter.h"
#include "wlan/node/sib.h"
#include "wlan/power/power.h"

namespace zel::test {

struct PowerWorld {
    WLAN_DEV_INFO* adapter = nullptr;
    std::vector<std::string> calls;  // what the station asked of the device and the core
    std::vector<std::string> locks;  // "+usb", "+ps", "-ps", "-usb" in order
    int lockReentries = 0;
    bool usbHeld = false;
    bool psHeld = false;

    // Answers.
    int deviceStateResult = 0;
    uint32_t swRadio = 1;
    uint32_t hwRadio = 1;
    Status mgtFrameResult = Status::Pending;
    uint32_t coexState = 0;
    uint32_t wowEvents = 0;
    uint32_t wowEnableResult = 0;
    int fromDixResult = 0;
    uint32_t nowMs = 1000;
    uint64_t beaconTsf = 0;
    uint64_t beaconCount = 0;
    uint64_t beaconCountAfterRefresh = 0;
    bool refreshChangesCount = false;
    uint32_t levelThreeDuringRefresh = 0;
};

extern PowerWorld world;

// An associated station (own node authenticated, associated, joined) in an
// infrastructure BSS, with the power sources at their start-up values and power
// save configured.
struct PowerStation {
    std::unique_ptr<WLAN_DEV_INFO> adapter = std::make_unique<WLAN_DEV_INFO>();
    std::unique_ptr<OS_DEV_INFO> os = std::make_unique<OS_DEV_INFO>();
    std::unique_ptr<SIB> own = std::make_unique<SIB>();
    std::unique_ptr<BSS_CONTEXT> bss;

    PowerStation();
    ~PowerStation();
    WLAN_DEV_INFO& a() { return *adapter; }
    POWER_INFO& power() { return adapter->power; }
    uint32_t sourceValue(PowerSource s) const { return adapter->powerPresets.values[static_cast<uint32_t>(s) - 1]; }
    void disassociate() { own->flags = {}; }
};

} // namespace zel::test
