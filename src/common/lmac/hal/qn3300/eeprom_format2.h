#pragma once
// EEPROM format 2: the two-chain, 2.4 GHz layout of MAC version 0x180.
//
// PASSIVE_LEVEL, under the device lock, like every HAL method.

#include <cstdint>

#include "common/lmac/hal/hal.h"

namespace zel {

uint32_t qn3300Eeprom2GetParam(HalState*, uint32_t id);
bool qn3300Eeprom2SetBoardValues(HalState*, HalChannel* channel);
uint32_t qn3300Eeprom2SetTxPower(HalState*, const uint8_t* image, HalChannel* channel, uint16_t ctl,
                                 uint16_t antennaReduction, uint16_t regulatoryMax, uint8_t powerLimit);
uint32_t qn3300Eeprom2GetAntennaConfig(HalState*, HalChannel* channel, uint32_t subId, uint32_t* out);
// The spur list entry; 0x8000 for none.
uint16_t qn3300Eeprom2SpurEntry(HalState*, uint32_t index, uint32_t is2GHz);

} // namespace zel
