#pragma once
// Methods of the older chip family: MAC, timing, counter and capability methods.
//
// PASSIVE_LEVEL, like every HAL method.

#include <cstdint>

#include "common/lmac/hal/hal.h"

namespace zel {

// Slot 0.
const HalRateTable* qn2200GetRateTable(HalState*, HalMode mode);
// Slot 6.
void qn2200ApplyOperatingMode(HalState*);
// Slot 10.
uint32_t qn2200CheckDfsWait(HalState*, HalChannelSummary* out);
// Slot 13.
void qn2200EnableRadarDetection(HalState*, const HalRadarParams* params);
// Slot 14.
uint32_t qn2200GetRadarParams(HalState*, HalRadarParams* out);
// Slot 15.
const HalRadarPulse* qn2200GetRadarPulseTables(HalState*, uint32_t domain, uint32_t* rowCount,
                                               const HalRadarPulse** second, uint32_t* flag,
                                               HalRadarDefaults* defaults);
// Slot 17.
void qn2200SetStateFlag(HalState*);
// Slot 18.
void qn2200ClearStateFlag(HalState*);
// Slot 56.
uint32_t qn2200GetCapability(HalState*, HalCap id, uint32_t subId, uint32_t* value);
// Slot 57.
uint32_t qn2200SetCapability(HalState*, HalCap id, uint32_t subId, uint32_t value, uint32_t* status);
// Slot 58.
uint32_t qn2200GetDiagState(HalState*, uint32_t request, const void* input, uint32_t inputSize, void** output,
                            uint32_t* outputSize);
// Slot 59.
void qn2200GetMacAddress(HalState*, uint8_t* out);
// Slot 60.
uint32_t qn2200SetMacAddress(HalState*, const uint8_t* address);
// Slot 61.
void qn2200GetBssIdMask(HalState*, uint8_t* out);
// Slot 62.
uint32_t qn2200SetBssIdMask(HalState*, const uint8_t* mask);
// Slot 63.
uint32_t qn2200SetRegulatoryDomain(HalState*, uint16_t code, uint32_t* status);
// Slot 64.
void qn2200SetLedState(HalState*, uint32_t state);
// Slot 65.
void qn2200SetSwLed1(HalState*, uint8_t on);
// Slot 66.
void qn2200SetSwLed2(HalState*, uint8_t on);
// Slot 67.
void qn2200WriteAssocId(HalState*, const uint8_t* bssid, uint16_t assocId);
// Slot 74.
uint32_t qn2200GetTsf32(HalState*);
// Slot 76.
void qn2200ResetTsf(HalState*);
// Slot 77.
uint32_t qn2200DetectCardPresent(HalState*);
// Slot 78.
void qn2200UpdateMibCounters(HalState*, HalMibStats* stats);
// Slot 79.
void qn2200GetMibCounters(HalState*, HalMibStats* out);
// Slot 83.
uint32_t qn2200SetSlotTime(HalState*, uint32_t microseconds);
// Slot 84.
uint32_t qn2200GetSlotTime(HalState*);
// Slot 85.
uint32_t qn2200SetTimeoutLo(HalState*, uint32_t microseconds);
// Slot 86.
uint32_t qn2200GetTimeoutLo(HalState*);
// Slot 87.
uint32_t qn2200SetTimeoutHi(HalState*, uint32_t microseconds);
// Slot 88.
uint32_t qn2200GetTimeoutHi(HalState*);
// Slot 89.
uint32_t qn2200SetIndexedEnable(HalState*, uint16_t index, uint32_t enable);
// Slot 90.
void qn2200SetCoverageClass(HalState*, uint8_t coverageClass, uint32_t applyNow);
// Slot 91.
uint32_t qn2200SetQuiet(HalState*, uint16_t a, uint16_t b, uint16_t c, uint16_t d);
// Slot 92.
uint32_t qn2200SetAntennaMode(HalState*, uint32_t mode, HalChannelSummary* channel, uint8_t* txChainMask,
                              uint8_t* rxChainMask, uint8_t* changed);
// Slot 93.
int32_t qn2200GetLnaConfig(HalState*, uint32_t which);
// Slot 95.
void qn2200GetDescInfo(HalState*, uint8_t* out8);
// Slot 96.
void qn2200ClearPhyControl(HalState*);
// Slot 97.
uint32_t qn2200SelectAntennaConfig(HalState*, uint32_t index);
// Slot 103.
uint32_t qn2200SetPowerMode(HalState*, uint32_t mode, uint32_t setChip);
// Slot 104.
uint32_t qn2200GetPowerMode(HalState*);
// Slot 106.
void qn2200WowApplyPattern(HalState*, const uint8_t* data, const uint8_t* mask, uint32_t index, uint8_t length);
// Slot 107.
uint32_t qn2200WowEnable(HalState*, uint32_t flags);
// Slot 108.
uint32_t qn2200WowWakeUp(HalState*);
// Slot 150.
uint32_t qn2200GetCcaReading(HalState*);
// Slot 151.
uint32_t qn2200GetPhyObservation(HalState*);

// Private operations: the wireless modes the EEPROM allows, and the RF back end's
// power limits of a channel list.
HalModes qn2200GetWirelessModes(HalState*);
bool qn2200RadioChannelOp(HalState*, HalChannelSummary* channels, uint32_t count);

// Private operation: the band edges, MHz; 2.4 GHz only when the EEPROM allows 11b or 11g.
bool qn2200GetChannelEdges(HalState*, uint32_t bandFlags, uint16_t* low, uint16_t* high);

// Around the reset's register writes.
void qn2200PreResetHook(HalState*, HalOpMode opMode);
void qn2200PostResetHook(HalState*, HalOpMode opMode);

// The noise-floor adjustment of a channel, by frequency.
int16_t qn2200NoiseFloorAdjust(HalState*, const HalChannel* channel);

} // namespace zel
