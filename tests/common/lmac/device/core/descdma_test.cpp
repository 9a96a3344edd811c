// Descriptor areas: the block size with and without descriptors crossing a page,
// and where the buffers' descriptors land.

#include <gtest/gtest.h>

#include "common/lmac/device/core/descdma.h"
#include "tests/common/lmac/device/core/fake_hal.h"

namespace zel {
namespace {

class DescDma : public FakeHalTest {};

TEST(DescDmaSize, GrowsByOneDescriptorPerPageUnlessDescriptorsMayCross)
{
    struct Case {
        uint32_t count, per;
        bool crossing;
        uint32_t bytes;
    };
    const Case cases[] = {
        {10, 1, false, 1440},
        {40, 1, true, 5760},
        {40, 1, false, 5904},
    };
    for (const Case& c : cases) {
        const uint32_t expected = c.bytes;
        EXPECT_EQ(zel_descdma_size(c.count, c.per, c.crossing), expected) << c.count << " x " << c.per;
    }
}

TEST_F(DescDma, NoDescriptorStartsPastTheLastFullSlotOfAPage)
{
    zel_descdma area{};
    zel_buf_list list{};
    ASSERT_EQ(zel_descdma_setup(&device(), area, list, "tx", 100, 1), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(area.size, zel_descdma_size(100, 1, false));
    // A block that starts on a page has room to skip every page's tail; one that
    // starts late in a page may have to let a descriptor cross (see below).
    const bool pageAligned = area.blockAddress % 4096 == 0;
    uint32_t listed = 0;
    for (zel_buf* b = list.first; b != nullptr; b = b->next, ++listed) {
        if (pageAligned) {
            EXPECT_LE(b->descAddress % 4096, 0xF7Fu);
        }
        EXPECT_LE(b->descAddress + zelDescSize, area.blockAddress + area.size);
    }
    EXPECT_EQ(listed, 100u);
    zel_descdma_cleanup(&device(), area, list);
    EXPECT_EQ(area.block, nullptr);
    EXPECT_EQ(list.first, nullptr);
}

TEST(DescDmaPlace, ABlockThatDoesNotStartOnAPageIsNeverOverrun)
{
    // Blocks that start late in a page span one page more than their size allows
    // for; the buffers must still all end inside the block.
    struct Case {
        uintptr_t start;
        uint32_t count, per;
    };
    const Case cases[] = {
        {0x10f80, 1, 1}, {0x10f80, 40, 1}, {0x10ff0, 256, 1}, {0x10f00, 29, 2}, {0x10000, 256, 1},
    };
    for (const Case& c : cases) {
        const uint32_t size = zel_descdma_size(c.count, c.per, false);
        const uint32_t stride = c.per * zelDescSize;
        uint32_t offset = 0;
        for (uint32_t i = 0; i < c.count; ++i) {
            offset = zel_descdma_place(c.start, offset, stride, c.count - i, size, false);
            ASSERT_LE(offset + stride, size) << std::hex << c.start << std::dec << " buffer " << i << " of " << c.count;
            offset += stride;
        }
    }
}

TEST(DescDmaPlace, ASlotPastAPagesLastFullDescriptorIsSkippedWhenThereIsRoom)
{
    const uint32_t size = zel_descdma_size(40, 1, false);
    EXPECT_EQ(zel_descdma_place(0x10f80, 0, zelDescSize, 40, size, false), zelDescSize);
    EXPECT_EQ(zel_descdma_place(0x10f80, 0, zelDescSize, 40, size, true), 0u);
    EXPECT_EQ(zel_descdma_place(0x10f00, 0, zelDescSize, 40, size, false), 0u);
}

TEST_F(DescDma, CrossingAllowedPacksDescriptorsBackToBack)
{
    hal().capabilities.insert(50);
    zel_descdma area{};
    zel_buf_list list{};
    ASSERT_EQ(zel_descdma_setup(&device(), area, list, "rx", 40, 1), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(area.size, 5760u);
    uintptr_t expected = area.blockAddress;
    for (zel_buf* b = list.first; b != nullptr; b = b->next, expected += zelDescSize)
        EXPECT_EQ(b->descAddress, expected);
    zel_descdma_cleanup(&device(), area, list);
}

TEST_F(DescDma, AFailedAllocationLeavesTheAreaClear)
{
    zelsim::failNth(zelsim::Fault::Allocation, 1);
    zel_descdma area{};
    zel_buf_list list{};
    EXPECT_EQ(zel_descdma_setup(&device(), area, list, "beacon", 4, 1), NDIS_STATUS_RESOURCES);
    EXPECT_EQ(area.block, nullptr);
    EXPECT_EQ(area.buffers, nullptr);
}

TEST(ByteSwap, ReversesTheEightBytes) { EXPECT_EQ(zel_bswap64(0x0102030405060708), 0x0807060504030201u); }

} // namespace
} // namespace zel
