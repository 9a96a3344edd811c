// The target's interface, node and device records: fixed byte images, the device
// record carrying the 11n transmit chain mask.

#include <gtest/gtest.h>

#include <map>

#include "common/lmac/device/target/target_records.h"

namespace zel {
namespace {

// The map names the bytes that differ from zero and every other byte must be 0. N comes from the
// record's own type, so the walk covers its whole length.
template <size_t N>
void expectImage(const std::array<uint8_t, N>& record, const std::map<size_t, uint8_t>& nonZero)
{
    for (size_t i = 0; i < N; ++i) {
        const auto it = nonZero.find(i);
        EXPECT_EQ(record[i], it == nonZero.end() ? 0 : it->second) << "byte " << i;
    }
}

TEST(TargetRecords, InterfaceAndNodeRecordsAreTheirFixedImages)
{
    expectImage(targetVapRecord(), {{11, 0x01}, {34, 0x09}});
    expectImage(targetNodeRecord(), {{25, 0x08}, {42, 0x01}, {44, 0xFF}, {45, 0xFF}});
}

TEST(TargetRecords, DeviceRecordCarriesTheTransmitChainMask)
{
    // Byte 13 is left out here because it is the one that follows the argument; the loop fills it
    // in.
    const std::map<size_t, uint8_t> fixed = {{0, 0x40}, {1, 0x0C}, {2, 0x24}, {5, 0x10}, {6, 0x60}, {7, 0x80},
                                             {10, 0xFF}, {11, 0xFF}, {12, 0x14}, {14, 0x01}, {16, 0x01}};
    // Two masks show that byte 13 changes with the argument while the rest of the image stays put.
    for (const uint8_t mask : {uint8_t{3}, uint8_t{7}}) {
        auto expected = fixed;
        expected[13] = mask;
        expectImage(targetIcRecord(mask), expected);
    }
}

} // namespace
} // namespace zel
