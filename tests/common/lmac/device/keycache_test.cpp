// The device's key-cache entry allocators, entry reset and entry writes.

#include <gtest/gtest.h>

#include <vector>

#include "common/lmac/device/keycache.h"
#include "common/lmac/hal/key_val.h"
#include "tests/common/lmac/device/core/fake_hal.h"

namespace zel {
namespace {

std::vector<uint16_t> resets;
std::vector<uint16_t> writes;

class KeyCache : public FakeHalTest {
protected:
    void SetUp() override
    {
        FakeHalTest::SetUp();
        resets.clear();
        writes.clear();
        HalMethodTable& m = hal().state.methods;
        m.resetKeyCacheEntry = [](HalState*, uint16_t entry) -> uint32_t {
            resets.push_back(entry);
            return 1;
        };
        m.setKeyCacheEntry = [](HalState*, uint16_t entry, const HalKeyVal*, const uint8_t*, uint32_t) -> uint32_t {
            writes.push_back(entry);
            return 1;
        };
        device().power.lock.init();
        device().keys.size = 128;
        // The four default keys and their companions, as the attach leaves them.
        for (const uint32_t block : {0u, 32u, 64u, 96u})
            for (uint32_t k = 0; k < 4; ++k)
                device().keys.allocated[(block + k) / 32] |= 1u << ((block + k) % 32);
    }

    bool used(uint32_t entry) const { return (device().keys.allocated[entry / 32] >> (entry % 32)) & 1u; }
    ZelDevice& device() const { return const_cast<KeyCache*>(this)->FakeHalTest::device(); }
};

TEST_F(KeyCache, AllocatorsTakeTheFirstFreeEntriesWithTheirCompanions)
{
    EXPECT_EQ(zel_key_alloc_pair(&device()), 4);
    EXPECT_TRUE(used(68));
    EXPECT_EQ(zel_key_alloc_single(&device()), 5);
    EXPECT_EQ(zel_key_alloc_2pair(&device()), 6);
    for (const uint32_t e : {38u, 70u, 102u})
        EXPECT_TRUE(used(e)) << e;
}

TEST_F(KeyCache, AllocatorsStayInsideACacheSmallerThanTheMap)
{
    device().keys.size = 64;  // entries 64-127 do not exist
    EXPECT_EQ(zel_key_alloc_pair(&device()), 0xffff);
    EXPECT_EQ(zel_key_alloc_2pair(&device()), 0xffff);
    uint32_t singles = 0;
    for (uint16_t e; (e = zel_key_alloc_single(&device())) != 0xffff; ++singles)
        EXPECT_LT(e, 64);
    EXPECT_EQ(singles, 64u - 8u);  // 0-3 and 32-35 are the default keys'
}

TEST_F(KeyCache, AFullMapGivesNoEntryAndChangesNothing)
{
    for (uint32_t& word : device().keys.allocated)
        word = ~0u;
    device().keys.allocated[0] &= ~(1u << 10);  // only a single entry is free
    EXPECT_EQ(zel_key_alloc_pair(&device()), 0xffff);
    EXPECT_EQ(zel_key_alloc_2pair(&device()), 0xffff);
    EXPECT_FALSE(used(10));
    EXPECT_EQ(zel_key_alloc_single(&device()), 10);
}

TEST_F(KeyCache, ResetFreesOnlyTheEntryItNames)
{
    ASSERT_EQ(zel_key_alloc_pair(&device()), 4);
    zel_key_reset(&device(), 4, 1);
    EXPECT_FALSE(used(4));
    EXPECT_TRUE(used(68));
    zel_key_reset(&device(), 68, 0);
    EXPECT_TRUE(used(68));
    zel_key_reset(&device(), 200, 1);  // past the map: cleared in the chip only
    EXPECT_EQ(resets, (std::vector<uint16_t>{4, 68, 200}));
}

TEST_F(KeyCache, WritesOnlyWhileBothRadioSwitchesAreOn)
{
    HalKeyVal key{};
    EXPECT_EQ(zel_keyset(&device(), 4, &key, nullptr), 0u);
    device().flags.set(DevFlag::SwRadioOn);
    EXPECT_EQ(zel_keyset(&device(), 4, &key, nullptr), 0u);
    EXPECT_TRUE(writes.empty());
    device().flags.set(DevFlag::HwRadioOn);
    EXPECT_EQ(zel_keyset(&device(), 4, &key, nullptr), 1u);
    EXPECT_EQ(writes, (std::vector<uint16_t>{4}));
}

} // namespace
} // namespace zel
