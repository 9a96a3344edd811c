#pragma once
// The target firmware images that travel with the driver.

#include <cstddef>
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

// Where the target starts its code: the chip variant's images run from a later
// address than the standard one.
inline constexpr uint32_t firmwareEntryStandard = 0x903000;
inline constexpr uint32_t firmwareEntryCobble = 0x906000;
constexpr uint32_t firmwareEntryAddress(uint32_t isCobble)
{
    return isCobble != 0 ? firmwareEntryCobble : firmwareEntryStandard;
}

// Each image is stored with its length behind it (a little-endian u32). An image
// is loaded only with one of these lengths.
struct FirmwareImageInfo {
    FirmwareImage image;
    uint32_t length;
};
inline constexpr FirmwareImageInfo firmwareImages[] = {
    {FirmwareImage::Cobble, 70'624},
    {FirmwareImage::CobbleRev2, 73'780},
    {FirmwareImage::Standard, 52'112},
};
constexpr bool firmwareLengthKnown(size_t length)
{
    for (const FirmwareImageInfo& info : firmwareImages)
        if (info.length == length)
            return true;
    return false;
}

// What an image holds (the target's code is opaque to the driver, which sends
// it unchanged): a 20-byte header of little-endian u32 words {magic "ZTFW",
// image number, load address, entry address, image length}, then the code, and
// as the last word the sum of every earlier word of the image, so that the
// receiving end can tell an image that arrived whole.
inline constexpr uint32_t firmwareMagic = 0x5746545A;
inline constexpr size_t firmwareHeaderSize = 20;

// The image without its trailing length word; empty when the image is unknown
// or its stored length is not the one the table gives.
std::span<const uint8_t> firmwareImageBytes(FirmwareImage image);

} // namespace zel
