#pragma once
// The connection-services context: what the user asked for, which step of the
// connect sequence is outstanding, the scan list a BSS is chosen from, and the
// counters the 100 ms poll drives (counts in poll ticks unless named otherwise).
//
// One zeroed allocation per adapter, made by the station start and freed with
// the station's resources. Common thread only; no lock.

#include <cstdint>

#include "wlan/scan/scan_table.h"
#include "wlan/scan/ssid_list.h"

namespace zel {

struct WLAN_CHANNEL;
struct WLAN_DEV_INFO;

// A row of the dwell table: scans dwell `multiplier` times the base time.
struct CservDwell {
    uint32_t reserved;
    uint32_t multiplier;
};
inline constexpr uint32_t cservDwellSteps = 3;
inline constexpr CservDwell cservDwellTable[cservDwellSteps] = {{0, 1}, {0, 3}, {0, 10}};

// What the user asked for.
enum class CservConnectMode : uint32_t { None = 0, Bssid = 1, Profile = 3 };

// Bits of the operation word: the steps of the connect sequence still to come.
namespace cservop {
inline constexpr uint32_t Scan = 0x01;
inline constexpr uint32_t Join = 0x02;
inline constexpr uint32_t Authenticate = 0x04;
inline constexpr uint32_t Associate = 0x08;
inline constexpr uint32_t Reassociate = 0x10;
} // namespace cservop

inline constexpr uint32_t cservRssiSamples = 16;

// The power request a background scan holds while it is off channel.
enum class BkPowerVote : uint8_t { None = 0, FakeSleep = 1, Awake = 2 };

struct CSERV_INFO {
    CservConnectMode connectMode;
    uint32_t requestLimit;   // requests after which the poll abandons an attempt
    uint32_t requestCount;   // scan, authentication and association requests since the last success
    uint32_t checkPeriod;
    uint32_t checkCountdown;
    uint32_t roamPeriod;
    uint32_t roamCountdown;
    uint32_t scanBudget;     // scanning allowed before the station may sleep between scans
    uint32_t scanBudgetLeft;
    uint32_t sleepTicks;     // one sleep between scans
    uint32_t sleepLeft;
    uint8_t reduceLevel;
    uint32_t bkStepPeriod;
    uint32_t bkStepCountdown;
    uint32_t scanPhase;      // 4 while a background channel waits for the power change
    uint32_t operation;      // cservop bits
    uint32_t bkActive;       // bit 0: a background scan runs
    uint32_t dwellStep;      // into dwellTable
    int16_t bkChannelIndex;
    int16_t bkChannelSteps;
    WLAN_CHANNEL* bkChannel;
    SCAN_CHAN_ORDER* bkChannelOrder;  // owned; the background scan walks it when set
    SCAN_LIST scanList;
    uint32_t bkPassive;
    uint32_t lastScanTime;   // up-time, ms
    SSID_LIST connectSsids;
    uint32_t linkWatchReload;
    uint32_t linkWatchLeft;  // ticks until the OS hears of a disconnection; 0 not running
    uint32_t bmissBeacons[2];
    // A 5 GHz and a 2.4 GHz BSS that carried the adopted country, by BSSID: the
    // list may be pruned or reordered before they are read.
    uint8_t countryBss5[6];
    uint8_t countryBss2[6];
    uint8_t attemptsExhausted;
    uint8_t bkPending;
    uint32_t bkReason;       // 1 periodic, 2 other
    uint8_t seenOnlyScan;
    uint8_t budgetArm;       // the next scan start reloads scanBudgetLeft
    uint8_t sleepVoteHeld;
    uint8_t bkPowerChanged;
    BkPowerVote bkPowerVote;  // which request bkPowerChanged holds
    uint8_t disassocSeen;
    uint32_t lastActivity;   // up-time, ms
    const CservDwell* dwellTable;
    uint32_t dwellTableCount;
    uint8_t scanConfirmMark;
    uint8_t formerBssLost;
    uint8_t pairMode;
    uint32_t joinTxCount;
    uint8_t resetAllowed;    // while set a chip reset also resets the scan counters
    int8_t rssiSamples[cservRssiSamples];
    int32_t shortAverage;    // x 128
    int32_t shortDelta;
    uint32_t sampleCount;
    uint32_t sampleTime;
    uint8_t rssiStable;
    uint8_t beaconFilterOn;
    uint64_t scanRequestTime;  // interrupt time, 100 ns units
    uint8_t ledScanMark;
};

// Common thread, from the station start, on a zeroed context: the settings of a
// fresh start.
void cservInitialize(WLAN_DEV_INFO& adapter);
// Common thread. Restarts the poll's countdowns and forgets the scan attempts
// (the request count and scan budget only while resetAllowed is set).
void cservScanStateReset(WLAN_DEV_INFO& adapter);

} // namespace zel
