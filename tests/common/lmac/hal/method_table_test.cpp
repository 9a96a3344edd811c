/*
 * Views the method tables of both chip families as arrays of function pointers to find empty slots
 * by number, then compares named slots to see which routines the families share.
 */
#include <gtest/gtest.h>

#include "src/common/lmac/hal/qn2200/method_table.h"
#include "src/common/lmac/hal/qn3300/method_table.h"

namespace zel::test {
namespace {

using Slot = void (*)();

// Holds only while HalMethodTable consists of nothing but function pointers; a data member would
// be taken for a slot.
const Slot* slots(const HalMethodTable& table) { return reinterpret_cast<const Slot*>(&table); }

TEST(MethodTable, EverySlotIsSet)
{
    // The qn3300 family has no operation for the legacy-only slots.
    const unsigned emptyInQn3300[] = {17, 18, 89};
    for (unsigned slot = 0; slot < halMethodSlots; ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_NE(slots(qn2200Methods)[slot], nullptr);
        const bool empty = slot == emptyInQn3300[0] || slot == emptyInQn3300[1] || slot == emptyInQn3300[2];
        // Checked both ways, so a listed slot that gains a routine fails as well.
        EXPECT_EQ(slots(qn3300Methods)[slot] == nullptr, empty);
    }
}

TEST(MethodTable, SharedSlotsShareTheirRoutine)
{
    EXPECT_EQ(qn3300Methods.getChanNoiseFloor, qn2200Methods.getChanNoiseFloor);
    EXPECT_EQ(qn3300Methods.applyOperatingMode, qn2200Methods.applyOperatingMode);
    EXPECT_EQ(qn3300Methods.getRxDP, qn2200Methods.getRxDP);
    EXPECT_NE(qn3300Methods.reset, qn2200Methods.reset);
}

} // namespace
} // namespace zel::test
