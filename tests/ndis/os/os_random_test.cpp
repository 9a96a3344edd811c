// The adapter's random bytes: seeded at every start from the system time and the
// up-time, so that two starts draw different bytes where an unseeded generator
// repeats itself.

#include <array>

#include "adapter_bench.h"
#include "ndis/os/os_random.h"

namespace zel::test {
namespace {

class RandomBytes : public AdapterBench {
protected:
    std::array<uint8_t, 16> draw()
    {
        std::array<uint8_t, 16> out{};
        osRandomFill(*adapter, out);
        return out;
    }
};

TEST_F(RandomBytes, EachStartDrawsOtherBytes)
{
    // Unseeded, the generator gives the same bytes at every start.
    adapter->randomSeed = 0;
    const auto unseeded = draw();
    adapter->randomSeed = 0;
    EXPECT_EQ(draw(), unseeded);

    osRandomSeed(*adapter);
    const auto first = draw();
    EXPECT_NE(first, unseeded);
    EXPECT_NE(draw(), first) << "successive draws repeat";

    zelsim::advanceMs(1);
    osRandomSeed(*adapter);
    const auto second = draw();
    EXPECT_NE(second, first) << "two starts a millisecond apart drew the same bytes";
    EXPECT_NE(adapter->randomSeed, 0u);
}

} // namespace
} // namespace zel::test
