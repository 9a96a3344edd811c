/*
 * Gives callers one path into the chip code: a wrapper such as halReset builds a temporary
 * HalCall, takes the method table from it and runs the function the chip family put in the slot.
 * While a HalCall is open, callDepth is above zero and register writes are held; closing the
 * outermost one sends them. Attach comes first and fills the table and the shared records of
 * HalState. Detach comes last and bypasses HalCall, because it frees the state. Between the two,
 * the shared records serve both families and the helpers they have in common.
 */
#pragma once
// The HAL object: one HalState per adapter, created by the device attach through
// zel_hal_attach_os and driven through the 167 slots of its HalMethodTable. Both
// chip families start their state with this head; each family's private fields
// follow it in the family's own state type.
//
// Every method runs at PASSIVE_LEVEL: each register access is a WMI command that
// waits for the target's answer, and checks the level it runs at.

#include <cstddef>
#include <cstdint>

#include "common/lmac/hal/capability.h"
#include "common/lmac/hal/op_mode.h"
#include "common/lmac/hal/params.h"
#include "common/lmac/hal/regdomain/channel.h"
#include "common/lmac/hal/tx_queue.h"

namespace zel {

// Pointers to these suffice here, so including this header does not bring in their definitions.
// Code that reads their fields includes the header that defines them, such as beacon_state.h for
// HalBeaconState or bt_coex.h for the coexistence records.
struct ZelDevice;
struct WmiContext;
struct HalState;
struct HalRateTable;
// Records of the descriptor, statistics, key, beacon, radar, coexistence and antenna
// methods; each is defined with the methods that use it.
struct HalDesc;
struct HalRateSeries;
struct HalNodeStats;
struct HalMibStats;
struct HalMibCycleCounts;
struct HalKeyVal;
struct HalBeaconState;
struct HalRadarParams;
struct HalRadarPulse;
struct HalRadarDefaults;
struct HalBtCoexInfo;
struct HalBtCoexConfig;
struct HalAntComb;

// Status codes of attach, reset and the EEPROM and capability operations.
enum HalStatus : uint32_t {
    // Zero is the success value, so a status has to be compared with HAL_OK and not read as a
    // yes-or-no result. The numbers 4 and 6 are not assigned; each value is written out, so
    // inserting a name cannot shift the ones after it.
    HAL_OK = 0,
    HAL_ENXIO = 1,          // no such device id
    HAL_ENOMEM = 2,
    HAL_EIO = 3,            // the EEPROM could not be read, the attach failed, or a reset step failed
    HAL_EEVERSION = 5,      // EEPROM version too old
    HAL_EEBADSUM = 7,       // EEPROM magic, checksum or version bad
    HAL_ECAPS = 8,          // capability fill failed
    HAL_EEBADMAC = 9,
    HAL_ESIZE = 10,         // size too small, retry with a larger size
    HAL_EEWRITE = 11,       // write failed or protected
    HAL_EINVAL = 12,        // index out of range or not supported
    HAL_ENOTSUPP = 13,      // unsupported chip or radio revision; capability not supported
    HAL_ESELFTEST = 14,     // register self-test or initial calibration failed
    HAL_EINPROGRESS = 15,   // descriptor not yet completed by the hardware
};

inline constexpr uint32_t halMagicQn2200 = 0x19541014;
inline constexpr uint32_t halMagicQn3300 = 0x19641014;
inline constexpr uint32_t halInterfaceVersion = 0x05071100;

inline constexpr unsigned halMethodSlots = 167;

// Slot by slot; every method takes the state first. A slot that a family leaves
// empty holds null (only slots 17, 18 and 89 of the qn3300 family).
struct HalMethodTable {
    // The position is part of the contract: the numbers at the right are what other comments use
    // to name a slot, such as 110 and 111 for the beacon timers. Two slots swapped by mistake
    // still give the right total size, so the size check below does not notice that.
    const HalRateTable* (*getRateTable)(HalState*, HalMode mode);                                     // 0
    // Ends the life of the state. Callers reach it through halDetach, which opens no HalCall, or
    // through zel_hal_detach, which first checks for a null state and an empty slot.
    void (*detach)(HalState*);                                                                        // 1
    // The return value and status are separate answers: status takes a HalStatus, for instance
    // HAL_EIO when a reset step failed. The operating mode of a full reset is kept in
    // HalState::operatingMode and the channel in channels.current.
    uint32_t (*reset)(HalState*, HalOpMode opMode, HalChannelSummary* channel, uint32_t htMacMode,
                      uint8_t txChainMask, uint8_t rxChainMask, uint32_t extSpacing, uint32_t fastChange,
                      uint32_t* status);                                                              // 2
    uint32_t (*phyDisable)(HalState*);                                                                // 3
    uint32_t (*disable)(HalState*);                                                                   // 4
    void (*configPcieSerdes)(HalState*, uint32_t restore);                                            // 5
    void (*applyOperatingMode)(HalState*);                                                            // 6
    uint32_t (*perCalibration)(HalState*, HalChannelSummary* channel, uint8_t rxChainMask, uint32_t longCal,
                               uint32_t* done);                                                       // 7
    void (*resetCalValid)(HalState*, HalChannelSummary* channel, uint32_t* done);                     // 8
    uint32_t (*setTxPowerLimit)(HalState*, uint32_t limit, uint32_t unused);                          // 9
    uint32_t (*checkDfsWait)(HalState*, HalChannelSummary* out);                                      // 10
    void (*checkChannelBlock)(HalState*, HalChannelSummary* channel);                                 // 11
    void (*blockChannel)(HalState*, HalChannelSummary* channel, uint32_t intervalLow,
                         uint32_t intervalHigh);                                                      // 12
    void (*enableRadarDetection)(HalState*, const HalRadarParams* params);                            // 13
    uint32_t (*getRadarParams)(HalState*, HalRadarParams* out);                                       // 14
    const HalRadarPulse* (*getRadarPulseTables)(HalState*, uint32_t domain, uint32_t* rowCount,
                                                const HalRadarPulse** second, uint32_t* flag,
                                                HalRadarDefaults* defaults);                          // 15
    HalChannel* (*getExtensionChannel)(HalState*);                                                    // 16
    void (*setStateFlag)(HalState*);                                                                  // 17
    void (*clearStateFlag)(HalState*);                                                                // 18
    uint32_t (*updateTxTrigLevel)(HalState*, uint32_t raise);                                         // 19
    uint16_t (*getTxTrigLevel)(HalState*);                                                            // 20
    // The result is signed, while the queue arguments of the slots after it are unsigned. A
    // negative result passed on unchecked would turn into a huge queue number: -1 arrives as
    // 0xffffffff.
    int32_t (*setupTxQueue)(HalState*, uint32_t type, const HalTxQueueInfo* info);                    // 21
    uint32_t (*setTxQueueProps)(HalState*, uint32_t queue, const HalTxQueueInfo* info);               // 22
    uint32_t (*getTxQueueProps)(HalState*, uint32_t queue, HalTxQueueInfo* out);                      // 23
    uint32_t (*releaseTxQueue)(HalState*, uint32_t queue);                                            // 24
    uint32_t (*resetTxQueue)(HalState*, uint32_t queue);                                              // 25
    uint32_t (*getTxDP)(HalState*, uint32_t queue);                                                   // 26
    // busAddress is the 32-bit address the chip's DMA uses, not a kernel virtual pointer. On a
    // 64-bit system the descriptors therefore need memory whose bus address lies below 4 GB.
    uint32_t (*setTxDP)(HalState*, uint32_t queue, uint32_t busAddress);                              // 27
    uint32_t (*numTxPending)(HalState*, uint32_t queue);                                              // 28
    uint32_t (*startTxDma)(HalState*, uint32_t queue);                                                // 29
    uint32_t (*stopTxDma)(HalState*, uint32_t queue);                                                 // 30
    uint32_t (*updateTxDescForBurst)(HalState*, HalDesc* desc, HalDesc* previous, HalDesc* protectedPrevious,
                                     HalDesc* gating, uint32_t burstLimit, uint32_t unused);          // 31
    // Takes the first rate and its tries; the retry rates 1 to 3 have a call of their own in the
    // next slot. Fourteen arguments in a row are uint32_t, so a swapped pair compiles without a
    // warning and has to be caught by reading.
    uint32_t (*setupTxDesc)(HalState*, HalDesc* desc, uint32_t length, uint32_t headerLength, uint32_t type,
                            uint32_t power, uint32_t rate0, uint32_t tries0, uint32_t keyIndex,
                            uint32_t antennaMode, uint32_t flags, uint32_t rtsCtsRate, uint32_t rtsCtsDuration,
                            uint32_t compIcvLength, uint32_t compIvLength, uint32_t compType);        // 32
    uint32_t (*setupXTxDesc)(HalState*, HalDesc* desc, uint32_t rate1, uint32_t tries1, uint32_t rate2,
                             uint32_t tries2, uint32_t rate3, uint32_t tries3);                       // 33
    uint32_t (*fillTxDesc)(HalState*, HalDesc* desc, uint32_t segmentLength, uint32_t first, uint32_t last,
                           const HalDesc* firstDesc);                                                 // 34
    void (*clearTxDescStatus)(HalState*, HalDesc* desc);                                              // 35
    uint32_t (*procTxDesc)(HalState*, HalDesc* desc);                                                 // 36
    void (*getTxIntrQueue)(HalState*, uint32_t* mask);                                                // 37
    void (*intrReqTxDesc)(HalState*, HalDesc* desc);                                                  // 38
    uint32_t (*getTxDescAirtime)(HalState*, HalDesc* desc);                                           // 39
    uint32_t (*getRxDP)(HalState*);                                                                   // 40
    void (*setRxDP)(HalState*, uint32_t busAddress);                                                  // 41
    void (*enableReceive)(HalState*);                                                                 // 42
    uint32_t (*stopDmaReceive)(HalState*);                                                            // 43
    void (*startPcuReceive)(HalState*);                                                               // 44
    void (*stopPcuReceive)(HalState*);                                                                // 45
    void (*setMulticastFilter)(HalState*, uint32_t low, uint32_t high);                               // 46
    uint32_t (*setMulticastFilterIndex)(HalState*, uint32_t index);                                   // 47
    uint32_t (*clrMulticastFilterIndex)(HalState*, uint32_t index);                                   // 48
    uint32_t (*getRxFilter)(HalState*);                                                               // 49
    void (*setRxFilter)(HalState*, uint32_t filter);                                                  // 50
    uint32_t (*setRxAbort)(HalState*, uint32_t set);                                                  // 51
    uint32_t (*setupRxDesc)(HalState*, HalDesc* desc, uint32_t size, uint32_t flags);                 // 52
    uint32_t (*procRxDesc)(HalState*, HalDesc* desc, uint32_t, uint32_t, uint32_t, uint32_t);         // 53
    void (*aniPoll)(HalState*, HalNodeStats* stats, HalChannelSummary* channel);                      // 54
    void (*procMibEvent)(HalState*, HalNodeStats* stats);                                             // 55
    uint32_t (*getCapability)(HalState*, HalCap id, uint32_t subId, uint32_t* value);               // 56
    uint32_t (*setCapability)(HalState*, HalCap id, uint32_t subId, uint32_t value, uint32_t* status); // 57
    uint32_t (*getDiagState)(HalState*, uint32_t request, const void* input, uint32_t inputSize,
                             void** output, uint32_t* outputSize);                                    // 58
    void (*getMacAddress)(HalState*, uint8_t* out);                                                   // 59
    uint32_t (*setMacAddress)(HalState*, const uint8_t* address);                                     // 60
    void (*getBssIdMask)(HalState*, uint8_t* out);                                                    // 61
    uint32_t (*setBssIdMask)(HalState*, const uint8_t* mask);                                         // 62
    uint32_t (*setRegulatoryDomain)(HalState*, uint16_t code, uint32_t* status);                      // 63
    void (*setLedState)(HalState*, uint32_t state);                                                   // 64
    void (*setSwLed1)(HalState*, uint8_t on);                                                         // 65
    void (*setSwLed2)(HalState*, uint8_t on);                                                         // 66
    void (*writeAssocId)(HalState*, const uint8_t* bssid, uint16_t assocId);                          // 67
    uint32_t (*gpioCfgInput)(HalState*, uint32_t pin);                                                // 68
    uint32_t (*gpioCfgOutput)(HalState*, uint32_t pin, uint32_t type);                                // 69
    uint32_t (*gpioGet)(HalState*, uint32_t pin);                                                     // 70
    uint32_t (*gpioSet)(HalState*, uint32_t pin, uint32_t value);                                     // 71
    uint32_t (*gpioSetMasked)(HalState*, uint32_t mask, uint32_t value);                              // 72
    uint32_t (*gpioSetIntr)(HalState*, uint32_t pin, uint32_t level);                                 // 73
    uint32_t (*getTsf32)(HalState*);                                                                  // 74
    uint64_t (*getTsf64)(HalState*);                                                                  // 75
    void (*resetTsf)(HalState*);                                                                      // 76
    uint32_t (*detectCardPresent)(HalState*);                                                         // 77
    void (*updateMibCounters)(HalState*, HalMibStats* stats);                                         // 78
    void (*getMibCounters)(HalState*, HalMibStats* out);                                              // 79
    uint32_t (*getRfGainState)(HalState*);                                                            // 80
    uint32_t (*getDefAntenna)(HalState*);                                                             // 81
    void (*setDefAntenna)(HalState*, uint32_t antenna);                                               // 82
    uint32_t (*setSlotTime)(HalState*, uint32_t microseconds);                                        // 83
    uint32_t (*getSlotTime)(HalState*);                                                               // 84
    uint32_t (*setTimeoutLo)(HalState*, uint32_t microseconds);                                       // 85
    uint32_t (*getTimeoutLo)(HalState*);                                                              // 86
    uint32_t (*setTimeoutHi)(HalState*, uint32_t microseconds);                                       // 87
    uint32_t (*getTimeoutHi)(HalState*);                                                              // 88
    uint32_t (*setIndexedEnable)(HalState*, uint16_t index, uint32_t enable);                         // 89
    void (*setCoverageClass)(HalState*, uint8_t coverageClass, uint32_t applyNow);                    // 90
    uint32_t (*setQuiet)(HalState*, uint16_t a, uint16_t b, uint16_t c, uint16_t d);                  // 91
    uint32_t (*setAntennaMode)(HalState*, uint32_t mode, HalChannelSummary* channel, uint8_t* txChainMask,
                               uint8_t* rxChainMask, uint8_t* changed);                               // 92
    int32_t (*getLnaConfig)(HalState*, uint32_t which);                                               // 93
    void (*setLnaConfig)(HalState*, uint32_t which, uint32_t mode);                                   // 94
    void (*getDescInfo)(HalState*, uint8_t* out8);                                                    // 95
    void (*clearPhyControl)(HalState*);                                                               // 96
    uint32_t (*selectAntennaConfig)(HalState*, uint32_t index);                                       // 97
    uint32_t (*getKeyCacheSize)(HalState*);                                                           // 98
    uint32_t (*resetKeyCacheEntry)(HalState*, uint16_t entry);                                        // 99
    uint32_t (*isKeyCacheEntryValid)(HalState*, uint16_t entry);                                      // 100
    uint32_t (*setKeyCacheEntry)(HalState*, uint16_t entry, const HalKeyVal* key, const uint8_t* mac,
                                 uint32_t xorKey);                                                    // 101
    uint32_t (*setKeyCacheEntryMac)(HalState*, uint16_t entry, const uint8_t* mac);                   // 102
    uint32_t (*setPowerMode)(HalState*, uint32_t mode, uint32_t setChip);                             // 103
    uint32_t (*getPowerMode)(HalState*);                                                              // 104
    void (*setSmPowerMode)(HalState*, uint32_t mode);                                                 // 105
    void (*wowApplyPattern)(HalState*, const uint8_t* data, const uint8_t* mask, uint32_t index,
                            uint8_t length);                                                          // 106
    uint32_t (*wowEnable)(HalState*, uint32_t flags);                                                 // 107
    uint32_t (*wowWakeUp)(HalState*);                                                                 // 108
    int16_t (*getChanNoiseFloor)(HalState*, const HalChannelSummary* channel);                        // 109
    void (*setBeaconTimers)(HalState*, uint32_t nextTbtt, uint32_t period);                           // 110
    void (*setStaBeaconTimers)(HalState*, const HalBeaconState* state);                               // 111
    void (*resetStaBeaconTimers)(HalState*);                                                          // 112
    uint32_t (*waitQueueIdle)(HalState*, uint32_t unused);                                            // 113
    uint32_t (*isInterruptPending)(HalState*);                                                        // 114
    uint32_t (*getPendingInterrupts)(HalState*, uint32_t* mask);                                      // 115
    uint32_t (*getInterrupts)(HalState*);                                                             // 116
    uint32_t (*setInterrupts)(HalState*, uint32_t mask);                                              // 117
    void (*set11nTxDesc)(HalState*, HalDesc* desc, uint32_t length, uint32_t type, uint32_t power,
                         uint32_t keyIndex, uint32_t keyType, uint32_t flags);                        // 118
    void (*set11nRateScenario)(HalState*, HalDesc* desc, HalDesc* last, uint32_t durationUpdate,
                               uint32_t rtsCtsRate, uint32_t rtsCtsDuration, const HalRateSeries* series,
                               uint32_t seriesCount, uint32_t flags);                                 // 119
    void (*set11nAggrFirst)(HalState*, HalDesc* desc, uint16_t aggrLength);                           // 120
    void (*set11nAggrMiddle)(HalState*, HalDesc* desc, uint32_t padDelimiters);                       // 121
    void (*set11nAggrLast)(HalState*, HalDesc* desc);                                                 // 122
    void (*clr11nAggr)(HalState*, HalDesc* desc);                                                     // 123
    void (*txDescFlagsA)(HalState*, HalDesc* desc);                                                   // 124
    void (*txDescFlagsB)(HalState*, HalDesc* desc);                                                   // 125
    void (*txDescFlagsC)(HalState*, HalDesc* desc);                                                   // 126
    void (*txDescFlagsD)(HalState*, HalDesc* desc);                                                   // 127
    uint32_t (*setRxRifs)(HalState*, uint32_t on);                                                    // 128
    uint32_t (*getRxRifsState)(HalState*);                                                            // 129
    uint32_t (*checkMacHang)(HalState*, uint32_t all);                                                // 130
    void (*set11nBurstDuration)(HalState*, HalDesc* desc, uint32_t duration);                         // 131
    void (*setTxDescFlag12)(HalState*, HalDesc* desc, uint32_t on);                                   // 132
    uint32_t (*getExtChanBusyPercent)(HalState*);                                                     // 133
    void (*set11nMacMode)(HalState*, uint32_t mode);                                                  // 134
    uint32_t (*getRxClearState)(HalState*);                                                           // 135
    void (*setRxClearState)(HalState*, uint8_t bits);                                                 // 136
    uint32_t (*getChipResetFlag)(HalState*);                                                          // 137
    uint32_t (*getMibCyclePercents)(HalState*, uint32_t* busy, uint32_t* rx, uint32_t* tx);           // 138
    uint32_t (*readDmaDebug)(HalState*);                                                              // 139
    uint32_t (*getPpmReading)(HalState*);                                                             // 140
    uint32_t (*ppmArmTrigger)(HalState*);                                                             // 141
    uint32_t (*ppmGetTrigger)(HalState*);                                                             // 142
    uint32_t (*ppmForce)(HalState*);                                                                  // 143
    void (*ppmUnForce)(HalState*);                                                                    // 144
    uint32_t (*ppmGetForceState)(HalState*);                                                          // 145
    uint32_t (*getSpurFrequencies)(HalState*, uint32_t* mode, uint32_t count, uint16_t* list);        // 146
    uint32_t (*setSpurFrequencies)(HalState*, uint32_t mode, uint32_t count, const uint16_t* list);   // 147
    void (*getMibCycleCounts)(HalState*, HalMibCycleCounts* out);                                     // 148
    void (*clearMibCounters)(HalState*);                                                              // 149
    uint32_t (*getCcaReading)(HalState*);                                                             // 150
    uint32_t (*getPhyObservation)(HalState*);                                                         // 151
    void (*btCoexSetInfo)(HalState*, const HalBtCoexInfo* info);                                      // 152
    void (*btCoexConfig)(HalState*, const HalBtCoexConfig* config);                                   // 153
    void (*btCoexSetQcuThresh)(HalState*, uint32_t threshold);                                        // 154
    void (*btCoexSetWeights)(HalState*, uint16_t btWeight, uint32_t wlanWeight);                      // 155
    void (*btCoexSetBmissThresh)(HalState*, uint8_t threshold);                                       // 156
    void (*btCoexSetParameter)(HalState*, uint32_t id, uint32_t on);                                  // 157
    void (*btCoexDisable)(HalState*);                                                                 // 158
    uint32_t (*btCoexEnable)(HalState*);                                                              // 159
    int32_t (*hwTimerAlloc)(HalState*);                                                               // 160
    void (*hwTimerFree)(HalState*, uint32_t index);                                                   // 161
    void (*hwTimerStart)(HalState*, uint32_t index, uint32_t nextTime, uint32_t period);              // 162
    void (*hwTimerStop)(HalState*, uint32_t index);                                                   // 163
    void (*getHwTimerStatus)(HalState*, uint32_t* first, uint32_t* second);                           // 164
    void (*getAntDivConfig)(HalState*, HalAntComb* out);                                              // 165
    void (*setAntDivConfig)(HalState*, const HalAntComb* config);                                     // 166
};
// With 8-byte pointers this is 167 * 8 = 1336 bytes. The build stops when a slot is added or
// dropped without changing halMethodSlots, and the check also rules out padding between the
// pointers.
static_assert(sizeof(HalMethodTable) == halMethodSlots * sizeof(void (*)()));

// Operations only the HAL itself calls. The six GPIO operations are the same
// functions as method slots 68 to 73.
struct HalPrivateOps {
    // The two edges come back through the pointers. The bool results in this struct are plain
    // yes-or-no answers, unlike the HalStatus codes, where zero means success.
    bool (*getChannelEdges)(HalState*, uint32_t bandFlags, uint16_t* low, uint16_t* high);
    HalModes (*getWirelessModes)(HalState*);
    // Moves one 16-bit EEPROM word per call, so a 32-bit quantity takes two calls.
    bool (*eepromRead)(HalState*, uint32_t offset, uint16_t* value);
    bool (*eepromWrite)(HalState*, uint32_t offset, uint16_t value);
    bool (*eepromGetImage)(HalState*, const void** image, uint32_t* size);
    // Calls through these pointers open no HalCall of their own. They belong inside HAL methods,
    // where the caller's HalCall is already open and holds the writes.
    uint32_t (*gpioCfgInput)(HalState*, uint32_t pin);
    uint32_t (*gpioCfgOutput)(HalState*, uint32_t pin, uint32_t type);
    uint32_t (*gpioGet)(HalState*, uint32_t pin);
    uint32_t (*gpioSet)(HalState*, uint32_t pin, uint32_t value);
    uint32_t (*gpioSetMasked)(HalState*, uint32_t mask, uint32_t value);
    uint32_t (*gpioSetIntr)(HalState*, uint32_t pin, uint32_t level);
    bool (*radioChannelOp)(HalState*, HalChannelSummary* channels, uint32_t count);
    int16_t (*getNfAdjust)(HalState*, const HalChannel* channel);
    uint16_t (*getSpurChannel)(HalState*, uint32_t index, uint32_t is2GHz);
};

// Methods of the qn3300 family beyond the table; the older family has none, and a
// caller skips a missing one.
struct HalExtensionMethods {
    // This header has no wrappers for these five. A caller that wants their register writes held
    // together opens a HalCall around the call, after testing the pointer for null.
    void (*requestResetFixup)(HalState*);
    void (*setBoardValueMode)(HalState*, uint32_t mode);
    void (*setTxPowerRegs)(HalState*, int32_t beaconSignal);
    uint32_t (*eepromRequest)(HalState*, uint32_t request, void* data, uint32_t length);
    void (*analogCalPeriodic)(HalState*);
};

// Identity as the diagnostic request 0 hands it out.
struct HalRevisionBlock {
    // This block is handed out as it lies in memory, so field order and widths are fixed. The two
    // 16-bit ids come first and put macVersion at offset 4, where no padding is needed.
    uint16_t deviceId;
    uint16_t subId;
    uint32_t macVersion;
    uint16_t macRevision;
    uint16_t phyRevision;
    uint16_t radioRevision5GHz;
    uint16_t radioRevision2GHz;
};
// 2 + 2 + 4 + 4 * 2 = 16: a field added or widened breaks the build here before it can change what
// the diagnostic request returns.
static_assert(sizeof(HalRevisionBlock) == 16);

// What the channel list and the regulatory lookups keep; both families alike.
struct HalRegulatory {
    // For example, 0x8348 has bit 15 set, and its low 14 bits, 0x348, are the country number 840.
    // 0xc348 means the same, because bit 14 is not looked at.
    uint16_t eepromCode;        // bit 15: a country code; bit 14 ignored everywhere
    // These three bits form the mask 0x1c; a word with none of them set, such as 0x0003, permits
    // no HT40 channel.
    uint16_t capWord;           // bits 2-4 permit HT40 channels
    uint16_t currentCountry;
    uint16_t pairCode;
    uint16_t domain5GHz;
    uint16_t domain2GHz;
    // There is no space for a terminator after the third byte, so copy or print this by length and
    // not as a C string.
    char iso[3];                // the country's two letters and a third byte
    uint8_t dfsRegion;          // 1, 2 or 3; 0 before the first build
};

struct HalChannelList {
    // Fixed storage inside the state: the list needs no allocation of its own, but no more than
    // halChannelCapacity channels fit. Records at count and beyond are not part of the list.
    HalChannel records[halChannelCapacity];
    uint32_t count;
    // Code that may run before the first reset has to test this for null.
    HalChannel* current;        // the channel of the last reset, or null
};

inline constexpr size_t halCustomerIdentLength = 13;
inline constexpr uint32_t halPrintBufferSize = 512;

// The last write of halWriteBits, and when it was made.
struct HalLastBits {
    // Compared with callSerial, this tells whether the write belongs to the call now open. A
    // record left from an earlier call carries another serial, so it can be recognised as old
    // without anyone clearing it.
    uint32_t call;      // halCallSerial then; 0: none
    // If accessCount still has this value, no register has been accessed since the write. Say the
    // write left the count at 41: one later read makes it 42, and the remembered value can no
    // longer be taken as the latest state of the register.
    uint32_t access;    // accessCount right after the write
    uint32_t address;
    uint32_t value;
};

// What the host knows of the registers only it changes, within one outermost
// HalCall: the value it last wrote or read of each.
inline constexpr uint32_t halKnownRegisterCapacity = 48;
// Holds addresses and values in two parallel arrays: value[i] belongs to address[i] for i below
// count. A register the chip changes by itself must not be entered here, since a read answered
// from this table would then give an old value. The fixed size bounds the table at 48 registers.
struct HalKnownRegisters {
    // A new outermost call has a new serial, so what an earlier call learned no longer counts and
    // the table starts over.
    uint32_t call;      // halCallSerial they belong to; 0: none
    // Zero for an empty table and at most halKnownRegisterCapacity; entries from here on are
    // leftovers.
    uint32_t count;
    uint32_t address[halKnownRegisterCapacity];
    uint32_t value[halKnownRegisterCapacity];
};

// Both families place this at the very start of their own state, so one address serves as a
// HalState* and as a pointer to the family's type. A field put in front of it in a family's type
// would break that.
struct HalState {
    uint32_t magic;
    uint32_t interfaceVersion;
    // Not yet set while the family attach runs; code on that path reads familyIdent.
    // halAttachByDevice copies the one to the other when the attach has returned a state.
    HalRevisionBlock ident;     // copied from familyIdent once the family attach succeeded
    void* osDevice;
    // zel_hal_os_callback passes this as the first argument of the PCI read, so it has to stay
    // valid as long as the state is in use.
    ZelDevice* softc;           // context of the OS callback
    uint32_t busBlock[3];
    // Held by value in each state, not as a pointer to a shared table: adapters of different
    // families can run side by side, and changing a slot here affects this adapter alone.
    HalMethodTable methods;
    WmiContext* regChannel;     // every register access goes through it
    // A one-time request: set before a reset and used up by that reset, it has no effect on the
    // ones after it.
    uint32_t resetFixup;        // consumed by the next reset
    uint32_t attachWords[3];
    uint32_t boardValueMode;
    HalExtensionMethods ext;
    HalPrivateOps priv;

    // Shared by both families and read by the common helpers.
    HalRevisionBlock familyIdent;   // the family attach's own reading
    // A diagnostic answer that is a single number still needs an address the output pointer can
    // lead to, and this is it. The next request of that kind overwrites it, so a caller that needs
    // the number longer copies it.
    uint32_t diagScratch;           // where a diagnostic request's single value goes
    // Filled by halParamsCopy: the caller's block as given, plus flags unpacked from it and two
    // spur lists that start with halSpurNone in each entry. Fields changed in the caller's block
    // afterwards do not show up here.
    HalParamCopy params;
    HalCapabilities caps;
    HalRegulatory reg;
    HalOpMode operatingMode;    // of the last full reset
    int16_t nominalNoiseFloor;
    uint8_t customerIdent[halCustomerIdentLength];
    HalChannelList channels;
    // One buffer for the whole state: a second message formatted before the first is used replaces
    // it.
    char printBuffer[halPrintBufferSize];  // zel_debug_print's
    // halCallOpen raises it and halCallClose lowers it. A batch opened by the device layer makes
    // it 1, a halReset inside makes it 2, and on its return it is 1 again, so nothing is sent for
    // that return; the close that reaches 0 sends what is held.
    uint32_t callDepth;                    // HalCall scopes open; their writes are held
    // Nested calls keep the serial of the outermost one, so what one method learned about
    // registers stays usable by the next within the same batch. The value 0 marks an empty record,
    // so a zeroed HalLastBits or HalKnownRegisters matches no call.
    uint32_t callSerial;                   // counts the outermost HalCalls; 0 before the first
    uint32_t writesHeld;                   // set once a write is held, cleared when they are sent
    // Compared for equality with HalLastBits::access, so what matters is that an access moves it;
    // wrapping from 0xffffffff to 0 does no harm to that.
    uint32_t accessCount;                  // every register access counts one
    HalLastBits lastBits;                  // halWriteBits' last write
    HalKnownRegisters known;               // reads a HalCall answers without the chip
};

// The OS services the device attach hands the HAL: the PCI configuration read.
using HalPciConfigRead = uint32_t (*)(void* context, uint32_t offset, void* buffer, uint32_t length);
// Optional as a whole and by member: a null struct pointer and a null pciConfigRead both leave no
// callback saved, and zel_hal_os_callback then answers 0.
struct HalOsCallbacks {
    HalPciConfigRead pciConfigRead;
};

// PASSIVE_LEVEL, from the device attach. The state or null; the status (HalStatus)
// through the out-argument.
HalState* zel_hal_attach_os(uint32_t deviceId, void* osDevice, ZelDevice* softc, const uint32_t busBlock[3],
                            const HalParams* params, const HalOsCallbacks* callbacks, uint32_t* status);
// PASSIVE_LEVEL. Chooses the chip family by the low 16 bits of the id; status 1 for
// an unknown id.
HalState* halAttachByDevice(uint32_t deviceId, void* osDevice, ZelDevice* softc, uint32_t bus0, uint32_t bus1,
                            uint32_t bus2, const HalParams* params, uint32_t* status);
// PASSIVE_LEVEL: the family's detach, which frees the state.
void zel_hal_detach(HalState* hal);
// The saved OS callback's result for (softc, the three arguments); 0 when none.
uint32_t zel_hal_os_callback(HalState* hal, uint32_t offset, void* buffer, uint32_t length);

// IRQL <= DISPATCH_LEVEL. Zeroed non-paged memory tagged "ZelH", or null.
void* zel_hal_malloc(void* unused, size_t size);
// Null is accepted and ignored. Other pointers must come from zel_hal_malloc, because the memory
// goes back to NDIS without its length.
void zel_hal_free(void* pointer);

// PASSIVE_LEVEL, from each family's allocator: the parameter copy.
void halParamsCopy(HalState* hal, const HalParams* block);
// PASSIVE_LEVEL, while the glue fills the block: resolves the automatic register
// access mode by the number of processors.
void zel_auto_by_cpu_count(HalParams* block);

// The diagnostic buffer handed to the query of the same name; nothing fills it.
inline constexpr size_t halDiagBufferSize = 526'364;
// No length is passed: the full halDiagBufferSize of 526,364 bytes is written, so destination must
// have at least that much room.
void zel_copy_diag_buffer(void* destination);

// What a HalCall does at its start and its end, for a holder that is no HalCall
// itself (the device layer's batch of register writes); a null HAL does nothing.
void halCallOpen(HalState* hal);
// Needs one halCallOpen before it on the same state. A close left out, for instance on an early
// return, keeps callDepth above zero, and the end of a later call is then no longer the outermost
// one that sends the held writes.
void halCallClose(HalState* hal);

// One method call from outside the HAL. Register writes made while one is open are
// held and go out in as few commands as the reads, polls and delays between them
// allow; what is still held is sent when the outermost call returns, so the chip
// has seen every write of a method before its caller goes on. Calls nest, and a
// method that calls another through these wrappers sends nothing early. The
// wrappers make it a temporary, which lives until the method has returned. A
// caller that runs a series of methods may hold one around them; a null HAL holds
// nothing.
class [[nodiscard]] HalCall {
public:
    // The call stays open for the lifetime of the object. explicit keeps a bare HalState* from
    // turning into a HalCall unnoticed where one is passed as an argument.
    explicit HalCall(HalState* hal);
    // Closes what the constructor opened, on an early return as well. It works on the state, so no
    // HalCall may still be alive when halDetach frees that state.
    ~HalCall();
    // A copy would close the same call a second time and could bring callDepth to zero while an
    // outer call is still open, so copying is ruled out.
    HalCall(const HalCall&) = delete;
    HalCall& operator=(const HalCall&) = delete;
    // Reads through hal_, so this needs a real state. A HalCall around a null HAL is allowed as a
    // holder, but no method can be called through it.
    const HalMethodTable* operator->() const;

private:
    // Not owned: the state outlives the HalCall.
    HalState* hal_;
};
inline const HalMethodTable* HalCall::operator->() const { return &hal_->methods; }

// The methods under their own names: halReset(hal, ...) is hal->methods.reset(hal, ...).
// Each runs at PASSIVE_LEVEL, as its slot does; a caller that
// may meet an empty slot (17, 18 and 89 of the qn3300 family) tests it first.
inline const HalRateTable* halGetRateTable(HalState* hal, HalMode mode)
{
    // The pattern of the wrappers below: the temporary opens the call, operator-> yields the
    // table, the method runs with hal as its first argument, and the temporary dies at the end of
    // the return statement, once the result is fixed. Held writes are thus sent before the
    // wrapper's caller sees the result, unless an outer HalCall is open.
    return HalCall{hal}->getRateTable(hal, mode);
}
// The detach frees the state, so no HalCall outlives it; its writes go out at once.
inline void halDetach(HalState* hal) { hal->methods.detach(hal); }
// One HalCall spans the whole reset, including methods it calls from inside. Its register writes
// go out in groups, cut where the reset reads, polls or waits, instead of one command for each
// write.
inline uint32_t halReset(HalState* hal, HalOpMode opMode, HalChannelSummary* channel, uint32_t htMacMode,
                         uint8_t txChainMask, uint8_t rxChainMask, uint32_t extSpacing, uint32_t fastChange,
                         uint32_t* status)
{
    return HalCall{hal}->reset(hal, opMode, channel, htMacMode, txChainMask, rxChainMask, extSpacing, fastChange,
                              status);
}
inline uint32_t halPhyDisable(HalState* hal) { return HalCall{hal}->phyDisable(hal); }
inline uint32_t halDisable(HalState* hal) { return HalCall{hal}->disable(hal); }
inline void halConfigPcieSerdes(HalState* hal, uint32_t restore) { HalCall{hal}->configPcieSerdes(hal, restore); }
inline void halApplyOperatingMode(HalState* hal) { HalCall{hal}->applyOperatingMode(hal); }
inline uint32_t halPerCalibration(HalState* hal, HalChannelSummary* channel, uint8_t rxChainMask, uint32_t longCal,
                                  uint32_t* done)
{
    return HalCall{hal}->perCalibration(hal, channel, rxChainMask, longCal, done);
}
inline void halResetCalValid(HalState* hal, HalChannelSummary* channel, uint32_t* done)
{
    HalCall{hal}->resetCalValid(hal, channel, done);
}
inline uint32_t halSetTxPowerLimit(HalState* hal, uint32_t limit, uint32_t unused)
{
    return HalCall{hal}->setTxPowerLimit(hal, limit, unused);
}
inline uint32_t halCheckDfsWait(HalState* hal, HalChannelSummary* out) { return HalCall{hal}->checkDfsWait(hal, out); }
inline void halCheckChannelBlock(HalState* hal, HalChannelSummary* channel)
{
    HalCall{hal}->checkChannelBlock(hal, channel);
}
inline void halBlockChannel(HalState* hal, HalChannelSummary* channel, uint32_t intervalLow, uint32_t intervalHigh)
{
    HalCall{hal}->blockChannel(hal, channel, intervalLow, intervalHigh);
}
inline void halEnableRadarDetection(HalState* hal, const HalRadarParams* params)
{
    HalCall{hal}->enableRadarDetection(hal, params);
}
inline uint32_t halGetRadarParams(HalState* hal, HalRadarParams* out)
{
    return HalCall{hal}->getRadarParams(hal, out);
}
inline const HalRadarPulse* halGetRadarPulseTables(HalState* hal, uint32_t domain, uint32_t* rowCount,
                                                   const HalRadarPulse** second, uint32_t* flag,
                                                   HalRadarDefaults* defaults)
{
    return HalCall{hal}->getRadarPulseTables(hal, domain, rowCount, second, flag, defaults);
}
inline HalChannel* halGetExtensionChannel(HalState* hal) { return HalCall{hal}->getExtensionChannel(hal); }
// The wrapper makes no check of its own: with an empty slot the call would go through a null
// pointer. Callers compare hal->methods.setStateFlag with nullptr first, and likewise for
// halClearStateFlag.
inline void halSetStateFlag(HalState* hal) { HalCall{hal}->setStateFlag(hal); }
inline void halClearStateFlag(HalState* hal) { HalCall{hal}->clearStateFlag(hal); }
inline uint32_t halUpdateTxTrigLevel(HalState* hal, uint32_t raise)
{
    return HalCall{hal}->updateTxTrigLevel(hal, raise);
}
inline uint16_t halGetTxTrigLevel(HalState* hal) { return HalCall{hal}->getTxTrigLevel(hal); }
inline int32_t halSetupTxQueue(HalState* hal, uint32_t type, const HalTxQueueInfo* info)
{
    return HalCall{hal}->setupTxQueue(hal, type, info);
}
inline uint32_t halSetTxQueueProps(HalState* hal, uint32_t queue, const HalTxQueueInfo* info)
{
    return HalCall{hal}->setTxQueueProps(hal, queue, info);
}
inline uint32_t halGetTxQueueProps(HalState* hal, uint32_t queue, HalTxQueueInfo* out)
{
    return HalCall{hal}->getTxQueueProps(hal, queue, out);
}
inline uint32_t halReleaseTxQueue(HalState* hal, uint32_t queue) { return HalCall{hal}->releaseTxQueue(hal, queue); }
inline uint32_t halResetTxQueue(HalState* hal, uint32_t queue) { return HalCall{hal}->resetTxQueue(hal, queue); }
inline uint32_t halGetTxDP(HalState* hal, uint32_t queue) { return HalCall{hal}->getTxDP(hal, queue); }
// Comes before halStartTxDma for the same queue: once started, the chip fetches descriptors from
// this address on.
inline uint32_t halSetTxDP(HalState* hal, uint32_t queue, uint32_t busAddress)
{
    return HalCall{hal}->setTxDP(hal, queue, busAddress);
}
inline uint32_t halNumTxPending(HalState* hal, uint32_t queue) { return HalCall{hal}->numTxPending(hal, queue); }
inline uint32_t halStartTxDma(HalState* hal, uint32_t queue) { return HalCall{hal}->startTxDma(hal, queue); }
inline uint32_t halStopTxDma(HalState* hal, uint32_t queue) { return HalCall{hal}->stopTxDma(hal, queue); }
inline uint32_t halUpdateTxDescForBurst(HalState* hal, HalDesc* desc, HalDesc* previous, HalDesc* protectedPrevious,
                                        HalDesc* gating, uint32_t burstLimit, uint32_t unused)
{
    return HalCall{hal}->updateTxDescForBurst(hal, desc, previous, protectedPrevious, gating, burstLimit, unused);
}
inline uint32_t halSetupTxDesc(HalState* hal, HalDesc* desc, uint32_t length, uint32_t headerLength, uint32_t type,
                               uint32_t power, uint32_t rate0, uint32_t tries0, uint32_t keyIndex,
                               uint32_t antennaMode, uint32_t flags, uint32_t rtsCtsRate, uint32_t rtsCtsDuration,
                               uint32_t compIcvLength, uint32_t compIvLength, uint32_t compType)
{
    return HalCall{hal}->setupTxDesc(hal, desc, length, headerLength, type, power, rate0, tries0, keyIndex,
                                    antennaMode, flags, rtsCtsRate, rtsCtsDuration, compIcvLength, compIvLength,
                                    compType);
}
// The three pairs continue rate0 and tries0 of halSetupTxDesc, so both calls are made for the same
// descriptor.
inline uint32_t halSetupXTxDesc(HalState* hal, HalDesc* desc, uint32_t rate1, uint32_t tries1, uint32_t rate2,
                                uint32_t tries2, uint32_t rate3, uint32_t tries3)
{
    return HalCall{hal}->setupXTxDesc(hal, desc, rate1, tries1, rate2, tries2, rate3, tries3);
}
inline uint32_t halFillTxDesc(HalState* hal, HalDesc* desc, uint32_t segmentLength, uint32_t first, uint32_t last,
                              const HalDesc* firstDesc)
{
    return HalCall{hal}->fillTxDesc(hal, desc, segmentLength, first, last, firstDesc);
}
inline void halClearTxDescStatus(HalState* hal, HalDesc* desc) { HalCall{hal}->clearTxDescStatus(hal, desc); }
inline uint32_t halProcTxDesc(HalState* hal, HalDesc* desc) { return HalCall{hal}->procTxDesc(hal, desc); }
inline void halGetTxIntrQueue(HalState* hal, uint32_t* mask) { HalCall{hal}->getTxIntrQueue(hal, mask); }
inline void halIntrReqTxDesc(HalState* hal, HalDesc* desc) { HalCall{hal}->intrReqTxDesc(hal, desc); }
inline uint32_t halGetTxDescAirtime(HalState* hal, HalDesc* desc) { return HalCall{hal}->getTxDescAirtime(hal, desc); }
inline uint32_t halGetRxDP(HalState* hal) { return HalCall{hal}->getRxDP(hal); }
// As on the transmit side, this is the 32-bit bus address of a descriptor; it has to be in place
// before halEnableReceive lets the chip fetch from it.
inline void halSetRxDP(HalState* hal, uint32_t busAddress) { HalCall{hal}->setRxDP(hal, busAddress); }
inline void halEnableReceive(HalState* hal) { HalCall{hal}->enableReceive(hal); }
inline uint32_t halStopDmaReceive(HalState* hal) { return HalCall{hal}->stopDmaReceive(hal); }
inline void halStartPcuReceive(HalState* hal) { HalCall{hal}->startPcuReceive(hal); }
inline void halStopPcuReceive(HalState* hal) { HalCall{hal}->stopPcuReceive(hal); }
inline void halSetMulticastFilter(HalState* hal, uint32_t low, uint32_t high)
{
    HalCall{hal}->setMulticastFilter(hal, low, high);
}
inline uint32_t halSetMulticastFilterIndex(HalState* hal, uint32_t index)
{
    return HalCall{hal}->setMulticastFilterIndex(hal, index);
}
inline uint32_t halClrMulticastFilterIndex(HalState* hal, uint32_t index)
{
    return HalCall{hal}->clrMulticastFilterIndex(hal, index);
}
inline uint32_t halGetRxFilter(HalState* hal) { return HalCall{hal}->getRxFilter(hal); }
inline void halSetRxFilter(HalState* hal, uint32_t filter) { HalCall{hal}->setRxFilter(hal, filter); }
inline uint32_t halSetRxAbort(HalState* hal, uint32_t set) { return HalCall{hal}->setRxAbort(hal, set); }
inline uint32_t halSetupRxDesc(HalState* hal, HalDesc* desc, uint32_t size, uint32_t flags)
{
    return HalCall{hal}->setupRxDesc(hal, desc, size, flags);
}
// arg2 to arg5 are positions in the slot's argument list, counted from hal as 0; slot 53 gives
// them no names. They are passed on unchanged.
inline uint32_t halProcRxDesc(HalState* hal, HalDesc* desc, uint32_t arg2, uint32_t arg3, uint32_t arg4,
                              uint32_t arg5)
{
    return HalCall{hal}->procRxDesc(hal, desc, arg2, arg3, arg4, arg5);
}
inline void halAniPoll(HalState* hal, HalNodeStats* stats, HalChannelSummary* channel)
{
    HalCall{hal}->aniPoll(hal, stats, channel);
}
inline void halProcMibEvent(HalState* hal, HalNodeStats* stats) { HalCall{hal}->procMibEvent(hal, stats); }
// What subId means depends on id. For HalCap::TxPower, 1 asks for the limit, 2 for the power taken
// and 3 for the scale, which runs from 0 to 4. A capability that is not supported has the status
// HAL_ENOTSUPP, and an id above halCapIdMax is unknown.
inline uint32_t halGetCapability(HalState* hal, HalCap id, uint32_t subId, uint32_t* value)
{
    return HalCall{hal}->getCapability(hal, id, subId, value);
}
// Uses the same ids as the query, with the sub-id again read according to the id. The HalStatus
// comes through status here, apart from the return value.
inline uint32_t halSetCapability(HalState* hal, HalCap id, uint32_t subId, uint32_t value, uint32_t* status)
{
    return HalCall{hal}->setCapability(hal, id, subId, value, status);
}
// output and outputSize are filled with a pointer and a size; there is no caller's buffer to copy
// into. Request 0, for example, yields the 16 bytes of a HalRevisionBlock.
inline uint32_t halGetDiagState(HalState* hal, uint32_t request, const void* input, uint32_t inputSize, void** output,
                                uint32_t* outputSize)
{
    return HalCall{hal}->getDiagState(hal, request, input, inputSize, output, outputSize);
}
// out needs room for the six bytes of a MAC address; no length is passed that could be checked.
// The same holds for the BSSID mask below.
inline void halGetMacAddress(HalState* hal, uint8_t* out) { HalCall{hal}->getMacAddress(hal, out); }
inline uint32_t halSetMacAddress(HalState* hal, const uint8_t* address)
{
    return HalCall{hal}->setMacAddress(hal, address);
}
inline void halGetBssIdMask(HalState* hal, uint8_t* out) { HalCall{hal}->getBssIdMask(hal, out); }
inline uint32_t halSetBssIdMask(HalState* hal, const uint8_t* mask) { return HalCall{hal}->setBssIdMask(hal, mask); }
inline uint32_t halSetRegulatoryDomain(HalState* hal, uint16_t code, uint32_t* status)
{
    return HalCall{hal}->setRegulatoryDomain(hal, code, status);
}
inline void halSetLedState(HalState* hal, uint32_t state) { HalCall{hal}->setLedState(hal, state); }
inline void halSetSwLed1(HalState* hal, uint8_t on) { HalCall{hal}->setSwLed1(hal, on); }
inline void halSetSwLed2(HalState* hal, uint8_t on) { HalCall{hal}->setSwLed2(hal, on); }
// bssid points to six bytes. An association id in 802.11 lies between 1 and 2007, well inside the
// 16 bits.
inline void halWriteAssocId(HalState* hal, const uint8_t* bssid, uint16_t assocId)
{
    HalCall{hal}->writeAssocId(hal, bssid, assocId);
}
// caps.gpioCount gives the number of pins, so a pin argument here and below runs from 0 to one
// less than that.
inline uint32_t halGpioCfgInput(HalState* hal, uint32_t pin) { return HalCall{hal}->gpioCfgInput(hal, pin); }
inline uint32_t halGpioCfgOutput(HalState* hal, uint32_t pin, uint32_t type)
{
    return HalCall{hal}->gpioCfgOutput(hal, pin, type);
}
inline uint32_t halGpioGet(HalState* hal, uint32_t pin) { return HalCall{hal}->gpioGet(hal, pin); }
inline uint32_t halGpioSet(HalState* hal, uint32_t pin, uint32_t value)
{
    return HalCall{hal}->gpioSet(hal, pin, value);
}
// Takes a bit mask of pins where the neighbours take a pin number: pins 1 and 3 together are mask
// 0xa, while halGpioSet would need two calls.
inline uint32_t halGpioSetMasked(HalState* hal, uint32_t mask, uint32_t value)
{
    return HalCall{hal}->gpioSetMasked(hal, mask, value);
}
inline uint32_t halGpioSetIntr(HalState* hal, uint32_t pin, uint32_t level)
{
    return HalCall{hal}->gpioSetIntr(hal, pin, level);
}
// The TSF counts microseconds, so 32 bits wrap after about 71.6 minutes. Spans shorter than that
// still come out right with unsigned subtraction: from 0xfffffff0 to 0x10 is 0x20, or 32
// microseconds.
inline uint32_t halGetTsf32(HalState* hal) { return HalCall{hal}->getTsf32(hal); }
inline uint64_t halGetTsf64(HalState* hal) { return HalCall{hal}->getTsf64(hal); }
// Inside an outer HalCall, a register write made by this method may still be held when the wrapper
// returns. Code that times something against the restarted counter has to allow for that.
inline void halResetTsf(HalState* hal) { HalCall{hal}->resetTsf(hal); }
inline uint32_t halDetectCardPresent(HalState* hal) { return HalCall{hal}->detectCardPresent(hal); }
inline void halUpdateMibCounters(HalState* hal, HalMibStats* stats) { HalCall{hal}->updateMibCounters(hal, stats); }
inline void halGetMibCounters(HalState* hal, HalMibStats* out) { HalCall{hal}->getMibCounters(hal, out); }
inline uint32_t halGetRfGainState(HalState* hal) { return HalCall{hal}->getRfGainState(hal); }
inline uint32_t halGetDefAntenna(HalState* hal) { return HalCall{hal}->getDefAntenna(hal); }
inline void halSetDefAntenna(HalState* hal, uint32_t antenna) { HalCall{hal}->setDefAntenna(hal, antenna); }
// 802.11 uses 9 microseconds for short slots and 20 for long ones. A caller that changes the slot
// time together with both timeouts can hold one HalCall around the three: callDepth goes 1, 2, 1,
// 2, 1, 2, 1, 0, and the return of each method does not force its writes out.
inline uint32_t halSetSlotTime(HalState* hal, uint32_t microseconds)
{
    return HalCall{hal}->setSlotTime(hal, microseconds);
}
inline uint32_t halGetSlotTime(HalState* hal) { return HalCall{hal}->getSlotTime(hal); }
inline uint32_t halSetTimeoutLo(HalState* hal, uint32_t microseconds)
{
    return HalCall{hal}->setTimeoutLo(hal, microseconds);
}
inline uint32_t halGetTimeoutLo(HalState* hal) { return HalCall{hal}->getTimeoutLo(hal); }
inline uint32_t halSetTimeoutHi(HalState* hal, uint32_t microseconds)
{
    return HalCall{hal}->setTimeoutHi(hal, microseconds);
}
inline uint32_t halGetTimeoutHi(HalState* hal) { return HalCall{hal}->getTimeoutHi(hal); }
// Needs the same null test as halSetStateFlag, here on hal->methods.setIndexedEnable.
inline uint32_t halSetIndexedEnable(HalState* hal, uint16_t index, uint32_t enable)
{
    return HalCall{hal}->setIndexedEnable(hal, index, enable);
}
// coverageClass is eight bits wide: a larger number is cut on the way in, so 256 would arrive as
// 0.
inline void halSetCoverageClass(HalState* hal, uint8_t coverageClass, uint32_t applyNow)
{
    HalCall{hal}->setCoverageClass(hal, coverageClass, applyNow);
}
inline uint32_t halSetQuiet(HalState* hal, uint16_t a, uint16_t b, uint16_t c, uint16_t d)
{
    return HalCall{hal}->setQuiet(hal, a, b, c, d);
}
// The two chain masks go in by pointer and can come back altered, so the caller goes on with its
// variables as they are after the call and not with the values it passed. changed is an output
// too.
inline uint32_t halSetAntennaMode(HalState* hal, uint32_t mode, HalChannelSummary* channel, uint8_t* txChainMask,
                                  uint8_t* rxChainMask, uint8_t* changed)
{
    return HalCall{hal}->setAntennaMode(hal, mode, channel, txChainMask, rxChainMask, changed);
}
inline int32_t halGetLnaConfig(HalState* hal, uint32_t which) { return HalCall{hal}->getLnaConfig(hal, which); }
inline void halSetLnaConfig(HalState* hal, uint32_t which, uint32_t mode)
{
    HalCall{hal}->setLnaConfig(hal, which, mode);
}
inline void halGetDescInfo(HalState* hal, uint8_t* out8) { HalCall{hal}->getDescInfo(hal, out8); }
inline void halClearPhyControl(HalState* hal) { HalCall{hal}->clearPhyControl(hal); }
inline uint32_t halSelectAntennaConfig(HalState* hal, uint32_t index)
{
    return HalCall{hal}->selectAntennaConfig(hal, index);
}
// The result bounds the entry argument of the key-cache calls below: with 128 entries, the valid
// ones are 0 to 127.
inline uint32_t halGetKeyCacheSize(HalState* hal) { return HalCall{hal}->getKeyCacheSize(hal); }
inline uint32_t halResetKeyCacheEntry(HalState* hal, uint16_t entry)
{
    return HalCall{hal}->resetKeyCacheEntry(hal, entry);
}
inline uint32_t halIsKeyCacheEntryValid(HalState* hal, uint16_t entry)
{
    return HalCall{hal}->isKeyCacheEntryValid(hal, entry);
}
// Where HalCap::SplitMic is reported, the MIC keys of a TKIP key take a cache entry of their own,
// so a caller that hands out entries has to plan for that one as well.
inline uint32_t halSetKeyCacheEntry(HalState* hal, uint16_t entry, const HalKeyVal* key, const uint8_t* mac,
                                    uint32_t xorKey)
{
    return HalCall{hal}->setKeyCacheEntry(hal, entry, key, mac, xorKey);
}
inline uint32_t halSetKeyCacheEntryMac(HalState* hal, uint16_t entry, const uint8_t* mac)
{
    return HalCall{hal}->setKeyCacheEntryMac(hal, entry, mac);
}
inline uint32_t halSetPowerMode(HalState* hal, uint32_t mode, uint32_t setChip)
{
    return HalCall{hal}->setPowerMode(hal, mode, setChip);
}
inline uint32_t halGetPowerMode(HalState* hal) { return HalCall{hal}->getPowerMode(hal); }
inline void halSetSmPowerMode(HalState* hal, uint32_t mode) { HalCall{hal}->setSmPowerMode(hal, mode); }
// length is eight bits, so a pattern has at most 255 bytes. With HalCap::WowUnshiftedMask, mask
// bit n stands for data byte n, and a 60-byte pattern then needs 60 / 8 rounded up, which is 8
// mask bytes.
inline void halWowApplyPattern(HalState* hal, const uint8_t* data, const uint8_t* mask, uint32_t index,
                               uint8_t length)
{
    HalCall{hal}->wowApplyPattern(hal, data, mask, index, length);
}
inline uint32_t halWowEnable(HalState* hal, uint32_t flags) { return HalCall{hal}->wowEnable(hal, flags); }
inline uint32_t halWowWakeUp(HalState* hal) { return HalCall{hal}->wowWakeUp(hal); }
// Signed, as noise floors are negative levels in dBm; putting a result of -95 into an unsigned
// variable would turn it into a large positive number.
inline int16_t halGetChanNoiseFloor(HalState* hal, const HalChannelSummary* channel)
{
    return HalCall{hal}->getChanNoiseFloor(hal, channel);
}
// period carries the halbeacon flags above the interval: 100 TU with Enable is 0x800064, and with
// ResetTsf added 0x1800064. Passing the bare interval leaves both flags clear.
inline void halSetBeaconTimers(HalState* hal, uint32_t nextTbtt, uint32_t period)
{
    HalCall{hal}->setBeaconTimers(hal, nextTbtt, period);
}
// Takes a whole record where halSetBeaconTimers takes two numbers. Its dtimPeriod is in TU and not
// in beacons: with an interval of 100 TU and a DTIM at every third beacon it is 300.
inline void halSetStaBeaconTimers(HalState* hal, const HalBeaconState* state)
{
    HalCall{hal}->setStaBeaconTimers(hal, state);
}
inline void halResetStaBeaconTimers(HalState* hal) { HalCall{hal}->resetStaBeaconTimers(hal); }
// Waiting for the chip only makes sense once it has seen the writes before it, so this is a point
// where held writes have to go out, even inside an outer HalCall.
inline uint32_t halWaitQueueIdle(HalState* hal, uint32_t unused) { return HalCall{hal}->waitQueueIdle(hal, unused); }
inline uint32_t halIsInterruptPending(HalState* hal) { return HalCall{hal}->isInterruptPending(hal); }
inline uint32_t halGetPendingInterrupts(HalState* hal, uint32_t* mask)
{
    return HalCall{hal}->getPendingInterrupts(hal, mask);
}
inline uint32_t halGetInterrupts(HalState* hal) { return HalCall{hal}->getInterrupts(hal); }
// The new mask can still be held while an outer HalCall is open. A caller that counts on
// interrupts being off from a certain point on closes that HalCall before it goes further.
inline uint32_t halSetInterrupts(HalState* hal, uint32_t mask) { return HalCall{hal}->setInterrupts(hal, mask); }
inline void halSet11nTxDesc(HalState* hal, HalDesc* desc, uint32_t length, uint32_t type, uint32_t power,
                            uint32_t keyIndex, uint32_t keyType, uint32_t flags)
{
    HalCall{hal}->set11nTxDesc(hal, desc, length, type, power, keyIndex, keyType, flags);
}
// series must point to at least seriesCount entries; the count is the method's sole means of
// knowing where the array ends. desc and last may be the same descriptor when a frame needs just
// one.
inline void halSet11nRateScenario(HalState* hal, HalDesc* desc, HalDesc* last, uint32_t durationUpdate,
                                  uint32_t rtsCtsRate, uint32_t rtsCtsDuration, const HalRateSeries* series,
                                  uint32_t seriesCount, uint32_t flags)
{
    HalCall{hal}->set11nRateScenario(hal, desc, last, durationUpdate, rtsCtsRate, rtsCtsDuration, series, seriesCount,
                                    flags);
}
// This call and the two after it mark a descriptor by its place in an aggregate: the first also
// gets the aggregate length, a middle one its padding delimiters, and the last nothing more.
// halClr11nAggr is the way back.
inline void halSet11nAggrFirst(HalState* hal, HalDesc* desc, uint16_t aggrLength)
{
    HalCall{hal}->set11nAggrFirst(hal, desc, aggrLength);
}
inline void halSet11nAggrMiddle(HalState* hal, HalDesc* desc, uint32_t padDelimiters)
{
    HalCall{hal}->set11nAggrMiddle(hal, desc, padDelimiters);
}
inline void halSet11nAggrLast(HalState* hal, HalDesc* desc) { HalCall{hal}->set11nAggrLast(hal, desc); }
inline void halClr11nAggr(HalState* hal, HalDesc* desc) { HalCall{hal}->clr11nAggr(hal, desc); }
inline void halTxDescFlagsA(HalState* hal, HalDesc* desc) { HalCall{hal}->txDescFlagsA(hal, desc); }
inline void halTxDescFlagsB(HalState* hal, HalDesc* desc) { HalCall{hal}->txDescFlagsB(hal, desc); }
inline void halTxDescFlagsC(HalState* hal, HalDesc* desc) { HalCall{hal}->txDescFlagsC(hal, desc); }
inline void halTxDescFlagsD(HalState* hal, HalDesc* desc) { HalCall{hal}->txDescFlagsD(hal, desc); }
inline uint32_t halSetRxRifs(HalState* hal, uint32_t on) { return HalCall{hal}->setRxRifs(hal, on); }
inline uint32_t halGetRxRifsState(HalState* hal) { return HalCall{hal}->getRxRifsState(hal); }
inline uint32_t halCheckMacHang(HalState* hal, uint32_t all) { return HalCall{hal}->checkMacHang(hal, all); }
inline void halSet11nBurstDuration(HalState* hal, HalDesc* desc, uint32_t duration)
{
    HalCall{hal}->set11nBurstDuration(hal, desc, duration);
}
inline void halSetTxDescFlag12(HalState* hal, HalDesc* desc, uint32_t on)
{
    HalCall{hal}->setTxDescFlag12(hal, desc, on);
}
inline uint32_t halGetExtChanBusyPercent(HalState* hal) { return HalCall{hal}->getExtChanBusyPercent(hal); }
inline void halSet11nMacMode(HalState* hal, uint32_t mode) { HalCall{hal}->set11nMacMode(hal, mode); }
inline uint32_t halGetRxClearState(HalState* hal) { return HalCall{hal}->getRxClearState(hal); }
// Takes eight bits, while halGetRxClearState returns 32, so a value read there is cut to its low
// byte when it is written back.
inline void halSetRxClearState(HalState* hal, uint8_t bits) { HalCall{hal}->setRxClearState(hal, bits); }
inline uint32_t halGetChipResetFlag(HalState* hal) { return HalCall{hal}->getChipResetFlag(hal); }
inline uint32_t halGetMibCyclePercents(HalState* hal, uint32_t* busy, uint32_t* rx, uint32_t* tx)
{
    return HalCall{hal}->getMibCyclePercents(hal, busy, rx, tx);
}
inline uint32_t halReadDmaDebug(HalState* hal) { return HalCall{hal}->readDmaDebug(hal); }
inline uint32_t halGetPpmReading(HalState* hal) { return HalCall{hal}->getPpmReading(hal); }
inline uint32_t halPpmArmTrigger(HalState* hal) { return HalCall{hal}->ppmArmTrigger(hal); }
inline uint32_t halPpmGetTrigger(HalState* hal) { return HalCall{hal}->ppmGetTrigger(hal); }
inline uint32_t halPpmForce(HalState* hal) { return HalCall{hal}->ppmForce(hal); }
inline void halPpmUnForce(HalState* hal) { HalCall{hal}->ppmUnForce(hal); }
inline uint32_t halPpmGetForceState(HalState* hal) { return HalCall{hal}->ppmGetForceState(hal); }
// Here mode is an output, and in halSetSpurFrequencies it is an input, so a list that was read can
// be put back by passing the stored mode. count is in entries of 16 bits, not in bytes, and list
// must have room for that many.
inline uint32_t halGetSpurFrequencies(HalState* hal, uint32_t* mode, uint32_t count, uint16_t* list)
{
    return HalCall{hal}->getSpurFrequencies(hal, mode, count, list);
}
inline uint32_t halSetSpurFrequencies(HalState* hal, uint32_t mode, uint32_t count, const uint16_t* list)
{
    return HalCall{hal}->setSpurFrequencies(hal, mode, count, list);
}
inline void halGetMibCycleCounts(HalState* hal, HalMibCycleCounts* out) { HalCall{hal}->getMibCycleCounts(hal, out); }
inline void halClearMibCounters(HalState* hal) { HalCall{hal}->clearMibCounters(hal); }
inline uint32_t halGetCcaReading(HalState* hal) { return HalCall{hal}->getCcaReading(hal); }
inline uint32_t halGetPhyObservation(HalState* hal) { return HalCall{hal}->getPhyObservation(hal); }
// In info->mode, 0 means off, 4 is the three-wire scheme, and another value, such as 2, is a
// two-wire scheme. info->module names the scheme row that belongs to the board, which
// halBtCoexConfig then takes.
inline void halBtCoexSetInfo(HalState* hal, const HalBtCoexInfo* info) { HalCall{hal}->btCoexSetInfo(hal, info); }
inline void halBtCoexConfig(HalState* hal, const HalBtCoexConfig* config) { HalCall{hal}->btCoexConfig(hal, config); }
inline void halBtCoexSetQcuThresh(HalState* hal, uint32_t threshold)
{
    HalCall{hal}->btCoexSetQcuThresh(hal, threshold);
}
// btWeight has 16 bits and wlanWeight has 32, so swapping the two can lose the upper half of a
// value without an error.
inline void halBtCoexSetWeights(HalState* hal, uint16_t btWeight, uint32_t wlanWeight)
{
    HalCall{hal}->btCoexSetWeights(hal, btWeight, wlanWeight);
}
inline void halBtCoexSetBmissThresh(HalState* hal, uint8_t threshold)
{
    HalCall{hal}->btCoexSetBmissThresh(hal, threshold);
}
inline void halBtCoexSetParameter(HalState* hal, uint32_t id, uint32_t on)
{
    HalCall{hal}->btCoexSetParameter(hal, id, on);
}
inline void halBtCoexDisable(HalState* hal) { HalCall{hal}->btCoexDisable(hal); }
inline uint32_t halBtCoexEnable(HalState* hal) { return HalCall{hal}->btCoexEnable(hal); }
// The index it returns is the handle for halHwTimerStart, halHwTimerStop and halHwTimerFree. It is
// signed here and unsigned there, so a negative result has to be caught before it is passed on.
inline int32_t halHwTimerAlloc(HalState* hal) { return HalCall{hal}->hwTimerAlloc(hal); }
inline void halHwTimerFree(HalState* hal, uint32_t index) { HalCall{hal}->hwTimerFree(hal, index); }
inline void halHwTimerStart(HalState* hal, uint32_t index, uint32_t nextTime, uint32_t period)
{
    HalCall{hal}->hwTimerStart(hal, index, nextTime, period);
}
inline void halHwTimerStop(HalState* hal, uint32_t index) { HalCall{hal}->hwTimerStop(hal, index); }
inline void halGetHwTimerStatus(HalState* hal, uint32_t* first, uint32_t* second)
{
    HalCall{hal}->getHwTimerStatus(hal, first, second);
}
// The record filled here has the same type as the one halSetAntDivConfig takes, so a caller can
// read it, change single fields and write it back, which keeps the settings it does not mean to
// touch.
inline void halGetAntDivConfig(HalState* hal, HalAntComb* out) { HalCall{hal}->getAntDivConfig(hal, out); }
inline void halSetAntDivConfig(HalState* hal, const HalAntComb* config) { HalCall{hal}->setAntDivConfig(hal, config); }

} // namespace zel
