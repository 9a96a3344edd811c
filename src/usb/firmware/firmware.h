#pragma once
// The target firmware images that travel with the driver.

#include <cstdint>
#include <span>

namespace zel {

// Firmware images that travel with the driver; a setting and the device's release
// number choose one.
enum class FirmwareImage : uint8_t { Cobble = 1, CobbleRev2 = 2, Standard = 3 };

// bcdDevice of the adapters that take the second image.
inline constexpr uint16_t cobbleRev2Release = 0x0202;

// Which image to load for the `isCobble` setting and the device's bcdDevice.
constexpr FirmwareImage chooseFirmwareImage(uint32_t isCobble, uint16_t bcdDevice)
{
    if (isCobble != 1)
        return FirmwareImage::Standard;
    return bcdDevice == cobbleRev2Release ? FirmwareImage::CobbleRev2 : FirmwareImage::Cobble;
}

// The image without its trailing length word; empty when the image is unknown.
std::span<const uint8_t> firmwareImageBytes(FirmwareImage image);

} // namespace zel
