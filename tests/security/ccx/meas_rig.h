#pragma once
// The world around the radio-measurement engine and its collectors: memory, the
// clock, the CCX timer, the TSF, the channel list, the station's association
// and power changes, connection services' scan, the device's counters and the
// frames the engine sends. One adapter with three 2.4 GHz channels and one 5
// GHz channel, associated on channel 1. Free of any test framework, so that the
// fuzz target shares it.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "common/lmac/device/glue/glue.h"
#include "common/lmac/device/stats.h"
#include "ndis/adapter.h"
#include "ndis/os/nbuf.h"
#include "security/ccx/ccx.h"
#include "security/ccx/ccx_info.h"
#include "security/ccx/ccx_station.h"
#include "security/ccx/collectors.h"
#include "security/ccx/measurement.h"
#include "tests/base/reused.h"
#include "wlan/channel/channel.h"
#include "wlan/node/node_stats.h"
#include "wlan/scan/bss_descr.h"
#include "wlan/scan/scan_table.h"

namespace zel::test {

struct SentFrame {
    uint8_t type;
    uint8_t subtype;
    std::vector<uint8_t> destination;
    std::vector<uint8_t> payload;
};

struct MeasWorld {
    int liveAllocations = 0;
    uint32_t allocations = 0;
    uint32_t failAllocationsFrom = UINT32_MAX;
    uint32_t now = 1000;
    uint64_t tsf = 0;

    void* timerArg = nullptr;
    bool timerArmed = false;
    uint32_t timerMs = 0;
    int timerSetResult = 0;

    bool associated = true;
    bool recentTraffic = false;
    uint32_t scanType = 0;
    bool scanExtend = true;
    std::vector<Status> powerResults;  // answers of successive power changes; Done after them
    std::vector<std::pair<uint16_t, uint8_t>> powerChanges;
    std::vector<uint16_t> channelsSet;
    int setChannelFailures = 0;  // the next changes that fail
    bool chanActive = true;

    ZelMibCycleCounts cycles{};  // what every read answers
    uint32_t observation = 0;
    DevChanPhyInfo phy{};
    int rxFilterSets = 0;
    int rxFilterClears = 0;
    int mibClears = 0;
    NODE_STATS ownStats{};
    int probes = 0;

    std::vector<SentFrame> sent;
    std::vector<int16_t> powerLimits;          // what the device was told
    std::vector<std::vector<uint8_t>> frames;  // handed to the power-save gate
    Status frameTransmit = Status::Done;
    int sendResult = 0;  // of the IAPP send
};
extern MeasWorld world;

// An adapter with its channels, current BSS, scan list and CCX context.
struct MeasRig {
    bool setUp();
    void tearDown();
    CCX_INFO& ccx() { return *adapter->pCcxInfo; }
    // Hands a request to the engine as the IAPP receiver does.
    void receive(const std::vector<uint8_t>& payload, const uint8_t* destination = nullptr);
    // Lets the clock run to the armed timer and fires it; false when none is
    // armed.
    bool fireTimer();
    WLAN_CHANNEL* channel(uint16_t number);

    std::unique_ptr<WLAN_DEV_INFO> adapter = std::make_unique<WLAN_DEV_INFO>();
    std::unique_ptr<BSSDESCR> ownBss = std::make_unique<BSSDESCR>();
    Reused<SCAN_LIST> scanList = makeReused<SCAN_LIST>();
    WLAN_CHANNEL channels[4]{};
    WLAN_CHANNEL_LIST channelList{};
    alignas(8) uint8_t ownNode[64]{};
    static constexpr uint8_t own[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
    static constexpr uint8_t ap[6] = {0x00, 0x40, 0x96, 0x11, 0x22, 0x30};
};

// 12-byte request element (id 38) of a channel measurement.
std::vector<uint8_t> measElement(uint16_t token, uint8_t mode, uint8_t type, uint8_t channel, uint8_t scanMode,
                                 uint16_t durationTu);
// 11-byte statistics request element.
std::vector<uint8_t> statsElement(uint16_t token, uint16_t durationTu, uint8_t group);
// The request payload: dialog token, activation delay, offset, then the
// elements.
std::vector<uint8_t> requestPayload(uint16_t dialogToken, uint8_t delay, uint8_t offset,
                                    const std::vector<std::vector<uint8_t>>& elements);

} // namespace zel::test
