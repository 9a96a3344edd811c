// Bring-up against the simulated adapter: the image choice and the download as
// the boot loader sees it, and the checks on what the device describes.

#include <gtest/gtest.h>

#include <vector>

#include "tests/usb/usb_rig.h"

namespace zel {
namespace {

using test::UsbBench;

class Bringup : public UsbBench {};

// The first two fields are what the device shows the driver; the last two are the image bytes and
// start address the target must have seen for them.
struct ImageCase {
    uint32_t isCobble;
    uint16_t bcdDevice;
    FirmwareImage image;
    uint32_t entry;
};

class ImageChoice : public UsbBench, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(ImageChoice, LoadsTheImageOfTheVariantAndRelease)
{
    const ImageCase& c = GetParam();
    // Both inputs must be in place before loadAndConfigure, since the choice and the whole
    // download happen inside it.
    adapter->activeConfig.isCobble = c.isCobble;
    target->setBcdDevice(c.bcdDevice);
    ASSERT_TRUE(loadAndConfigure());

    const zelsim::Firmware& fw = target->firmware();
    EXPECT_TRUE(target->running());
    EXPECT_EQ(fw.entry, c.entry);
    const auto image = firmwareImageBytes(c.image);
    EXPECT_EQ(fw.image, std::vector<uint8_t>(image.begin(), image.end()));
    // 4,096-byte chunks at rising addresses, the last one shorter.
    ASSERT_EQ(fw.chunks, (image.size() + firmwareChunkSize - 1) / firmwareChunkSize);
    // Addresses step by a full chunk with no gap. A 10,000-byte image, for example, takes (10,000
    // + 4,095) / 4,096 = 3 chunks, at offsets 0, 4,096 and 8,192.
    for (size_t i = 0; i < fw.chunkAddresses.size(); ++i)
        EXPECT_EQ(fw.chunkAddresses[i], firmwareLoadAddress + i * firmwareChunkSize);
    EXPECT_TRUE(target->problems().empty());
}

// The two variant cases share one entry address, so only the comparison of image bytes tells
// CobbleRev2 (release 0x0202) from Cobble (0x0100).
INSTANTIATE_TEST_SUITE_P(Bringup, ImageChoice,
                         ::testing::Values(ImageCase{0, 0x0202, FirmwareImage::Standard, firmwareEntryStandard},
                                           ImageCase{1, 0x0202, FirmwareImage::CobbleRev2, firmwareEntryCobble},
                                           ImageCase{1, 0x0100, FirmwareImage::Cobble, firmwareEntryCobble}));

TEST_F(Bringup, RefusesImagesThatAreNotOurs)
{
    onNdis([&] { ASSERT_EQ(usbGetDeviceDescriptor(*adapter), 0); });
    const auto image = firmwareImageBytes(FirmwareImage::Standard);
    std::vector<uint8_t> longer(image.begin(), image.end());
    // One extra zero byte leaves the content as it was, so only the length can cause the refusal.
    longer.push_back(0);
    onNdis([&] {
        // A length the table does not know, or a load range that reaches the entry.
        EXPECT_EQ(usbDownloadFirmware(*adapter, longer, firmwareLoadAddress), -1);
        EXPECT_EQ(usbDownloadFirmware(*adapter, {}, firmwareLoadAddress), -1);
        // The image has an accepted length here, which leaves the load range as the reason to
        // refuse it.
        EXPECT_EQ(usbDownloadFirmware(*adapter, image, firmwareEntryStandard - 0x100), -1);
    });
    // Each refusal has to come before anything is sent: no chunk and no start reached the target.
    EXPECT_EQ(target->firmware().chunks, 0u);
    EXPECT_EQ(target->firmware().starts, 0u);
}

TEST_F(Bringup, AStartTheTargetRefusesFailsTheDownload)
{
    // The standard image started at the variant's entry address: the boot loader
    // answers the start with a non-zero status.
    adapter->activeConfig.isCobble = 1;
    onNdis([&] {
        ASSERT_EQ(usbGetDeviceDescriptor(*adapter), 0);
        usbPreDownloadRequest(*adapter);
        EXPECT_EQ(usbDownloadFirmware(*adapter, firmwareImageBytes(FirmwareImage::Standard), firmwareLoadAddress), -1);
    });
    // One start was seen, so the -1 came from the target's answer and not from a check made before
    // the download.
    EXPECT_EQ(target->firmware().starts, 1u);
    EXPECT_FALSE(target->running());
}

TEST_F(Bringup, SelectsTheConfigurationAndKeepsItsFourPipes)
{
    ASSERT_TRUE(loadAndConfigure());
    ASSERT_NE(usbInterfaceInfo(os->usb), nullptr);
    // An interface may offer more pipes than the driver uses, so the count is a lower bound.
    EXPECT_GE(usbInterfaceInfo(os->usb)->NumberOfPipes, usbPipeCount);
    for (const UsbPipe pipe : {UsbPipe::DataOut, UsbPipe::DataIn, UsbPipe::MessageIn, UsbPipe::CommandOut})
        EXPECT_NE(usbPipeHandle(*adapter, pipe), nullptr);
}

// A configuration descriptor: the header, interface 0 with `listed` endpoints,
// and `present` endpoint descriptors (bulk out, bulk in, interrupt in, bulk out...).
std::vector<uint8_t> config(uint8_t listed, uint8_t present, int totalAdjust = 0)
{
    // Bytes 2 and 3, the total length, stay zero until the endpoints have been appended and the
    // size is known.
    std::vector<uint8_t> d = {9, 2, 0, 0, 1, 1, 0, 0x80, 50};
    // `listed` goes into the interface's endpoint count independently of `present`, so a test can
    // make the two disagree.
    d.insert(d.end(), {9, 4, 0, 0, listed, 0xFF, 0, 0, 0});
    // Bit 0x80 of an address marks an IN endpoint. Both tables have five entries, so `present` may
    // be at most 5.
    const uint8_t addresses[] = {0x01, 0x82, 0x83, 0x04, 0x05};
    const uint8_t types[] = {2, 2, 3, 2, 2};
    for (uint8_t i = 0; i < present; ++i)
        d.insert(d.end(), {7, 5, addresses[i], types[i], 0x00, 0x02, 0});
    // config(4, 4) is 9 + 9 + 4 * 7 = 46 bytes, stored low byte first as 0x2E, 0x00. `totalAdjust`
    // changes only the stored total, not the bytes present.
    const int total = static_cast<int>(d.size()) + totalAdjust;
    d[2] = static_cast<uint8_t>(total);
    d[3] = static_cast<uint8_t>(total >> 8);
    return d;
}

TEST(ConfigDescriptor, InterfaceIsFoundOnlyInAWellFormedDescriptor)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool found;
    };
    std::vector<uint8_t> zeroLength = config(4, 4);
    // Offset 18 is the length byte of the first endpoint descriptor, just after the two 9-byte
    // headers. A walk that steps by this length would never move on from it.
    zeroLength[9 + 9] = 0;  // an endpoint descriptor of length 0
    std::vector<uint8_t> cut = config(4, 4);
    // 43 bytes remain while the stored total still says 46.
    cut.resize(cut.size() - 3);  // the device returned less than its total length

    // The negative adjustment works out as 46 - 46 + 4, so that descriptor claims a total of 4,
    // less than its own 9-byte header.
    const Case cases[] = {
        {"four endpoints", config(4, 4), true},
        {"five endpoints", config(5, 5), true},
        {"three endpoints", config(3, 3), false},
        {"four listed, three present", config(4, 3), false},
        {"total beyond what was read", cut, false},
        {"total shorter than the header", config(4, 4, -static_cast<int>(config(4, 4).size()) + 4), false},
        {"zero-length descriptor", zeroLength, false},
        {"empty", {}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(usbFindInterface(c.bytes, usbPipeCount).has_value(), c.found) << c.what;
}

TEST(ConfigDescriptor, PipesMustHaveTheTypesAndDirectionsTheDriverUses)
{
    constexpr ULONG size = usbdInterfaceInformationSize(4);
    // As the USB stack returns it: the header and its pipe records in one block.
    struct Block {
        // USBD_INTERFACE_INFORMATION declares a single pipe record, so the other three lie beyond
        // the structure and need this larger buffer. The alignment makes the cast below valid.
        alignas(USBD_INTERFACE_INFORMATION) uint8_t bytes[size];
        USBD_INTERFACE_INFORMATION& info() { return *reinterpret_cast<USBD_INTERFACE_INFORMATION*>(bytes); }
        USBD_PIPE_INFORMATION& pipe(int i) { return info().Pipes[i]; }
    };
    auto make = [] {
        Block block{};
        block.info().Length = static_cast<USHORT>(size);
        block.info().NumberOfPipes = 4;
        const UCHAR addresses[] = {0x01, 0x82, 0x83, 0x04};
        const USBD_PIPE_TYPE types[] = {UsbdPipeTypeBulk, UsbdPipeTypeBulk, UsbdPipeTypeInterrupt, UsbdPipeTypeBulk};
        for (int i = 0; i < 4; ++i) {
            block.pipe(i).EndpointAddress = addresses[i];
            block.pipe(i).PipeType = types[i];
        }
        return block;
    };
    // The unchanged block has to pass first; each block after it differs in one field, which ties
    // the refusal to that field.
    Block good = make();
    EXPECT_TRUE(usbPipesUsable(good.info(), size));

    Block wrongDirection = make();
    // Without bit 0x80 the second pipe, bulk in, becomes a bulk out pipe.
    wrongDirection.pipe(1).EndpointAddress = 0x02;
    EXPECT_FALSE(usbPipesUsable(wrongDirection.info(), size));

    Block wrongType = make();
    wrongType.pipe(2).PipeType = UsbdPipeTypeBulk;
    EXPECT_FALSE(usbPipesUsable(wrongType.info(), size));

    Block threePipes = make();
    // The size passed still covers four records; only the count drops.
    threePipes.info().NumberOfPipes = 3;
    EXPECT_FALSE(usbPipesUsable(threePipes.info(), size));
}

TEST(FirmwareImages, CarryTheirLengthAndHeader)
{
    for (const FirmwareImageInfo& info : firmwareImages) {
        const auto image = firmwareImageBytes(info.image);
        ASSERT_EQ(image.size(), info.length);
        // The trailer is the four bytes after the image, outside the size checked above, hence
        // data() and not the view's own indexing. The top byte is widened before its shift because
        // 24 places could run into the sign bit of an int.
        const uint32_t trailer = image.data()[info.length] | image.data()[info.length + 1] << 8 |
                                 image.data()[info.length + 2] << 16 | uint32_t{image.data()[info.length + 3]} << 24;
        EXPECT_EQ(trailer, info.length);
        const uint32_t magic = image[0] | image[1] << 8 | image[2] << 16 | uint32_t{image[3]} << 24;
        EXPECT_EQ(magic, firmwareMagic);
    }
    EXPECT_EQ(chooseFirmwareImage(0, 0x0202), FirmwareImage::Standard);
    // A value that names no image gives an empty view, which callers can test for.
    EXPECT_TRUE(firmwareImageBytes(static_cast<FirmwareImage>(9)).empty());
}

} // namespace
} // namespace zel
