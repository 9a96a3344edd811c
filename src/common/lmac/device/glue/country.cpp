// The country and regulatory domain of the device.

#include <cstring>

#include "common/lmac/device/glue/country.h"
#include "common/lmac/device/glue/dev_ops.h"
#include "common/lmac/device/glue/wrapper.h"

namespace zel {

using namespace calldown;

uint32_t devCountryIsSet(DevGlueHandle* glue)
{
    DevCountry country{};
    ops(glue).zel_get_current_country(dev(glue), country.bytes);
    uint16_t eepromCode = 0;
    std::memcpy(&eepromCode, &country.bytes[DevCountry::eepromCodeOffset], sizeof(eepromCode));
    return country.bytes[DevCountry::worldRoamingOffset] != 0 && eepromCode != 0 ? 1 : 0;
}

uint16_t devSetCountry(DevGlueHandle* glue, const char* country, uint32_t flags)
{
    const NDIS_STATUS status = ops(glue).zel_set_country(dev(glue), country, static_cast<uint16_t>(flags));
    // The caller sees the low half of the status; a refusal must stay non-zero there.
    if (status == NDIS_STATUS_SUCCESS)
        return 0;
    const auto low = static_cast<uint16_t>(status);
    constexpr uint16_t refused = 1;
    return low != 0 ? low : refused;
}

void devGetCurrentCountry(DevGlueHandle* glue, DevCountry& out)
{
    std::memset(out.bytes, 0, sizeof(out.bytes));
    ops(glue).zel_get_current_country(dev(glue), out.bytes);
}

int devSetRegdomain(DevGlueHandle* glue, uint16_t code) { return zeroOrFail(ops(glue).zel_set_regdomain(dev(glue), code)); }
uint32_t devGetRegdomain(DevGlueHandle* glue) { return ops(glue).zel_get_regdomain(dev(glue)); }

} // namespace zel
