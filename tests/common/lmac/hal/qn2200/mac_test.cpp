// The older family's methods that the qn3300 table shares: the operating-mode
// bits re-applied from the state, the quiet time, the baseband switch, the
// diagnostic requests, the key-cache size and the wait for queue 2 to drain.

#include <gtest/gtest.h>

#include "sim/kernel/bench.h"
#include "src/common/lmac/hal/qn2200/key_cache.h"
#include "src/common/lmac/hal/qn2200/mac.h"
#include "src/common/lmac/hal/qn2200/timer.h"
#include "tests/common/lmac/hal/qn3300/mac_rig.h"

namespace zel::test {
namespace {

class Shared : public MacBench {
protected:
    HalState* hal = nullptr;
    void SetUp() override
    {
        MacBench::SetUp();
        hal = chip(qnmac::VC0);
    }
};

TEST_F(Shared, ApplyingTheStoredModeSetsTheRoleBitsOfTheStationId)
{
    constexpr uint32_t staId1 = 0x8004;
    constexpr uint32_t rxCommand = 0x0014;
    struct Case {
        uint32_t mode;
        uint32_t staId1;      // from 0xa8835034, whose role bits are both set
        uint32_t rxCommand;   // from 0x20
    };
    constexpr Case cases[] = {
        {0, 0xb8825034, 0x20}, // ad hoc
        {1, 0xb8805034, 0x20}, // station
        {6, 0xb8815034, 0x00}, // access point
        {8, 0xb8805034, 0x20}, // monitor
        {2, 0xa8835034, 0x20}, // no such mode: nothing changes
    };
    for (const Case& c : cases) {
        regs.set(staId1, 0xa8835034);
        regs.set(rxCommand, 0x20);
        hal->operatingMode = static_cast<HalOpMode>(c.mode);
        qn2200ApplyOperatingMode(hal);
        EXPECT_EQ(regs.peek(staId1), c.staId1) << "mode " << c.mode;
        EXPECT_EQ(regs.peek(rxCommand), c.rxCommand) << "mode " << c.mode;
    }
}

TEST_F(Shared, QuietTimeAndBasebandReachTheirRegisters)
{
    regs.set(0x981c, 1);
    EXPECT_EQ(qn2200SetQuiet(hal, 0x1111, 0x2222, 0x3333, 0x4444), 0u);
    EXPECT_EQ(regs.peek(0x8100), 0x22221111u);
    EXPECT_EQ(regs.peek(0x80fc), 0x44443333u);
    qn2200ClearPhyControl(hal);
    EXPECT_EQ(regs.writesTo(0x981c), std::vector<uint32_t>{0});
}

TEST_F(Shared, DiagnosticStateAnswersWhetherTheRequestWasServed)
{
    void* out = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(qn2200GetDiagState(hal, 0, nullptr, 0, &out, &size), 1u);
    EXPECT_EQ(size, 16u);
    const uint32_t reg = 0x8004;
    EXPECT_EQ(qn2200GetDiagState(hal, 24, &reg, sizeof reg, &out, &size), 1u);
    EXPECT_EQ(qn2200GetDiagState(hal, 24, &reg, 2, &out, &size), 0u);
    EXPECT_EQ(qn2200GetDiagState(hal, 27, nullptr, 0, &out, &size), 0u);
}

TEST_F(Shared, KeyCacheSizeIsTheCapabilityOfTheAttach)
{
    EXPECT_EQ(qn2200GetKeyCacheSize(hal), 128u);
    hal->caps.keyCacheSize = 0x10040;   // the capability is 16 bits wide
    EXPECT_EQ(qn2200GetKeyCacheSize(hal), 0x40u);
}

unsigned pendingChecks;
unsigned checksUntilIdle;
uint32_t lastQueue;
uint32_t drainingQueue(HalState*, uint32_t queue)
{
    lastQueue = queue;
    return ++pendingChecks < checksUntilIdle ? 1 : 0;
}

TEST_F(Shared, WaitingForTheQueueGivesUpAfterAThousandChecks)
{
    constexpr int64_t checkInterval = 10 * zelsim::ticksPerMs / 1000;  // 10 us
    hal->methods.numTxPending = drainingQueue;
    for (const unsigned idleAt : {1u, 1000u, 1001u}) {
        pendingChecks = 0;
        checksUntilIdle = idleAt;
        const int64_t start = zelsim::now();
        EXPECT_EQ(qn2200WaitQueueIdle(hal, 0), idleAt <= 1000 ? 1u : 0u) << idleAt;
        EXPECT_EQ(lastQueue, 2u);
        EXPECT_EQ(pendingChecks, std::min(idleAt, 1000u));
        EXPECT_EQ(zelsim::now() - start, checkInterval * (std::min(idleAt, 1001u) - 1)) << idleAt;
    }
}

} // namespace
} // namespace zel::test
