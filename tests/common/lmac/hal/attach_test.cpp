/*
 * Drives the HAL's attach entry points over stubbed chip families, checking which family a device
 * id reaches, what status comes back and what the returned state holds. The stubs report through
 * the global lastFamilyCall and take their failure from the global familyStatus, so the first is
 * cleared before each judged attach and the second is set back to 0 after use. A state that attach
 * returns is released with zel_hal_detach, while the fixture frees its own hal.
 */
#include <gtest/gtest.h>

#include "tests/common/lmac/hal/hal_fixture.h"

namespace zel::test {
namespace {

class Attach : public HalBench {};

struct DeviceCase {
    uint32_t id;
    char family;       // 0: refused
    // The id the family attach receives, which can differ from the one asked for: 0xff19 and
    // 0x1014 both arrive as 0x0013, while 0xf013 arrives unchanged.
    uint16_t familyId;
};

TEST_F(Attach, DeviceIdSelectsTheFamily)
{
    const DeviceCase cases[] = {
        {0x0023, '3', 0x0023}, {0x002b, '3', 0x002b}, {0x002d, '3', 0x002d}, {0x000b, '3', 0x000b},
        {0x1002e, '3', 0x002e},  // judged by the low 16 bits
        {0x001d, '2', 0x001d}, {0xf013, '2', 0xf013}, {0xff19, '2', 0x0013}, {0x1014, '2', 0x0013},
        {0x002c, 0, 0},        {0x0000, 0, 0},        {0x0025, 0, 0},
    };
    for (const DeviceCase& c : cases) {
        SCOPED_TRACE(c.id);
        // A refused id calls no family, so without this the previous case's letter would still
        // stand when 0x002c is judged.
        lastFamilyCall = {};
        uint32_t status = 0xff;
        const uint32_t bus[3] = {0, 0, 0};
        HalState* h = zel_hal_attach_os(c.id, nullptr, nullptr, bus, nullptr, nullptr, &status);
        EXPECT_EQ(lastFamilyCall.family, c.family);
        if (c.family == 0) {
            EXPECT_EQ(h, nullptr);
            EXPECT_EQ(status, HAL_ENXIO);
            continue;
        }
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(lastFamilyCall.id, c.familyId);
        // The fake family leaves status alone when it succeeds, so HAL_OK has to come from the
        // attach code itself.
        EXPECT_EQ(status, HAL_OK);
        // The family's reading lands in the head.
        EXPECT_EQ(h->ident.deviceId, c.familyId);
        EXPECT_EQ(h->ident.macVersion, 0x80u);
        zel_hal_detach(h);
    }
}

TEST_F(Attach, FamilyFailureKeepsItsStatus)
{
    familyStatus = HAL_ENOTSUPP;
    uint32_t status = 0;
    const uint32_t bus[3] = {};
    EXPECT_EQ(zel_hal_attach_os(0x23, nullptr, nullptr, bus, nullptr, nullptr, &status), nullptr);
    EXPECT_EQ(status, HAL_ENOTSUPP);
    // The fixture does not reset this global; left set, it would make later attaches through the
    // fake families fail.
    familyStatus = 0;
}

uint32_t seenOffset;
void* seenContext;
// Answers length + 1, so a 4-byte read gives 5, which can be told from both the length and the 0
// returned when no callback is saved.
uint32_t pciRead(void* context, uint32_t offset, void*, uint32_t length)
{
    seenContext = context;
    seenOffset = offset;
    return length + 1;
}

TEST_F(Attach, OsCallbackReachesTheSavedPciRead)
{
    const uint32_t bus[3] = {};
    uint32_t status = 0;
    // Only the address is used: the fake family stores it and pciRead records it, without either
    // reading through it.
    auto* softc = reinterpret_cast<ZelDevice*>(&status);
    HalState* h = zel_hal_attach_os(0x23, nullptr, softc, bus, nullptr, nullptr, &status);
    ASSERT_NE(h, nullptr);
    uint8_t buffer[4];
    EXPECT_EQ(zel_hal_os_callback(h, 0x40, buffer, 4), 0u);  // none saved
    zel_hal_detach(h);

    const HalOsCallbacks callbacks{.pciConfigRead = pciRead};
    h = zel_hal_attach_os(0x23, nullptr, softc, bus, nullptr, &callbacks, &status);
    EXPECT_EQ(zel_hal_os_callback(h, 0x40, buffer, 4), 5u);
    EXPECT_EQ(seenContext, softc);
    EXPECT_EQ(seenOffset, 0x40u);
    zel_hal_detach(h);
}

TEST_F(Attach, ParameterCopy)
{
    HalParams block{};
    // Binary 0101, so flags 0 and 2 of the copy come out true and flags 1 and 3 false.
    block.lowPowerTx = 0x5;
    block.enableAni = 1;
    block.fastClockEnable = 7;
    halParamsCopy(hal, &block);
    const HalParamCopy& copy = hal->params;
    EXPECT_EQ(copy.presetWordA, 2u);
    EXPECT_EQ(copy.presetWordB, 10u);
    EXPECT_TRUE(copy.lowPowerTxFlags[0]);
    EXPECT_FALSE(copy.lowPowerTxFlags[1]);
    EXPECT_TRUE(copy.lowPowerTxFlags[2]);
    EXPECT_FALSE(copy.lowPowerTxFlags[3]);
    EXPECT_EQ(copy.block.fastClockEnable, 7u);
    for (unsigned i = 0; i < halSpurEntriesPerBand; ++i) {
        EXPECT_EQ(copy.spur5GHz[i], halSpurNone);
        EXPECT_EQ(copy.spur2GHz[i], halSpurNone);
    }
}

TEST_F(Attach, MemoryIsZeroedAndGoesBack)
{
    auto* bytes = static_cast<uint8_t*>(zel_hal_malloc(nullptr, 64));
    ASSERT_NE(bytes, nullptr);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(bytes[i], 0);
    zel_hal_free(bytes);  // the verifier checks the length NDIS gets
}

} // namespace
} // namespace zel::test
