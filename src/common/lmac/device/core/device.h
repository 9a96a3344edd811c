#pragma once
// The device object. Each adapter has one ZelDevice: zel_dev_attach makes it when
// the station glue attaches, zel_dev_free frees it on detach. It is a composition:
// every device-layer module keeps its state in one member, and a routine takes the
// narrowest part it needs.
//
// Locks. `lock` (the device lock) covers only the wake count and the power states:
// it is taken to count an operation into or out of the wake bracket, never for the
// length of the operation. `resetLock` (the second lock) surrounds every chip reset
// (open, channel change, reset, radio on and off). Nobody takes the second lock
// with the device lock held. Both are UsbLocks: PASSIVE_LEVEL, 20-second waits
// that print the waiter's routine and line and carry on.

#include <cstddef>
#include <cstdint>

#include "base/flags.h"
#include "base/lock.h"
#include "common/lmac/device/core/attach_params.h"
#include "common/lmac/device/core/descdma.h"
#include "common/lmac/device/core/timer.h"
#include "common/lmac/device/antenna.h"
#include "common/lmac/device/beacon.h"
#include "common/lmac/device/btcoex/btcoex.h"
#include "common/lmac/device/chan/modes.h"
#include "common/lmac/device/led.h"
#include "common/lmac/device/force_ppm.h"
#include "common/lmac/device/gen_timer.h"
#include "common/lmac/device/pwrsave.h"
#include "common/lmac/device/rfkill.h"
#include "common/lmac/device/htc_client/htc_beacon.h"
#include "common/lmac/device/rx/htc_rx.h"
#include "common/lmac/device/rx/reorder.h"
#include "common/lmac/device/rx/rx_ring.h"
#include "common/lmac/device/stats.h"
#include "common/lmac/device/tx/aggr.h"
#include "common/lmac/device/tx/htc_tx.h"
#include "common/lmac/device/tx/tx_path.h"
#include "common/lmac/device/txq.h"
#include "common/lmac/device/tasklet.h"
#include "common/lmac/hal/node_stats.h"
#include "common/lmac/hal/op_mode.h"
#include "common/lmac/hal/regdomain/channel.h"
#include "ndis/os/os_timer.h"
#include "platform/ndis.h"

namespace zel {

struct WmiContext;
struct HtcTarget;
struct OS_DEV_INFO;
struct DevGlueHandle;
struct DevUpcallTable;   // the glue's upcall table type (devUpcallTable)
struct ZelDevOps;        // the glue's device operations table type (zelDevOps)
struct DevNodeHandle;
struct HalState;
struct HalRateTable;
struct RateCtrlDevice;
struct ZelVap;
struct ZelWowState;
struct ZelPktlogState;
struct NBUF_DESC;

// Device operations' results.
inline constexpr NDIS_STATUS zelDevInvalidData = 0xC0010015;

// The first flags word. Bits shared by every device module.
enum class DevFlag : uint32_t {
    Invalid = 0x1,               // stopped, gone or suspended; cleared by open
    MultiRateRetry = 0x2,        // the HAL takes extra rate series in a descriptor
    MibInterrupt = 0x4,          // HAL capability 4: MIB interrupt at open (station, ad hoc)
    Cap5A = 0x8,                 // HAL capability 5 present (set together with Cap5B)
    Cap5B = 0x10,
    Bit80 = 0x80,                // set by nothing in the device layer
    Wmm = 0x40,                  // all four access-category queues exist
    Cap9 = 0x100,
    Cap16 = 0x200,
    VapUpBit6 = 0x400,
    BeaconDescFlags = 0x800,
    DoubleRateWish = 0x1000,     // the legacy rate control's nodes ask for a double-rate channel
    BeaconsConfigured = 0x4000,
    BssidMask = 0x8000,          // HAL capability 18
    Cap20 = 0x10000,
    Scanning = 0x20000,
    VapAttachFlag = 0x40000,
    CipherCap5 = 0x100000,       // HAL capability 1 with cipher 5
    ApAdhocCap20 = 0x400000,
    RfkillAttached = 0x1000000,  // HAL capability 25
    HwRadioOn = 0x2000000,
    SwRadioOn = 0x4000000,
    TxAggregation = 0x8000000,
    RxAggregation = 0x10000000,
    SleepNoRxAbort = 0x20000000, // HAL capability 48
    TimClearedRxAbort = 0x40000000,
};
ZEL_FLAGS(DevFlag)

inline constexpr Flags<DevFlag> devRadioOn = DevFlag::HwRadioOn | DevFlag::SwRadioOn;

enum class DevFlag2 : uint32_t {
    ForceChannelChange = 0x1,
    SelectRxChainAgain = 0x2,
    RxChainSelected = 0x4,
    MaxAggregation = 0x8,        // attach byte, HAL capability 40 present
    Aggregation = 0x10,          // HAL capability 30: aggregation, settings from the attach block
    Cap96 = 0x20,
    Cap59Bit0 = 0x40,
    Cap58Low = 0x80,             // the two bits of HAL capability 58's value
    Cap58High = 0x100,
    RateCtrlHint = 0x200,
    TxPathByte = 0x400,
    FullChannelChange = 0x1000,
    WowSupported = 0x4000,       // HAL capability 37, state allocated
    WowArmed = 0x8000,
    WowBeaconMiss = 0x10000,
    BtCoexActive = 0x20000,
    GenTimers = 0x40000,         // HAL capability 68
    SlowAntDiv = 0x80000,
};
ZEL_FLAGS(DevFlag2)

inline constexpr unsigned devFlag2Cap58Shift = 7;

enum class DevFlag3 : uint32_t {
    GpioInput = 0x1,
};
ZEL_FLAGS(DevFlag3)

// Power states, in the HAL's numbering (halSetPowerMode).
enum class PowerState : uint32_t { Awake = 0, FullSleep = 1, NetworkSleep = 2 };

// The wake bracket's bookkeeping and the two locks.
struct ZelDevicePower {
    UsbLock lock;        // the device lock
    UsbLock resetLock;   // the second lock: around chip resets
    uint32_t wakeCount;
    PowerState saved;    // applied when the last bracket closes
    PowerState current;
    PowerState requested;
};

// The links into HTC: copied from the OS context at attach for the transmit and
// beacon paths.
enum class DevEndpoint : uint8_t { Beacon, Management, Voice, Video, BestEffort, Background, Count };
struct ZelHtcLink {
    HtcTarget* target;
    uint32_t endpoints[static_cast<size_t>(DevEndpoint::Count)];
    uint8_t txqMap[32];                  // hardware queue -> endpoint
    uint8_t endpointMap[8];
};

// Configuration copies: set at attach, changed by the configuration parameters.
struct ZelDevConfig {
    uint8_t txChainMask;        // 11n
    uint8_t rxChainMask;
    uint8_t txChainMaskLegacy;
    uint8_t rxChainMaskLegacy;
    uint8_t fifthByte;
    uint32_t aggrLimit;
    uint32_t aggrSubframes;
    uint32_t maxAggregation;
    uint32_t words[2];
    uint16_t countryCode;
    uint32_t extendedChannels;
    uint16_t txPowerLimit;      // half dBm; 100 at attach
    uint16_t txPowerOverride;
    uint16_t txPowerScale;
    uint8_t configBytes[2];
    uint8_t cabReadyTimePercent;  // 80 at attach
    uint8_t furtherByte;
    uint8_t wowConfig;
    uint8_t rxChainThreshold[5];
    uint8_t stuckBeaconCheckOff;  // 0: the interrupt handler watches for stuck beacons
    uint32_t debugMask;         // no effect on behaviour
    uint32_t joinWords[3];      // refreshed by every join; stored and reported only
    uint8_t linkPowerOff;       // PCI Express link-power-off byte
    uint8_t linkPowerBits;      // the two link power bits of the link-control byte
};

inline constexpr uint16_t devTxPowerLimitDefault = 100;
inline constexpr uint8_t devCabReadyTimeDefault = 80;

// One entry of the device's rate map: a rate the device reports, by rate code.
struct ZelRateMapEntry {
    uint32_t kbps;
    uint8_t hwRate;      // the 802.11 rate, in 500 kbit/s units
    uint16_t ledOnMs;    // the LED's blink at this rate
    uint16_t ledOffMs;
};

inline constexpr unsigned devModeCount = 11;        // the modes with a HAL rate table
inline constexpr unsigned devBeaconSlots = 4;
inline constexpr uint8_t devBeaconSlotEmpty = 0xff;
inline constexpr unsigned devVapSlots = 4;

struct ZelRadio {
    HalOpMode opMode;           // Station at attach
    HalChannelSummary curchan;
    DevMode curMode;
    const HalRateTable* currentRates;
    const HalRateTable* rateTables[devModeCount];
    const HalRateTable* halfRateTable;     // HAL mode 0x200
    const HalRateTable* quarterRateTable;  // HAL mode 0x400
    uint8_t rateCodeMap[256];
    ZelRateMapEntry rateMap[256];
    uint32_t txPowerApplied;
    uint32_t slotTime;          // microseconds; 9 at attach
    uint8_t slotTimePending;
    uint8_t bssidMask[6];
    uint8_t macAddress[6];
    uint8_t bssid[6];
    uint16_t assocId;
    uint32_t interruptMask;
    uint32_t interruptStatus;   // accumulated by zel_intr, taken by zel_handle_intr
    uint8_t defaultAntenna;
    uint8_t txAntenna;          // of the last completed transmission
    uint32_t antennaChanges;
    uint32_t rxAntennaCount;    // the receive path's antenna logic; cleared when the antenna is set
    uint8_t is11g;              // the current wireless mode is 11g
    int16_t noiseFloor;
    uint8_t txChainMask;        // in use, copied from the configuration at open
    uint8_t rxChainMask;
    uint32_t extSpacing;
    uint8_t beaconSlots[devBeaconSlots];  // vap index, devBeaconSlotEmpty when empty
    uint16_t channelCounts[2];            // per band
    uint32_t rtsAggrLimit;                // HAL capability 42, read by the transmit path
};

inline constexpr uint32_t devSlotTimeDefault = 9;

// The hardware key cache as the device hands it out.
inline constexpr unsigned devKeyCacheMax = 128;
struct ZelKeyCacheMap {
    uint32_t size;
    uint32_t allocated[devKeyCacheMax / 32];
};

// The hardware transmit queues.
inline constexpr unsigned devHwQueues = 10;
inline constexpr unsigned devAccessCategories = 4;
struct ZelHwQueues {
    zel_txq txq[devHwQueues];
    uint32_t setupMask;              // bit per set-up hardware queue
    int32_t acMap[devAccessCategories];  // access category -> hardware queue; -1 none
    int32_t beaconQueue;
    int32_t cabQueue;                // content after beacon
    uint32_t roomThreshold;
    uint32_t roomFlags;              // txroom
    uint32_t protectionMode;         // txprot, device operation 65
    HalTxQueueInfo beaconParams;     // the last properties given for the beacon queue
    ZelTxBuffers buffers;
};

// What the interrupt handler counts, by the interrupt that came.
struct ZelIntrCounts {
    uint32_t fatal;
    uint32_t beaconMiss;
    uint32_t rxOverrun;   // 0x20
    uint32_t rxEnd;       // 0x10
    uint32_t txUnderrun;  // 0x800
    uint32_t bit29;       // 0x20000000
    uint32_t bit28;       // 0x10000000
    uint32_t mib;
};

// The calibration timer and its time stamps.
enum class CalStamp : uint32_t { Long, Short, Poll, Validity, Count };
struct ZelCalibration {
    OS_TIMER timer;
    NDIS_MINIPORT_TIMER ndisTimer;  // timer.ndisTimer points here
    uint32_t stamps[4];             // up-time in ms, by CalStamp
    uint32_t done;
    uint32_t runs;
    uint32_t failures;
    uint32_t rfGainChanges;
    HalNodeStats nodeStats;         // what the noise-immunity code reads of the link
};

// What the attach has built, so that a failure or the detach undoes exactly that.
enum class DevBuilt : uint32_t {
    Hal = 0x1,
    RxTasklet = 0x2,
    WowState = 0x4,
    Rfkill = 0x8,
    GenTimers = 0x10,
    BtCoex = 0x20,
    RateCtrl = 0x40,
    Led = 0x80,
    CalTimer = 0x100,
};
ZEL_FLAGS(DevBuilt)

struct ZelDevice {
    WmiContext* wmi;  // always the first field: the WMI wrappers' context
    DevGlueHandle* glue;          // first argument of every upcall
    const DevUpcallTable* upcalls;
    OS_DEV_INFO* os;
    HalState* hal;
    RateCtrlDevice* rateCtrl;
    ZelHtcLink htc;

    ZelDevAttachParams attach;    // the glue's block, copied whole
    ZelDevConfig config;

    Flags<DevFlag> flags;
    Flags<DevFlag2> flags2;
    Flags<DevFlag3> flags3;
    Flags<DevBuilt> built;

    ZelRadio radio;
    ZelIntrCounts intrCounts;
    ZelKeyCacheMap keys;
    ZelDevicePower power;
    ZelHwQueues queues;
    ZelCalibration calibration;
    ZelLedBlock led;
    ZelForcePpm ppm;
    ZelRfkill rfkill;
    ZelGenTimers genTimers;
    ZelBtCoexState btCoex;
    ZelPushButton pushButton;
    uint8_t savedLinkPowerBits;   // the link power bits coexistence restores
    ZelSlowAntDiv slowAntDiv;
    ZelAntComb antComb;
    ZelTxPath tx;                 // the direct transmit path and its completion
    HtcTxState htcTx;
    HtcRxState rx;                // its tasklet (zel_htc_rx_tasklet) is on the OS context's list
    HtcBeaconState htcBeacon;
    ZelBeaconState beacon;
    ZelRxRing rxRing;

    ZelVap* vaps[devVapSlots];
    uint16_t vapCount;
    ZelWowState* wow;
    ZelPktlogState* pktlog;
    uint8_t targetResetMark;      // 1: the next host-target open initialises chip and target

    ZelDevStats stats;
    ZelRxReorderStats reorderStats;
    ZelPhyStats phyStats;
    ZelModeStats modeStats[devModeStatsRecords];  // by devModeIndex
    uint8_t savedChainMasks[4];   // the configured masks while an antenna mode overrides them
    uint8_t chainMasksSaved;
    uint32_t extSpacingWord;      // passed to every chip reset
};

// The device node: one per station node that has a device node. Allocated zeroed
// by the node attach; the modules of the transmit, receive and rate paths add their
// per-node state here.
inline constexpr uint16_t devNodeNoTargetIndex = 0xffff;
enum class DevNodeFlag : uint8_t { CleanedUp = 0x1, Paused = 0x2, TxPathMark = 0x4 };
ZEL_FLAGS(DevNodeFlag)

struct RateCtrlNode;
struct SIB;
struct ZelNode {
    DevNodeHandle* handle;     // the station's handle on this node
    ZelDevice* device;
    SIB* station;              // the station's node
    RateCtrlNode* rate;
    uint16_t targetIndex;      // devNodeNoTargetIndex until assigned
    uint8_t smPowerSave;       // access-point mode
    Flags<DevNodeFlag> flags;
    uint8_t lastRateIndex;     // series 0 of the last data frame that rate control served
    zel_rx_tid rxTid[rxTidCount];  // receive block-ack reordering
    ZelTxNodeAggr txAggr;          // transmit aggregation
};

// The wake bracket. PASSIVE_LEVEL. The first half counts the operation in under the
// device lock (the first one in wakes the chip); the second counts it out (the
// last one out restores the saved power state). Brackets nest.
void zel_wake_enter(ZelDevice& device, CallSite site);
void zel_wake_leave(ZelDevice& device, CallSite site);

// Scope ends the bracket the scope began. The default call site is the caller's,
// so a lock time-out names the operation.
class [[nodiscard]] WakeBracket {
public:
    // The call-site builtins must stand alone as default arguments to name the caller.
    explicit WakeBracket(ZelDevice& device, const char* routine = __builtin_FUNCTION(), int line = __builtin_LINE())
        : device_(device), site_{routine, line}
    {
        zel_wake_enter(device_, site_);
    }
    WakeBracket(const WakeBracket&) = delete;
    WakeBracket& operator=(const WakeBracket&) = delete;
    ~WakeBracket() { zel_wake_leave(device_, site_); }

private:
    ZelDevice& device_;
    CallSite site_;
};

// The second lock, around a chip reset. PASSIVE_LEVEL; never taken with the device
// lock held.
class [[nodiscard]] ResetLockGuard {
public:
    explicit ResetLockGuard(ZelDevice& device, const char* routine = __builtin_FUNCTION(), int line = __builtin_LINE())
        : guard_(device.power.resetLock, CallSite{routine, line})
    {
    }

private:
    UsbLockGuard guard_;
};

// The radio guard of the operations that touch the chip.
inline bool devRadioIsOn(const ZelDevice& device) { return device.flags.all(devRadioOn); }
inline bool devIsValid(const ZelDevice& device) { return device.flags.none(DevFlag::Invalid); }

} // namespace zel
