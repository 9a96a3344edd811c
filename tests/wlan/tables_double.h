#pragma once
// The world around the station's tables as their cases see it: memory that counts
// and can fail, a clock the case sets, and a device whose channel list and answers
// the case gives. Each routine records what the tables asked of it.

#include <cstdint>
#include <vector>

#include "common/lmac/device/glue/channel_list.h"
#include "common/lmac/device/glue/glue.h"
#include "ndis/adapter.h"

namespace zel::test {

struct TablesWorld {
    uint32_t nowMs = 1000;
    uint32_t failAllocationsFrom = UINT32_MAX;  // allocations numbered from 0
    uint32_t failNext = 0;                      // the next n allocations fail
    uint32_t allocations = 0;
    int32_t liveAllocations = 0;
    WlanModes wirelessModes = WlanModes::fromBits(0xffff);
    uint16_t edges[4] = {5825, 5170, 2484, 2412};  // 5 GHz high, low; 2.4 GHz high, low
    bool deviceNodesFail = false;
    int deviceNodes = 0;  // attached and not detached
    int chainsFreed = 0;
    int keyReleases = 0;
    std::vector<uint32_t> slotCalls;
    std::vector<std::pair<int16_t, uint32_t>> powerLimits;
    uint32_t maxPowerDbm = 20;
    uint8_t bandFlag = 0;
    uint8_t bandModes2 = 0;
    bool countrySet = false;
    BSSDESCR* current = nullptr;  // the current descriptor
};

extern TablesWorld world;

// An adapter with a glue handle whose device channel list the case fills.
struct TablesAdapter {
    WLAN_DEV_INFO adapter{};
    DevGlueHandle glue{};
    GlueChannelList deviceList{};
    GlueChannel deviceChannels[64]{};

    TablesAdapter();
    ~TablesAdapter();
    // Appends a device channel with the device's mode bits (active ones the same).
    void deviceChannel(uint16_t frequency, uint32_t modes, uint32_t activeModes);
};

} // namespace zel::test
