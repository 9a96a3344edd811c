#pragma once
// What the connection-services files share among themselves: the station's link
// state as the connect sequence reads it, the dwell multiplier and the time-outs
// it scales, the power requests and the link watch. Common thread; no lock.

#include <cstdint>

#include "wlan/power/power.h"

namespace zel {

struct WLAN_DEV_INFO;
struct CSERV_INFO;

// A penalised entry scores in full again after this long.
inline constexpr uint32_t cservPenaltyPeriodMs = 8192;
inline constexpr uint32_t cservPollTickMs = 100;
// A join waits this many beacon intervals for the BSS.
inline constexpr uint32_t cservJoinBeacons = 3;
// A background step waits this many ticks beyond its period.
inline constexpr uint32_t cservBkStepSlackTicks = 17;
inline constexpr int32_t cservRssiScale = 128;
inline constexpr uint32_t cservLedConnected = 1;
inline constexpr uint32_t cservFenixPairMode = 0x40;

// Reasons of a background scan (CSERV_INFO::bkReason).
inline constexpr uint32_t cservBkPeriodic = 1;
inline constexpr uint32_t cservBkOther = 2;

// Authentication algorithms.
namespace authalg {
inline constexpr uint16_t Open = 0;
inline constexpr uint16_t SharedKey = 1;
inline constexpr uint16_t NetworkEap = 128;
} // namespace authalg

// Why the station leaves its AP, as the Cisco client records the previous AP.
enum class RoamReason : uint32_t { LinkPoor = 1, LoadBalance = 2, NewBss = 5, BetterAp = 8 };
void cservRoamRecord(WLAN_DEV_INFO& adapter, RoamReason reason);

// The coexistence states in which the radio may not leave its channel.
bool cservBtCoexBusy(WLAN_DEV_INFO& adapter);
// The access point's double-rate mode is in use on the current channel.
bool cservKelvoRateInUse(WLAN_DEV_INFO& adapter);
bool cservSameBssid(const uint8_t* a, const uint8_t* b);

// The own node is authenticated, associated and joined.
bool cservStationAssociated(const WLAN_DEV_INFO& adapter);
// Associated in an infrastructure BSS, or joined in an independent one.
bool cservStationConnected(const WLAN_DEV_INFO& adapter);
// The current BSS is independent (else the configured BSS type says so).
bool cservIndependentBss(const WLAN_DEV_INFO& adapter);

// The dwell multiplier of the current step.
uint32_t cservDwellMultiplier(const CSERV_INFO& cs);
// The authentication and association time-out: longer for a Qz BSS, scaled by
// the dwell multiplier.
uint32_t cservExchangeTimeoutMs(const WLAN_DEV_INFO& adapter);
// The listen interval, in beacon intervals of the current BSS, of the power
// profile's listen time; 0 when the BSS has no beacon interval.
uint16_t cservListenInterval(const WLAN_DEV_INFO& adapter);

// Starts the link watch unless it runs already.
void cservLinkWatchArm(CSERV_INFO& cs);

// powerSet takes the power lock: no caller holds it.
Status cservPowerLevel(WLAN_DEV_INFO& adapter, PowerLevel level);
Status cservPowerSource(WLAN_DEV_INFO& adapter, PowerSource source, PowerSourceValue value, uint32_t sendFlag);
// Gives back the poll's request to sleep between scans, when it holds one.
void cservSleepVoteRelease(WLAN_DEV_INFO& adapter);

// Diagnostic error-log entries while debugMode is set.
namespace cservtag {
inline constexpr uint32_t Association = 0x4F535341;
inline constexpr uint32_t QosAssociation = 0x534F5100;
inline constexpr uint32_t Deauthentication = 0x55414446;
inline constexpr uint32_t LinkLost = 0x53494D42;
} // namespace cservtag
void cservDebugLog(WLAN_DEV_INFO& adapter, const uint8_t* bssid, uint32_t tag);

} // namespace zel

namespace zel {
struct BSSDESCR;
// Makes the entry the current BSS descriptor. The entry keeps its saved
// elements; the copy has none.
void cservCurrentBssSet(WLAN_DEV_INFO& adapter, const BSSDESCR& entry);
} // namespace zel

namespace zel {
// Gives back the power request a background channel took: through the MLME's
// power-save change (the scan confirm), or straight to power management.
void cservBkPowerRelease(WLAN_DEV_INFO& adapter, bool throughMlme);
} // namespace zel
