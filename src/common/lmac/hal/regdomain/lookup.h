#pragma once
// Lookups the regulatory routines share. PASSIVE_LEVEL, no lock of their own.

#include <cstdint>

#include "common/lmac/hal/hal.h"
#include "common/lmac/hal/regdomain/tables.h"

namespace zel {

// The EEPROM's regulatory code without the ignored bit 14.
uint16_t regEepromCode(const HalState* hal);
// A combined world domain (bits 4-7 are 6) that is not a country code.
bool regIsWorldCode(uint16_t code);
const RegCountry* regFindCountry(uint16_t code);
const RegPair* regFindPair(uint16_t code);
const RegDomain* regFindDomain(uint16_t code);
// The domain of a code for one band: a pair code names one per band, a code of
// 0x100 and above is the domain itself; 0 stands for the EEPROM's code.
bool regdomResolve(HalState* hal, uint16_t code, bool band5GHz, RegDomain& out);
HalModes regdomCountryModesFilter(HalState* hal, const RegCountry& country, const RegDomain& domain5);

} // namespace zel
