#pragma once
// The country and regulatory domain of the device.

#include <cstddef>
#include <cstdint>

namespace zel {

struct DevGlueHandle;

// The device's current country as devGetCurrentCountry returns it.
struct DevCountry {
    uint8_t bytes[12];
    static constexpr size_t codeOffset = 0;          // 16-bit current country code
    static constexpr size_t eepromCodeOffset = 2;    // 16-bit regulatory code of the EEPROM
    static constexpr size_t recordOffset = 8;        // the 4-byte record the adapter keeps
    static constexpr size_t worldRoamingOffset = 8;  // the world-roaming (country may change) byte
    static constexpr size_t setFlagOffset = 9;       // non-zero when a country is set
};

// Country and regulatory domain.
// 1 when the device's regulatory record has its world-roaming byte and a
// non-zero EEPROM regulatory code.
uint32_t devCountryIsSet(DevGlueHandle* glue);
uint16_t devSetCountry(DevGlueHandle* glue, const char* country, uint32_t flags);
void devGetCurrentCountry(DevGlueHandle* glue, DevCountry& out);
int devSetRegdomain(DevGlueHandle* glue, uint16_t code);
uint32_t devGetRegdomain(DevGlueHandle* glue);

} // namespace zel
