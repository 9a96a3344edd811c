#pragma once
// Methods of the qn3300 family: transmit descriptor methods.
//
// PASSIVE_LEVEL, like every HAL method.

#include <cstdint>

#include "common/lmac/hal/hal.h"

namespace zel {

// Slot 31.
uint32_t qn3300UpdateTxDescForBurst(HalState*, HalDesc* desc, HalDesc* previous, HalDesc* protectedPrevious,
                                    HalDesc* gating, uint32_t burstLimit, uint32_t unused);
// Slot 32.
uint32_t qn3300SetupTxDesc(HalState*, HalDesc* desc, uint32_t length, uint32_t headerLength, uint32_t type,
                           uint32_t power, uint32_t rate0, uint32_t tries0, uint32_t keyIndex, uint32_t antennaMode,
                           uint32_t flags, uint32_t rtsCtsRate, uint32_t rtsCtsDuration, uint32_t compIcvLength,
                           uint32_t compIvLength, uint32_t compType);
// Slot 33.
uint32_t qn3300SetupXTxDesc(HalState*, HalDesc* desc, uint32_t rate1, uint32_t tries1, uint32_t rate2, uint32_t tries2,
                            uint32_t rate3, uint32_t tries3);
// Slot 34.
uint32_t qn3300FillTxDesc(HalState*, HalDesc* desc, uint32_t segmentLength, uint32_t first, uint32_t last,
                          const HalDesc* firstDesc);
// Slot 35.
void qn3300ClearTxDescStatus(HalState*, HalDesc* desc);
// Slot 36.
uint32_t qn3300ProcTxDesc(HalState*, HalDesc* desc);
// Slot 38.
void qn3300IntrReqTxDesc(HalState*, HalDesc* desc);
// Slot 39.
uint32_t qn3300GetTxDescAirtime(HalState*, HalDesc* desc);
// Slot 118.
void qn3300Set11nTxDesc(HalState*, HalDesc* desc, uint32_t length, uint32_t type, uint32_t power, uint32_t keyIndex,
                        uint32_t keyType, uint32_t flags);
// Slot 119.
void qn3300Set11nRateScenario(HalState*, HalDesc* desc, HalDesc* last, uint32_t durationUpdate, uint32_t rtsCtsRate,
                              uint32_t rtsCtsDuration, const HalRateSeries* series, uint32_t seriesCount,
                              uint32_t flags);
// Slot 120.
void qn3300Set11nAggrFirst(HalState*, HalDesc* desc, uint16_t aggrLength);
// Slot 121.
void qn3300Set11nAggrMiddle(HalState*, HalDesc* desc, uint32_t padDelimiters);
// Slot 122.
void qn3300Set11nAggrLast(HalState*, HalDesc* desc);
// Slot 123.
void qn3300Clr11nAggr(HalState*, HalDesc* desc);
// Slot 124.
void qn3300TxDescFlagsA(HalState*, HalDesc* desc);
// Slot 125.
void qn3300TxDescFlagsB(HalState*, HalDesc* desc);
// Slot 126.
void qn3300TxDescFlagsC(HalState*, HalDesc* desc);
// Slot 127.
void qn3300TxDescFlagsD(HalState*, HalDesc* desc);
// Slot 131.
void qn3300Set11nBurstDuration(HalState*, HalDesc* desc, uint32_t duration);
// Slot 132.
void qn3300SetTxDescFlag12(HalState*, HalDesc* desc, uint32_t on);

} // namespace zel
