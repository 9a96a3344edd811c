#pragma once
// A station around the CCX client for its unit tests and fuzz target: an adapter
// joined to a CCX-capable access point, with its scan list, memory, buffers and
// the send, indication and connection-services routines recorded by the case.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ndis/adapter.h"
#include "ndis/os/nbuf.h"
#include "security/ccx/ccx_info.h"
#include "tests/base/reused.h"
#include "wlan/channel/channel.h"
#include "wlan/cserv/cserv_info.h"
#include "wlan/node/sib.h"
#include "wlan/rates/bss_context.h"
#include "wlan/scan/bss_descr.h"
#include "wlan/scan/scan_table.h"

namespace zel::test {

using Bytes = std::vector<uint8_t>;

inline constexpr uint8_t apBssid[6] = {0x00, 0x40, 0x96, 0x00, 0x00, 0x10};
inline constexpr uint8_t stationMac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
inline constexpr uint8_t stranger[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
inline constexpr int32_t homeNoiseFloor = -95;

// What the station's collaborators saw.
struct StationWorld {
    int liveAllocations = 0;
    bool failAllocations = false;
    bool failBuffers = false;
    uint32_t now = 100'000;
    bool connected = true;
    bool txKeyInstalled = false;
    Status sendRequest = Status::Done;
    Status frameTransmit = Status::Done;
    int txResult = 0;
    std::vector<Bytes> dataFrames;   // through txDataFrame, 802.3
    std::vector<Bytes> powerFrames;  // through powerFrameTransmit, 802.11
    std::vector<NBUF_DESC*> lastSent;
    std::vector<Bytes> hostFrames;   // osIndicateRxFrame
    std::vector<Bytes> locationResponses;
    std::vector<std::string> calls;  // connection services, measurements, roam count
    uint8_t bssidMaskBits = 0;       // what ccxBssidMask clears
    Bytes measurementSeen;           // the data the measurement engine was handed
    uint64_t tsf = 0x0102030405060708ull;
};
extern StationWorld world;

// An adapter with its CCX context, connection services and a current BSS that is
// also the first entry of the scan list.
struct StationRig {
    std::unique_ptr<WLAN_DEV_INFO> adapter = std::make_unique<WLAN_DEV_INFO>();
    std::unique_ptr<CCX_INFO> ccx = std::make_unique<CCX_INFO>();
    Reused<CSERV_INFO> cserv = makeReused<CSERV_INFO>();
    std::unique_ptr<BSSDESCR> own = std::make_unique<BSSDESCR>();
    std::unique_ptr<SIB> ownNode = std::make_unique<SIB>();
    std::unique_ptr<BSS_CONTEXT> bssContext = std::make_unique<BSS_CONTEXT>();
    WLAN_CHANNEL home{};

    StationRig();
    ~StationRig();
    void releaseApList();

    WLAN_DEV_INFO& dev() { return *adapter; }
    // A scan-list entry of another BSSID, returned for the case to shape.
    BSSDESCR& addEntry(const uint8_t* bssid, int32_t rssi);
    BSSDESCR& entry(uint32_t i) { return cserv->scanList.entries[i]; }
    // A received 802.3 frame as the hand-off passes it: the Ethernet header with
    // the protocol id in place of the length, the data pointer at the IAPP header.
    struct Received {
        Bytes bytes;
        NBUF_DESC desc{};
        uint8_t* ethernet() { return bytes.data(); }
    };
    std::unique_ptr<Received> iappFrame(const uint8_t* source, const uint8_t* destination, uint8_t type,
                                        uint8_t subtype, const Bytes& payload, uint16_t protocolId = 0,
                                        int lengthAdjust = 0);
};

} // namespace zel::test
