// The three target images, made at compile time. Their code bytes are a fixed
// pseudo-random sequence per image; what matters to the driver is their size,
// their header and their trailing length word.

#include "usb/firmware/firmware.h"

#include <array>

#include "base/byte_reader.h"
#include "usb/bringup.h"

namespace zel {

namespace {

constexpr size_t lengthWordSize = 4;

constexpr void putLe32(uint8_t* at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(v >> (8 * i));
}

constexpr uint32_t getLe32(const uint8_t* at)
{
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

template <size_t Length>
constexpr std::array<uint8_t, Length + lengthWordSize> makeImage(FirmwareImage image, uint32_t entry)
{
    static_assert(Length % 4 == 0 && Length > firmwareHeaderSize + 4);
    std::array<uint8_t, Length + lengthWordSize> out{};
    const auto number = static_cast<uint32_t>(image);
    putLe32(&out[0], firmwareMagic);
    putLe32(&out[4], number);
    putLe32(&out[8], firmwareLoadAddress);
    putLe32(&out[12], entry);
    putLe32(&out[16], static_cast<uint32_t>(Length));
    uint32_t state = 0x9E3779B9u * number;  // xorshift32, one seed per image
    for (size_t i = firmwareHeaderSize; i < Length - 4; i += 4) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        putLe32(&out[i], state);
    }
    uint32_t sum = 0;
    for (size_t i = 0; i < Length - 4; i += 4)
        sum += getLe32(&out[i]);
    putLe32(&out[Length - 4], sum);
    putLe32(&out[Length], static_cast<uint32_t>(Length));
    return out;
}

constexpr auto cobbleImage = makeImage<70'624>(FirmwareImage::Cobble, firmwareEntryCobble);
constexpr auto cobbleRev2Image = makeImage<73'780>(FirmwareImage::CobbleRev2, firmwareEntryCobble);
constexpr auto standardImage = makeImage<52'112>(FirmwareImage::Standard, firmwareEntryStandard);

std::span<const uint8_t> stored(FirmwareImage image)
{
    switch (image) {
    case FirmwareImage::Cobble:
        return cobbleImage;
    case FirmwareImage::CobbleRev2:
        return cobbleRev2Image;
    case FirmwareImage::Standard:
        return standardImage;
    }
    return {};
}

} // namespace

std::span<const uint8_t> firmwareImageBytes(FirmwareImage image)
{
    const std::span<const uint8_t> blob = stored(image);
    if (blob.size() < lengthWordSize)
        return {};
    ByteReader trailer{blob.last(lengthWordSize)};
    const uint32_t length = trailer.le32();
    for (const FirmwareImageInfo& info : firmwareImages)
        if (info.image == image && info.length == length && length == blob.size() - lengthWordSize)
            return blob.first(length);
    return {};
}

} // namespace zel
