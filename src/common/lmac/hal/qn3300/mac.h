#pragma once
// Methods of the qn3300 family: MAC, timing, counter and capability methods.
//
// PASSIVE_LEVEL, like every HAL method.

#include <cstdint>

#include "common/lmac/hal/hal.h"

namespace zel {

// Slot 0.
const HalRateTable* qn3300GetRateTable(HalState*, HalMode mode);
// Slot 56.
uint32_t qn3300GetCapability(HalState*, HalCap id, uint32_t subId, uint32_t* value);
// Slot 57.
uint32_t qn3300SetCapability(HalState*, HalCap id, uint32_t subId, uint32_t value, uint32_t* status);
// Slot 59.
void qn3300GetMacAddress(HalState*, uint8_t* out);
// Slot 60.
uint32_t qn3300SetMacAddress(HalState*, const uint8_t* address);
// Slot 61.
void qn3300GetBssIdMask(HalState*, uint8_t* out);
// Slot 62.
uint32_t qn3300SetBssIdMask(HalState*, const uint8_t* mask);
// Slot 63.
uint32_t qn3300SetRegulatoryDomain(HalState*, uint16_t code, uint32_t* status);
// Slot 64.
void qn3300SetLedState(HalState*, uint32_t state);
// Slot 65.
void qn3300SetSwLed1(HalState*, uint8_t on);
// Slot 66.
void qn3300SetSwLed2(HalState*, uint8_t on);
// Slot 67.
void qn3300WriteAssocId(HalState*, const uint8_t* bssid, uint16_t assocId);
// Slot 74.
uint32_t qn3300GetTsf32(HalState*);
// Slot 75.
uint64_t qn3300GetTsf64(HalState*);
// Slot 76.
void qn3300ResetTsf(HalState*);
// Slot 77.
uint32_t qn3300DetectCardPresent(HalState*);
// Slot 78.
void qn3300UpdateMibCounters(HalState*, HalMibStats* stats);
// Slot 79.
void qn3300GetMibCounters(HalState*, HalMibStats* out);
// Slot 81.
uint32_t qn3300GetDefAntenna(HalState*);
// Slot 82.
void qn3300SetDefAntenna(HalState*, uint32_t antenna);
// Slot 83.
uint32_t qn3300SetSlotTime(HalState*, uint32_t microseconds);
// Slot 84.
uint32_t qn3300GetSlotTime(HalState*);
// Slot 85.
uint32_t qn3300SetTimeoutLo(HalState*, uint32_t microseconds);
// Slot 86.
uint32_t qn3300GetTimeoutLo(HalState*);
// Slot 87.
uint32_t qn3300SetTimeoutHi(HalState*, uint32_t microseconds);
// Slot 88.
uint32_t qn3300GetTimeoutHi(HalState*);
// Slot 95.
void qn3300GetDescInfo(HalState*, uint8_t* out8);
// Slot 128.
uint32_t qn3300SetRxRifs(HalState*, uint32_t on);
// Slot 129.
uint32_t qn3300GetRxRifsState(HalState*);
// Slot 130.
uint32_t qn3300CheckMacHang(HalState*, uint32_t all);
// Slot 133.
uint32_t qn3300GetExtChanBusyPercent(HalState*);
// Slot 134.
void qn3300Set11nMacMode(HalState*, uint32_t mode);
// Slot 135.
uint32_t qn3300GetRxClearState(HalState*);
// Slot 136.
void qn3300SetRxClearState(HalState*, uint8_t bits);
// Slot 138.
uint32_t qn3300GetMibCyclePercents(HalState*, uint32_t* busy, uint32_t* rx, uint32_t* tx);
// Slot 139.
uint32_t qn3300ReadDmaDebug(HalState*);
// Slot 140.
uint32_t qn3300GetPpmReading(HalState*);
// Slot 141.
uint32_t qn3300PpmArmTrigger(HalState*);
// Slot 142.
uint32_t qn3300PpmGetTrigger(HalState*);
// Slot 143.
uint32_t qn3300PpmForce(HalState*);
// Slot 144.
void qn3300PpmUnForce(HalState*);
// Slot 145.
uint32_t qn3300PpmGetForceState(HalState*);
// Slot 148.
void qn3300GetMibCycleCounts(HalState*, HalMibCycleCounts* out);
// Slot 149.
void qn3300ClearMibCounters(HalState*);
// Slot 150.
uint32_t qn3300GetCcaReading(HalState*);
// Slot 151.
uint32_t qn3300GetPhyObservation(HalState*);

// MAC 0x40 on an HT20 channel: 0 turns RIFS reception off with a longer receive
// delay, 1 restores the saved delay; other chips and channels are left alone. The
// reset re-applies the stored state with it, the key cache switches it by key.
void qn3300ApplyRifsDelay(HalState*, uint32_t rifsState);

// Private operation: the wireless modes of the capability fill.
HalModes qn3300GetWirelessModes(HalState*);

} // namespace zel
