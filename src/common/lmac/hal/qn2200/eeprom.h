#pragma once
// The older family's EEPROM: the word read and write of the private operations and
// the parse of the calibration into the state's qn2200EepromData.
//
// PASSIVE_LEVEL, like every HAL method.

#include <cstdint>

#include "common/lmac/hal/hal.h"
#include "common/lmac/hal/qn2200/eeprom_data.h"

namespace zel {

bool qn2200EepromRead(HalState*, uint32_t offset, uint16_t* value);
bool qn2200EepromWrite(HalState*, uint32_t offset, uint16_t value);

// The defaults the attach presets before the parse: the point counts and the
// 2.4 GHz calibration channels.
void eepromLegacyPreset(qn2200EepromData& ee);
// False at the first read that fails or a layout the parse cannot take.
bool eepromLegacyAttach(HalState*, qn2200EepromData& ee);
void eepromLegacyDetach(HalState*, qn2200EepromData& ee);

// Channel bins to MHz as the EEPROM's version stores them; 255 stays 255.
uint16_t qn2200Bin5GHz(uint16_t version, uint16_t bin);
uint16_t qn2200Bin2GHz(uint16_t version, uint16_t bin);

} // namespace zel
