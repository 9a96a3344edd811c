#include "common/lmac/device/country.h"

#include <cstring>

#include "common/lmac/device/chan/modes.h"
#include "common/lmac/device/core/device.h"
#include "common/lmac/device/core/hal_call.h"
#include "common/lmac/device/glue/upcall.h"
#include "common/lmac/device/os_shim.h"
#include "common/lmac/hal/hal.h"
#include "common/lmac/hal/regdomain/regdomain.h"

namespace zel {

namespace {

constexpr char isoIndoor = 'I';
constexpr char isoOutdoor = 'O';
constexpr char isoAnyEnvironment = ' ';

// A country's channels for the device's modes, handed up to the station. The list
// is built under the wake bracket: the HAL asks the chip for its band edges.
NDIS_STATUS channelsRebuild(ZelDevice& device, uint16_t country, uint32_t outdoor)
{
    auto* channels = static_cast<HalChannelSummary*>(zel_malloc(devChannelListCapacity * sizeof(HalChannelSummary)));
    if (channels == nullptr)
        return NDIS_STATUS_RESOURCES;
    uint8_t classes[devRegClassCapacity] = {};
    uint32_t count = 0;
    uint32_t classCount = 0;
    {
        const WakeBracket awake{device};
        if (regdomChannelsInit(device.hal, channels, devChannelListCapacity, &count, classes, devRegClassCapacity,
                               &classCount, country, zel_mode_mask(device), outdoor,
                               device.config.extendedChannels) == 0) {
            zel_free(channels);
            return zelDevInvalidData;
        }
        zel_chan_list_count(&device, channels, count);
    }
    const DevUpcallTable* upcalls = device.upcalls;
    if (upcalls != nullptr && upcalls->channelListSetup != nullptr)
        upcalls->channelListSetup(device.glue, devChannelListCountry, channels, count, classes, classCount,
                                  device.config.countryCode);
    zel_free(channels);
    return NDIS_STATUS_SUCCESS;
}

} // namespace

NDIS_STATUS zel_set_country(ZelDevice* device, const char* iso, uint16_t code)
{
    uint32_t outdoor = 0;
    if (iso != nullptr && iso[0] != '\0' && iso[1] != '\0') {
        device->config.countryCode = regdomCountryByIso(iso);
        outdoor = iso[2] == isoAnyEnvironment || iso[2] == isoOutdoor ? 1 : 0;
    } else {
        device->config.countryCode = code;
    }
    return channelsRebuild(*device, device->config.countryCode, outdoor);
}

NDIS_STATUS zel_get_current_country(ZelDevice* device, uint8_t* record)
{
    RegdomInfo info{};
    regdomInfoGet(device->hal, &info);
    if (info.currentCountry == 0) {
        info.iso[0] = '\0';
        info.iso[1] = '\0';
    } else if (info.iso[0] != '\0' && info.iso[1] != '\0' && info.iso[2] == '\0') {
        info.iso[2] = isoIndoor;
    }
    if (device->attach.countryFromString != 0)
        info.worldRoaming = 0;
    zelCountryRecordWrite(info, record);
    return NDIS_STATUS_SUCCESS;
}

void zelCountryRecordWrite(const RegdomInfo& info, uint8_t* record)
{
    const uint16_t words[] = {info.currentCountry, info.eepromCode, info.domain5GHz, info.domain2GHz};
    uint8_t* out = record;
    for (const uint16_t word : words) {
        std::memcpy(out, &word, sizeof(word));
        out += sizeof(word);
    }
    *out++ = info.worldRoaming;
    std::memcpy(out, info.iso, sizeof(info.iso));
}

NDIS_STATUS zel_set_regdomain(ZelDevice* device, uint16_t code)
{
    uint32_t status = 0;
    return halSetRegulatoryDomain(device->hal, code, &status) != 0 ? NDIS_STATUS_SUCCESS
                                                                                       : NDIS_STATUS_FAILURE;
}

uint32_t zel_get_regdomain(ZelDevice* device)
{
    uint32_t code = 0;
    halHasCap(*device, HalCap::RegDomain, 0, &code);
    return code;
}

uint32_t zel_set_quiet(ZelDevice* device, uint16_t period, uint16_t, uint16_t offset, uint16_t flags)
{
    return halSetQuiet(device->hal, period, period, offset, flags);
}

uint16_t zel_get_channel_info(ZelDevice*, const char* iso) { return iso != nullptr ? regdomCountryByIso(iso) : 0; }

} // namespace zel
