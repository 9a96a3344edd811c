// The owning pool block: one free per allocation, with the length it was
// allocated with, whichever way the owner goes. The bench's verifier fails a
// test that leaks, frees twice or frees with another length.

#include <gtest/gtest.h>

#include <utility>

#include "base/pool_block.h"
#include "sim/kernel/bench_fixture.h"

namespace zel {
namespace {

struct Record {
    uint32_t words[5];
};

class PoolBlockTest : public zelsim::BenchTest {};

TEST_F(PoolBlockTest, FreesWhatItOwnsWithItsLength)
{
    {
        const auto block = PoolBlock<Record>::allocateZeroed(3);
        ASSERT_TRUE(block);
        EXPECT_EQ(block.count(), 3u);
        EXPECT_EQ(block.bytes(), 3 * sizeof(Record));
        EXPECT_EQ(zelsim::liveAllocations(driverPoolTag), 1u);
        for (uint32_t i = 0; i < block.count(); ++i)
            for (uint32_t word : block[i].words)
                EXPECT_EQ(word, 0u);
    }
    EXPECT_EQ(zelsim::liveAllocations(driverPoolTag), 0u);
}

TEST_F(PoolBlockTest, AMoveHandsOverTheOnlyFree)
{
    auto first = PoolBlock<uint8_t>::allocate(40);
    ASSERT_TRUE(first);
    uint8_t* const memory = first.get();

    PoolBlock<uint8_t> second{std::move(first)};
    EXPECT_FALSE(first);
    EXPECT_EQ(second.get(), memory);
    EXPECT_EQ(second.bytes(), 40u);

    // Assigning over an owner frees what it held first.
    auto third = PoolBlock<uint8_t>::allocate(8);
    third = std::move(second);
    EXPECT_EQ(third.get(), memory);
    EXPECT_EQ(zelsim::liveAllocations(driverPoolTag), 1u);
}

TEST_F(PoolBlockTest, ReleaseLeavesTheFreeToTheNewOwner)
{
    auto block = PoolBlock<Record>::allocate(2);
    ASSERT_TRUE(block);
    const uint32_t bytes = block.bytes();
    Record* kept = block.release();
    EXPECT_FALSE(block);
    block.reset();  // owns nothing: frees nothing
    EXPECT_EQ(zelsim::liveAllocations(driverPoolTag), 1u);
    NdisFreeMemory(kept, bytes, 0);
}

TEST_F(PoolBlockTest, IsEmptyWhenThePoolRefusesOrTheLengthOverflows)
{
    zelsim::failNth(zelsim::Fault::Allocation, 1);
    EXPECT_FALSE(PoolBlock<Record>::allocateZeroed());
    const unsigned asked = zelsim::requestCount(zelsim::Fault::Allocation);
    // Neither a count whose length passes 32 bits nor none at all reaches the pool.
    EXPECT_FALSE(PoolBlock<Record>::allocate(size_t{UINT32_MAX} / sizeof(Record) + 1));
    EXPECT_FALSE(PoolBlock<Record>::allocate(0));
    EXPECT_EQ(zelsim::requestCount(zelsim::Fault::Allocation), asked);
}

} // namespace
} // namespace zel
