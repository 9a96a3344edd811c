#pragma once
// A BSS context: the BSS the station is in (and one for a further virtual
// interface), with the rates, MCS sets and WMM parameters it uses and advertises.
// Common thread; no lock.

#include <cstdint>

#include "wlan/data/tx_queue.h"
#include "wlan/rates/rate_set.h"
#include "wlan/rates/rate_tables.h"

namespace zel {

struct WLAN_DEV_INFO;

// {ACI/ACM/AIFSN, ECWmin/ECWmax, TXOP} of one access category.
struct WMM_AC_RECORD {
    uint8_t aciAifsn;
    uint8_t ecw;
    uint16_t txop;
};

// The QoS information byte (its low nibble the parameter-set count), a reserved
// byte and the AC records in ACI order BE, BK, VI, VO.
struct WMM_PARAM_BLOCK {
    uint8_t qosInfo;
    uint8_t reserved;
    WMM_AC_RECORD ac[acCount];
};

// What the transmit path keeps per access category.
struct AC_TRAFFIC {
    uint32_t admitted;  // cleared when WMM is on
    uint32_t words[3];
};

inline constexpr uint32_t bssAidBitmapBytes = 251;
inline constexpr uint32_t bssAidMax = 2007;

struct BSS_CONTEXT {
    WLAN_DEV_INFO* adapter;
    uint8_t bssid[6];
    WLAN_RATE_TABLE* rateTable;
    RateTableIndex tableIndex;
    RATE_SET rateSet;
    uint8_t currentRate;  // row of the current (fixed or start) rate
    uint8_t firstRow;     // the first row the BSS uses
    uint8_t qzMinimum;    // the Qz minimum rate is 1 Mbit/s in 5 GHz
    WMM_PARAM_BLOCK wmm;
    WMM_PARAM_BLOCK wmm2;
    WMM_PARAM_BLOCK maker;  // advertised in the maker parameters element
    McsSet supportedMcs;
    McsSet basicMcs;
    uint32_t qzFrameLimit;
    AC_TRAFFIC acTraffic[acCount];
    BSS_TX_QUEUES txQueues;

    uint32_t slot;           // the adapter-table entry of the adapter
    uint32_t smeRegistered;  // the MLME has callbacks to report to
    uint32_t mainContext;    // 1 for the adapter's base BSS

    // As the access point of a started BSS: the association IDs handed out, bit
    // n of byte k for ID 8k + n (ID 0 is never handed out), and how many.
    uint8_t aidBitmap[bssAidBitmapBytes];
    uint32_t stationCount;
    uint8_t rateRefresh;  // re-apply the rate table when the count crosses 1 and 2
};

} // namespace zel
