#pragma once
// The station side's handle on one device object, and the call-down wrappers
// through which the station layer and the adapter core reach the device.
//
// A wrapper takes the glue handle, replaces it by the device handle, turns station
// values (nodes, capability and cipher ids, channels, booleans) into the device's
// and calls one slot of zelDevOps. Unless a routine says otherwise it runs at
// PASSIVE_LEVEL on a driver thread (send, common or recovery thread, or the thread
// that initialises or halts the adapter) and may wait: most operations talk to the
// target. No wrapper takes a lock; the device serialises itself.

#include <cstdint>
#include <span>

#include "platform/ndis.h"

namespace zel {

struct WLAN_DEV_INFO;
struct OS_DEV_INFO;
struct WLAN_CHANNEL;
struct NBUF_DESC;
struct SIB;
struct ZelDevice;
struct ZelDevOps;
struct ZelNode;
struct ZelTargetStats;
struct ZelMibCycleCounts;
struct GlueChannelList;
enum class CipherId : uint16_t;
enum class ChannelWidth : uint32_t;

// One adapter's binding to its device object. Allocated zeroed by glueAttach and
// freed by devDetach; it has no lock of its own: attach and detach run before and
// after every other user, and the channel-list fields change only while the device
// rebuilds its channel list under its own lock.
struct DevGlueHandle {
    ZelDevice* device;  // set by the device attach; null after detach
    const ZelDevOps* ops;  // likewise
    WLAN_DEV_INFO* adapter;
    GlueChannelList* savedChannels;    // the first list the device reported
    GlueChannelList* currentChannels;  // the list of the current regulatory setting
    uint16_t wirelessModes;            // station mode bits of every current channel
    uint16_t activeWirelessModes;      // the same over the channels' active modes
    uint8_t dfs5GHz;
    uint8_t dfs2GHz;
    uint8_t active5GHz;
    uint8_t active2GHz;
    uint16_t low2GHz;   // MHz; glueNoLowEdge when the band is empty
    uint16_t high2GHz;  // MHz; 0 when empty
    uint16_t low5GHz;
    uint16_t high5GHz;
};

inline constexpr uint16_t glueNoLowEdge = 9999;

// The station's handle on one device node. Allocated zeroed by devNodeAttach; the
// rate members are filled by devNodeRateSetUpdate and handed to the device with the
// node's rate information.
inline constexpr unsigned devNodeLegacyRates = 30;
inline constexpr unsigned devNodeHtRates = 32;
struct DevNodeHandle {
    ZelNode* node;  // always the first member
    uint8_t legacyCount;
    uint8_t legacyRates[devNodeLegacyRates];  // 802.11 rate values
    uint8_t htCount;
    uint8_t htRates[devNodeHtRates];          // MCS indices, increasing
};

// Capability queries of devHasCapability.
enum class DevCapability : uint32_t {
    Ht = 7,
    ShortGi20 = 8,
    HwMfp = 9,
    TimCheck = 10,
    RxStbcStreams = 11,
    TxStbc = 12,
    TxopUnits = 13,
    WepTkipAggregation = 14,
};
inline constexpr uint32_t devCapabilityQueries = 15;

// The device's current country as devGetCurrentCountry returns it.
struct DevCountry {
    uint8_t bytes[12];
    static constexpr size_t codeOffset = 0;          // 16-bit current country code
    static constexpr size_t eepromCodeOffset = 2;    // 16-bit regulatory code of the EEPROM
    static constexpr size_t recordOffset = 8;        // the 4-byte record the adapter keeps
    static constexpr size_t worldRoamingOffset = 8;  // the world-roaming (country may change) byte
    static constexpr size_t setFlagOffset = 9;       // non-zero when a country is set
};

// Attach and detach: on the thread that initialises or halts the adapter.
// Creates the glue handle, attaches the device object and the HAL and connects
// the host-target services; null when any step fails, with nothing left behind.
DevGlueHandle* glueAttach(uint16_t devId, uint32_t registerBase, WLAN_DEV_INFO* adapter, OS_DEV_INFO* osInfo);
// Detaches and frees the device object and the glue handle. Accepts null and a
// handle whose device attach failed.
void devDetach(DevGlueHandle* glue);
// The unions of the station mode bits of the device's channels, and of their
// active modes (the channel-list accessors are in channel_list.h). Any thread.
uint16_t glueWirelessModesGet(DevGlueHandle* glue);
uint16_t glueWirelessModes2Get(DevGlueHandle* glue);
// Stops the WMI channel: no further command reaches the target.
int devHostTargetStop(DevGlueHandle* glue);

// Device identity and capabilities. Any thread; no wait.
uint32_t devGetDeviceInfo(DevGlueHandle* glue, uint32_t id);
uint32_t devHasCapability(DevGlueHandle* glue, uint32_t queryId);
uint32_t devHasCipher(DevGlueHandle* glue, CipherId cipher);
uint32_t devCipherHwMicSupported(DevGlueHandle* glue, CipherId cipher);

// Open, suspend, reset and power. 0 or -1 unless said otherwise.
int devOpen(DevGlueHandle* glue, WLAN_CHANNEL* channel);
int devSuspend(DevGlueHandle* glue);
// Reset start, reset and reset end; kind 1 restarts the transmit queues.
int devReset(DevGlueHandle* glue, uint32_t kind);
// The target was lost: the next open initialises chip and target again; 0.
int devMarkTargetReset(DevGlueHandle* glue);
// 0 awake, 1 full sleep, 2 network sleep; 0.
int devPowerStateSet(DevGlueHandle* glue, uint32_t state);
void devUpdateSmPwrsave(DevGlueHandle* glue);
uint32_t devSwRadioOffGet(DevGlueHandle* glue);
uint32_t devHwRadioOffGet(DevGlueHandle* glue);
void devSwRadioOffSet(DevGlueHandle* glue, uint32_t value);
NDIS_STATUS devRadioEnable(DevGlueHandle* glue);
NDIS_STATUS devRadioDisable(DevGlueHandle* glue);
// Recovery thread, every 10 ms: calibration and the push-button input.
void devPeriodicPoll(DevGlueHandle* glue);
// False (and the device marked invalid) once the adapter no longer answers.
bool devCardPresentCheck(DevGlueHandle* glue);

// Interfaces. The station has one interface, index 0.
int devVapCreate(DevGlueHandle* glue, uint32_t index, uint32_t mode);
int devVapDelete(DevGlueHandle* glue, uint32_t index);
int devVapConfig(DevGlueHandle* glue, uint32_t index, const uint32_t (&words)[2]);
int devVapDown(DevGlueHandle* glue, uint32_t index, uint32_t flags);
int devVapListen(DevGlueHandle* glue, uint32_t index);
int devVapJoin(DevGlueHandle* glue, uint32_t index, const uint8_t* bssid, uint32_t flags);
int devVapUp(DevGlueHandle* glue, uint32_t index, const uint8_t* bssid, uint16_t assocId, uint32_t flags);

// Device nodes. Common thread.
DevNodeHandle* devNodeAttach(DevGlueHandle* glue, uint32_t index, SIB* node);
void devNodeDetach(DevGlueHandle* glue, DevNodeHandle* handle);
void devNodeCleanup(DevGlueHandle* glue, DevNodeHandle* handle);
void devNodeUpdate(DevGlueHandle* glue, SIB* node, uint8_t associated);
void devNodeRateSetUpdate(DevGlueHandle* glue, SIB* node);
uint8_t devRateGetPer(DevGlueHandle* glue, SIB* node, uint32_t rateKbps);

// Aggregation and block-ack sessions. Common thread.
uint32_t devTxAggrMayStart(DevGlueHandle* glue, SIB* node, uint32_t tid, uint32_t bufferSize);
void devTxAddbaParamsSet(DevGlueHandle* glue, SIB* node);
uint32_t devTxAggrDensity(DevGlueHandle* glue, SIB* node, uint8_t density);
void devAddbaReqBuild(DevGlueHandle* glue, SIB* node, uint32_t tid, uint8_t* paramSet, uint8_t* timeout,
                      uint8_t* startSeq, uint32_t value);
void devAddbaRespParamsGet(DevGlueHandle* glue, SIB* node, uint32_t tid, uint8_t* token, uint8_t* status,
                           uint8_t* paramSet, uint8_t* timeout);
int devAddbaRequestProcess(DevGlueHandle* glue, SIB* node, uint8_t token, const uint8_t* paramSet,
                           uint16_t timeout, uint16_t startSeqCtl);
void devAddbaRespRxHandle(DevGlueHandle* glue, SIB* node, uint16_t status, const uint8_t* paramSet,
                          uint16_t timeout);
void devAddbaRespStatusSet(DevGlueHandle* glue, SIB* node, uint32_t tid, uint16_t status);
void devAddbaRespReset(DevGlueHandle* glue, SIB* node);
void devDelbaDispatch(DevGlueHandle* glue, SIB* node, const uint8_t* paramSet, uint16_t reason);
int devAggrStop(DevGlueHandle* glue, SIB* node, uint32_t tid, uint32_t direction, uint16_t reason);
void devTxTidStartSeq(DevGlueHandle* glue, SIB* node, uint32_t tid, uint16_t* out);

// Channel, scan and beacons.
NDIS_STATUS devSetChannel(DevGlueHandle* glue, WLAN_CHANNEL* channel);
void devScanStart(DevGlueHandle* glue);
void devScanEnd(DevGlueHandle* glue);
void devForcePpmNotify(DevGlueHandle* glue, uint32_t state, const uint8_t* bssid);
void devBeaconSync(DevGlueHandle* glue);
// Common thread. Also indicates a crossing of the adapter's RSSI trigger to NDIS.
void devBeaconRssiUpdate(DevGlueHandle* glue);
void devGetTsf64(DevGlueHandle* glue, uint64_t* out);
void devUpdateSlot(DevGlueHandle* glue, uint32_t shortSlot);
uint32_t devTxTunableSet(DevGlueHandle* glue, uint8_t protectionMode, uint32_t protectionType);
uint32_t devTxPowerLimitSet(DevGlueHandle* glue, int16_t limit, uint32_t argument);
void devSetMacMode(DevGlueHandle* glue, ChannelWidth width);
uint32_t devExtBusyGet(DevGlueHandle* glue);
void devBssidMaskGet(DevGlueHandle* glue, uint8_t* out);
void devBssidMaskSet(DevGlueHandle* glue, const uint8_t* mask);
// The device's station address (6 bytes), read from the hardware at attach; the
// set makes an address the station address and programs it into the hardware.
inline void devMacAddrGet(DevGlueHandle* glue, uint8_t* out) { devBssidMaskGet(glue, out); }
inline void devMacAddrSet(DevGlueHandle* glue, const uint8_t* address) { devBssidMaskSet(glue, address); }

// Transmit queues.
int32_t devHwqNumber(DevGlueHandle* glue, uint32_t type, uint32_t subtype);
uint32_t devHwqDepth(DevGlueHandle* glue, uint32_t queue);
// {AIFSN, ECWmin, ECWmax, TXOP in microseconds}.
struct DevTxqParams {
    uint32_t aifs;
    uint32_t cwMinExp;
    uint32_t cwMaxExp;
    uint32_t burstTime;
};
int devTxqParamsSet(DevGlueHandle* glue, uint32_t queue, const DevTxqParams& params);
// Empties the device's transmit queues.
void devTxFlush(DevGlueHandle* glue);
uint32_t devKeyCacheSize(DevGlueHandle* glue);
// The station's upper limit of a second key slot: none is ever granted.
uint16_t devLimitNoneGet(DevGlueHandle* glue, uint16_t slot, const void* entry, uint32_t flag);

// Country and regulatory domain.
// 1 when the device's regulatory record has its world-roaming byte and a
// non-zero EEPROM regulatory code.
uint32_t devCountryIsSet(DevGlueHandle* glue);
uint16_t devSetCountry(DevGlueHandle* glue, const char* country, uint32_t flags);
void devGetCurrentCountry(DevGlueHandle* glue, DevCountry& out);
int devSetRegdomain(DevGlueHandle* glue, uint16_t code);
uint32_t devGetRegdomain(DevGlueHandle* glue);

// Receive filter requests. Each re-applies the device's receive filter.
void devRxFilterFlag8Set(DevGlueHandle* glue);
void devRxFilterFlag8Clear(DevGlueHandle* glue);
void devRxFilterFlag2Set(DevGlueHandle* glue);
void devRxFilterFlag2Clear(DevGlueHandle* glue);

// Statistics and diagnostics. Common thread.
// Refills the joined BSS node's MAC statistics from the device's per-mode blocks.
void macStatsGather(DevGlueHandle* glue);
// Copies the device's counters into the own node's statistics block.
void devStatsCopy(DevGlueHandle* glue);
inline constexpr unsigned devPhyReportWords = 47;
inline constexpr uint32_t devPhyNotAvailable = 65535;
void devPhyStatsReport(DevGlueHandle* glue, uint32_t (&report)[devPhyReportWords]);
void devTargetStatsGet(DevGlueHandle* glue, ZelTargetStats* out);
uint32_t devUpdateMibMacStats(DevGlueHandle* glue);
void devMibCycleCountsGet(DevGlueHandle* glue, ZelMibCycleCounts* out);
void devClearMibCounters(DevGlueHandle* glue);
// On success the clock rate, noise floor (dBm) and CCA reading; else `out` is left.
struct DevChanPhyInfo {
    uint8_t clockRate;
    int32_t noiseFloor;
    uint8_t cca;
};
void devChanPhyInfoGet(DevGlueHandle* glue, WLAN_CHANNEL* channel, DevChanPhyInfo* out);
uint32_t devPhyObservationGet(DevGlueHandle* glue);
int devGetConfigParam(DevGlueHandle* glue, uint32_t id, void* out);
int devSetConfigParam(DevGlueHandle* glue, uint32_t id, const uint32_t* value);
void devCustomerIdentGet(DevGlueHandle* glue, uint8_t* buffer);
bool devPrintReg(DevGlueHandle* glue);

// LEDs, antennas and the push-button.
void devLedState(DevGlueHandle* glue, uint32_t state);
void devLedScanStart(DevGlueHandle* glue);
void devLedScanEnd(DevGlueHandle* glue);
NDIS_STATUS devLedConfig(DevGlueHandle* glue, uint32_t led, uint32_t flag, uint16_t first, uint16_t second,
                         uint32_t spare);
NDIS_STATUS devLedPins(DevGlueHandle* glue, uint32_t led, uint32_t* flag, uint16_t* first, uint16_t* second);
NDIS_STATUS devRfkillStateGet(DevGlueHandle* glue, uint32_t* state);
int32_t devGetLnaConfig(DevGlueHandle* glue, uint32_t which);
void devSetLnaConfig(DevGlueHandle* glue, uint32_t which, uint32_t mode);

// Wake-on-wireless.
uint32_t devWowCapable(DevGlueHandle* glue);
uint32_t devWowEnable(DevGlueHandle* glue);
uint32_t devWowWakeup(DevGlueHandle* glue);
void devWowEventsSet(DevGlueHandle* glue, uint32_t events);
uint32_t devWowEventsGet(DevGlueHandle* glue);
uint32_t devWowWakeReasonGet(DevGlueHandle* glue);
uint32_t devWowPatternAdd(DevGlueHandle* glue, const uint8_t* pattern, const uint8_t* mask, uint32_t length);
uint32_t devWowPatternRemove(DevGlueHandle* glue, const uint8_t* pattern, const uint8_t* mask);
// The security header lengths of the group and the pairwise key of the joined BSS.
void wowKeyIvLengths(DevGlueHandle* glue, uint32_t* group, uint32_t* pairwise);
// The security header lengths the group and the pairwise key add to a received
// frame of the joined BSS, as a wake pattern must allow for them.
void wowPatternHdrLen(DevGlueHandle* glue, uint32_t* groupExtra, uint32_t* pairwiseExtra);
// An Ethernet (DIX) wake pattern and its mask bits in the 802.11 form the device
// matches (256 bytes each); 0, or -1 when the mask has no bit for some pattern byte
// or the result would not fit.
int wowPatternFromDix(DevGlueHandle* glue, const uint8_t* pattern, uint32_t length, const uint8_t* mask,
                      uint32_t maskLength, uint8_t* outPattern, uint8_t* outMask, uint32_t headerExtra,
                      uint32_t* outLength);

// Bluetooth coexistence. Any driver thread.
uint32_t devBtCoexActive(DevGlueHandle* glue);
uint32_t devBtCoexRequest(DevGlueHandle* glue, uint32_t code);
uint32_t devBtCoexEvent(DevGlueHandle* glue, uint32_t event, void* value);

// The data of a buffer. Any IRQL.
uint8_t* wbufDataGet(NBUF_DESC* buffer);

inline uint32_t devHasCapability(DevGlueHandle* glue, DevCapability capability)
{
    return devHasCapability(glue, static_cast<uint32_t>(capability));
}

} // namespace zel
