#pragma once
// The station, device and transport as the OID cases see them, played by the test:
// each routine the cases call records the call and answers what the test set.
// The scan-list record the driver only points at is defined here with the fields
// the cases read.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ndis/adapter.h"
#include "ndis/request/oid_request.h"
#include "wlan/node/node_stats.h"
#include "wlan/channel/channel.h"
#include "wlan/node/sib.h"
#include "wlan/scan/bss_descr.h"

namespace zel {

struct SCAN_LIST {
    int agedCount = 0;
    uint32_t maxAgeSec = 0;
    bool withBssid = false;
};

} // namespace zel

namespace zel::test {

// Gives the descriptor an HT Capabilities element with that capability word, or none.
void setHtCapInfo(BSSDESCR& bss, std::optional<uint16_t> capInfo);

struct PowerCall {
    uint32_t source;
    uint32_t value;
    bool operator==(const PowerCall&) const = default;
};

// Everything the double records and answers. Reset by each fixture.
struct Neighbours {
    // Station power management.
    Status powerSetResult = Status::Done;
    std::vector<PowerCall> powerCalls;
    int patternResult = 0;
    std::vector<uint8_t> lastPattern;
    std::vector<uint8_t> lastMask;
    int patternCalls = 0;

    // Device.
    int rxFlag2Set = 0;
    int rxFlag2Clear = 0;
    int rxFlag8Clear = 0;
    uint32_t wowEvents = 0;
    uint32_t wakeReason = 0;
    int statsCopies = 0;
    int htcRestarts = 0;

    // Transport and timers.
    int recoveryStopResult = 0;
    int recoveryStartResult = 0;
    int recoveryStops = 0;
    int recoveryStarts = 0;
    int preDownloads = 0;
    int downloadResult = 0;
    size_t downloadLength = 0;
    uint32_t downloadAddress = 0;
    uint32_t resumeMarkerDuringDownload = 0;
    uint16_t deviceRelease = 0;
    int timerSetResult = 0;
    OS_TIMER* timerArmed = nullptr;
    uint32_t timerMs = 0;
    void* timerArg = nullptr;
    int d3Completions = 0;
    uint64_t sleptMicroseconds = 0;

    // Connection services and the station.
    SCAN_LIST* scanList = nullptr;
    std::optional<SSID_LIST> savedProfile;
    SIB* peer = nullptr;  // what wlanSibFind finds
    std::vector<std::string> calls;  // the order of the transitions' steps

    // Families the frame hands requests on to.
    NDIS_OID familyOid = 0;
    bool familyThroughPrivate = false;
    std::string family;
};

extern Neighbours neighbours;

} // namespace zel::test
