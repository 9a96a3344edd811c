#pragma once
// The Cisco client extensions' context: everything the CCX client keeps for one
// adapter, owned by WLAN_DEV_INFO::pCcxInfo from ccxAttach to ccxDetach.
//
// No lock guards it. The common thread (timer, OIDs, MLME callbacks), the receive
// tasklet (IAPP and the measurement samplers) and the transmit completion each run
// their own entries one at a time; the fields each of them shares say so where
// they are used.

#include <cstdint>

#include "ndis/os/nbuf.h"
#include "ndis/os/os_timer.h"

namespace zel {

struct SIB;
struct CCX_MEAS_REQUEST;

inline constexpr uint8_t ccxVersion = 5;
inline constexpr uint32_t ccxPreferredApMax = 4;
inline constexpr uint32_t ccxFailedApRows = 8;
inline constexpr uint32_t ccxFailedApRowBytes = 24;
inline constexpr uint32_t ccxStatsSnapshotBytes = 80;
inline constexpr uint32_t ccxNoiseBins = 8;
inline constexpr uint32_t ccxMeasCounters = 9;
inline constexpr uint32_t ccxTspecBytes = 56;
inline constexpr uint32_t ccxTsmReportBytes = 34;
inline constexpr uint32_t ccxRateListBytes = 32;
inline constexpr uint32_t ccxSsidElementBytes = 34;

// The beacon measurement's table: room for 62 rows, at most 61 in use.
inline constexpr uint32_t ccxBeaconTableRows = 62;
inline constexpr uint32_t ccxBeaconRowsInUse = 61;
inline constexpr uint32_t ccxBeaconIeCopyBytes = 1000;
struct CCX_BEACON_ROW {
    uint8_t phyType;
    int8_t signalDbm;
    uint8_t bssid[6];
    uint32_t parentTsf;
    uint8_t timestamp[8];
    uint16_t beaconInterval;
    uint16_t capability;
    uint8_t channel;
    uint32_t ieLength;
    uint8_t* ieCopy;  // ccxBeaconIeCopyBytes, owned by the row
};

// The frame measurement's table, rows in the report's format.
inline constexpr uint32_t ccxFrameTableRows = 104;
struct CCX_FRAME_ROW {
    uint8_t transmitter[6];
    uint8_t bssid[6];
    int8_t signalDbm;
    uint8_t frameCount;  // 255 freezes the row
};
static_assert(sizeof(CCX_FRAME_ROW) == 14);

// A list of rates split by modulation: a count and the rate bytes.
struct CcxRateList {
    uint8_t count;
    uint8_t rates[ccxRateListBytes];
};

// The device's MIB cycle-count record as the measurements keep it.
struct CcxMibCounts {
    uint32_t txBusy;
    uint32_t rxBusy;
    uint32_t mediumBusy;
    uint32_t cycles;
    uint8_t status[2];
};

// A row of the AP list the current AP sent, built from one of its elements.
inline constexpr uint32_t ccxApRowBytes = 26;
inline constexpr uint8_t ccxApThresholdsLength = 6;
struct CcxApRow {
    uint8_t bssid[6];
    uint16_t value8;  // the element's byte 8, widened
    uint8_t band;     // 0: 2.4 GHz BSSs (rate tables 2 and 3), 1: 5 GHz (rate table 0)
    uint8_t value10;
    // The thresholds sub-element as received: id, length, then minimum signal
    // (dBm), two bytes, hysteresis (dB), roam threshold (dBm), beacon-interval
    // limit (100 TU).
    uint8_t thresholds[8];
    // The subnet sub-element as received: id, length, then the same-subnet flag
    // (1 when the AP sent none of five bytes) and four bytes.
    uint8_t subnet[7];
    uint8_t reserved;

    int32_t minSignalDbm() const { return static_cast<int8_t>(thresholds[2]); }
    int32_t hysteresisDb() const { return thresholds[5]; }
    int32_t roamThresholdDbm() const { return static_cast<int8_t>(thresholds[6]); }
    uint32_t beaconLimit() const { return thresholds[7]; }
    uint8_t sameSubnet() const { return subnet[2]; }
};
static_assert(sizeof(CcxApRow) == ccxApRowBytes);

// Bits of profileFlags.
namespace ccxprofile {
inline constexpr uint32_t Element18 = 1u << 1;  // send the CCX element of type 18
inline constexpr uint32_t FrameLog = 1u << 8;   // log frames to the host
} // namespace ccxprofile

struct CCX_INFO {
    uint8_t version;
    uint16_t prevApChannel;
    uint8_t prevApBssid[6];
    uint8_t prevApSsid[ccxSsidElementBytes];
    uint32_t disassocTime;
    uint8_t prevApReported;
    SIB* roamNode;
    uint8_t failedAps[ccxFailedApRows][ccxFailedApRowBytes];
    uint32_t preferredApCount;
    uint8_t preferredAps[ccxPreferredApMax][6];
    CCX_MEAS_REQUEST* activeRequest;
    OS_TIMER measTimer;
    uint8_t cycleCounterRunning;  // the device's MIB cycle counter advances
    uint8_t statsSnapshot[ccxStatsSnapshotBytes];
    uint8_t chanNoise1;
    uint8_t chanNoise2;
    uint8_t countersValid;
    int32_t noiseFloor;
    uint32_t rxAirtime;  // us
    uint32_t ctlFrameCount;
    uint32_t ctlSignalSum;
    uint32_t observation;
    CcxMibCounts mibCounts;
    uint32_t noiseHist[ccxNoiseBins];
    uint32_t pendingDuration;
    uint16_t pendingChannel;
    uint8_t channelChangePending;
    uint8_t waitingForScanOrPower;
    uint8_t offHome;
    uint8_t offHomeFakeSleep;  // offHome was taken in fake sleep rather than with the power vote
    uint8_t scanInterplay;
    uint8_t reportAfterHome;
    uint32_t frameRowCount;
    CCX_FRAME_ROW* frameTable;  // ccxFrameTableRows rows
    uint32_t beaconRowCount;
    CCX_BEACON_ROW* beaconTable;  // ccxBeaconTableRows rows
    uint8_t rxFilterUsers;
    uint32_t keepAliveTime;
    uint8_t linkTestTxAttempts;
    uint16_t linkTestSequence;
    NbufTxContext linkTestTxStatus;  // where the completion of a link-test reply reports
    uint32_t iappRefused;            // IAPP frames refused: malformed, unknown or from a stranger
    uint8_t up6Admitted;
    uint8_t up7Admitted;
    uint8_t up6Requested;
    uint8_t up7Requested;
    uint8_t up6Tspec[ccxTspecBytes];
    uint8_t up7Tspec[ccxTspecBytes];
    uint32_t admittedBudget;
    uint32_t measCounters[ccxMeasCounters];
    uint16_t tsmTicks;
    uint16_t tsmInterval;
    uint8_t roamInProgress;
    uint32_t lastTxTime;
    uint8_t tsmReport[ccxTsmReportBytes];
    uint32_t tsmMediaStart;  // up-time (ms) at which the frame now at the head of the queue became its head
    uint16_t apListCount;
    CcxApRow* apList;
    int32_t roamThreshold;
    uint8_t prevApReason;
    uint16_t assocStatus;
    int8_t locPower;
    uint16_t locSequence;
    uint16_t locBurstsLeft;  // 0xFFFF: unlimited
    uint16_t locInterval;    // s
    uint8_t* locRequest;
    uint32_t locRequestBytes;  // the stored element's size, header included
    uint32_t locNextBurst;     // up-time (ms) before which the next burst waits; 0 = none
    uint32_t profileFlags;  // ccxprofile bits
    uint32_t profileValue;
    CcxRateList assocDsssRates;
    CcxRateList assocCckRates;
    CcxRateList assocOfdmRates;
    uint32_t disconnectTime;
    CcxRateList supportedDsssRates;
    CcxRateList supportedCckRates;
    CcxRateList supportedOfdmRates;
    uint8_t apListReceived;
};

// The adapter's CCX busy bytes, one per kind of measurement.
struct CcxBusy {
    uint8_t beaconMeas;
    uint8_t frameMeas;
    uint8_t noiseHist;
    uint8_t locationBurst;
};

} // namespace zel
