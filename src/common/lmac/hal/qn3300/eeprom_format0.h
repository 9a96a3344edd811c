#pragma once
// EEPROM format 0: the two-band layout of the MAC versions before 0xC0 and of 0x80.
//
// PASSIVE_LEVEL, under the device lock, like every HAL method.

#include <cstdint>

#include "common/lmac/hal/hal.h"

namespace zel {

uint32_t qn3300Eeprom0GetParam(HalState*, uint32_t id);
bool qn3300Eeprom0SetBoardValues(HalState*, HalChannel* channel);
uint32_t qn3300Eeprom0IniValueHook(HalState*, const uint8_t* image, uint32_t reg, uint32_t value);
uint32_t qn3300Eeprom0SetTxPower(HalState*, const uint8_t* image, HalChannel* channel, uint16_t ctl,
                                 uint16_t antennaReduction, uint16_t regulatoryMax, uint8_t powerLimit);
void qn3300Eeprom0PatchIniArrays(HalState*, HalChannel* channel);
uint8_t qn3300Eeprom0AntennaInfo(HalState*, uint32_t selector);
uint32_t qn3300Eeprom0GetAntennaConfig(HalState*, HalChannel* channel, uint32_t subId, uint32_t* out);
// The spur entry of the band's modal header; 0x8000 for none.
uint16_t qn3300Eeprom0SpurEntry(HalState*, uint32_t index, uint32_t is2GHz);
// After a good check: the format's parameter override.
void qn3300Eeprom0Override(HalState*);
// Recomputes the format's checksum in the image; the new checksum word.
uint16_t qn3300Eeprom0ChecksumUpdate(HalState*);
// Byte-swapped images: puts the multi-byte fields of both modal headers back in order.
void qn3300Eeprom0SwapModal(HalState*);

} // namespace zel
