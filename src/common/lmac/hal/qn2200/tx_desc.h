#pragma once
// Methods of the older chip family: transmit descriptor methods.
//
// PASSIVE_LEVEL, like every HAL method.

#include <cstdint>

#include "common/lmac/hal/hal.h"

namespace zel {

// Slot 31.
uint32_t qn2200UpdateTxDescForBurst(HalState*, HalDesc* desc, HalDesc* previous, HalDesc* protectedPrevious,
                                    HalDesc* gating, uint32_t burstLimit, uint32_t unused);
// Slot 32.
uint32_t qn2200SetupTxDesc(HalState*, HalDesc* desc, uint32_t length, uint32_t headerLength, uint32_t type,
                           uint32_t power, uint32_t rate0, uint32_t tries0, uint32_t keyIndex, uint32_t antennaMode,
                           uint32_t flags, uint32_t rtsCtsRate, uint32_t rtsCtsDuration, uint32_t compIcvLength,
                           uint32_t compIvLength, uint32_t compType);
// Slot 33.
uint32_t qn2200SetupXTxDesc(HalState*, HalDesc* desc, uint32_t rate1, uint32_t tries1, uint32_t rate2, uint32_t tries2,
                            uint32_t rate3, uint32_t tries3);
// Slot 34.
uint32_t qn2200FillTxDesc(HalState*, HalDesc* desc, uint32_t segmentLength, uint32_t first, uint32_t last,
                          const HalDesc* firstDesc);
// Slot 35.
void qn2200ClearTxDescStatus(HalState*, HalDesc* desc);
// Slot 36.
uint32_t qn2200ProcTxDesc(HalState*, HalDesc* desc);
// Slot 37.
void qn2200GetTxIntrQueue(HalState*, uint32_t* mask);
// Slot 118.
void qn2200Set11nTxDesc(HalState*, HalDesc* desc, uint32_t length, uint32_t type, uint32_t power, uint32_t keyIndex,
                        uint32_t keyType, uint32_t flags);
// Slot 119.
void qn2200Set11nRateScenario(HalState*, HalDesc* desc, HalDesc* last, uint32_t durationUpdate, uint32_t rtsCtsRate,
                              uint32_t rtsCtsDuration, const HalRateSeries* series, uint32_t seriesCount,
                              uint32_t flags);

} // namespace zel
